/*
 * Converts text between UTF-16 and numbered code pages on POSIX systems. Code page 65001 goes to
 * the UTF-8 routines of text.h; the others are mapped to an iconv name and run through one shared
 * loop. That loop marks what it cannot convert and goes on, so a false result means the code page
 * is unavailable, not that the text was bad.
 */
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"

namespace plat {

namespace {
const char* IconvName(uint32_t cp) {
    switch (cp) {
    case 936: return "GBK";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 437: return "CP437";
    case 850: return "CP850";
    case 1252: return "CP1252";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

bool Convert(const char* to, const char* from, const char* in, size_t inBytes, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char buf[4096];
    char* src = const_cast<char*>(in);
    size_t left = inBytes;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            // A full buffer is no error: its bytes are already appended, and src and left stand at
            // the first input not yet converted.
            if (errno == E2BIG) continue;
            // An unconvertible or cut sequence: skip one input unit and mark it.
            size_t unit = std::string_view(from) == "UTF-16LE" ? 2 : 1;
            if (left < unit) break;
            // Skipping a whole unit keeps UTF-16LE input aligned. A surrogate pair that GBK lacks
            // fails once for each half and so gives two question marks.
            src += unit;
            left -= unit;
            out.push_back('?');
            // In UTF-16LE the mark is the two bytes 3F 00; one byte alone would shift all the text
            // after it.
            if (std::string_view(to) == "UTF-16LE") out.push_back('\0');
        }
    }
    iconv_close(cd);
    return true;
}
}  // namespace

bool CodePageToUtf16(uint32_t codePage, std::string_view in, std::u16string& out) {
    if (codePage == 65001) { out = Utf8ToUtf16(in); return true; }
    const char* name = IconvName(codePage);
    if (!name) return false;
    std::string bytes;
    // Naming the byte order keeps iconv from putting a byte order mark in front of the text.
    if (!Convert("UTF-16LE", name, in.data(), in.size(), bytes)) return false;
    out.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    return true;
}

bool Utf16ToCodePage(uint32_t codePage, std::u16string_view in, std::string& out) {
    if (codePage == 65001) { out = Utf16ToUtf8(in); return true; }
    const char* name = IconvName(codePage);
    if (!name) return false;
    return Convert(name, "UTF-16LE", reinterpret_cast<const char*>(in.data()), in.size() * 2, out);
}

uint32_t AnsiCodePage() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset. The first one with a value decides alone:
        // LC_ALL=en_US with LANG=zh_CN gives 1252.
        if (value && *value) return std::string_view(value).substr(0, 2) == "zh" ? 936 : 1252;
    }
    return 1252;
}

// The ANSI code page of a POSIX system is its locale's charset, UTF-8 on the systems we support.
std::string Utf16ToAnsi(std::u16string_view s) { return Utf16ToUtf8(s); }
std::u16string AnsiToUtf16(std::string_view s) { return Utf8ToUtf16(s); }

}  // namespace plat
