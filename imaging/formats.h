// Which pictures the preview takes, and the format each is decoded as, by the extension of the
// file's name (compared without regard to case).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/record.h"

namespace imaging {

// The decoder's format codes (1 to 9 are the long-standing ones; PNM, WebP and HEIC follow).
enum class ImageFormat : uint8_t {
    Bmp = 1, Gif = 2, Jpeg = 3, Png = 4, Ico = 5, Tiff = 6, Tga = 7, Pcx = 8, Wbmp = 9,
    Pnm = 10, Webp = 11, Heic = 12,
    None = 255,
};

// The format for a file name: ".jpg"/".jpeg" JPEG, ".bmp", ".gif", ".png", ".ico",
// ".tif"/".tiff", ".tga", ".pcx", ".wbmp", ".pnm", ".webp", ".heic"; None for any other.
ImageFormat FormatOfName(std::u16string_view name);

// Whether a file of this name is a picture the preview offers: the twelve extensions above
// (".bmp" ... ".pnm") and the WebP and HEIC pictures the physical scan finds.
bool IsPreviewableName(std::u16string_view name);

// A deleted file (not a folder) whose name is previewable.
inline bool IsPreviewable(const FileRecord& record) {
    return record.isDeleted && !record.isFolder && IsPreviewableName(record.name);
}

// Whether our own decoders handle the format (the rest go to the system's codecs).
bool IsOwnFormat(ImageFormat format);

}  // namespace imaging
