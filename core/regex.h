// A small RAII layer over glibc's GNU regex interface (re_compile_pattern,
// re_search, re_match with registers and a translate table).
#pragma once

#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <regex.h>

#include <string>

/// Match registers filled by search/match; freed with the object.
struct Regs {
    re_registers r{};
    Regs() = default;
    Regs(const Regs&) = delete;
    Regs& operator=(const Regs&) = delete;
    ~Regs();
    /// Start and end of group i of the last match (-1 when it did not take part).
    int start(unsigned i) const { return i < r.num_regs ? r.start[i] : -1; }
    int end(unsigned i) const { return i < r.num_regs ? r.end[i] : -1; }
};

/// A compiled GNU pattern buffer.
class Regex {
public:
    Regex() = default;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;
    ~Regex();

    /// Compiles `pattern` under `syntax` (set with re_set_syntax), optionally
    /// with a 256-byte translate table (copied). Returns null on success or
    /// the library's error text.
    const char* compile(const std::string& pattern, reg_syntax_t syntax = RE_SYNTAX_POSIX_EGREP,
                        const unsigned char* translate = nullptr);
    bool compiled() const { return compiled_; }

    /// re_search over text[0..size): the match start, -1 for none, -2 on an internal error.
    int search(const char* text, int size, int start, int range, Regs* regs = nullptr);
    /// re_match at `start`: the match length, -1 for none.
    int match(const char* text, int size, int start, Regs* regs = nullptr);
    /// True when the pattern occurs anywhere in `text`.
    bool found(const std::string& text);

    re_pattern_buffer* buffer() { return &buf_; }

private:
    void release();
    re_pattern_buffer buf_{};
    bool compiled_ = false;
};
