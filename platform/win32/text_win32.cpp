// Text conversions on Windows: the ANSI code page and explicit code pages through
// MultiByteToWideChar and WideCharToMultiByte, and the wchar_t boundary.
#include "platform/win32/win.h"

#include <algorithm>
#include <climits>

#include "platform/text.h"

namespace plat {

namespace {

// Pieces of at most this many code units, so that every count fits the API's int.
constexpr size_t kPiece = size_t(1) << 28;

std::u16string FromCodePage(UINT cp, std::string_view in) {
    std::u16string out;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t n = std::min(kPiece, in.size() - pos);
        // Do not cut a double-byte character in two.
        if (pos + n < in.size()) {
            size_t k = 0;
            while (k < n) k += ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(in[pos + k])) ? 2 : 1;
            if (k > n) n -= 1;
        }
        int len = ::MultiByteToWideChar(cp, 0, in.data() + pos, static_cast<int>(n), nullptr, 0);
        if (len > 0) {
            size_t at = out.size();
            out.resize(at + static_cast<size_t>(len));
            ::MultiByteToWideChar(cp, 0, in.data() + pos, static_cast<int>(n),
                                  reinterpret_cast<wchar_t*>(out.data() + at), len);
        }
        pos += n;
    }
    return out;
}

std::string ToCodePage(UINT cp, std::u16string_view in) {
    std::string out;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t n = std::min(kPiece, in.size() - pos);
        // Keep a surrogate pair together.
        if (pos + n < in.size() && in[pos + n - 1] >= 0xD800 && in[pos + n - 1] <= 0xDBFF) n -= 1;
        const wchar_t* src = reinterpret_cast<const wchar_t*>(in.data() + pos);
        int len = ::WideCharToMultiByte(cp, 0, src, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (len > 0) {
            size_t at = out.size();
            out.resize(at + static_cast<size_t>(len));
            ::WideCharToMultiByte(cp, 0, src, static_cast<int>(n), out.data() + at, len, nullptr, nullptr);
        }
        pos += n;
    }
    return out;
}

bool Usable(uint32_t cp) { return cp <= 0xFFFF && ::IsValidCodePage(cp); }

}  // namespace

uint32_t AnsiCodePage() { return ::GetACP(); }

std::string Utf16ToAnsi(std::u16string_view s) { return ToCodePage(CP_ACP, s); }
std::u16string AnsiToUtf16(std::string_view s) { return FromCodePage(CP_ACP, s); }

bool CodePageToUtf16(uint32_t codePage, std::string_view in, std::u16string& out) {
    // UTF-8 the same way on every system (invalid bytes become U+FFFD).
    if (codePage == 65001) {
        out = Utf8ToUtf16(in);
        return true;
    }
    if (!Usable(codePage)) return false;
    out = FromCodePage(codePage, in);
    return true;
}

bool Utf16ToCodePage(uint32_t codePage, std::u16string_view in, std::string& out) {
    if (codePage == 65001) {
        out = Utf16ToUtf8(in);
        return true;
    }
    if (!Usable(codePage)) return false;
    out = ToCodePage(codePage, in);
    return true;
}

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

std::wstring ToWide(std::u16string_view s) {
    return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}

std::u16string FromWide(std::wstring_view s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.size());
}

}  // namespace plat
