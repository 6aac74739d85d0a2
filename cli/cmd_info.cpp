// solvane-cli info SOURCE [--json]: what a disk image or device is, and its geometry.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "disk/raw.h"
#include "layout/boot.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace cli {
namespace {

struct VolumeFacts {
    layout::VolumeKind kind = layout::VolumeKind::Unknown;
    plat::FreeSpace space;
    bool haveSpace = false;
};

VolumeFacts Probe(char16_t letter) {
    VolumeFacts f;
    std::u16string dev = u"\\\\.\\";
    dev += letter;
    dev += u':';
    auto d = plat::OpenDevice(dev);
    if (!d) return f;
    uint8_t sector[4096] = {};
    size_t n = d->Size() < sizeof sector ? static_cast<size_t>(d->Size()) : sizeof sector;
    if (n < 512 || !d->ReadAt(0, sector, n)) return f;
    f.kind = layout::IdentifyVolume(sector, n, 0).kind;
    if (f.kind != layout::VolumeKind::Unknown) {
        std::u16string root{letter, u':', u'\\'};
        f.haveSpace = plat::GetDiskFreeSpace(root, f.space);
    }
    return f;
}

nlohmann::json VolumeJson(const VolumeFacts& f) {
    nlohmann::json j;
    j["filesystem"] = layout::VolumeKindName(f.kind);
    j["sector_size"] = f.space.bytesPerSector;
    j["cluster_size"] = uint64_t(f.space.bytesPerSector) * f.space.sectorsPerCluster;
    j["total_clusters"] = f.space.totalClusters;
    j["free_clusters"] = f.space.freeClusters;
    return j;
}

void PrintVolume(const char* indent, const VolumeFacts& f) {
    std::printf("%sFile system:    %s\n", indent, layout::VolumeKindName(f.kind));
    std::printf("%sSector size:    %u bytes\n", indent, f.space.bytesPerSector);
    std::printf("%sCluster size:   %llu bytes\n", indent,
                static_cast<unsigned long long>(uint64_t(f.space.bytesPerSector) * f.space.sectorsPerCluster));
    std::printf("%sTotal clusters: %u\n", indent, f.space.totalClusters);
    std::printf("%sFree clusters:  %u\n", indent, f.space.freeClusters);
}

// What the physical drive reader reports of a whole disk.
struct DiskFacts {
    std::string label;
    uint32_t sectorSize = 0;
    uint64_t totalSectors = 0;
    uint32_t mediaType = 0;
};

bool ProbeDisk(uint32_t driveNumber, DiskFacts& f) {
    DeviceHandle h = RAW_OpenDevice(driveNumber);
    if (h == kInvalidDeviceHandle) return false;
    char label[kRawLabelMax + 1] = {};
    bool ok = RAW_GetLabel(h, label, kRawLabelMax) == DS_OK &&
              RAW_GetSectorSize(h, &f.sectorSize) == DS_OK &&
              RAW_GetTotalSectors(h, &f.totalSectors) == DS_OK &&
              RAW_GetMediaType(h, &f.mediaType) == DS_OK;
    RAW_CloseDevice(h);
    f.label = plat::Utf16ToUtf8(plat::AnsiToUtf16(label));
    return ok;
}

int RunInfo(const std::string& path, bool json) {
    Source src;
    if (!OpenSource(path, src)) return kExitBadSource;
    if (!src.wholeDisk) {
        VolumeFacts f = Probe(src.letter);
        if (f.kind == layout::VolumeKind::Unknown || !f.haveSpace) {
            PrintError(path, "not a FAT12, FAT16, FAT32 or NTFS volume, and no partition table");
            return kExitBadSource;
        }
        if (json) {
            nlohmann::json j = VolumeJson(f);
            j["source"] = path;
            j["type"] = "volume";
            std::printf("%s\n", j.dump().c_str());
        } else {
            std::printf("%s: %s volume\n", path.c_str(), layout::VolumeKindName(f.kind));
            PrintVolume("  ", f);
        }
        return kExitOk;
    }
    const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
    if (!d) return kExitBadSource;
    DiskFacts disk;
    if (!ProbeDisk(d->driveNumber, disk)) {
        PrintError(path, "cannot open as a physical drive: " +
                             plat::Utf16ToUtf8(plat::ErrorText(plat::LastError())));
        return kExitBadSource;
    }
    nlohmann::json j;
    j["source"] = path;
    j["type"] = "disk";
    j["drive_number"] = d->driveNumber;
    j["label"] = disk.label;
    j["sector_size"] = disk.sectorSize;
    j["total_sectors"] = disk.totalSectors;
    j["media_type"] = disk.mediaType;
    j["size"] = d->size;
    j["partitions"] = nlohmann::json::array();
    if (!json) {
        std::printf("%s: disk, %llu bytes, sector size %u, %zu partition(s)\n", path.c_str(),
                    static_cast<unsigned long long>(d->size), disk.sectorSize, d->partitions.size());
        std::printf("  Drive:          %u (%s media), model \"%s\"\n", d->driveNumber,
                    disk.mediaType == kMediaRemovable ? "removable"
                    : disk.mediaType == kMediaFixed   ? "fixed"
                                                      : "other",
                    disk.label.c_str());
        std::printf("  Total sectors:  %llu\n", static_cast<unsigned long long>(disk.totalSectors));
    }
    for (const auto& p : d->partitions) {
        VolumeFacts f;
        if (p.letter) f = Probe(p.letter);
        nlohmann::json pj = f.kind != layout::VolumeKind::Unknown ? VolumeJson(f) : nlohmann::json::object();
        if (f.kind == layout::VolumeKind::Unknown) pj["filesystem"] = "";
        pj["index"] = p.index;
        pj["mbr_type"] = p.mbrType;
        pj["offset"] = p.startOffset;
        pj["length"] = p.length;
        j["partitions"].push_back(pj);
        if (!json) {
            std::printf("  Partition %u: type 0x%02X, offset %llu, %llu bytes, %s\n", p.index, p.mbrType,
                        static_cast<unsigned long long>(p.startOffset),
                        static_cast<unsigned long long>(p.length),
                        f.kind != layout::VolumeKind::Unknown ? layout::VolumeKindName(f.kind) : "unknown file system");
            if (f.kind != layout::VolumeKind::Unknown) PrintVolume("    ", f);
        }
    }
    if (json) std::printf("%s\n", j.dump().c_str());
    return kExitOk;
}

struct InfoOptions {
    std::string source;
    bool json = false;
};

}  // namespace

std::function<int()> SetupInfo(CLI::App& sub) {
    auto o = std::make_shared<InfoOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device")->required();
    sub.add_flag("--json", o->json, "One JSON object");
    return [o] { return RunInfo(o->source, o->json); };
}

}  // namespace cli
