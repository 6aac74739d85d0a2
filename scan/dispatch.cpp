#include "scan/dispatch.h"

#include <vector>

#include "core/strings.h"
#include "disk/exfat.h"
#include "disk/fat.h"
#include "disk/log.h"
#include "disk/ntfs.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "layout/boot.h"
#include "layout/exfat.h"
#include "scan/deep_scan.h"
#include "scan/exfat_scan.h"
#include "scan/fat_scan.h"
#include "scan/jpeg_mend.h"
#include "scan/file_list.h"
#include "scan/ntfs_scan.h"
#include "scan/scan_context.h"
#include "scan/recycle.h"
#include "scan/tree.h"

namespace {

void RunDeepScan(const ScanContext& ctx, DriveScan& scan, FileRecord& root, uint64_t first, uint64_t end) {
    DeepScan(ctx, scan, root, first, end);
}

PhysicalScanFn g_physicalScan = RunDeepScan;

std::u16string RootOf(const std::u16string& key) {
    std::u16string root = key;
    if (root.empty() || root.back() != u'\\') root += u'\\';
    return root;
}

std::u16string Text(uint32_t id) { return LoadStringText(id); }

// "无法打开驱动器 %s" with `what`, a line break and `detail`.
void ShowCannotOpen(const ScanContext& ctx, const std::u16string& what, const std::u16string& detail) {
    ctx.Warn(FormatText(Text(IDS_CANNOT_OPEN_DRIVE), what) + u"\n" + detail);
}

std::u16string SystemText(uint32_t code) { return plat::ErrorText(code); }

// A volume whose open failed: the system's reason when it gave one (logged as `failedLine`),
// else the unknown-partition text.
void ReportOpenFailure(const ScanContext& ctx, const std::u16string& key, std::u16string_view failedLine) {
    const uint32_t code = plat::LastError();
    if (code != 0) {
        WriteLog(AppLog(), LOG_ERROR, failedLine, key);
        ShowCannotOpen(ctx, key, SystemText(code));
    } else {
        ShowCannotOpen(ctx, key, Text(IDS_UNKNOWN_PARTITION));
    }
}

// The root record of a FAT or physical scan.
FileRecord& NewRoot(DriveScan& scan, DeviceHandle device, const std::u16string& key, RecordKind kind) {
    FileRecord& root = scan.Get(RootRecordId);
    root.parentId = 0;
    root.name.clear();
    root.isFolder = true;
    root.isDeleted = false;
    root.hasSubfolders = false;
    root.isEmpty = true;
    root.chance = RecoveryChance::NotRated;
    root.size = 0;
    root.firstUnit = 0;
    root.device = device;
    root.driveLetter = key[0];
    root.kind = kind;
    return root;
}

void StartProgress(ProgressSink* progress) {
    if (!progress) return;
    progress->SetRange(0, 100);
    progress->Show();
}

// The physical scan of first ... end − 1; an empty or inverted range examines nothing.
void RunPhysicalScan(const ScanContext& ctx, DriveScan& scan, FileRecord& root, uint64_t first, uint64_t end) {
    if (first < end) g_physicalScan(ctx, scan, root, first, end);
}

}  // namespace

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

int FamilyOfFileSystem(const std::u16string& name) {
    std::u16string upper;
    for (char16_t c : name) upper += plat::AsciiUpper(c);
    if (upper == u"NTFS") return kFamilyNtfs;
    if (upper == u"FAT" || upper == u"FAT32") return kFamilyFat;
    if (upper == u"EXFAT") return kFamilyExfat;
    return kFamilyUnknown;
}

int FamilyByBootSector(char16_t letter, int family) {
    if (family != kFamilyFat && family != kFamilyNtfs) return family;
    std::u16string device = u"\\\\.\\";
    device += letter;
    device += u':';
    auto d = plat::OpenDevice(device);
    if (!d) return family;
    // Both boot regions: an exFAT volume whose main boot sector is damaged is still exFAT.
    uint64_t size = d->Size();
    if (size == 0 || size > layout::kExfatHeadBytes) size = layout::kExfatHeadBytes;
    std::vector<uint8_t> head(static_cast<size_t>(size / 512 * 512));
    if (head.empty() || !d->ReadAt(0, head.data(), head.size())) return family;
    return layout::IdentifyVolume(head.data(), head.size(), 0).kind == layout::VolumeKind::Exfat ? kFamilyExfat : family;
}

