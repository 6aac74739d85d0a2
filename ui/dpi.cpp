/*
 * Finds the DPI that layout sizes are scaled by and derives the icon sizes from it.
 */
#include "ui/dpi.h"

namespace ui {

int DpiOf(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows versions lack this export; the static keeps the
    // result for later calls.
    static auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        UINT dpi = getDpiForWindow(hwnd);
        if (dpi) return static_cast<int>(dpi);
    }
    HDC dc = ::GetDC(nullptr);
    int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : kBaseDpi;
    if (dc) ::ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : kBaseDpi;
}

// At 144 DPI this gives 16 * 144 / 96 = 24.
int SmallIconSize(int dpi) { return Scale(16, dpi); }
int LargeIconSize(int dpi) { return Scale(32, dpi); }

}  // namespace ui
