#include <cstdio>
#include <vector>

#include "cli/command.h"
#include "cli/texts.h"
#include "layout/boot.h"
#include "platform/image_files.h"
#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/volume_family.h"

namespace cli {

void ConfigureApp(CLI::App& app) { app.allow_windows_style_options(false); }

CLI::Validator PartitionNumber() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            const size_t first = digits ? value.find_first_not_of('0') : 0;
            if (!digits || first == std::string::npos) return Say(Text::PartitionFromOne);
            // No table holds that many: the same words as for a number past the table's last.
            if (value.size() - first > 10 || std::stoll(value.substr(first)) > 0x7FFFFFFF)
                return Say(Text::NoSuchPartition, {value});
            return {};
        },
        "N");
}

CLI::Validator NoOptionName() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (value.size() > 2 && value.compare(0, 2, "--") == 0) return Say(Text::OptionForValue, {value});
            return {};
        },
        "");
}

int ParseFailure(CLI::App& app, const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);   // --help, --version
    std::string what = e.what();
    for (char& c : what)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "solvane-cli: %s\n", what.c_str());
    return kExitBadSource;
}

bool ParseSize(const std::string& text, uint64_t& bytes) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 20) return false;
    uint64_t n = 0;
    for (size_t i = 0; i < digits; ++i) {
        const uint64_t d = uint64_t(text[i] - '0');
        if (n > (UINT64_MAX - d) / 10) return false;
        n = n * 10 + d;
    }
    const std::string suffix = text.substr(digits);
    int shift = 0;
    if (suffix.empty() || suffix == "B" || suffix == "b") shift = 0;
    else if (suffix == "k" || suffix == "K") shift = 10;
    else if (suffix == "m" || suffix == "M") shift = 20;
    else if (suffix == "g" || suffix == "G") shift = 30;
    else if (suffix == "t" || suffix == "T") shift = 40;
    else return false;
    if (shift && n > (UINT64_MAX >> shift)) return false;
    bytes = n << shift;
    return true;
}

CLI::Validator SizeValue() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            uint64_t bytes = 0;
            if (!ParseSize(value, bytes)) return Say(Text::NotASize, {value});
            return {};
        },
        "SIZE");
}

std::string SlashPath(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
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
bool CannotOpen(const std::string& path, uint64_t base = 0) {
    const uint32_t code = plat::LastError();
    const std::u16string wide = plat::Utf8ToUtf16(path);
    const uint32_t attributes = plat::GetFileAttributes(wide);
    if (attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory)) {
        PrintError(path, Say(Text::IsFolder));
    } else if (std::u16string following, missing = plat::images::MissingSplitPiece(wide, &following);
               code == plat::kErrorFileNotFound && !missing.empty()) {
        PrintError(path, Say(Text::SplitPieceMissing, {plat::Utf16ToUtf8(missing), plat::Utf16ToUtf8(following)}));
    } else if (code == plat::kErrorNotSupported && plat::images::IsExpertWitnessFile(wide)) {
        PrintError(path, Say(Text::EwfNotBuilt));
    } else if (code == plat::kErrorFileCorrupt && plat::images::IsExpertWitnessFile(wide)) {
        PrintError(path, Say(Text::EwfIncomplete));
    } else if (code == plat::kErrorHandleEof && base != 0) {
        PrintError(path, Say(Text::OffsetPastEnd, {std::to_string(base)}));
    } else if (code == plat::kErrorHandleEof) {
        auto f = plat::OpenFile(wide, plat::CreateMode::OpenExisting, false);
        const uint64_t size = f ? f->Size() : 0;
        PrintError(path, size == 0 ? std::string(Say(Text::EmptyFile)) : Say(Text::TooSmall, {std::to_string(size)}));
    } else if (code == plat::kErrorAccessDenied && attributes != plat::kInvalidAttributes &&
               path.rfind("/dev/", 0) != 0 && path.rfind("\\\\.\\", 0) != 0) {
        // An image file this user may not read: no device, so no question of rights to one.
        PrintError(path, Say(Text::FileAccessDenied));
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

void AddLocationOptions(CLI::App& sub, LocationOptions& o) {
    sub.add_option("--offset", o.offset,
                   "The disk or volume starts N sectors into SOURCE (or N bytes with a suffix: 1048576B, 1M), "
                   "as for a volume inside a larger image or a disk whose partition table is lost")
        ->type_name("N");
    sub.add_option("--sector-size", o.sectorSize, "Bytes per sector for --offset (default 512)")
        ->check(CLI::IsMember({512, 1024, 2048, 4096}));
}

bool OffsetBytes(const LocationOptions& o, const std::string& source, uint64_t& bytes) {
    bytes = 0;
    if (o.offset.empty()) return true;
    uint64_t n = 0;
    const bool sectors = o.offset.find_first_not_of("0123456789") == std::string::npos;
    if (!ParseSize(o.offset, n) || (sectors && n > UINT64_MAX / o.sectorSize)) {
        PrintError(source, Say(Text::BadOffset, {o.offset}));
        return false;
    }
    bytes = sectors ? n * o.sectorSize : n;
    return true;
}

bool OpenSource(const std::string& path, Source& out, uint64_t base) {
    out.path = path;
    out.base = base;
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
    auto drive = plat::RegisterImage(wide, base);
    if (!drive) return CannotOpen(path, base);
    out.wholeDisk = drive->wholeDisk;
    out.letter = drive->letter;
    out.driveNumber = drive->driveNumber;
    out.imageBytes = drive->size;
    // A disk without partitions may be a volume whose copy ends before its metadata does: its
    // boot sector holds, checked without the device's size.
    if (drive->wholeDisk && drive->partitions.empty()) {
        auto d = plat::OpenDevice(u"\\\\.\\PhysicalDrive" + plat::Utf8ToUtf16(std::to_string(drive->driveNumber)));
        std::vector<uint8_t> head(layout::kExfatHeadBytes, 0);
        const size_t n = drive->size < head.size() ? static_cast<size_t>(drive->size) / 512 * 512 : head.size();
        if (d && n >= 512 && d->ReadAt(0, head.data(), n)) {
            const layout::VolumeBoot boot = layout::IdentifyVolume(head.data(), n, 0);
            if (boot.kind != layout::VolumeKind::Unknown && boot.volumeBytes() > drive->size) {
                out.cutKind = boot.kind;
                out.cutVolumeBytes = boot.volumeBytes();
            }
        }
    }
    return true;
}

bool UsableCutSource(const Source& src, bool physical, bool warn) {
    if (src.cutKind == layout::VolumeKind::Unknown) return true;
    const std::string image = std::to_string(src.imageBytes), volume = std::to_string(src.cutVolumeBytes);
    if (!physical) {
        PrintError(src.path, Say(Text::CutVolume, {image, layout::VolumeKindName(src.cutKind), volume}));
        return false;
    }
    if (warn) PrintError(src.path, Say(Text::ShorterThanVolume, {image, volume}));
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
