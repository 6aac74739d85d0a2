// Inside the physical drive reader: the RAW table's slot and the pieces shared by the NT family
// path (raw.cpp) and the Windows 9x path (raw_win9x.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "disk/handles.h"
#include "disk/raw.h"
#include "platform/platform.h"

struct RawDiskEntry : SlotHeader {
    std::u16string devicePath;               // "\\.\PhysicalDrive%d" (NT family)
    char label[kRawLabelMax + 1] = {};       // model text, zero-terminated; empty when none
    uint8_t biosDrive = 0;                   // 9x: 0x80 + drive number; NT: the drive number
    std::unique_ptr<plat::Device> device;    // NT family only
    uint32_t sectorSize = 0;
    uint64_t totalSectors = 0;
    uint32_t mediaType = 0;
    uint32_t ext13 = 0;                      // 9x: the BIOS offers the INT 13h extensions
    uint32_t cylinders = 0, heads = 0, sectorsPerTrack = 0;   // 9x: from the identify data
};

using RawTable = HandleTable<RawDiskEntry, kRawTableSize>;
RawTable& RawDisks();

namespace raw_detail {

// Largest sector size a drive may report; anything above (or zero) is not a usable geometry.
constexpr uint32_t kMaxSectorSize = 65536;

// Sector count of a drive from its geometry: the exact size when the system knows it, otherwise
// cylinders x tracks per cylinder x sectors per track. False when the sector size is zero or too
// large, or the product does not fit 64 bits.
bool TotalSectorsOf(const plat::DriveGeometry& g, uint64_t& total);

// Copies `text` into the slot's label: up to the first zero byte, at most kRawLabelMax characters.
void SetLabel(RawDiskEntry& e, const std::string& text);

// The Windows 9x forms: fill the slot (true) or log the failure (false).
bool OpenWin9x(RawDiskEntry& e, uint32_t driveNumber);
DiskStatus ReadWin9x(DeviceHandle handle, RawDiskEntry& e, uint64_t start, uint32_t count,
                     void* buffer);

}  // namespace raw_detail
