// $I index files of the Vista-and-later Recycle Bin, built byte by byte for the tests.
#pragma once
#include <cstdint>
#include <string>

namespace recycle_bytes {

inline void PutLe(std::string& out, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline std::string Header(uint64_t version, uint64_t size, uint64_t deleted, size_t total) {
    std::string out(total, '\0');
    PutLe(out, 0, version, 8);
    PutLe(out, 8, size, 8);
    PutLe(out, 16, deleted, 8);
    return out;
}

inline void PutPath(std::string& out, size_t at, const std::u16string& path, size_t maxUnits) {
    for (size_t i = 0; i < path.size() && i < maxUnits; ++i) PutLe(out, at + 2 * i, path[i], 2);
}

// Version 1: 544 bytes, the path in a 260-unit field.
inline std::string InfoV1(uint64_t size, uint64_t deleted, const std::u16string& path) {
    std::string out = Header(1, size, deleted, 544);
    PutPath(out, 24, path, 260);
    return out;
}

// Version 2 with a length field of `units` and room for `roomUnits` path units.
inline std::string InfoV2Raw(uint64_t size, uint64_t deleted, uint32_t units, const std::u16string& path,
                             size_t roomUnits) {
    std::string out = Header(2, size, deleted, 28 + 2 * roomUnits);
    PutLe(out, 24, units, 4);
    PutPath(out, 28, path, roomUnits);
    return out;
}

// Version 2 as Windows writes it: the length counts the terminating zero.
inline std::string InfoV2(uint64_t size, uint64_t deleted, const std::u16string& path) {
    return InfoV2Raw(size, deleted, static_cast<uint32_t>(path.size() + 1), path, path.size() + 1);
}

}  // namespace recycle_bytes
