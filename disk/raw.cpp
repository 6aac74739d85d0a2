// The physical drive reader: the RAW table, the NT family path (also Linux block devices and
// registered whole-disk images, through the platform layer) and the operations on open drives.
#include "disk/raw.h"

#include <cstring>
#include <limits>

#include "disk/raw_detail.h"
#include "platform/platform.h"

RawTable& RawDisks() {
    static RawTable table;
    return table;
}

namespace raw_detail {

bool TotalSectorsOf(const plat::DriveGeometry& g, uint64_t& total) {
    if (g.bytesPerSector == 0 || g.bytesPerSector > kMaxSectorSize) return false;
    if (g.exactSize != 0) {
        // The product of the geometry leaves out the last partial cylinder (and all of a
        // drive smaller than one cylinder); the exact size does not.
        total = g.exactSize / g.bytesPerSector;
        return true;
    }
    uint64_t perCylinder = uint64_t(g.tracksPerCylinder) * g.sectorsPerTrack;
    if (perCylinder != 0 && g.cylinders > std::numeric_limits<uint64_t>::max() / perCylinder)
        return false;
    total = g.cylinders * perCylinder;
    return true;
}

void SetLabel(RawDiskEntry& e, const std::string& text) {
    std::memset(e.label, 0, sizeof e.label);
    size_t n = 0;
    while (n < text.size() && n < kRawLabelMax && text[n] != '\0') {
        e.label[n] = text[n];
        ++n;
    }
}

}  // namespace raw_detail

namespace {

using namespace raw_detail;

// Open failures are logged at INFO (absent drives are normal); the system error code of the
// failure is kept for the caller, whatever the logging did to it.
bool OpenNt(RawDiskEntry& e, uint32_t n) {
    e.devicePath = FormatText(u"\\\\.\\PhysicalDrive%d", n);
    e.device = plat::OpenDevice(e.devicePath);
    if (!e.device) {
        uint32_t code = plat::LastError();
        WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d): CreateFile(%s) failed with code %d", n,
                 e.devicePath, code);
        plat::SetLastError(code);
        return false;
    }
    plat::DriveGeometry g;
    if (!plat::GetDriveGeometry(n, g)) {
        uint32_t code = plat::LastError();
        WriteLog(RawLog(), LOG_INFO,
                 u"RAW_OpenDevice(%d): DeviceIoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY) failed with code %d",
                 n, code);
        plat::SetLastError(code);
        return false;
    }
    uint64_t total = 0;
    if (!TotalSectorsOf(g, total)) {
        WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d): invalid geometry, sector size %ld", n,
                 g.bytesPerSector);
        plat::SetLastError(plat::kErrorNotReady);
        return false;
    }
    e.mediaType = g.mediaType;
    e.sectorSize = g.bytesPerSector;
    e.totalSectors = total;
    std::string vendor, product;
    if (plat::GetDriveModel(n, vendor, product)) SetLabel(e, product);
    WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d): sector size %ld, total sectors %I64d", n,
             e.sectorSize, e.totalSectors);
    return true;
}

DiskStatus ReadNt(DeviceHandle h, RawDiskEntry& e, uint64_t start, uint32_t count, void* buffer) {
    const uint64_t ss = e.sectorSize;
    if (start > std::numeric_limits<uint64_t>::max() / ss) {
        WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): SetFilePointer(sector=%I64d) failed with code %d",
                 h, start, plat::kErrorInvalidParameter);
        plat::SetLastError(plat::kErrorInvalidParameter);
        return DS_FAILED;
    }
    const uint64_t offset = start * ss;
    const uint64_t bytes = uint64_t(count) * ss;   // 32 x 32 bits: always fits
    uint32_t code = 0;
    if (bytes > std::numeric_limits<size_t>::max()) {
        code = plat::kErrorInvalidParameter;
    } else {
        // Past the end of a drive of known size is an end-of-data failure, not a partial read.
        uint64_t size = e.device->Size();
        if (size != 0 && (offset > size || bytes > size - offset)) code = plat::kErrorHandleEof;
        else if (bytes != 0 && !e.device->ReadAt(offset, buffer, static_cast<size_t>(bytes)))
            code = plat::LastError() ? plat::LastError() : plat::kErrorReadFault;
    }
    if (code != 0) {
        WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): ReadFile(%d) failed with code %d", h,
                 count, code);
        plat::SetLastError(code);
        return DS_FAILED;
    }
    return DS_OK;
}

}  // namespace

