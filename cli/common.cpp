#include <cstdio>
#include <vector>

#include "cli/command.h"
#include "cli/texts.h"
#include "layout/boot.h"
#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/volume_family.h"

namespace cli {

void ConfigureApp(CLI::App& app) { app.allow_windows_style_options(false); }

CLI::Validator PartitionNumber() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            size_t used = 0;
            long long n = 0;
            try {
                n = std::stoll(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != value.size() || used == 0 || n < 1) return Say(Text::PartitionFromOne);
            return {};
        },
        "N");
}

CommonOptions& Common() {
    static CommonOptions o;
    return o;
}

void PrintError(const std::string& source, const std::string& reason) {
    std::fprintf(stderr, "solvane-cli: %s: %s\n", source.c_str(), reason.c_str());
}

namespace {

// Why a path could not be registered, in words of its own where the path tells more than the
// error code: a folder, a file too small to be a volume, a pipe.
bool CannotOpen(const std::string& path) {
    const uint32_t code = plat::LastError();
    const std::u16string wide = plat::Utf8ToUtf16(path);
    const uint32_t attributes = plat::GetFileAttributes(wide);
    if (attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory)) {
        PrintError(path, Say(Text::IsFolder));
    } else if (code == plat::kErrorHandleEof) {
        auto f = plat::OpenFile(wide, plat::CreateMode::OpenExisting, false);
        const uint64_t size = f ? f->Size() : 0;
        PrintError(path, size == 0 ? std::string(Say(Text::EmptyFile)) : Say(Text::TooSmall, {std::to_string(size)}));
    } else if (code == plat::kErrorInvalidParameter) {
        PrintError(path, Say(Text::NotFileOrDevice));
    } else {
        PrintError(path, Say(Text::CannotOpen, {SystemErrorText(code)}));
    }
    return false;
}

// What of a volume of `family` cannot be used when its metadata will not open.
Text DamagedText(int family) {
    switch (family) {
    case kFamilyNtfs: return Text::DamagedMft;
    case kFamilyExfat: return Text::DamagedExfat;
    case kFamilyFat: return Text::DamagedFat;
    default: return Text::DamagedMetadata;
    }
}

}  // namespace

bool OpenSource(const std::string& path, Source& out) {
    out.path = path;
    std::u16string wide = plat::Utf8ToUtf16(path);
#ifdef _WIN32
    // A volume of this system ("d:", "d:\", "\\.\d:") is read as it is. Anything else, a whole
    // drive "\\.\PhysicalDriveN" included, is read like a disk image: its partition table and
    // volumes from its own sectors.
    if (char16_t letter = plat::images::LetterOf(wide)) {
        std::u16string device = u"\\\\.\\";
        device += letter;
        device += u':';
        if (!plat::OpenDevice(device)) return CannotOpen(path);
        out.letter = letter;
        return true;
    }
#endif
    auto drive = plat::RegisterImage(wide);
    if (!drive) return CannotOpen(path);
    out.wholeDisk = drive->wholeDisk;
    out.letter = drive->letter;
    out.driveNumber = drive->driveNumber;
    return true;
}

VolumeFacts ProbeVolume(char16_t letter) {
    VolumeFacts f;
    std::u16string dev = u"\\\\.\\";
    dev += letter;
    dev += u':';
    auto d = plat::OpenDevice(dev);
    if (!d) return f;
    f.deviceBytes = d->Size();
    // Both exFAT boot regions, whatever the sector size; the other file systems need the first.
    std::vector<uint8_t> sector(layout::kExfatHeadBytes, 0);
    const size_t n = f.deviceBytes < sector.size() ? static_cast<size_t>(f.deviceBytes) : sector.size();
    if (n < 512 || !d->ReadAt(0, sector.data(), n)) return f;
    const layout::VolumeBoot boot = layout::IdentifyVolume(sector.data(), n, 0);
    f.kind = boot.kind;
    f.volumeBytes = boot.volumeBytes();
    f.family = FamilyOfHead(sector.data(), n);
    if (f.family) {
        std::u16string root{letter, u':', u'\\'};
        f.haveSpace = plat::GetDiskFreeSpace(root, f.space);
    }
    return f;
}

bool CheckVolume(const std::string& path, char16_t letter, VolumeFacts* facts) {
    VolumeFacts f = ProbeVolume(letter);
    if (facts) *facts = f;
    if (!f.family) {
        PrintError(path, Say(Text::NotAVolume));
        return false;
    }
    if (f.deviceBytes != 0 && f.deviceBytes < f.volumeBytes)
        PrintError(path, Say(Text::ShorterThanVolume, {std::to_string(f.deviceBytes), std::to_string(f.volumeBytes)}));
    // The boot sector is sound; what the scan opens next is the file system's own metadata. A
    // failure there is damage, not a missing right (the device itself was read).
    const std::u16string key{letter, u':'};
    const DeviceHandle h = f.family->open(key);
    if (h == kInvalidDeviceHandle) {
        PrintError(path, Say(Text::MetadataDamaged, {Say(DamagedText(f.family->id))}));
        return false;
    }
    f.family->close(h);
    return true;
}

}  // namespace cli
