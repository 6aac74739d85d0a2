// A decoded picture: width × height pixels, top row first, 4 bytes a pixel in the order blue,
// green, red, alpha (the layout of a 32-bit top-down DIB).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// No decoder makes a picture of more pixels than this (400 MB of pixels at most): a header
// that claims more is refused before anything is allocated.
constexpr uint64_t kMaxPixels = 100000000;
// Nor one wider or taller than this.
constexpr uint32_t kMaxSide = 65535;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;

    bool empty() const { return width == 0 || height == 0; }
    // Allocates width × height pixels (all zero). False when the size is 0 or above the limits.
    bool Allocate(uint64_t w, uint64_t h);
    uint8_t* Row(uint32_t y) { return bgra.data() + size_t(y) * width * 4; }
    const uint8_t* Row(uint32_t y) const { return bgra.data() + size_t(y) * width * 4; }
    // Pixel (x, y) as 0xAARRGGBB.
    uint32_t Pixel(uint32_t x, uint32_t y) const;
    void Set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        uint8_t* p = Row(y) + size_t(x) * 4;
        p[0] = b; p[1] = g; p[2] = r; p[3] = a;
    }
};

}  // namespace imaging