void SetPhysicalScan(PhysicalScanFn scan) { g_physicalScan = scan ? scan : RunDeepScan; }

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

bool CFileList::IsScanPossible(const std::u16string& key, int& family) {
    return IsScanPossible(key, family, ScanContext());
}

bool CFileList::IsScanPossible(const std::u16string& key, int& family, const ScanContext& ctx) {
    if (key.empty()) return false;
    if (!IsDiskPresent(key)) {
        const uint32_t code = plat::LastError();
        WriteLog(AppLog(), LOG_ERROR, u"CFileList::IsScanPossible(%s): No disk in drive", key);
        ShowCannotOpen(ctx, key, SystemText(code));
        return false;
    }
    family = kFamilyFat;
    if (plat::GetDriveType(RootOf(key)) == plat::DriveType::Fixed) family = GetDrivePartitionType(key[0]);
    else if (!win9xMode) family = FamilyByBootSector(key[0], family);
    if (family == kFamilyUnknown) {
        WriteLog(AppLog(), LOG_ERROR, u"CFileList::IsScanPossible(%s): GetDrivePartitionType() failed", key);
        ShowCannotOpen(ctx, key, Text(IDS_UNKNOWN_PARTITION));
        return false;
    }
    return true;
}

bool CFileList::BuildFileList(const std::u16string& key, const ScanContext& ctx, bool physicalScan,
                              uint64_t firstUnit, uint64_t endUnit) {
    ProgressSink* const progress = ctx.progress;
    WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s)", key);
    if (key.empty()) return false;

    if (IsPhysicalDriveKey(key)) {
        StartProgress(progress);
        plat::SetLastError(0);
        const DeviceHandle h = RAW_OpenDevice(PhysicalDriveNumber(key));
        if (h == kInvalidDeviceHandle) {
            const uint32_t code = plat::LastError();
            if (code != 0) {
                WriteLog(AppLog(), LOG_ERROR, u"CFileList::BuildFileList(%s): FAT_OpenDevice() 失败", key);
                ShowCannotOpen(ctx, u"PhysicalDevice", SystemText(code));
            }
            return false;
        }
        auto scan = std::make_unique<DriveScan>();
        scan->SetDevice(OwnDevice(RecordKind::PhysicalDrive, h));
        FileRecord& root = NewRoot(*scan, h, key, RecordKind::PhysicalDrive);
        if (endUnit == 0) {
            uint64_t total = 0;
            if (RAW_GetTotalSectors(h, &total) == DS_OK) endUnit = total;
        }
        RunPhysicalScan(ctx, *scan, root, firstUnit, endUnit);
        StoreDriveScan(key, std::move(scan));
        return true;
    }

    int family = kFamilyUnknown;
    if (!IsScanPossible(key, family, ctx)) return false;
    uint64_t totalBytes = 0, freeBytes = 0;
    plat::FreeSpace space;
    if (plat::GetDiskFreeSpace(RootOf(key), space)) {
        const uint64_t cluster = uint64_t(space.sectorsPerCluster) * space.bytesPerSector;
        totalBytes = cluster * space.totalClusters;
        freeBytes = cluster * space.freeClusters;
    }

    if (family == kFamilyFat) {
        WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s): 驱动器是 FAT", key);
        plat::SetLastError(0);
        const DeviceHandle h = FAT_OpenDevice(key);
        if (h == kInvalidDeviceHandle) {
            ReportOpenFailure(ctx, key, u"CFileList::BuildFileList(%s): FAT_OpenDevice() 失败");
            return false;
        }
        StartProgress(progress);
        auto scan = std::make_unique<DriveScan>();
        scan->SetDevice(OwnDevice(RecordKind::Fat, h));
        FileRecord& root = NewRoot(*scan, h, key, RecordKind::Fat);
        uint32_t clusterSize = 0;
        FAT_GetClusterSize(h, &clusterSize);
        if (physicalScan) {
            // Clusters are numbered from 0 as in the FAT, the data clusters from 2: the range
            // ends after the last data cluster.
            if (endUnit == 0 && clusterSize != 0) endUnit = totalBytes / clusterSize + fat::kFirstDataCluster;
            RunPhysicalScan(ctx, *scan, root, firstUnit, endUnit);
        } else {
            FatFileHandle rootDir = 0;
            if (FAT_OpenRootDirectory(h, &rootDir) == DS_OK) {
                RecordId nextId = FirstScanId;
                const uint32_t used = clusterSize == 0 ? 0 : static_cast<uint32_t>((totalBytes - freeBytes) / clusterSize);
                uint32_t seen = 0;
                PopulateFAT(progress, *scan, root, rootDir, nextId, used, seen);
                if (!(progress && progress->cancelRequested())) PopulateLostFatFolders(progress, *scan, root, nextId);
                if (!(progress && progress->cancelRequested()) && clusterSize != 0)
                    MendFragmentedJpegs(*scan, h, RecordKind::Fat, totalBytes / clusterSize + fat::kFirstDataCluster);
            }
            if (ctx.settings.ScanRecycleBin) AddRecycleBins(key, *scan);
        }
        DriveScan* stored = scan.get();
        StoreDriveScan(key, std::move(scan));
        MarkEmptyFolders(stored->Get(RootRecordId), *stored);
        return true;
    }

    if (family == kFamilyExfat) {
        WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s): 驱动器是 exFAT", key);
        plat::SetLastError(0);
        const DeviceHandle h = EXFAT_OpenDevice(key);
        if (h == kInvalidDeviceHandle) {
            ReportOpenFailure(ctx, key, u"CFileList::BuildFileList(%s): EXFAT_OpenDevice() 失败");
            return false;
        }
        StartProgress(progress);
        auto scan = std::make_unique<DriveScan>();
        scan->SetDevice(OwnDevice(RecordKind::Exfat, h));
        FileRecord& root = NewRoot(*scan, h, key, RecordKind::Exfat);
        uint32_t clusterSize = 0;
        EXFAT_GetClusterSize(h, &clusterSize);
        if (physicalScan) {
            // Clusters are numbered as in the FAT: the heap's from 2.
            if (endUnit == 0 && clusterSize != 0) endUnit = totalBytes / clusterSize + layout::exfat::kFirstDataCluster;
            RunPhysicalScan(ctx, *scan, root, firstUnit, endUnit);
        } else {
            RecordId nextId = FirstScanId;
            const uint64_t used = clusterSize == 0 ? 0 : (totalBytes - freeBytes) / clusterSize;
            PopulateExfat(progress, *scan, root, nextId, used);
            if (!(progress && progress->cancelRequested()) && clusterSize != 0)
                MendFragmentedJpegs(*scan, h, RecordKind::Exfat, totalBytes / clusterSize + layout::exfat::kFirstDataCluster);
            if (ctx.settings.ScanRecycleBin) AddRecycleBins(key, *scan);
        }
        DriveScan* stored = scan.get();
        StoreDriveScan(key, std::move(scan));
        MarkEmptyFolders(stored->Get(RootRecordId), *stored);
        return true;
    }

    // NTFS
    WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s): 驱动器是 NTFS", key);
    const DeviceHandle h = OpenMFT(key.c_str());
    if (h == kInvalidDeviceHandle) {
        ctx.Warn(FormatText(Text(IDS_NTFS_OPEN_FAILED), key));
        return false;
    }
    SharedDevice device = OwnDevice(RecordKind::Ntfs, h);   // closed on every way out
    uint64_t mftSize = 0;
    uint32_t recordSize = 0;
    if (GetMFTSize(h, &mftSize) != DS_OK || GetMFTRecordSize(h, &recordSize) != DS_OK || recordSize == 0)
        return false;
    uint64_t records = mftSize / recordSize;
    // The MFT cannot hold more records than the volume has room for.
    if (totalBytes != 0 && records > totalBytes / recordSize) records = totalBytes / recordSize;

    StartProgress(progress);
    auto scan = std::make_unique<DriveScan>();
    scan->SetDevice(std::move(device));
    if (physicalScan) {
        FileRecord& root = NewRoot(*scan, h, key, RecordKind::Ntfs);
        uint32_t clusterSize = 0;
        GetNTFSClusterSize(h, &clusterSize);
        if (endUnit == 0 && clusterSize != 0) endUnit = totalBytes / clusterSize;
        RunPhysicalScan(ctx, *scan, root, firstUnit, endUnit);
        StoreDriveScan(key, std::move(scan));
        return true;
    }
    NtfsSequences sequences;
    NtfsMftWalk(progress, h, records, key, *scan, &sequences);
    DriveScan* stored = scan.get();
    StoreDriveScan(key, std::move(scan));
    NtfsLinkRecords(h, key, *stored, &sequences);
    MarkEmptyFolders(stored->Get(RootRecordId), *stored);
    if (ctx.settings.ScanRecycleBin) AddRecycleBins(key, *stored);
    return true;
}
