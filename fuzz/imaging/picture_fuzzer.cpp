// One of our picture decoders (FUZZ_FORMAT: Tga, Pcx, Wbmp or Pnm) over any bytes; what decodes
// is fitted into a small area, as the preview shows it.
#include <cstddef>
#include <cstdint>

#include "imaging/decoders.h"
#include "imaging/fit.h"

namespace {
constexpr imaging::ImageFormat kFormat = imaging::ImageFormat::FUZZ_FORMAT;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::Image img;
    if (imaging::DecodeOwn(kFormat, data, size, img)) {
        if (img.bgra.size() != size_t(img.width) * img.height * 4) __builtin_trap();
        const imaging::Image fitted = imaging::FitOnCanvas(img, 37, 23);
        if (fitted.width != 37 || fitted.height != 23) __builtin_trap();
    }
    return 0;
}
