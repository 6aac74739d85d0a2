// Helpers of the detector tests: byte builders and feeding one detector or the catalogue.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "detectors/type_filter.h"
#include "detectors/unit_feeder.h"

using Bytes = std::vector<uint8_t>;

inline void PutLe16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void PutBe16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void PutText(Bytes& b, size_t at, const std::string& s) {
    if (b.size() < at + s.size()) b.resize(at + s.size());
    std::memcpy(b.data() + at, s.data(), s.size());
}
inline void PutBytes(Bytes& b, size_t at, std::initializer_list<uint8_t> v) {
    if (b.size() < at + v.size()) b.resize(at + v.size());
    size_t i = at;
    for (uint8_t x : v) b[i++] = x;
}
inline void PutBytes(Bytes& b, size_t at, const Bytes& v) {
    if (b.size() < at + v.size()) b.resize(at + v.size());
    std::memcpy(b.data() + at, v.data(), v.size());
}

// Deterministic noise without any 0xFF byte (so it never looks like a JPEG or MPEG marker) and
// without text runs.
inline Bytes Noise(size_t n, uint32_t seed, bool allowFF = false) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        uint8_t v = uint8_t(x >> 11);
        if (!allowFF && v == 0xFF) v = 0xFE;
        b[i] = v;
    }
    return b;
}

// Feeds `bytes` to one detector as units of `u` bytes (k per chunk) and returns nothing: the
// caller reads the detector's lists.
inline void FeedOne(CTypeFilter& f, const Bytes& bytes, uint64_t u, std::set<uint64_t> missing = {},
                    uint64_t k = 1, uint64_t firstUnit = 0) {
    UnitLayout layout;
    layout.unitSize = u;
    layout.unitsPerChunk = k;
    layout.firstUnit = firstUnit;
    layout.missing = std::move(missing);
    f.SetContext(u * k);
    FeedStream(bytes.data(), bytes.size(), layout,
               [&](uint64_t unit, const uint8_t* data, uint64_t size) { f.ProcessUnit(unit, data, size); });
}

inline FoundFile Found(uint64_t unit, uint64_t size, RecoveryChance chance) {
    return FoundFile{unit, size, chance, {}};
}

inline std::string ToString(const FoundFile& f) {
    return "{unit " + std::to_string(f.firstUnit) + ", size " + std::to_string(f.size) + ", chance " +
           std::to_string(int(f.chance)) + "}";
}

inline std::ostream& operator<<(std::ostream& os, const FoundFile& f) { return os << ToString(f); }
