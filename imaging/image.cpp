/*
 * Sizes the pixel buffer and reads single pixels back. Allocate checks the limits before it
 * changes a field, so a refusal leaves the image as it was.
 */
#include "imaging/image.h"

namespace imaging {

bool Image::Allocate(uint64_t w, uint64_t h) {
    // The sides are checked before the product, which therefore cannot overflow 64 bits.
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    bgra.assign(size_t(w * h * 4), 0);
    return true;
}

// The coordinates are not checked: x must be below width and y below height.
uint32_t Image::Pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = Row(y) + size_t(x) * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace imaging
