/*
 * Looks for --version among the process's arguments and, if it is there, writes one version line
 * to the inherited output or the parent's console. A message box takes over when no output can be
 * opened or the write fails.
 */
#include "app/version_option.h"

#include <cwchar>

#include "core/version.h"
#include "platform/win32/win.h"

#include <shellapi.h>

namespace {

bool VersionAsked() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return false;
    bool asked = false;
    // Starts at 1 because argument 0 is the program's own name.
    for (int i = 1; i < argc; ++i)
        if (std::wcscmp(argv[i], L"--version") == 0) asked = true;
    ::LocalFree(argv);
    return asked;
}

// The standard output the program was given (a pipe or file), else the console of the process
// that started it.
HANDLE Output() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN) return out;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
    out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

}  // namespace

bool ShowVersionIfAsked() {
    if (!VersionAsked()) return false;
    static const char kLine[] = "Solvane " SOLVANE_VERSION "\n";
    if (HANDLE out = Output()) {
        // sizeof counts the terminating null as well, so one byte less than that is written.
        DWORD written = 0;
        if (::WriteFile(out, kLine, sizeof kLine - 1, &written, nullptr)) return true;
    }
    ::MessageBoxW(nullptr, L"Solvane " SOLVANE_VERSION, L"Solvane", MB_OK | MB_ICONINFORMATION);
    return true;
}
