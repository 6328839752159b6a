// RAII layer over glibc's GNU regex interface.
#include "core/regex.h"

#include <cstdlib>
#include <cstring>
#include <utility>

// Frees the arrays the library placed in r; free on null does nothing, so an unused Regs is fine.
Regs::~Regs() {
    std::free(r.start);
    std::free(r.end);
}

// Takes over the buffer's pointers and blanks the source so that its destructor frees nothing the
// new owner holds.
Regex::Regex(Regex&& other) noexcept : buf_(other.buf_), compiled_(other.compiled_) {
    other.buf_ = re_pattern_buffer{};
    other.compiled_ = false;
}

Regex& Regex::operator=(Regex&& other) noexcept {
    if (this != &other) {
        // The old pattern is released before being overwritten; the self check above keeps it from
        // releasing the buffer it is about to take.
        release();
        buf_ = other.buf_;
        compiled_ = other.compiled_;
        other.buf_ = re_pattern_buffer{};
        other.compiled_ = false;
    }
    return *this;
}

Regex::~Regex() {
    release();
}

void Regex::release() {
    // regfree also frees the fastmap and the translate table, both malloc'ed here.
    regfree(&buf_);
    // Zeroing the buffer lets release run twice and lets compile start from null fastmap and
    // translate pointers.
    buf_ = re_pattern_buffer{};
    compiled_ = false;
}

const char* Regex::compile(const std::string& pattern, reg_syntax_t syntax,
                           const unsigned char* translate) {
    release();
    // One byte per byte value; re_search uses it to skip start positions that cannot begin a
    // match.
    buf_.fastmap = static_cast<char*>(std::malloc(256));
    if (translate) {
        auto* table = static_cast<unsigned char*>(std::malloc(256));
        // The table is copied so the caller's array need not outlive this object.
        if (table) std::memcpy(table, translate, 256);
        buf_.translate = table;
    }
    if (!buf_.fastmap || (translate && !buf_.translate)) {
        release();
        return "Memory exhausted";
    }
    // The syntax bits are process-wide and read by re_compile_pattern, so they are set right
    // before each compile.
    re_set_syntax(syntax);
    const char* err = re_compile_pattern(pattern.data(), pattern.size(), &buf_);
    if (err) {
        release();
        return err;
    }
    compiled_ = true;
    return nullptr;
}

namespace {
/// A register set filled for another pattern buffer would be replaced (and
/// leaked) by the library; give it back first.
void prepare(re_pattern_buffer& buf, Regs* regs) {
    if (regs && buf.regs_allocated == REGS_UNALLOCATED) {
        std::free(regs->r.start);
        std::free(regs->r.end);
        regs->r = re_registers{};
    }
}
}  // namespace

int Regex::search(const char* text, int size, int start, int range, Regs* regs) {
    if (!compiled_) return -1;
    prepare(buf_, regs);
    // range counts further start positions to try: found passes start 0 and range size, so every
    // offset from 0 to size is tried.
    return re_search(&buf_, text, size, start, range, regs ? &regs->r : nullptr);
}

int Regex::match(const char* text, int size, int start, Regs* regs) {
    if (!compiled_) return -1;
    prepare(buf_, regs);
    return re_match(&buf_, text, size, start, regs ? &regs->r : nullptr);
}

bool Regex::found(const std::string& text) {
    int size = int(text.size());
    return search(text.data(), size, 0, size) >= 0;
}
