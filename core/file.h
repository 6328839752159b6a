// RAII for C streams, little-endian encoding helpers and the base's file modes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
/// An owned stdio stream; closed when it goes out of scope.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

/// Opens `path` with fopen's `mode`, always close-on-exec: no program started
/// later inherits the base's files.
inline FileHandle openfile(const std::string& path, const char* mode) {
    std::string m = mode;
    if (m.find('e') == std::string::npos) m += 'e';
    return FileHandle(std::fopen(path.c_str(), m.c_str()));
}

/// Mode and group of everything the system creates in the base and the log.
inline constexpr unsigned FILEMODE = 0664;
inline constexpr unsigned DIRMODE = 0775;
inline constexpr unsigned GROUPID = 501;

/// Sets mode 0664 (0775 for a directory) and group 501; a refused chown is not an error.
void setmode(const std::string& path, bool directory = false);

// Explicit little-endian access to on-disk records.
inline uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void putLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
