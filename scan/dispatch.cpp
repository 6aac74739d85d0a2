/*
 * Turns a drive key into a stored scan. BuildFileList sends physical-drive keys straight to the
 * raw device and a sector scan; other keys first go through IsScanPossible, which settles the
 * family from the partition type, the reported file system or the boot sector. The family's table
 * row then supplies the open, the checks and the basic scan. The opened handle is handed to the
 * DriveScan, which is stored under the key once scanning ends. The last-error value links the
 * steps: it is cleared before an open and read straight after a failure.
 */
#include "scan/dispatch.h"

#include <vector>

#include "core/strings.h"
#include "disk/log.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "layout/boot.h"
#include "scan/deep_scan.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"
#include "scan/recycle.h"
#include "scan/tree.h"

namespace {

// Adds the closing backslash only when it is missing, so "c:" and "c:\" both give "c:\".
std::u16string RootOf(const std::u16string& key) {
    std::u16string root = key;
    if (root.empty() || root.back() != u'\\') root += u'\\';
    return root;
}

std::u16string Text(uint32_t id) { return LoadStringText(id); }

// "无法打开驱动器 %s" with `what`, a line break and `detail`, as the exclamation-and-OK box.
void ShowCannotOpen(engine::Prompter& prompter, const std::u16string& what, const std::u16string& detail) {
    prompter.Message(FormatText(Text(IDS_CANNOT_OPEN_DRIVE), what) + u"\n" + detail,
                     engine::kMsgOk | engine::kMsgIconWarning);
}

std::u16string SystemText(uint32_t code) { return plat::ErrorText(code); }

// A volume whose open failed: the family's own text, or the system's reason when it gave one
// (logged), else the unknown-partition text.
void ReportOpenFailure(const ScanContext& ctx, const std::u16string& key, const VolumeFamily& family) {
    // A family with its own text never consults the system's error code.
    if (family.openFailedText != 0) {
        ctx.Warn(FormatText(Text(family.openFailedText), key));
        return;
    }
    // BuildFileList clears the last error before the open, so a nonzero code here was set during
    // that call; it is read before logging can replace it.
    const uint32_t code = plat::LastError();
    if (code != 0) {
        WriteLog(AppLog(), LOG_ERROR, u"CFileList::BuildFileList(%s): %s() 失败", key, family.openName);
        ShowCannotOpen(*ctx.prompter, key, SystemText(code));
    } else {
        ShowCannotOpen(*ctx.prompter, key, Text(IDS_UNKNOWN_PARTITION));
    }
}

void StartProgress(ProgressSink* progress) {
    if (!progress) return;
    progress->SetRange(0, 100);
    progress->Show();
}

// The physical scan of first ... end − 1; an empty or inverted range examines nothing.
void RunPhysicalScan(const ScanContext& ctx, DriveScan& scan, FileRecord& root, uint64_t first, uint64_t end) {
    if (first < end) DeepScan(ctx, scan, root, first, end);
}

}  // namespace

// The two lists differ: 0x04 counts only without the high bit, so 0x84 is unknown. With bit 0x80
// set, the mask also drops bit 0x40, so 0x87 and 0xC7 both compare as 0x07. The high bit outranks
// the FAT types: 0x0B gives FAT, 0x8B gives NTFS.
int FamilyOfPartitionType(uint8_t t) {
    auto plain = [](uint8_t v) {
        return v == 0x01 || v == 0x04 || v == 0x06 || v == 0x07 || v == 0x0B || v == 0x0C || v == 0x0E;
    };
    auto flagged = [](uint8_t v) {
        v &= 0x3F;
        return v == 0x01 || v == 0x06 || v == 0x07 || v == 0x0B || v == 0x0C || v == 0x0E;
    };
    const bool high = (t & 0x80) != 0;
    if (!(plain(t) || (high && flagged(t)))) return kFamilyUnknown;
    return (t == 0x07 || high) ? kFamilyNtfs : kFamilyFat;
}

