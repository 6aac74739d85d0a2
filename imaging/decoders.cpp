/*
 * Picks the decoder by format code and hands its answer straight back. A code without a case
 * empties `out` and returns false, which is also how a failed decode ends.
 */
#include "imaging/decoders.h"

namespace imaging {

bool DecodeOwn(ImageFormat format, const uint8_t* data, size_t size, Image& out) {
    switch (format) {
    case ImageFormat::Tga: return DecodeTga(data, size, out);
    case ImageFormat::Pcx: return DecodePcx(data, size, out);
    case ImageFormat::Wbmp: return DecodeWbmp(data, size, out);
    case ImageFormat::Pnm: return DecodePnm(data, size, out);
    default: out = Image(); return false;
    }
}

}  // namespace imaging
