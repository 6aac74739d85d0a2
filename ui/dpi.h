// DPI helpers. Sizes in the program's layout are given for 96 DPI; the manifest declares
// per-monitor awareness, so every size is scaled by the DPI of the window it is used in.
#pragma once
#include "platform/win32/win.h"

namespace ui {

constexpr int kBaseDpi = 96;

// The DPI of `hwnd` (GetDpiForWindow where the system has it; the screen's DPI otherwise).
int DpiOf(HWND hwnd);
// `value` pixels at 96 DPI, at `dpi`, rounded to the nearest pixel.
inline int Scale(int value, int dpi) { return ::MulDiv(value, dpi, kBaseDpi); }
inline int ScaleFor(HWND hwnd, int value) { return Scale(value, DpiOf(hwnd)); }
// The icon size the system uses for small (16 at 96 DPI) and large (32) icons at `dpi`.
int SmallIconSize(int dpi);
int LargeIconSize(int dpi);

}  // namespace ui