// Both sides are upper-cased (ASCII only), so "ntfs" matches "NTFS". The first family in table
// order wins; a family may have no name list, and a list ends at its null pointer.
int FamilyOfFileSystem(const std::u16string& name) {
    const auto upper = [](std::u16string_view text) {
        std::u16string u;
        for (char16_t c : text) u += plat::AsciiUpper(c);
        return u;
    };
    const std::u16string wanted = upper(name);
    for (const VolumeFamily* f : VolumeFamilies())
        for (const char16_t* const* n = f->fileSystemNames; n && *n; ++n)
            if (upper(*n) == wanted) return f->id;
    return kFamilyUnknown;
}

// Only FAT and NTFS guesses are checked against the disk; any other value, unknown included,
// returns without opening the device. A failed open or read keeps the guess, so this step can
// refine an answer but never lose one.
int FamilyByBootSector(char16_t letter, int family) {
    if (family != kFamilyFat && family != kFamilyNtfs) return family;
    std::u16string device = u"\\\\.\\";
    device += letter;
    device += u':';
    auto d = plat::OpenDevice(device);
    if (!d) return family;
    // Both boot regions: an exFAT volume whose main boot sector is damaged is still exFAT.
    uint64_t size = d->Size();
    // A size of 0 is taken as not known, and the full head is tried.
    if (size == 0 || size > layout::kExfatHeadBytes) size = layout::kExfatHeadBytes;
    // Rounds down to whole 512-byte sectors: 1300 bytes become 1024, and fewer than 512 leave an
    // empty buffer, which keeps the guess.
    std::vector<uint8_t> head(static_cast<size_t>(size / 512 * 512));
    if (head.empty() || !d->ReadAt(0, head.data(), head.size())) return family;
    for (const VolumeFamily* f : VolumeFamilies())
        if (f->probedByBootSector && f->probe && f->probe(head.data(), head.size())) return f->id;
    return family;
}

// Presence means that the file system's name can be read; the name itself is dropped.
bool CFileList::IsDiskPresent(const std::u16string& key) {
    std::u16string fileSystem;
    return plat::GetFileSystemName(RootOf(key), fileSystem);
}

int CFileList::GetDrivePartitionType(char16_t letter) {
    if (win9xMode) return kFamilyFat;
    const std::u16string root{letter, u':', u'\\'};
    plat::PartitionInfo info;
    if (!plat::GetPartitionInfo(root, info)) return kFamilyUnknown;
    switch (info.style) {
    case plat::PartitionStyle::Mbr:
        return FamilyByBootSector(letter, FamilyOfPartitionType(info.mbrType));
    case plat::PartitionStyle::Gpt: {
        // A GPT partition has no type byte: the file system the volume reports tells.
        std::u16string fileSystem;
        if (!plat::GetFileSystemName(root, fileSystem)) return kFamilyUnknown;
        return FamilyOfFileSystem(fileSystem);
    }
    default:
        return kFamilyUnknown;
    }
}

// `family` is written only once the disk is found present, so callers must not use it after a
// false return. Each refusal except the one for an empty key is logged and shown here, so the
// caller need not report it again.
bool CFileList::IsScanPossible(const std::u16string& key, int& family, engine::Prompter& prompter) {
    if (key.empty()) return false;
    if (!IsDiskPresent(key)) {
        // Taken before the log call, which could overwrite the last error.
        const uint32_t code = plat::LastError();
        WriteLog(AppLog(), LOG_ERROR, u"CFileList::IsScanPossible(%s): No disk in drive", key);
        ShowCannotOpen(prompter, key, SystemText(code));
        return false;
    }
    // Drives that are not fixed skip the partition query: they start as FAT, and outside win9xMode
    // the boot sector may correct that.
    family = kFamilyFat;
    if (plat::GetDriveType(RootOf(key)) == plat::DriveType::Fixed) family = GetDrivePartitionType(key[0]);
    else if (!win9xMode) family = FamilyByBootSector(key[0], family);
    if (family == kFamilyUnknown) {
        WriteLog(AppLog(), LOG_ERROR, u"CFileList::IsScanPossible(%s): GetDrivePartitionType() failed", key);
        ShowCannotOpen(prompter, key, Text(IDS_UNKNOWN_PARTITION));
        return false;
    }
    return true;
}