DeviceHandle RAW_OpenDevice(uint32_t driveNumber) {
    const uint32_t n = driveNumber & 0xFF;
    WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d)", n);
    RawTable& t = RawDisks();
    DeviceHandle h = FindFreeHandleLogged(t, RawLog());
    if (h == kInvalidDeviceHandle) {
        WriteLog(RawLog(), LOG_ERROR, u"RAW_OpenDevice(%d): FindFreeHandle failed", n);
        return kInvalidDeviceHandle;
    }
    RawDiskEntry e;
    e.index = static_cast<int32_t>(h);
    bool ok;
    if (win9xMode) {
        e.biosDrive = static_cast<uint8_t>(0x80 + n);
        ok = OpenWin9x(e, n);
    } else {
        e.biosDrive = static_cast<uint8_t>(n);
        ok = OpenNt(e, n);
    }
    if (!ok) return kInvalidDeviceHandle;   // the slot stays free
    return PlaceInSlot(t, h, std::move(e));
}

DiskStatus RAW_CloseDevice(DeviceHandle handle) {
    WriteLog(RawLog(), LOG_INFO, u"RAW_CloseDevice(%d)", handle);
    if (!RawDisks().Get(handle)) return DS_BAD_HANDLE;
    RawDisks().Release(handle);   // closes the drive and zeroes the slot
    return DS_OK;
}

DiskStatus RAW_GetLabel(DeviceHandle handle, char* buffer, uint32_t length) {
    WriteLog(RawLog(), LOG_INFO, u"RAW_GetLabel(%d)", handle);
    RawDiskEntry* e = RawDisks().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (length == 0) return DS_OK;
    if (!buffer) return DS_FAILED;
    // As strncpy: the text, then zeros up to `length`; no terminator when the text fills it.
    size_t n = std::strlen(e->label);
    if (n > length) n = length;
    std::memcpy(buffer, e->label, n);
    std::memset(buffer + n, 0, length - n);
    return DS_OK;
}

DiskStatus RAW_GetSectorSize(DeviceHandle handle, uint32_t* sectorSize) {
    WriteLog(RawLog(), LOG_INFO, u"RAW_GetSectorSize(%d)", handle);
    RawDiskEntry* e = RawDisks().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (!sectorSize) return DS_FAILED;
    *sectorSize = e->sectorSize;
    return DS_OK;
}

DiskStatus RAW_GetTotalSectors(DeviceHandle handle, uint64_t* totalSectors) {
    WriteLog(RawLog(), LOG_INFO, u"RAW_GetTotalSectors(%d)", handle);
    RawDiskEntry* e = RawDisks().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (!totalSectors) return DS_FAILED;
    *totalSectors = e->totalSectors;
    return DS_OK;
}

DiskStatus RAW_GetMediaType(DeviceHandle handle, uint32_t* mediaType) {
    WriteLog(RawLog(), LOG_INFO, u"RAW_GetMediaType(%d)", handle);
    RawDiskEntry* e = RawDisks().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (!mediaType) return DS_FAILED;
    *mediaType = e->mediaType;
    return DS_OK;
}

DiskStatus RAW_ReadSectors(DeviceHandle handle, uint64_t startSector, uint32_t count, void* buffer) {
    RawDiskEntry* e = RawDisks().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (!buffer && count != 0) {
        WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): no buffer", handle);
        return DS_FAILED;
    }
    if (!e->device) return ReadWin9x(handle, *e, startSector, count, buffer);
    return ReadNt(handle, *e, startSector, count, buffer);
}
