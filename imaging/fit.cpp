/*
 * Shrinks a picture to fit a box and centres it there. FitOnCanvas drives the work: it blends the
 * picture over white, asks FitSize for the target size, has ResampleArea average the pixels down
 * if that size differs, and copies the rows into the canvas. ResampleArea handles one axis at a
 * time, with weights that Spans works out once per axis. No state is kept between calls, and the
 * source is only read.
 */
#include "imaging/fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {

Size FitSize(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight) {
    if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0) return {};
    if (width <= boxWidth && height <= boxHeight) return {width, height};
    // Width limits when width / boxWidth >= height / boxHeight.
    if (uint64_t(width) * boxHeight >= uint64_t(height) * boxWidth)
        return {boxWidth, std::max<uint32_t>(1, uint32_t(uint64_t(height) * boxWidth / width))};
    // Here the height limits: 100 × 400 in a 200 × 200 box gives a width of 100 * 200 / 400 = 50.
    // The products are 64-bit because two 32-bit sides can overflow 32 bits, and the floor of 1
    // keeps a very thin picture from getting a side of 0, which Allocate refuses.
    return {std::max<uint32_t>(1, uint32_t(uint64_t(width) * boxHeight / height)), boxHeight};
}

namespace {

// For one axis: each new position's source span [n * from / to, (n + 1) * from / to) as the
// first source index and the weights of the sources it covers (summing to 1).
struct Span { uint32_t first; std::vector<float> weights; };
// From 5 to 2 the step is 2.5: position 0 covers [0, 2.5) with weights 0.4, 0.4, 0.2 from index 0,
// and position 1 covers [2.5, 5) with 0.2, 0.4, 0.4 from index 2, so the shared pixel is split.
// Both counts must be above 0, since `to` divides and from - 1 would wrap.
std::vector<Span> Spans(uint32_t from, uint32_t to) {
    std::vector<Span> spans(to);
    const double step = double(from) / to;
    for (uint32_t n = 0; n < to; ++n) {
        const double a = n * step, b = std::min<double>(from, (n + 1) * step);
        const uint32_t first = uint32_t(a);
        // The span's end is exclusive: b = 5.0 stops at index 4, b = 2.5 at index 2. The clamp
        // keeps the index inside the source even if b is rounded upwards.
        const uint32_t last = std::min<uint32_t>(from - 1, uint32_t(std::ceil(b)) - 1);
        Span& s = spans[n];
        s.first = first;
        for (uint32_t i = first; i <= last; ++i) {
            const double lo = std::max<double>(a, i), hi = std::min<double>(b, i + 1.0);
            s.weights.push_back(float(std::max(0.0, hi - lo) / (b - a)));
        }
    }
    return spans;
}

}  // namespace

Image ResampleArea(const Image& source, uint32_t width, uint32_t height) {
    Image out;
    // An empty source or a refused size comes back as an empty image, so callers can test empty().
    if (source.empty() || !out.Allocate(width, height)) return out;
    const std::vector<Span> xs = Spans(source.width, width), ys = Spans(source.height, height);
    // Rows first: each source row shrunk to `width`, then the columns down to `height`.
    std::vector<float> rows(size_t(source.height) * width * 4);
    for (uint32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = source.Row(y);
        float* o = rows.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {};
            const Span& s = xs[x];
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const uint8_t* p = in + size_t(s.first + k) * 4;
                // Each channel is averaged on its own and colour is not weighted by alpha, so
                // FitOnCanvas makes the picture opaque before it comes here.
                for (int c = 0; c < 4; ++c) acc[c] += s.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = acc[c];
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        const Span& s = ys[y];
        uint8_t* o = out.Row(y);
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {};
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const float* p = rows.data() + (size_t(s.first + k) * width + x) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += s.weights[k] * p[c];
            }
            // Rounding happens only here, since the first pass keeps floats. Adding 0.5 rounds to
            // nearest (127.6 is stored as 128), and the clamp holds sums that drift past the byte
            // range.
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = uint8_t(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

Image FitOnCanvas(const Image& source, uint32_t boxWidth, uint32_t boxHeight) {
    Image canvas;
    if (!canvas.Allocate(boxWidth, boxHeight)) return canvas;
    // Allocate leaves zeros, which would be transparent black; 255 in all four bytes is opaque
    // white.
    std::fill(canvas.bgra.begin(), canvas.bgra.end(), uint8_t(255));
    if (source.empty()) return canvas;
    // Over white first: the canvas is white, so blending before scaling is the same as after.
    Image flat = source;
    // Adding 127 before dividing by 255 rounds to nearest: a value of 100 with alpha 128 becomes
    // (12800 + 32385 + 127) / 255 = 177. Alpha 255 leaves the value as it was, and alpha 0 gives
    // 255.
    for (size_t k = 0; k < flat.bgra.size(); k += 4) {
        const unsigned a = flat.bgra[k + 3];
        for (int c = 0; c < 3; ++c)
            flat.bgra[k + c] = uint8_t((flat.bgra[k + c] * a + 255 * (255 - a) + 127) / 255);
        flat.bgra[k + 3] = 255;
    }
    const Size fit = FitSize(flat.width, flat.height, boxWidth, boxHeight);
    // When the size does not change, the pixels are moved instead of copied again; `flat` must not
    // be used after this.
    const Image scaled = fit.width == flat.width && fit.height == flat.height
                             ? std::move(flat) : ResampleArea(flat, fit.width, fit.height);
    // FitSize never exceeds the box, so these subtractions cannot wrap.
    const uint32_t left = (boxWidth - scaled.width) / 2, top = (boxHeight - scaled.height) / 2;
    for (uint32_t y = 0; y < scaled.height; ++y)
        std::copy_n(scaled.Row(y), size_t(scaled.width) * 4, canvas.Row(top + y) + size_t(left) * 4);
    return canvas;
}

}  // namespace imaging