// True means a scan was stored under `key`, even one that examined nothing; on false nothing is
// stored. An `endUnit` of 0 asks for everything up to the end of the device.
bool CFileList::BuildFileList(const std::u16string& key, const ScanContext& ctx, bool physicalScan,
                              uint64_t firstUnit, uint64_t endUnit) {
    ProgressSink* const progress = ctx.progress;
    WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s)", key);
    if (key.empty()) return false;

    // A physical drive has no family to detect, so it bypasses IsScanPossible and is always
    // scanned by sector, whatever `physicalScan` says.
    if (IsPhysicalDriveKey(key)) {
        StartProgress(progress);
        plat::SetLastError(0);
        const DeviceHandle h = kRawFamily.open(key);
        if (h == kInvalidDeviceHandle) {
            const uint32_t code = plat::LastError();
            if (code != 0) {
                WriteLog(AppLog(), LOG_ERROR, u"CFileList::BuildFileList(%s): %s() 失败", key, kRawFamily.openName);
                ShowCannotOpen(*ctx.prompter, kRawFamily.name, SystemText(code));
            }
            return false;
        }
        auto scan = std::make_unique<DriveScan>();
        scan->SetDevice(OwnDevice(kRawFamily.kind, h));
        FileRecord& root = NewScanRoot(*scan, h, key, kRawFamily.kind);
        // If the sector count cannot be read, `endUnit` stays 0, the range is empty and an empty
        // scan is stored.
        if (endUnit == 0) {
            uint64_t total = 0;
            if (RAW_GetTotalSectors(h, &total) == DS_OK) endUnit = total;
        }
        RunPhysicalScan(ctx, *scan, root, firstUnit, endUnit);
        StoreDriveScan(key, std::move(scan));
        return true;
    }

    int id = kFamilyUnknown;
    if (!IsScanPossible(key, id, *ctx.prompter)) return false;
    const VolumeFamily* family = FamilyById(id);
    if (!family || !family->open) return false;
    VolumeSpace space;
    plat::FreeSpace free;
    if (plat::GetDiskFreeSpace(RootOf(key), free)) {
        // Widened to 64 bits before multiplying: 8 sectors of 512 bytes times 2,000,000 clusters
        // is 8,192,000,000, beyond 32 bits.
        const uint64_t cluster = uint64_t(free.sectorsPerCluster) * free.bytesPerSector;
        space.totalBytes = cluster * free.totalClusters;
        space.freeBytes = cluster * free.freeClusters;
    }

    WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s): 驱动器是 %s", key, family->name);
    plat::SetLastError(0);
    const DeviceHandle h = family->open(key);
    if (h == kInvalidDeviceHandle) {
        ReportOpenFailure(ctx, key, *family);
        return false;
    }
    SharedDevice device = OwnDevice(family->kind, h);   // closed on every way out
    if (family->usable && !family->usable(h)) return false;

    StartProgress(progress);
    auto scan = std::make_unique<DriveScan>();
    scan->SetDevice(std::move(device));
    // A family without a basic scan gets the physical one even when it was not asked for.
    if (physicalScan || !family->basicScan) {
        FileRecord& root = NewScanRoot(*scan, h, key, family->kind);
        // For example, 4,096,000 bytes in clusters of 4096 with first data unit 2 give 1000 + 2 =
        // 1002, so the last unit read is 1001. A size left at 0 leaves the default range empty.
        uint32_t clusterSize = 0;
        family->clusterSize(h, &clusterSize);
        // Units are numbered as the family numbers its clusters (FAT and exFAT data clusters
        // from 2): the range ends after the last data unit.
        if (endUnit == 0 && clusterSize != 0) endUnit = space.totalBytes / clusterSize + family->firstDataUnit;
        RunPhysicalScan(ctx, *scan, root, firstUnit, endUnit);
    } else {
        family->basicScan(ctx, key, h, *scan, space);
        if (ctx.settings.ScanRecycleBin) AddRecycleBins(key, *scan);
    }
    // Kept because the move empties `scan`, while the folder marking still needs the stored
    // object.
    DriveScan* stored = scan.get();
    StoreDriveScan(key, std::move(scan));
    MarkEmptyFolders(stored->Get(RootRecordId), *stored);
    return true;
}
