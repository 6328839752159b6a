// Finding and starting outside programs, unpacking bundles, path and string helpers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/file.h"

/// Looks for an executable `name` (UtilityPath, an absolute name, then PATH,
/// then the directory of the running program).
/// Returns 1 and the directory (ending with '/', empty for an absolute name) in `dir`.
int findfile(const std::string& name, std::string& dir);

/// Starts `name` with `argv` (argv[0] included) on two pipes: the child reads
/// `out`, writes `in`; `out` is line-buffered. Returns the child's process id
/// (the caller collects it), or 0 on failure: then no child is left over, also
/// when the program was found but could not be executed.
pid_t pipecall(const std::string& name, const std::vector<std::string>& argv, FileHandle& in,
               FileHandle& out);

/// 1 when the stream can be read (written) at once, without blocking.
int canread(std::FILE* stream);
int canwrite(std::FILE* stream);

/// Runs the unpacker on `file` in InboundPath: 0 unpacked, 100 not an archive, 1 error.
int unpack(const std::string& file, int quiet);

/// Expands a leading "~/" or "~user/" in place. 1 when expanded.
int extendhome(std::string& path);

/// One directory scan: the names of `dir` accepted by `filter`, sorted by `less`.
/// (Replaces the system scan plus freedirentries: the vector frees itself.)
std::vector<std::string> scandirentries(const std::string& dir,
                                        bool (*filter)(const std::string& name) = nullptr,
                                        bool (*less)(const std::string&, const std::string&) = nullptr);
/// Frees a scan's result (kept for symmetry with the scan).
void freedirentries(std::vector<std::string>& list);

/// 1 when character c occurs in set.
int strloc(int c, const char* set);
/// Converts text to upper case in place.
void upperstr(char* text);
void upperstr(std::string& text);

/// Quotes `word` for /bin/sh so that it arrives as one argument.
std::string shellquote(const std::string& word);
