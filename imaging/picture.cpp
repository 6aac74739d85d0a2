/*
 * Routes a format code either to the program's own decoders or to the system's codecs, turning
 * None away first. The own decoders report only success or failure, so NoCodec can come only from
 * SystemDecode.
 */
#include "imaging/picture.h"

#include "imaging/decoders.h"

namespace imaging {

DecodeResult DecodePicture(ImageFormat format, const uint8_t* data, size_t size, Image& out) {
    out = Image();
    if (format == ImageFormat::None) return DecodeResult::Failed;
    if (IsOwnFormat(format)) return DecodeOwn(format, data, size, out) ? DecodeResult::Ok : DecodeResult::Failed;
    return SystemDecode(format, data, size, out);
}

bool CanDecode(ImageFormat format) {
    if (format == ImageFormat::None) return false;
    return IsOwnFormat(format) || SystemHasCodec(format);
}

}  // namespace imaging
