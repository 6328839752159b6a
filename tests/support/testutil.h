// Helpers for tests: scratch directories, files and real child processes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kivtest {

/// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    /// The directory, ending with '/'.
    const std::string& path() const { return path_; }
    /// path() + name.
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirs(const std::string& path);
/// Names in `dir` (without . and ..), sorted.
std::vector<std::string> listDir(const std::string& dir);

struct RunResult {
    int status = -1;     ///< exit status, or 128 + signal
    std::string out;     ///< standard output
    std::string err;     ///< standard error
};

/// Runs argv[0] (a path) with `argv`, extra environment `env` on top of the
/// current one, `input` on standard input, in `cwd` when given. Waits at most
/// `timeoutSeconds`; a program still running then is killed (status 128+9).
RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
              const std::string& input = "", const std::string& cwd = "", int timeoutSeconds = 60);

/// Full path of a program built by this project (build/<type>/bin/name).
std::string binPath(const std::string& name);
/// Full path below the source tree.
std::string srcPath(const std::string& rel);

}  // namespace kivtest
