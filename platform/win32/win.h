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

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class File;
}

namespace plat::win {

// Sets LastError from ::GetLastError().
void TakeLastError();

// Largest single ReadFile/WriteFile; keeps the DWORD counts far from overflow.
constexpr size_t kMaxTransfer = size_t(1) << 30;

// "\\.\x:" and "x:\" of a drive letter.
std::wstring DevicePathOf(char16_t letter);
std::wstring RootOf(char16_t letter);

// The File over an open handle (owned from now on), and a path in the form the file functions
// pass to the system (the long form from 260 characters on).
std::unique_ptr<File> MakeFile(HANDLE h);
std::wstring LongPath(const std::u16string& path);

inline uint64_t FromFileTime(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME ToFileTime(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

}  // namespace plat::win
