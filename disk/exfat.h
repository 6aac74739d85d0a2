// exFAT volumes: the boot region (checked by its checksum, the backup region when the main one
// fails), cluster reads, the allocation table, the allocation bitmap, the up-case table and the
// directories as bytes for the layout library's entry-set parser.
//
// Return conventions:
//   - EXFAT_OpenDevice returns a DeviceHandle (0 to 49) into the exFAT table, or
//     kInvalidDeviceHandle (0xFFFF);
//   - every other operation returns a DiskStatus: DS_OK; DS_FAILED (a read failed, or a value
//     read from the disk lies outside the volume: a cluster outside the heap, a bitmap that
//     cannot be read); DS_BAD_HANDLE (a handle out of range or not open);
//   - results come back through out-parameters; nothing throws.
// Cluster numbers are those of the allocation table: the heap's first cluster is 2. Every
// operation writes its lines to the "EXFAT" log module.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "disk/handles.h"
#include "layout/exfat.h"
#include "platform/platform.h"

constexpr uint32_t kExfatTableSize = 50;

// Bitmaps larger than this are not held (2^29 clusters: far more than any real volume has).
constexpr uint64_t kMaxExfatBitmapBytes = uint64_t{64} << 20;

struct ExfatVolumeEntry : SlotHeader {
    std::u16string devicePath;                  // "\\.\x:"
    std::unique_ptr<plat::Device> volume;
    layout::exfat::Geometry geometry;           // of the boot region taken
    layout::exfat::BootRegion region = layout::exfat::BootRegion::None;
    plat::AlignedBuffer fatCache;               // one sector of the active FAT
    uint64_t cachedFatSector = UINT64_MAX;
    // The allocation bitmap, read whole at the first free test.
    enum class BitmapState : uint8_t { Unread, Ready, Broken } bitmapState = BitmapState::Unread;
    std::vector<uint8_t> bitmap;
    std::vector<char16_t> upcase;               // expanded up-case table (empty: not read or unusable)
    std::u16string label;
};

using ExfatTable = HandleTable<ExfatVolumeEntry, kExfatTableSize>;
ExfatTable& ExfatVolumes();
LogModule* ExfatLog();

// Opens the exFAT volume of a device string ("c:", a trailing "\" allowed).
DeviceHandle EXFAT_OpenDevice(const std::u16string& device);
DiskStatus EXFAT_CloseDevice(DeviceHandle handle);
DiskStatus EXFAT_GetSectorSize(DeviceHandle handle, uint32_t* bytesPerSector);
DiskStatus EXFAT_GetClusterSize(DeviceHandle handle, uint32_t* bytesPerCluster);
DiskStatus EXFAT_GetGeometry(DeviceHandle handle, layout::exfat::Geometry* geometry);
// Reads `count` clusters from `cluster` into `buffer` (count × cluster size bytes). Clusters
// outside the heap are a failure.
DiskStatus EXFAT_ReadClusters(DeviceHandle handle, uint64_t cluster, uint32_t count, void* buffer);
// The active FAT's entry of `cluster` (a heap cluster).
DiskStatus EXFAT_GetClusterEntryInFAT(DeviceHandle handle, uint64_t cluster, uint32_t* entry);
// The chain from `start` through the FAT: `start` first, at most `maxClusters` clusters, ending
// at an end marker, a value outside the heap or a cluster met before.
DiskStatus EXFAT_GetClusterChain(DeviceHandle handle, uint64_t start, uint64_t maxClusters,
                                 std::vector<uint32_t>& chain);
// Whether the allocation bitmap marks `cluster` free. DS_FAILED for a cluster outside the heap
// and when the bitmap cannot be read.
DiskStatus EXFAT_IsClusterFree(DeviceHandle handle, uint64_t cluster, bool* isFree);
// The up-case table (expanded) and the volume label, as the root directory gives them.
DiskStatus EXFAT_GetUpcaseTable(DeviceHandle handle, const std::vector<char16_t>** table);
DiskStatus EXFAT_GetLabel(DeviceHandle handle, std::u16string* label);

// Where a directory's entries lie.
struct ExfatDirectory {
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;     // 0 with `root`: as far as the chain goes
    bool noFatChain = false;
    bool root = false;
    // A deleted folder: its clusters are taken from the first one on, consecutive (the FAT no
    // longer holds its chain), as far as each is free in the bitmap and reads like directory
    // entries.
    bool deleted = false;
};
// The bytes of a directory, at most layout::exfat::kMaxDirectoryBytes: the FAT chain, the
// consecutive clusters of a NoFatChain folder, or those of a deleted folder as above (none when
// its first cluster is in use again). DS_FAILED only when nothing could be read. `clusters`, when
// given, receives the clusters read, in order.
DiskStatus EXFAT_ReadDirectory(DeviceHandle handle, const ExfatDirectory& where, std::vector<uint8_t>& bytes,
                               std::vector<uint32_t>* clusters = nullptr);
