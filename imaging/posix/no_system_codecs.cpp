// Off Windows the program has no system codecs: only our own formats decode.
#include "imaging/picture.h"

namespace imaging {

DecodeResult SystemDecode(ImageFormat, const uint8_t*, size_t, Image& out) {
    out = Image();
    return DecodeResult::NoCodec;
}

bool SystemHasCodec(ImageFormat) { return false; }

}  // namespace imaging
