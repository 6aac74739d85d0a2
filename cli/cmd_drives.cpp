// solvane-cli drives [--json] [--image FILE]...: the physical drives the disk library can open,
// named and sized as the program's drive lists show them, and the logical volumes the system
// (or a registered image) offers.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/command.h"
#include "disk/log.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"

namespace cli {
namespace {

// Numbers the drive lists probe (0 to 15), then any other drive the platform knows (images).
std::vector<uint32_t> CandidateNumbers() {
    std::set<uint32_t> s;
    for (uint32_t n = 0; n < 16; ++n) s.insert(n);
    for (uint32_t n : plat::GetPhysicalDriveNumbers()) s.insert(n);
    return {s.begin(), s.end()};
}

struct PhysicalDrive {
    uint32_t number = 0;
    std::string name;
    uint32_t sectorSize = 0;
    uint64_t totalSectors = 0;
    uint32_t mediaType = 0;
    std::string model;
};

// The size as the physical drive list writes it: whole megabytes of 1000000 bytes, "%.1f Mb"
// below 1024 of them, "%.1f Gb" (megabytes / 1000) from there.
std::string SizeText(uint64_t bytes) {
    float mb = static_cast<float>(bytes / 1000000);
    char buf[64];
    if (mb < 1024) std::snprintf(buf, sizeof buf, "%.1f Mb", mb);
    else std::snprintf(buf, sizeof buf, "%.1f Gb", mb / 1000);
    return buf;
}

const char* MediaName(uint32_t media) {
    switch (media) {
    case kMediaRemovable: return "removable";
    case kMediaFixed: return "fixed";
    default: return "other";
    }
}

const char* DriveTypeName(plat::DriveType t) {
    switch (t) {
    case plat::DriveType::NoRootDir: return "no root directory";
    case plat::DriveType::Removable: return "removable";
    case plat::DriveType::Fixed: return "fixed";
    case plat::DriveType::Remote: return "remote";
    case plat::DriveType::CdRom: return "cd-rom";
    case plat::DriveType::RamDisk: return "ram disk";
    default: return "unknown";
    }
}

// Opens each candidate as the lists do: one that fails to open, or whose media type cannot be
// read, is not listed; the name counts the drives listed so far.
std::vector<PhysicalDrive> ListPhysical() {
    std::vector<PhysicalDrive> out;
    for (uint32_t n : CandidateNumbers()) {
        if (n > 0xFF) continue;   // the library takes 8-bit drive numbers
        DeviceHandle h = RAW_OpenDevice(n);
        if (h == kInvalidDeviceHandle) continue;
        PhysicalDrive d;
        d.number = n;
        if (RAW_GetMediaType(h, &d.mediaType) != DS_OK) {
            RAW_CloseDevice(h);
            continue;
        }
        d.name = plat::Utf16ToUtf8(FormatText(u"硬盘 %d", out.size()));
        RAW_GetSectorSize(h, &d.sectorSize);
        RAW_GetTotalSectors(h, &d.totalSectors);
        char label[256] = {};
        if (RAW_GetLabel(h, label, 255) == DS_OK) d.model = plat::Utf16ToUtf8(plat::AnsiToUtf16(label));
        RAW_CloseDevice(h);
        out.push_back(std::move(d));
    }
    return out;
}

struct Volume {
    std::string root;
    plat::DriveType type = plat::DriveType::Unknown;
    std::string fileSystem;
    bool haveSpace = false;
    uint64_t size = 0, free = 0;
    bool havePartition = false;
    plat::PartitionInfo partition;
};

std::vector<Volume> ListVolumes() {
    std::vector<Volume> out;
    for (const auto& root : plat::GetLogicalDrives()) {
        Volume v;
        v.root = plat::Utf16ToUtf8(root);
        v.type = plat::GetDriveType(root);
        std::u16string fsName;
        if (plat::GetFileSystemName(root, fsName)) v.fileSystem = plat::Utf16ToUtf8(fsName);
        plat::FreeSpace fs;
        if (plat::GetDiskFreeSpace(root, fs)) {
            uint64_t cluster = uint64_t(fs.bytesPerSector) * fs.sectorsPerCluster;
            v.haveSpace = true;
            v.size = cluster * fs.totalClusters;
            v.free = cluster * fs.freeClusters;
        }
        v.havePartition = plat::GetPartitionInfo(root, v.partition);
        out.push_back(std::move(v));
    }
    return out;
}

int RunDrives(const std::vector<std::string>& images, bool json) {
    for (const auto& path : images) {
        Source src;
        if (!OpenSource(path, src)) return kExitBadSource;
    }
    std::vector<PhysicalDrive> drives = ListPhysical();
    std::vector<Volume> volumes = ListVolumes();
    if (json) {
        nlohmann::json j;
        j["physical_drives"] = nlohmann::json::array();
        for (const auto& d : drives) {
            uint64_t bytes = uint64_t(d.sectorSize) * d.totalSectors;
            j["physical_drives"].push_back({{"number", d.number},
                                            {"name", d.name},
                                            {"drive_code", kPhysicalKeyBase + d.number},
                                            {"sector_size", d.sectorSize},
                                            {"total_sectors", d.totalSectors},
                                            {"size", bytes},
                                            {"size_text", SizeText(bytes)},
                                            {"model", d.model},
                                            {"media_type", d.mediaType},
                                            {"media", MediaName(d.mediaType)}});
        }
        j["volumes"] = nlohmann::json::array();
        for (const auto& v : volumes) {
            nlohmann::json vj = {{"root", v.root},
                                 {"drive_type", DriveTypeName(v.type)},
                                 {"filesystem", v.fileSystem}};
            if (v.haveSpace) {
                vj["size"] = v.size;
                vj["free"] = v.free;
            }
            if (v.havePartition) {
                vj["partition_type"] = v.partition.mbrType;
                vj["offset"] = v.partition.startingOffset;
            }
            j["volumes"].push_back(vj);
        }
        std::printf("%s\n", j.dump().c_str());
        return kExitOk;
    }
    std::printf("Physical drives:\n");
    if (drives.empty()) std::printf("  (none)\n");
    for (const auto& d : drives) {
        uint64_t bytes = uint64_t(d.sectorSize) * d.totalSectors;
        std::printf("  %-3u %-10s %12s  %llu sectors of %u bytes, %s, model \"%s\"\n", d.number,
                    d.name.c_str(), SizeText(bytes).c_str(), static_cast<unsigned long long>(d.totalSectors),
                    d.sectorSize, MediaName(d.mediaType), d.model.c_str());
    }
    std::printf("Logical volumes:\n");
    if (volumes.empty()) std::printf("  (none)\n");
    for (const auto& v : volumes) {
        std::printf("  %s  %s, %s", v.root.c_str(), DriveTypeName(v.type),
                    v.fileSystem.empty() ? "unknown file system" : v.fileSystem.c_str());
        if (v.haveSpace)
            std::printf(", %llu bytes, %llu free", static_cast<unsigned long long>(v.size),
                        static_cast<unsigned long long>(v.free));
        std::printf("\n");
    }
    return kExitOk;
}

struct DrivesOptions {
    std::vector<std::string> images;
    bool json = false;
};

Command drives("drives", "List the physical drives and logical volumes that can be scanned",
               [](CLI::App& sub) -> std::function<int()> {
                   auto o = std::make_shared<DrivesOptions>();
                   sub.add_option("--image", o->images, "Register a disk or volume image first (repeatable)");
                   sub.add_flag("--json", o->json, "One JSON object");
                   return [o] { return RunDrives(o->images, o->json); };
               });

}  // namespace
}  // namespace cli
