// Our own decoders, for the picture formats the system has no codec for. Each reads only
// inside [data, data + size), refuses what does not follow its format (false, `out` emptied)
// and never allocates more than the header's size allows (kMaxPixels).
//
//   TGA   Truevision Targa: types 1, 2, 3 and their run-length forms 9, 10, 11; 8, 15, 16, 24
//         and 32 bits a pixel; colour maps of 15, 16, 24 or 32 bits; every origin.
//   PCX   ZSoft Paintbrush, run-length coded: 1 bit in 1 to 4 planes, 2 and 4 bits in 1 plane
//         (the header's 16 colours), 8 bits in 1 plane (the 256-colour palette at the end, or
//         grey without it), 8 bits in 3 planes (RGB) and 4 planes (RGBA).
//   WBMP  Wireless bitmap, type 0: 1 bit a pixel, 1 white, rows padded to bytes.
//   PNM   Netpbm P1 to P6: bitmaps (1 black), grey maps and pixel maps, text or binary, maxval
//         up to 65535 (scaled to 8 bits).
#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/formats.h"
#include "imaging/image.h"

namespace imaging {

bool DecodeTga(const uint8_t* data, size_t size, Image& out);
bool DecodePcx(const uint8_t* data, size_t size, Image& out);
bool DecodeWbmp(const uint8_t* data, size_t size, Image& out);
bool DecodePnm(const uint8_t* data, size_t size, Image& out);

// The decoder of one of our formats (IsOwnFormat); false for any other format.
bool DecodeOwn(ImageFormat format, const uint8_t* data, size_t size, Image& out);

}  // namespace imaging
