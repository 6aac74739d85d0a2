// Text conversions. The engine keeps wide text as UTF-16 (std::u16string), as the on-disk
// formats and the Windows API have it; wchar_t appears only at the Win32 boundary.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// UTF-16 <-> UTF-8. Unpaired surrogates become U+FFFD; invalid UTF-8 bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// The same appended to `out`, for callers that keep one buffer for many texts.
void AppendUtf8(std::string& out, std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

// The system's ANSI code page: the active code page on Windows (936 on a Chinese system),
// the locale's charset elsewhere (UTF-8 on the machines we support).
std::string Utf16ToAnsi(std::u16string_view s);
std::u16string AnsiToUtf16(std::string_view s);

// The code page that the content search takes for the ANSI code page: the system's active code
// page on Windows (936 on a Chinese system); elsewhere, so that both programs mean the same bytes,
// 936 (GBK) when the locale (LC_ALL, LC_CTYPE or LANG, the first one set) is Chinese and 1252
// (Windows-1252) otherwise. Read afresh on every call.
uint32_t AnsiCodePage();

// An explicit code page (936 = GBK/GB2312, 437 = OEM US, 65001 = UTF-8, 1252 ...).
// Returns false when the code page is not available on this system.
bool CodePageToUtf16(uint32_t codePage, std::string_view in, std::u16string& out);
bool Utf16ToCodePage(uint32_t codePage, std::u16string_view in, std::string& out);

// Lower/upper case of ASCII letters only (drive letters, signatures).
char16_t AsciiLower(char16_t c);
char16_t AsciiUpper(char16_t c);

#ifdef _WIN32
std::wstring ToWide(std::u16string_view s);
std::u16string FromWide(std::wstring_view s);
#endif

}  // namespace plat
