// Error codes and their texts on Windows.
#include "platform/win32/win.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
// Kept per thread, so a failure on one thread never replaces the code that another is about to
// read.
thread_local uint32_t lastError = 0;
}  // namespace

namespace win {
// Call it right after the failing API call, since any later system call may replace the thread's
// code.
void TakeLastError() { lastError = ::GetLastError(); }

std::wstring DevicePathOf(char16_t letter) {
    std::wstring p = L"\\\\.\\";
    p += static_cast<wchar_t>(letter);
    p += L':';
    return p;
}

std::wstring RootOf(char16_t letter) {
    std::wstring p;
    p += static_cast<wchar_t>(letter);
    p += L":\\";
    return p;
}
}  // namespace win

uint32_t LastError() { return lastError; }
void SetLastError(uint32_t code) {
    lastError = code;
    ::SetLastError(code);
}

std::u16string ErrorText(uint32_t code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast; LocalFree releases it. IGNORE_INSERTS leaves placeholders such as
    // %1 alone, as no arguments are passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string out;
    if (n && text) {
        out = FromWide(std::wstring_view(text, n));
        while (!out.empty() && (out.back() == u'\r' || out.back() == u'\n' || out.back() == u' '))
            out.pop_back();
    }
    if (text) ::LocalFree(text);
    // A code without a system text still gives something to show.
    if (out.empty()) out = Utf8ToUtf16("error " + std::to_string(code));
    return out;
}

}  // namespace plat
