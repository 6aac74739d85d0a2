// solvane-cli info SOURCE [--json]: what a disk image or device is, and its geometry.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/texts.h"
#include "disk/raw.h"
#include "layout/boot.h"
#include "layout/partitions.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace cli {
namespace {

// The keys that a volume image and a recognised partition have in common; RunInfo adds to the
// object what belongs to the one or the other.
nlohmann::json VolumeJson(const VolumeFacts& f) {
    nlohmann::json j;
    j["filesystem"] = layout::VolumeKindName(f.kind);
    j["sector_size"] = f.space.bytesPerSector;
    // Widened before the multiplication, so that the product is formed in 64 bits: 512 bytes by 8
    // sectors gives 4096.
    j["cluster_size"] = uint64_t(f.space.bytesPerSector) * f.space.sectorsPerCluster;
    j["total_clusters"] = f.space.totalClusters;
    j["free_clusters"] = f.space.freeClusters;
    return j;
}

// The text form of the figures in VolumeJson. The caller's indent sets the depth: two spaces for a
// volume image, four below a partition's line.
void PrintVolume(const char* indent, const VolumeFacts& f) {
    std::printf("%s%s%s\n", indent, Say(Text::InfoFileSystem), layout::VolumeKindName(f.kind));
    std::printf("%s%s%s\n", indent, Say(Text::InfoSectorSize), Say(Text::InfoBytes, {std::to_string(f.space.bytesPerSector)}).c_str());
    std::printf("%s%s%s\n", indent, Say(Text::InfoClusterSize),
                Say(Text::InfoBytes, {std::to_string(uint64_t(f.space.bytesPerSector) * f.space.sectorsPerCluster)}).c_str());
    std::printf("%s%s%u\n", indent, Say(Text::InfoTotalClusters), f.space.totalClusters);
    std::printf("%s%s%u\n", indent, Say(Text::InfoFreeClusters), f.space.freeClusters);
}

// What the physical drive reader reports of a whole disk.
struct DiskFacts {
    std::string label;
    uint32_t sectorSize = 0;
    uint64_t totalSectors = 0;
    uint32_t mediaType = 0;
};

// Opens the drive for its own use and closes it again. The queries stop at the first one that
// fails, leaving the later fields at 0, so the facts count only when the result is true.
bool ProbeDisk(uint32_t driveNumber, DiskFacts& f) {
    DeviceHandle h = RAW_OpenDevice(driveNumber);
    if (h == kInvalidDeviceHandle) return false;
    // One byte longer than the length passed on and zeroed throughout, so the text is still
    // terminated when the label fills all kRawLabelMax characters.
    char label[kRawLabelMax + 1] = {};
    bool ok = RAW_GetLabel(h, label, kRawLabelMax) == DS_OK &&
              RAW_GetSectorSize(h, &f.sectorSize) == DS_OK &&
              RAW_GetTotalSectors(h, &f.totalSectors) == DS_OK &&
              RAW_GetMediaType(h, &f.mediaType) == DS_OK;
    // The outcome is kept in ok instead of returning early, so the handle is closed after a failed
    // query too.
    RAW_CloseDevice(h);
    f.label = plat::Utf16ToUtf8(plat::AnsiToUtf16(label));
    return ok;
}

struct InfoOptions {
    std::string source;
    bool json = false;
    LocationOptions location;
};

// A volume is reported and done with inside the first branch; what comes after it deals with whole
// disks only.
int RunInfo(const InfoOptions& o) {
    const std::string& path = o.source;
    const bool json = o.json;
    uint64_t base = 0;
    // Worked out before the source is opened, because OpenSource takes the offset as its base.
    if (!OffsetBytes(o.location, path, base)) return kExitBadSource;
    Source src;
    if (!OpenSource(path, src, base) || !UsableCutSource(src, false, false)) return kExitBadSource;
    if (!src.wholeDisk) {
        VolumeFacts f;
        if (!CheckVolume(path, src.letter, &f)) return kExitBadSource;
        if (json) {
            nlohmann::json j = VolumeJson(f);
            j["source"] = path;
            j["type"] = "volume";
            if (base) j["offset"] = base;
            // Both sizes appear only when the device holds fewer bytes than the volume claims:
            // 1,000,000 of 4,000,000 bytes gives both keys, a complete image neither.
            if (f.deviceBytes < f.volumeBytes) {
                j["image_size"] = f.deviceBytes;
                j["volume_size"] = f.volumeBytes;
            }
            std::printf("%s\n", j.dump().c_str());
        } else {
            std::printf("%s\n", Say(Text::InfoVolume, {path, layout::VolumeKindName(f.kind)}).c_str());
            if (base) std::printf("  %s\n", Say(Text::InfoOffset, {std::to_string(base)}).c_str());
            PrintVolume("  ", f);
        }
        return kExitOk;
    }
    const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
    if (!d) return kExitBadSource;
    DiskFacts disk;
    if (!ProbeDisk(d->driveNumber, disk)) {
        PrintError(path, Say(Text::CannotOpenAsDrive, {SystemErrorText(plat::LastError())}));
        return kExitBadSource;
    }
    // Filled in text mode as well, but printed only with --json, at the very end. The text lines
    // are printed as the facts come up.
    nlohmann::json j;
    j["source"] = path;
    j["type"] = "disk";
    j["drive_number"] = d->driveNumber;
    j["label"] = disk.label;
    j["sector_size"] = disk.sectorSize;
    j["total_sectors"] = disk.totalSectors;
    j["media_type"] = disk.mediaType;
    j["size"] = d->size;
    if (base) j["offset"] = base;
    j["partitions"] = nlohmann::json::array();
    // The first partition's style stands for the whole table. With no partitions gpt is false and
    // the table's name is left empty, not "mbr".
    const bool gpt = !d->partitions.empty() && d->partitions.front().style == plat::PartitionStyle::Gpt;
    j["table"] = d->partitions.empty() ? "" : gpt ? "gpt" : "mbr";
    // The sector size kept with the image drive, which also serves for the start sectors below;
    // sector_size above is what the drive reader reported.
    j["table_sector_size"] = d->sectorSize;
    if (!json) {
        std::printf("%s\n", Say(Text::InfoDisk, {path, std::to_string(d->size), std::to_string(disk.sectorSize),
                                                std::to_string(d->partitions.size())}).c_str());
        const char* media = disk.mediaType == kMediaRemovable ? Say(Text::MediaRemovable)
                            : disk.mediaType == kMediaFixed   ? Say(Text::MediaFixed)
                                                              : Say(Text::MediaOther);
        std::printf("  %s\n", Say(Text::InfoDrive, {std::to_string(d->driveNumber), media, disk.label}).c_str());
        std::printf("  %s%llu\n", Say(Text::InfoTotalSectors), static_cast<unsigned long long>(disk.totalSectors));
        if (base) std::printf("  %s\n", Say(Text::InfoOffset, {std::to_string(base)}).c_str());
        if (!d->partitions.empty())
            std::printf("  %s\n", Say(Text::InfoDiskTable, {gpt ? "GPT" : "MBR", std::to_string(d->sectorSize)}).c_str());
    }
    for (const auto& p : d->partitions) {
        VolumeFacts f;
        // A partition without a letter cannot be probed and keeps the facts as constructed.
        if (p.letter) f = ProbeVolume(p.letter);
        // An unrecognised partition gets no cluster figures, just an empty filesystem, so the key
        // is there for each partition.
        nlohmann::json pj = f.kind != layout::VolumeKind::Unknown ? VolumeJson(f) : nlohmann::json::object();
        if (f.kind == layout::VolumeKind::Unknown) pj["filesystem"] = "";
        pj["index"] = p.index;
        pj["mbr_type"] = p.mbrType;
        pj["offset"] = p.startOffset;
        // The fallback keeps the divisions below from dividing by zero. An offset of 1,048,576 is
        // sector 2048 with 512-byte sectors and 256 with 4096-byte ones.
        const uint32_t sector = d->sectorSize ? d->sectorSize : 512;
        pj["start_sector"] = p.startOffset / sector;
        pj["length"] = p.length;
        if (gpt) {
            pj["type_guid"] = layout::GuidText(p.typeGuid);
            pj["type_name"] = layout::GptTypeName(p.typeGuid);
            pj["name"] = plat::Utf16ToUtf8(p.name);
        }
        j["partitions"].push_back(pj);
        // The order matters: a recognised file system is named first, and only then is the start
        // compared with the image's size. In an image of 1,000,000 bytes, a partition starting at
        // 1,048,576 is shown as past the end, not as unknown.
        const char* fsName = f.kind != layout::VolumeKind::Unknown ? layout::VolumeKindName(f.kind)
                             : p.startOffset >= d->size                ? Say(Text::InfoPastEnd)
                                                                       : Say(Text::InfoUnknownFileSystem);
        if (!json && gpt) {
            std::printf("  %s\n", Say(Text::InfoGptPartition,
                                      {std::to_string(p.index), layout::GptTypeName(p.typeGuid), plat::Utf16ToUtf8(p.name),
                                       std::to_string(p.startOffset / sector), std::to_string(p.startOffset),
                                       std::to_string(p.length), fsName})
                                     .c_str());
            if (f.kind != layout::VolumeKind::Unknown) PrintVolume("    ", f);
        } else if (!json) {
            // The text shows the type as two hex digits, 7 as "07"; the JSON has it as a plain
            // number.
            char type[8];
            std::snprintf(type, sizeof type, "%02X", p.mbrType);
            std::printf("  %s\n", Say(Text::InfoPartition,
                                      {std::to_string(p.index), type, std::to_string(p.startOffset / sector),
                                       std::to_string(p.startOffset), std::to_string(p.length), fsName})
                                     .c_str());
            if (f.kind != layout::VolumeKind::Unknown) PrintVolume("    ", f);
        }
    }
    if (json) std::printf("%s\n", j.dump().c_str());
    return kExitOk;
}

}  // namespace

// Parsing fills the shared options later, and the returned lambda keeps them alive until the run.
// SOURCE is required, so the parser refuses a command line without it before RunInfo is reached.
std::function<int()> SetupInfo(CLI::App& sub) {
    auto o = std::make_shared<InfoOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device")->required();
    sub.add_flag("--json", o->json, "One JSON object");
    AddLocationOptions(sub, o->location);
    return [o] { return RunInfo(*o); };
}

}  // namespace cli
