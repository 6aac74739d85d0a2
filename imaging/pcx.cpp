// ZSoft PCX. A 128-byte header, then each row as its planes one after the other, each plane
// `bytesPerLine` bytes, the whole run-length coded (a byte 0xC0 | n repeats the next byte n
// times; runs may cross rows). Version 5 pictures of 8 bits in one plane end with 0x0C and a
// palette of 256 colours.
#include <vector>

#include "imaging/decoders.h"

namespace imaging {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

bool DecodePcx(const uint8_t* data, size_t size, Image& out) {
    out = Image();
    if (!data || size < 128 || data[0] != 0x0A || data[2] > 1) return false;
    const unsigned version = data[1], bits = data[3], planes = data[65];
    const unsigned xmin = Le16(data + 4), ymin = Le16(data + 6), xmax = Le16(data + 8), ymax = Le16(data + 10);
    const unsigned bytesPerLine = Le16(data + 66);
    if (xmax < xmin || ymax < ymin) return false;
    const unsigned width = xmax - xmin + 1, height = ymax - ymin + 1;
    const bool packedIndex = planes == 1 && (bits == 1 || bits == 2 || bits == 4);
    const bool planarIndex = bits == 1 && planes >= 2 && planes <= 4;
    const bool bytes = bits == 8 && (planes == 1 || planes == 3 || planes == 4);
    if (!packedIndex && !planarIndex && !bytes) return false;
    if (uint64_t(bytesPerLine) * 8 < uint64_t(width) * bits) return false;

    const uint8_t* header16 = data + 16;
    // Pictures of 8 bits in one plane: the palette at the end, or grey when there is none.
    const uint8_t* palette256 = nullptr;
    size_t streamEnd = size;
    if (bytes && planes == 1 && version >= 5 && size >= 128 + 769 && data[size - 769] == 0x0C) {
        palette256 = data + size - 768;
        streamEnd = size - 769;
    }
    // One bit in one plane: black and white unless the header gives two colours.
    uint8_t mono[6] = {0, 0, 0, 255, 255, 255};
    const uint8_t* palette16 = header16;
    if (bits == 1 && planes == 1) {
        bool given = false;
        for (int k = 0; k < 6; ++k) given |= header16[k] != 0;
        if (!given) palette16 = mono;
    }

    const uint64_t lineBytes = uint64_t(bytesPerLine) * planes;
    const bool coded = data[2] == 1;
    const uint64_t available = streamEnd - 128;
    if (!coded && lineBytes * height > available) return false;
    if (coded && lineBytes * height > available * 63) return false;
    Image img;
    if (!img.Allocate(width, height)) return false;

    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    const uint8_t* p = data + 128;
    const uint8_t* end = data + streamEnd;
    unsigned run = 0;
    uint8_t value = 0;
    for (unsigned y = 0; y < height; ++y) {
        for (size_t k = 0; k < line.size(); ++k) {
            if (run == 0) {
                if (p >= end) return false;
                const uint8_t b = *p++;
                if (coded && (b & 0xC0) == 0xC0) {
                    if (p >= end) return false;
                    run = b & 0x3F;
                    value = *p++;
                    if (run == 0) { --k; continue; }   // a run of none: nothing to write
                } else {
                    run = 1;
                    value = b;
                }
            }
            line[k] = value;
            --run;
        }
        for (unsigned x = 0; x < width; ++x) {
            if (bytes) {
                const uint8_t v = line[x];
                if (planes == 1) {
                    if (palette256) img.Set(x, y, palette256[v * 3], palette256[v * 3 + 1], palette256[v * 3 + 2]);
                    else img.Set(x, y, v, v, v);
                } else {
                    img.Set(x, y, v, line[bytesPerLine + x], line[2 * bytesPerLine + x],
                            planes == 4 ? line[3 * bytesPerLine + x] : 255);
                }
                continue;
            }
            unsigned index = 0;
            if (packedIndex) {
                const unsigned bit = x * bits;
                index = line[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
            } else {
                for (unsigned plane = 0; plane < planes; ++plane)
                    index |= (line[plane * bytesPerLine + x / 8] >> (7 - x % 8) & 1u) << plane;
            }
            const uint8_t* c = palette16 + index * 3;
            img.Set(x, y, c[0], c[1], c[2]);
        }
    }
    out = std::move(img);
    return true;
}

}  // namespace imaging
