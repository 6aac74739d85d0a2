/*
 * Gives the program its arguments, console state and user language on Windows, with text handed
 * out as UTF-8.
 */
#include "platform/win32/win.h"

#include <shellapi.h>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int n = 0;
    // Parses the process's wide command line afresh, because argv has been through the ANSI code
    // page and may have lost characters. It serves only as the fallback.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(Utf16ToUtf8(FromWide(wide[i])));
    ::LocalFree(wide);
    return args;
}

void UseUtf8Console() { ::SetConsoleOutputCP(CP_UTF8); }

bool StdinIsInteractive() {
    DWORD mode = 0;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    // GetConsoleMode succeeds only on a console handle, so input from a pipe or file counts as not
    // interactive.
    return in != nullptr && in != INVALID_HANDLE_VALUE && ::GetConsoleMode(in, &mode) != 0;
}

std::string UserLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID lcid = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (::LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return {};
    std::string out = Utf16ToUtf8(FromWide(name));
    // Windows writes "zh-CN"; callers get "zh_CN".
    for (char& c : out)
        if (c == '-') c = '_';
    return out;
}

}  // namespace plat
