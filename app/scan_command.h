// A scan as the window runs it: the progress window over `owner` while the drive of `key` is
// scanned into `files` (a basic scan, or a physical one of units first ... end − 1), and the
// result marked with how it came about (DriveScan::cancelled, ::physical), so that an empty list
// can say why it is empty.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win32/win.h"
#include "scan/file_list.h"

// True when a result was stored (also after a cancel).
bool ScanWithProgress(HWND owner, CFileList& files, const std::u16string& key, bool physical, uint64_t firstUnit = 0,
                      uint64_t endUnit = 0);
