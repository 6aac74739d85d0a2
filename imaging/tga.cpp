// Truevision Targa. The 18-byte header, the image id, the colour map, then the pixels, either
// as they are or as run-length packets (a header byte: bit 7 a repeated pixel, bits 0-6 the
// count less one). Packets may run over the end of a row, as many writers have them.
#include "imaging/decoders.h"

namespace imaging {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint8_t Expand5(unsigned v) { return uint8_t(v << 3 | v >> 2); }

struct Colour { uint8_t r = 0, g = 0, b = 0, a = 255; };

// A colour of `bits` (15, 16, 24, 32) at p; alpha only when the picture says it has some.
Colour ReadColour(const uint8_t* p, unsigned bits, bool alpha) {
    Colour c;
    if (bits == 15 || bits == 16) {
        const unsigned v = Le16(p);
        c.r = Expand5(v >> 10 & 31);
        c.g = Expand5(v >> 5 & 31);
        c.b = Expand5(v & 31);
        if (alpha && bits == 16) c.a = v & 0x8000 ? 255 : 0;
    } else {
        c.b = p[0];
        c.g = p[1];
        c.r = p[2];
        if (bits == 32 && alpha) c.a = p[3];
    }
    return c;
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, Image& out) {
    out = Image();
    if (!data || size < 18) return false;
    const unsigned idLength = data[0], mapType = data[1], type = data[2];
    const unsigned mapFirst = Le16(data + 3), mapLength = Le16(data + 5), mapBits = data[7];
    const unsigned width = Le16(data + 12), height = Le16(data + 14);
    const unsigned depth = data[16], descriptor = data[17];
    const bool rle = type >= 9;
    const unsigned base = rle ? type - 8 : type;
    if (mapType > 1 || (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11))
        return false;
    if (width == 0 || height == 0) return false;
    const bool mapped = base == 1;
    if (mapped && (mapType != 1 || (depth != 8 && depth != 16))) return false;
    if (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (base == 3 && depth != 8) return false;
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
    const bool alpha = (descriptor & 15) != 0;

    size_t at = 18 + idLength;
    const size_t mapEntry = mapType == 1 ? (mapBits + 7) / 8 : 0;
    const size_t mapBytes = size_t(mapLength) * mapEntry;
    if (at > size || size - at < mapBytes) return false;
    const uint8_t* map = data + at;
    at += mapBytes;

    const size_t pixelBytes = (depth + 7) / 8;
    const uint64_t count = uint64_t(width) * height;
    const size_t left = size - at;
    if (!rle && count * pixelBytes > left) return false;
    if (rle && count > uint64_t(left) * 128) return false;
    Image img;
    if (!img.Allocate(width, height)) return false;

    // Every colour of the picture in the order written; an index outside the map is black.
    auto colourAt = [&](const uint8_t* p) -> Colour {
        if (mapped) {
            const unsigned index = depth == 8 ? p[0] : Le16(p);
            if (index < mapFirst || index - mapFirst >= mapLength) return Colour{};
            return ReadColour(map + size_t(index - mapFirst) * mapEntry, mapBits, alpha);
        }
        if (base == 3) return Colour{p[0], p[0], p[0], 255};
        return ReadColour(p, depth, alpha);
    };
    const bool top = descriptor & 0x20, right = descriptor & 0x10;
    bool anyAlpha = false;
    auto put = [&](uint64_t i, const Colour& c) {
        const unsigned row = unsigned(i / width), col = unsigned(i % width);
        img.Set(right ? width - 1 - col : col, top ? row : height - 1 - row, c.r, c.g, c.b, c.a);
        anyAlpha |= c.a != 0;
    };

    const uint8_t* p = data + at;
    const uint8_t* end = data + size;
    for (uint64_t i = 0; i < count;) {
        if (!rle) {
            put(i++, colourAt(p));
            p += pixelBytes;
            continue;
        }
        if (p >= end) return false;
        const unsigned header = *p++;
        const unsigned n = (header & 0x7F) + 1;
        if (header & 0x80) {
            if (size_t(end - p) < pixelBytes) return false;
            const Colour c = colourAt(p);
            p += pixelBytes;
            for (unsigned k = 0; k < n && i < count; ++k) put(i++, c);
        } else {
            for (unsigned k = 0; k < n && i < count; ++k) {
                if (size_t(end - p) < pixelBytes) return false;
                put(i++, colourAt(p));
                p += pixelBytes;
            }
        }
    }
    // An alpha channel that is zero everywhere is an unused one: the picture is opaque.
    if (alpha && !anyAlpha)
        for (size_t k = 3; k < img.bgra.size(); k += 4) img.bgra[k] = 255;
    out = std::move(img);
    return true;
}

}  // namespace imaging
