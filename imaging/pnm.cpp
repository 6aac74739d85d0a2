// Netpbm. "P1" to "P6", then width, height and (but for bitmaps) the maximum value, as decimal
// numbers between white space and "#" comments; text forms carry the samples as numbers too,
// binary forms after one white-space character: 1 or 2 bytes a sample (maxval above 255, high
// byte first), bitmaps 1 bit a pixel with each row padded to a byte. Bitmaps: 1 is black.
#include "imaging/decoders.h"

namespace imaging {
namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    static bool Space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpaceAndComments() {
        while (at < size) {
            if (data[at] == '#') {
                while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
            } else if (Space(data[at])) {
                ++at;
            } else {
                break;
            }
        }
    }
    // A decimal number no larger than `max`.
    bool Number(uint32_t max, uint32_t& value) {
        SkipSpaceAndComments();
        if (at >= size || data[at] < '0' || data[at] > '9') return false;
        uint64_t v = 0;
        while (at < size && data[at] >= '0' && data[at] <= '9') {
            v = v * 10 + (data[at++] - '0');
            if (v > max) return false;
        }
        value = uint32_t(v);
        return true;
    }
    // One bit of a text bitmap: "0" or "1", with or without white space between them.
    bool Bit(uint32_t& value) {
        SkipSpaceAndComments();
        if (at >= size || (data[at] != '0' && data[at] != '1')) return false;
        value = data[at++] - '0';
        return true;
    }
};

uint8_t Scale(uint32_t v, uint32_t maxval) {
    if (v > maxval) v = maxval;
    return uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
}

}  // namespace

bool DecodePnm(const uint8_t* data, size_t size, Image& out) {
    out = Image();
    if (!data || size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return false;
    const int kind = data[1] - '0';
    const bool bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6, text = kind <= 3;
    Reader r{data, size, 2};
    uint32_t width = 0, height = 0, maxval = 1;
    if (!r.Number(kMaxSide, width) || !r.Number(kMaxSide, height) || width == 0 || height == 0) return false;
    if (!bitmap && (!r.Number(65535, maxval) || maxval == 0)) return false;
    const uint64_t samples = uint64_t(width) * height * (colour ? 3 : 1);
    uint64_t rowBytes = 0;
    if (!text) {
        // Exactly one white-space character ends the header.
        if (r.at >= size || !Reader::Space(data[r.at])) return false;
        ++r.at;
        const uint64_t left = size - r.at;
        rowBytes = bitmap ? (uint64_t(width) + 7) / 8 : uint64_t(width) * (colour ? 3 : 1) * (maxval > 255 ? 2 : 1);
        if (rowBytes * height > left) return false;
    } else if (samples > (size - r.at) / (bitmap ? 1 : 2) + 1) {
        // A text sample takes one character at least, and but for bitmaps a separator too.
        return false;
    }
    Image img;
    if (!img.Allocate(width, height)) return false;

    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    auto binarySample = [&](const uint8_t* p) -> uint32_t {
        return sampleBytes == 2 ? uint32_t(p[0]) << 8 | p[1] : p[0];
    };
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + r.at + (text ? 0 : y * rowBytes);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v[3] = {};
            if (bitmap) {
                if (text) {
                    if (!r.Bit(v[0])) return false;
                } else {
                    v[0] = row[x / 8] >> (7 - x % 8) & 1;
                }
                const uint8_t g = v[0] ? 0 : 255;
                img.Set(x, y, g, g, g);
                continue;
            }
            const int n = colour ? 3 : 1;
            for (int k = 0; k < n; ++k) {
                if (text) {
                    if (!r.Number(65535, v[k])) return false;
                } else {
                    v[k] = binarySample(row + (size_t(x) * n + k) * sampleBytes);
                }
            }
            if (colour) img.Set(x, y, Scale(v[0], maxval), Scale(v[1], maxval), Scale(v[2], maxval));
            else {
                const uint8_t g = Scale(v[0], maxval);
                img.Set(x, y, g, g, g);
            }
        }
    }
    out = std::move(img);
    return true;
}

}  // namespace imaging
