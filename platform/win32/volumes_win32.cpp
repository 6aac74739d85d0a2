// Volume questions on Windows: free space and cluster geometry, drive type, partition style
// and type, file-system name, for the system's own volumes.
#include "platform/win32/win.h"

#include <winioctl.h>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace plat::os {

using win::DevicePathOf;
using win::RootOf;
using win::TakeLastError;

uint32_t RealDriveLetters() { return static_cast<uint32_t>(::GetLogicalDrives()) & 0x03FFFFFFu; }

bool SystemFreeSpace(char16_t letter, FreeSpace& out) {
    DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
    if (!::GetDiskFreeSpaceW(RootOf(letter).c_str(), &spc, &bps, &freeC, &totalC)) {
        TakeLastError();
        return false;
    }
    out.sectorsPerCluster = spc;
    out.bytesPerSector = bps;
    out.freeClusters = freeC;
    out.totalClusters = totalC;
    return true;
}

DriveType SystemDriveType(char16_t letter) {
    UINT t = ::GetDriveTypeW(RootOf(letter).c_str());
    return t <= 6 ? static_cast<DriveType>(t) : DriveType::Unknown;
}

bool SystemPartitionInfo(char16_t letter, PartitionInfo& out) {
    // The partition question needs no read access to the volume, so no administrator rights.
    HANDLE h = ::CreateFileW(DevicePathOf(letter).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return false;
    }
    PARTITION_INFORMATION_EX pi{};
    DWORD ret = 0;
    BOOL ok = ::DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &pi, sizeof pi, &ret, nullptr);
    if (!ok) TakeLastError();
    ::CloseHandle(h);
    if (!ok) return false;
    out = PartitionInfo{};
    switch (pi.PartitionStyle) {
    case PARTITION_STYLE_MBR:
        out.style = PartitionStyle::Mbr;
        out.mbrType = pi.Mbr.PartitionType;
        break;
    case PARTITION_STYLE_GPT: out.style = PartitionStyle::Gpt; break;
    default: out.style = PartitionStyle::Raw; break;
    }
    out.startingOffset = static_cast<uint64_t>(pi.StartingOffset.QuadPart);
    out.length = static_cast<uint64_t>(pi.PartitionLength.QuadPart);
    return true;
}

bool SystemFileSystemName(char16_t letter, std::u16string& out) {
    wchar_t fs[MAX_PATH + 1] = {};
    // An empty removable drive must not make the system ask for a disk: no critical-error box.
    UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    BOOL ok = ::GetVolumeInformationW(RootOf(letter).c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs,
                                      MAX_PATH + 1);
    DWORD error = ::GetLastError();
    ::SetErrorMode(oldMode);
    if (!ok) {
        SetLastError(error);
        return false;
    }
    out = FromWide(fs);
    return true;
}

}  // namespace plat::os
