// The physical drive reader on Windows 9x: the drive is identified at its ATA controller and its
// sectors are read through Flatsect's ReadPhysicalSector32 (the BIOS disk services).
#include <limits>

#include "disk/ata.h"
#include "disk/flatsect.h"
#include "disk/raw_detail.h"

namespace raw_detail {

bool OpenWin9x(RawDiskEntry& e, uint32_t n) {
    uint16_t base = 0;
    bool second = false;
    ata::IdentifyBlock id{};
    if (!ata::PortsOfDrive(n, base, second) || !ataPorts ||
        ata::Identify(*ataPorts, base, second, id) != ata::IdentifyResult::Ok) {
        WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d): failed", n);
        return false;
    }
    ata::DriveFacts f = ata::ParseIdentify(id);
    // An identify block without a geometry cannot be read by sector number: not a usable drive.
    if (f.cylinders == 0 || f.heads == 0 || f.sectorsPerTrack == 0) {
        WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d): failed", n);
        return false;
    }
    e.mediaType = f.mediaType;
    e.cylinders = f.cylinders;
    e.heads = f.heads;
    e.sectorsPerTrack = f.sectorsPerTrack;
    e.totalSectors = f.totalSectors;
    e.sectorSize = ata::kAtaSectorSize;
    SetLabel(e, f.model);
    const flatsect::Functions& fns = flatsect::Get();
    // Lowsect looks at the flag's low byte only: keep it 0 or 1.
    e.ext13 = fns.checkInt13Extension && fns.checkInt13Extension(e.biosDrive) != 0 ? 1 : 0;
    WriteLog(RawLog(), LOG_INFO, u"RAW_OpenDevice(%d): disk=%d, cylinders=%d, heads=%d, sectors=%d, ext13=%d",
             n, e.biosDrive, e.cylinders, e.heads, e.sectorsPerTrack, e.ext13);
    return true;
}

DiskStatus ReadWin9x(DeviceHandle h, RawDiskEntry& e, uint64_t start, uint32_t count, void* buffer) {
    const flatsect::Functions& fns = flatsect::Get();
    if (!fns.readPhysicalSector) {
        WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): ReadSectors() function cannot be located", h);
        return DS_FAILED;
    }
    if (count != 0 && start > std::numeric_limits<uint64_t>::max() - (count - 1)) {
        WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): ReadSectors() failed", h);
        return DS_FAILED;
    }
    // Lowsect moves at most 127 sectors in one call: larger requests go in pieces.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = count - done;
        if (n > flatsect::kMaxSectorsPerCall) n = flatsect::kMaxSectorsPerCall;
        uint64_t sector = start + done;
        flatsect::Chs chs;
        if (!flatsect::ToChs(sector, e.heads, e.sectorsPerTrack, chs)) {
            WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): ReadSectors() failed", h);
            return DS_FAILED;
        }
        // Without the extensions the BIOS takes a 10-bit cylinder, 8-bit head and 6-bit sector: a
        // sector beyond them would silently be read from a wrapped-around address.
        if (!e.ext13 && (chs.cylinder > flatsect::kMaxBiosCylinder || chs.head > flatsect::kMaxBiosHead ||
                         chs.sector > flatsect::kMaxBiosSector)) {
            WriteLog(RawLog(), LOG_ERROR,
                     u"RAW_ReadSectors(%d): sector %I64d cannot be addressed without the INT 13h extensions",
                     h, sector);
            return DS_FAILED;
        }
        uint32_t ok = fns.readPhysicalSector(e.biosDrive, static_cast<uint16_t>(chs.cylinder),
                                             static_cast<uint8_t>(chs.head), static_cast<uint8_t>(chs.sector),
                                             n, out, static_cast<uint32_t>(sector >> 32),
                                             static_cast<uint32_t>(sector), e.ext13);
        if (ok == 0) {
            WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d): ReadSectors() failed", h);
            return DS_FAILED;
        }
        out += uint64_t(n) * ata::kAtaSectorSize;
        done += n;
    }
    return DS_OK;
}

}  // namespace raw_detail
