// Helpers of the NTFS tests: building records byte by byte, SHA-256, manifests.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"
#include "tests/common/test_files.h"

namespace ntfstest {

using testfs::ReadAll;
using testfs::Remove;
using testfs::TempPath;
using testfs::WriteAll;

// Stores the low byte first, as NTFS keeps its numbers, and drops what lies above 16 bits: 0x0130
// becomes 30 01. Like its two siblings it writes in place and never grows the vector, so the whole
// field must already lie inside it.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A record of `size` bytes with "FILE", no update sequence (count 1) and attributes from 56.
class RecordBuilder {
public:
    // Everything not set here stays zero. The update sequence count includes the sequence number
    // itself, so a count of 1 leaves no sector ends to restore. The record is never enlarged
    // later: `size` must hold the header, the attributes added and the four bytes that End()
    // writes.
    explicit RecordBuilder(size_t size = 1024) : rec_(size, 0) {
        std::memcpy(rec_.data(), "FILE", 4);
        Put16(rec_, 4, 48);
        Put16(rec_, 6, 1);
        Put16(rec_, 20, 56);
        pos_ = 56;
    }
    // Resident attribute with a value; returns its offset.
    size_t Resident(uint32_t type, const std::vector<uint8_t>& value, uint8_t nameLength = 0) {
        // Attribute lengths are multiples of 8. An unnamed value of 5 bytes needs 24 + 5 = 29
        // bytes and takes 32. A name counts two bytes a character; its room is reserved but left
        // zero.
        size_t len = (24 + 2 * nameLength + value.size() + 7) & ~size_t(7);
        size_t at = pos_;
        Put32(rec_, at, type);
        Put32(rec_, at + 4, uint32_t(len));
        rec_[at + 9] = nameLength;
        Put16(rec_, at + 10, 24);
        Put32(rec_, at + 16, uint32_t(value.size()));
        // The value follows the name directly, so its offset moves with nameLength: 24 without a
        // name, 32 with four characters.
        Put16(rec_, at + 20, uint16_t(24 + 2 * nameLength));
        std::memcpy(rec_.data() + at + 24 + 2 * nameLength, value.data(), value.size());
        pos_ += len;
        return at;
    }
    // Non-resident attribute with mapping pairs; returns its offset.
    size_t NonResident(uint32_t type, const std::vector<uint8_t>& pairs, uint64_t realSize = 0,
                       uint16_t unit = 0, uint8_t nameLength = 0) {
        // The mapping pairs come after a 64-byte header and the name. The list needs its own zero
        // terminator in `pairs` unless the padding to 8 bytes happens to supply one.
        size_t pairsAt = 64 + 2 * nameLength;
        size_t len = (pairsAt + pairs.size() + 7) & ~size_t(7);
        size_t at = pos_;
        Put32(rec_, at, type);
        Put32(rec_, at + 4, uint32_t(len));
        rec_[at + 8] = 1;
        rec_[at + 9] = nameLength;
        Put16(rec_, at + 10, 64);
        Put16(rec_, at + 32, uint16_t(pairsAt));
        Put16(rec_, at + 34, unit);
        // Only the real size is filled in. The allocated and initialized sizes and both cluster
        // number fields stay zero, so the piece starts at virtual cluster 0.
        Put64(rec_, at + 48, realSize);
        std::memcpy(rec_.data() + at + pairsAt, pairs.data(), pairs.size());
        pos_ += len;
        return at;
    }
    // File name attribute.
    size_t FileName(const std::u16string& name, uint8_t nameSpace) {
        // The fixed part takes 66 bytes and the name follows in UTF-16. A two-character name gives
        // a value of 70 bytes and an attribute of 96. The length is kept in one byte, so a name
        // may have at most 255 units.
        std::vector<uint8_t> v(66 + 2 * name.size(), 0);
        v[64] = uint8_t(name.size());
        v[65] = nameSpace;
        for (size_t i = 0; i < name.size(); ++i) Put16(v, 66 + 2 * i, name[i]);
        return Resident(0x30, v);
    }
    // Writes the end marker without moving pos_, so an attribute added afterwards overwrites it
    // and End() has to be called again. The reference is to the builder's own buffer and ends with
    // the builder.
    std::vector<uint8_t>& End() {
        Put32(rec_, pos_, 0xFFFFFFFF);
        return rec_;
    }
    std::vector<uint8_t>& bytes() { return rec_; }

private:
    std::vector<uint8_t> rec_;
    // Offset of the next attribute; a multiple of 8, since it starts at 56 and grows by rounded
    // lengths.
    size_t pos_;
};

// SHA-256 of a byte string, in lower-case hex.
inline std::string Sha256(const uint8_t* data, size_t size) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<uint8_t> m(data, data + size);
    // The padding is one 0x80 byte, then zeros up to 56 bytes modulo 64, which leaves room for the
    // 8-byte length. Three bytes of data fill one block of 64; 56 bytes no longer fit and need
    // two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // The length counts bits of the original data, without padding, and is stored high byte first.
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[off + 4 * i]) << 24 | uint32_t(m[off + 4 * i + 1]) << 16 |
                   uint32_t(m[off + 4 * i + 2]) << 8 | m[off + 4 * i + 3];
        // The remaining 48 words derive from the first 16. The sums are meant to wrap at 32 bits,
        // which unsigned arithmetic guarantees.
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value, and e needs d
            // before d is overwritten.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Going from the top four bits down keeps leading zeros, so the result has 64 digits,
    // comparable with a manifest as text.
    for (uint32_t v : h)
        for (int i = 28; i >= 0; i -= 4) out += hex[(v >> i) & 15];
    return out;
}

// One line of an image's manifest.
struct ManifestFile {
    std::string path;
    uint64_t size = 0;
    std::string sha256;
    bool deleted = false;
    // Number of the file's MFT record, by which the tests read it; the path only serves for the
    // name check and messages.
    uint64_t record = 0;
    std::string kind;   // resident, non-resident, compressed, sparse
    std::string runs;   // lcn+len,... with sparse+len; "-" for none
};
struct Manifest {
    std::string mftRuns;
    std::vector<ManifestFile> files;
};

// Empty fields in the middle are kept, but a separator at the end adds no empty field: "a,,b,"
// gives "a", "" and "b". Empty text gives no fields at all.
inline std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

// A file that can't be opened gives an empty manifest, not an error. Numbers that don't parse make
// std::stoull throw.
inline Manifest ReadManifest(const std::string& path) {
    Manifest m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // This has to come before the comment lines are skipped, because it starts with '#' too.
        // The prefix is 11 characters long, tab included.
        if (line.rfind("# mft-runs\t", 0) == 0) m.mftRuns = line.substr(11);
        if (line.empty() || line[0] == '#') continue;
        auto f = Split(line, '\t');
        if (f.size() < 7) continue;
        ManifestFile mf;
        mf.path = f[0];
        mf.size = std::stoull(f[1]);
        mf.sha256 = f[2];
        mf.deleted = f[3] == "deleted";
        mf.record = std::stoull(f[4]);
        mf.kind = f[5];
        mf.runs = f[6];
        m.files.push_back(mf);
    }
    return m;
}

// Allocated cluster ranges (first+count a line).
inline std::vector<std::pair<uint64_t, uint64_t>> ReadAlloc(const std::string& path) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto f = Split(line, '+');
        // A line "100+8" means clusters 100 to 107. Lines without exactly two parts are passed
        // over.
        if (f.size() == 2) out.emplace_back(std::stoull(f[0]), std::stoull(f[1]));
    }
    return out;
}

}  // namespace ntfstest
