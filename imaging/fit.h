// Fitting a picture into the preview's area: scaled down (never up) to the largest size that
// fits keeping its aspect ratio, then centred on a white canvas of exactly the area's size.
#pragma once
#include <cstdint>

#include "imaging/image.h"

namespace imaging {

struct Size { uint32_t width = 0, height = 0; };

// The size a width × height picture takes in a boxWidth × boxHeight area: itself when it fits;
// otherwise the limiting side becomes the box's and the other is scaled by the same factor and
// cut to whole pixels (at least 1).
Size FitSize(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight);

// The picture resampled to width × height by area averaging: each new pixel is the mean of the
// old pixels it covers, weighted by how much of each it covers (the picture only shrinks).
Image ResampleArea(const Image& source, uint32_t width, uint32_t height);

// The picture laid over white (its alpha blended away), fitted (FitSize) and centred on a
// white canvas of boxWidth × boxHeight; the left and top margins take the smaller half of an
// odd remainder. Every pixel of the result is opaque. An empty picture gives a white canvas.
Image FitOnCanvas(const Image& source, uint32_t boxWidth, uint32_t boxHeight);

}  // namespace imaging
