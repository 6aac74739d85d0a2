// <windows.h> for the parts of the program that meet the Win32 API. The A/W name macros that
// collide with the platform layer's own functions (plat::CopyFile, plat::GetDriveType, ...) are
// undone here, so both can live side by side; code that wants the API calls the W forms by name.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CopyFile
#undef DeleteFile
#undef CreateDirectory
#undef GetFileAttributes
#undef GetDiskFreeSpace
#undef GetDriveType
