// Decoding a picture from memory in a given format: our own decoders for TGA, PCX, WBMP and
// PNM, the system's codecs (Windows Imaging Component) for BMP, GIF, JPEG, PNG, ICO, TIFF,
// WebP and HEIC. Bytes that are not a picture of the format given do not decode, whatever
// else they may be.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/formats.h"
#include "imaging/image.h"

namespace imaging {

enum class DecodeResult : uint8_t {
    Ok,
    Failed,    // not a picture of that format (or the format None)
    NoCodec,   // this system has no decoder for the format
};

DecodeResult DecodePicture(ImageFormat format, const uint8_t* data, size_t size, Image& out);

// Whether this system can decode the format at all (our formats always; the others when the
// system has their codec).
bool CanDecode(ImageFormat format);

// The system's codecs (win32/ on Windows; elsewhere there are none).
DecodeResult SystemDecode(ImageFormat format, const uint8_t* data, size_t size, Image& out);
bool SystemHasCodec(ImageFormat format);

}  // namespace imaging
