// Physical drives: a whole drive opened by its number (0 for the first drive) and read sector by
// sector, with its sector size, sector count, media type and model text.
//
// Return conventions (as for every family of the library):
//   - RAW_OpenDevice returns a DeviceHandle into the RAW table (0 to 49), or kInvalidDeviceHandle;
//   - every other operation returns a DiskStatus: DS_BAD_HANDLE for a handle that is out of range
//     or not open (after its entry line), DS_FAILED for a failure, DS_OK otherwise;
//   - absent drives are normal (callers probe 0 to 15 and skip what fails): open failures are
//     logged at INFO, never at ERROR; the last system error code tells why an open failed.
//
// Windows NT family (and Linux, and registered whole-disk images from 16 up): the drive is
// "\\.\PhysicalDrive%d" through the platform layer. Windows 9x (win9xMode): the drive is
// identified at its ATA controller (disk/ata.h) and read through Flatsect (disk/flatsect.h).
#pragma once
#include <cstdint>

#include "disk/disk.h"

// Opens physical drive `driveNumber` (its low 8 bits are used).
DeviceHandle RAW_OpenDevice(uint32_t driveNumber);
DiskStatus RAW_CloseDevice(DeviceHandle handle);

// Copies at most `length` characters of the drive's model text into `buffer` and fills the rest
// of the `length` characters with zeros; there is no terminator when the text is `length`
// characters or longer.
DiskStatus RAW_GetLabel(DeviceHandle handle, char* buffer, uint32_t length);
DiskStatus RAW_GetSectorSize(DeviceHandle handle, uint32_t* sectorSize);
DiskStatus RAW_GetTotalSectors(DeviceHandle handle, uint64_t* totalSectors);
// System media type code: 11 removable media, 12 fixed media, 0 neither.
DiskStatus RAW_GetMediaType(DeviceHandle handle, uint32_t* mediaType);

// Reads `count` sectors from `startSector` into `buffer`, which holds count x sector size bytes.
// DS_OK or DS_FAILED (the buffer may then be partly written).
DiskStatus RAW_ReadSectors(DeviceHandle handle, uint64_t startSector, uint32_t count, void* buffer);

// Media type codes.
constexpr uint32_t kMediaRemovable = 11;
constexpr uint32_t kMediaFixed = 12;

// Longest model text a drive keeps.
constexpr uint32_t kRawLabelMax = 254;
