/*
 * Finds a picture's format by looking up the text after the last dot of its name in a fixed table.
 * A name without a dot or with an unlisted extension gives None, and IsPreviewableName is that
 * same lookup reduced to yes or no. IsOwnFormat looks at the code alone.
 */
#include "imaging/formats.h"

namespace imaging {
namespace {

struct Entry { const char16_t* extension; ImageFormat format; };
// Extensions are stored without the dot. A row added here makes its extension previewable at once,
// so its format needs a decoder too.
constexpr Entry kExtensions[] = {
    {u"bmp", ImageFormat::Bmp},   {u"jpg", ImageFormat::Jpeg}, {u"jpeg", ImageFormat::Jpeg},
    {u"png", ImageFormat::Png},   {u"gif", ImageFormat::Gif},  {u"ico", ImageFormat::Ico},
    {u"tif", ImageFormat::Tiff},  {u"tiff", ImageFormat::Tiff}, {u"tga", ImageFormat::Tga},
    {u"pcx", ImageFormat::Pcx},   {u"wbmp", ImageFormat::Wbmp}, {u"pnm", ImageFormat::Pnm},
    {u"webp", ImageFormat::Webp}, {u"heic", ImageFormat::Heic},
};

// Only A to Z are folded; other letters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    // Equal lengths are what keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

ImageFormat FormatOfName(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return ImageFormat::None;
    // "a.b.JPG" leaves "JPG". A name that ends in its dot leaves an empty view, which matches no
    // entry.
    const std::u16string_view ext = name.substr(dot + 1);
    for (const Entry& e : kExtensions)
        if (SameNoCase(ext, e.extension)) return e.format;
    return ImageFormat::None;
}

bool IsPreviewableName(std::u16string_view name) { return FormatOfName(name) != ImageFormat::None; }

bool IsOwnFormat(ImageFormat format) {
    return format == ImageFormat::Tga || format == ImageFormat::Pcx || format == ImageFormat::Wbmp ||
           format == ImageFormat::Pnm;
}

}  // namespace imaging
