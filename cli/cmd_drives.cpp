// solvane-cli drives [--json] [--image FILE]...: the physical drives the disk library can open,
// named and sized as the program's drive lists show them, and the logical volumes the system
// (or a registered image) offers.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/texts.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_list.h"
#include "scan/file_list.h"

namespace cli {
namespace {

// Fixed English words for the JSON, whatever the CLI's language; the text output chooses its own
// through Say. A code other than the two named becomes "other", and the JSON carries the number
// itself beside it as media_type.
const char* MediaName(uint32_t media) {
    switch (media) {
    case kMediaRemovable: return "removable";
    case kMediaFixed: return "fixed";
    default: return "other";
    }
}

// The drive type in the text output, in the CLI's language.
const char* DriveTypeText(plat::DriveType t) {
    switch (t) {
    case plat::DriveType::NoRootDir: return Say(Text::DriveNoRootDir);
    case plat::DriveType::Removable: return Say(Text::DriveRemovable);
    case plat::DriveType::Fixed: return Say(Text::DriveFixed);
    case plat::DriveType::Remote: return Say(Text::DriveRemote);
    case plat::DriveType::CdRom: return Say(Text::DriveCdRom);
    case plat::DriveType::RamDisk: return Say(Text::DriveRamDisk);
    default: return Say(Text::DriveUnknown);
    }
}

// The JSON counterpart of DriveTypeText: it does not go through Say, so a program reading the
// output meets the same words in each language. A new drive type needs a case in both functions,
// or it falls to their defaults.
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

int RunDrives(const std::vector<std::string>& images, bool json) {
    // The images are opened before the lists are made, so that the lists can include them. The
    // first one that fails ends the command before either list is printed. Each src ends with its
    // pass of the loop, so what follows works from the lists and not from src.
    for (const auto& path : images) {
        Source src;
        if (!OpenSource(path, src)) return kExitBadSource;
    }
    const std::vector<PhysicalDriveEntry> drives = ListPhysicalDrives();
    const std::vector<LogicalVolumeEntry> volumes = ListLogicalVolumes();
    if (json) {
        nlohmann::json j;
        // Set to an empty array first: with no drives the loop adds nothing, and the key would
        // otherwise be missing instead of holding []. The volumes below get the same treatment.
        j["physical_drives"] = nlohmann::json::array();
        for (const auto& d : drives) {
            // Given twice below: as a plain number in size, for programs, and in size_text as
            // DriveSizeText words it.
            const uint64_t bytes = d.bytes();
            j["physical_drives"].push_back({{"number", d.number},
                                            {"name", EngineText(plat::Utf16ToUtf8(d.name))},
                                            {"drive_code", kPhysicalKeyBase + d.number},
                                            {"sector_size", d.sectorSize},
                                            {"total_sectors", d.totalSectors},
                                            {"size", bytes},
                                            {"size_text", plat::Utf16ToUtf8(DriveSizeText(bytes))},
                                            {"model", plat::Utf16ToUtf8(d.model)},
                                            {"media_type", d.mediaType},
                                            {"media", MediaName(d.mediaType)}});
        }
        j["volumes"] = nlohmann::json::array();
        for (const auto& v : volumes) {
            nlohmann::json vj = {{"root", plat::Utf16ToUtf8(v.root)},
                                 {"drive_type", DriveTypeName(v.type)},
                                 {"filesystem", plat::Utf16ToUtf8(v.fileSystem)}};
            // Without space figures both keys are left out, so a reader can tell "not known" from
            // a volume with 0 bytes free. The partition keys below follow the same rule.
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
    std::printf("%s\n", Say(Text::DrivesPhysical));
    if (drives.empty()) std::printf("%s\n", Say(Text::DrivesNone));
    for (const auto& d : drives) {
        // The same three-way choice as MediaName, but with texts in the CLI's language.
        const char* media = d.mediaType == kMediaRemovable ? Say(Text::MediaRemovable)
                            : d.mediaType == kMediaFixed   ? Say(Text::MediaFixed)
                                                           : Say(Text::MediaOther);
        // The strings made inside the call are temporaries that live until printf returns, so
        // their c_str() pointers hold for this call only and must not be kept in variables.
        std::printf("  %-3u %-10s %12s  %s\n", d.number, EngineText(plat::Utf16ToUtf8(d.name)).c_str(),
                    plat::Utf16ToUtf8(DriveSizeText(d.bytes())).c_str(),
                    Say(Text::DrivesPhysicalLine, {std::to_string(d.totalSectors), std::to_string(d.sectorSize), media,
                                                   plat::Utf16ToUtf8(d.model)}).c_str());
    }
    std::printf("%s\n", Say(Text::DrivesLogical));
    if (volumes.empty()) std::printf("%s\n", Say(Text::DrivesNone));
    for (const auto& v : volumes) {
        // The line is put together from several calls and ends only with the newline below, so the
        // space figures can be left out without breaking it. Chinese output takes its full-width
        // comma as the separator.
        std::printf("  %s  %s%s%s", plat::Utf16ToUtf8(v.root).c_str(), DriveTypeText(v.type),
                    CurrentLanguage() == Language::Chinese ? "，" : ", ",
                    v.fileSystem.empty() ? Say(Text::InfoUnknownFileSystem) : plat::Utf16ToUtf8(v.fileSystem).c_str());
        if (v.haveSpace)
            std::printf("%s", Say(Text::DrivesVolumeSpace, {std::to_string(v.size), std::to_string(v.free)}).c_str());
        std::printf("\n");
    }
    return kExitOk;
}

// Filled in by the command-line parser; a field that is not given keeps the default here.
struct DrivesOptions {
    std::vector<std::string> images;
    bool json = false;
};

}  // namespace

// Only declares the options; the work happens when the returned function is called, which has to
// be after parsing.
std::function<int()> SetupDrives(CLI::App& sub) {
    // The parser writes into these fields after this function has returned, so they cannot be
    // locals. The returned lambda holds the shared pointer and keeps them alive; the caller must
    // keep that function until parsing and the run are over.
    auto o = std::make_shared<DrivesOptions>();
    // The values gather in the vector in the order given: --image a --image b registers a, then b.
    sub.add_option("--image", o->images, "Register a disk or volume image first (repeatable)")
        ->type_name("FILE")
        ->check(NoOptionName());
    sub.add_flag("--json", o->json, "One JSON object");
    return [o] { return RunDrives(o->images, o->json); };
}

}  // namespace cli
