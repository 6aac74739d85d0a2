// Wireless bitmap, type 0: the type and a header byte, width and height as multi-byte integers
// (7 bits a byte, bit 7 set on all but the last), then the rows, 1 bit a pixel from the high
// bit on, each row padded to a whole byte; 1 is white, 0 black.
#include "imaging/decoders.h"

namespace imaging {
namespace {

// A multi-byte integer of at most 4 bytes (28 bits) at `at`.
bool ReadMultiByte(const uint8_t* data, size_t size, size_t& at, uint32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
        if (at >= size) return false;
        const uint8_t b = data[at++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

bool DecodeWbmp(const uint8_t* data, size_t size, Image& out) {
    out = Image();
    if (!data || size < 4) return false;
    size_t at = 0;
    uint32_t type = 0, width = 0, height = 0;
    if (!ReadMultiByte(data, size, at, type) || type != 0) return false;
    // Type 0 has no extension headers.
    if (at >= size || (data[at++] & 0x80)) return false;
    if (!ReadMultiByte(data, size, at, width) || !ReadMultiByte(data, size, at, height)) return false;
    if (width == 0 || height == 0) return false;
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    if (rowBytes * height > size - at) return false;
    Image img;
    if (!img.Allocate(width, height)) return false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + at + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t v = row[x / 8] >> (7 - x % 8) & 1 ? 255 : 0;
            img.Set(x, y, v, v, v);
        }
    }
    out = std::move(img);
    return true;
}

}  // namespace imaging
