// FAT12, FAT16 and FAT32 volumes: the boot sector, sector reads, the file allocation table,
// cluster chains, and the directory walker.
//
// Return conventions:
//   - FAT_OpenDevice returns a DeviceHandle (0 to 49), or kInvalidDeviceHandle (0xFFFF);
//   - every other operation returns a DiskStatus: DS_OK, DS_FAILED (a read failed, or a value
//     read from the disk lies outside the volume's structures), DS_END (no further directory
//     entry), DS_BAD_HANDLE (a device handle out of range or not open, a FAT file handle that is
//     not open, or a folder whose chain has no cluster for the next position);
//   - results come back through out-parameters; nothing throws;
//   - names that begin with two underscores take the volume's slot instead of a handle and are
//     used only inside the disk library;
//   - ExtReadLogicalSectors returns true on success.
// Every operation writes its lines to the "FAT" log module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "disk/handles.h"
#include "layout/boot.h"
#include "layout/bytes.h"
#include "layout/fat_dir.h"
#include "platform/platform.h"

namespace fat {

// The boot sector's fields, the geometry, the FAT type rule and the acceptance rules are the
// layout library's (layout/boot.h); the little-endian readers too.
using namespace layout::fat;
using layout::Le16;
using layout::Le32;
using layout::kBootOemName;
using layout::kBootSignature;
using layout::kBootSignature0;
using layout::kBootSignature1;
constexpr size_t kMinBootSectorSize = layout::kBootSectorSize;

// Allocation table values. A cluster number is an end-of-chain value when it is 2^32 or more or
// at least the type's end marker; bad-cluster values are not end-of-chain values.
constexpr uint64_t kFat12EndOfChain = 0xFF8, kFat16EndOfChain = 0xFFF8,
                   kFat32EndOfChain = 0x0FFFFFF8;
constexpr uint64_t kFat12Bad = 0xFF7, kFat16Bad = 0xFFF7, kFat32Bad = 0x0FFFFFF7;
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;   // the top four bits are reserved
constexpr uint64_t kFirstDataCluster = 2;

// Links a chain walk follows at most.
constexpr uint32_t MAX_CLUSTER_CHAIN_SIZE = 100000;

// A sector number that no volume has: the result of cluster arithmetic that would leave the
// 64-bit range or name a cluster below 2. Reads of it fail.
constexpr uint64_t kNoSector = UINT64_MAX;

// Directory slots: their fields, the rules that accept them and their names are the layout
// library's (layout/fat_dir.h).
constexpr size_t kMaxName = 260;                // wide characters, terminator included

// True when `cluster` is an end-of-chain value of the type.
bool IsEndOfChain(FatType type, uint64_t cluster);

}  // namespace fat

// ---------------------------------------------------------------------------------------------
// A FAT volume's slot in the FAT handle table.
struct FatVolumeEntry : SlotHeader {
    std::u16string devicePath;                  // "\\.\x:" (NT family) or "x:" (Windows 9x)
    std::unique_ptr<plat::Device> volume;       // NT family only
    plat::AlignedBuffer bootSector;             // sector 0, as read at open
    fat::Geometry geometry;                     // the boot sector's, the one copy
    plat::AlignedBuffer fatCache;               // two sectors of the first FAT
    uint64_t cachedFatSector = UINT64_MAX;      // first sector in fatCache (none: all bits set)
    plat::AlignedBuffer clusterWindow;          // two clusters, for the directory walker
    uint64_t windowClusters[2] = {UINT64_MAX, UINT64_MAX};
};

using FatTable = HandleTable<FatVolumeEntry, kFatTableSize>;
FatTable& FatVolumes();   // the process-wide FAT table

// ---------------------------------------------------------------------------------------------
// Part of the volume: open, close, getters, reads, the allocation table, chains.

DeviceHandle FAT_OpenDevice(const std::u16string& device);   // "c:" (a trailing "\" is allowed)
DiskStatus FAT_CloseDevice(DeviceHandle handle);
DiskStatus FAT_GetSectorSize(DeviceHandle handle, uint32_t* bytesPerSector);
DiskStatus FAT_GetClusterSize(DeviceHandle handle, uint32_t* bytesPerCluster);
DiskStatus FAT_GetRootDirSecNum(DeviceHandle handle, uint64_t* sector);
uint64_t __GetRootDirSecNum(FatVolumeEntry* slot);
// First sector of a cluster: (cluster - 2) * sectors per cluster + first data sector. Clusters
// below 2 and results beyond 64 bits give fat::kNoSector (the handle form: DS_FAILED).
DiskStatus FAT_GetFirstSectorOfCluster(DeviceHandle handle, uint64_t cluster, uint64_t* sector);
uint64_t __GetFirstSectorOfCluster(FatVolumeEntry* slot, uint64_t cluster);
// Reads `count` sectors into `buffer`, which must hold count * bytes per sector bytes.
DiskStatus FAT_ReadSectors(DeviceHandle handle, uint64_t start, uint32_t count, void* buffer);
DiskStatus __ReadSectors(FatVolumeEntry* slot, uint64_t start, uint32_t count, void* buffer);
// The FAT entry of `cluster`. `end` is set when `cluster` itself is an end-of-chain value; the
// entry is then meaningless (it is the cluster number itself) and the FAT is not read. An entry
// outside the first FAT is a failure.
DiskStatus FAT_GetClusterEntryInFAT(DeviceHandle handle, uint64_t cluster, uint64_t* entry,
                                    bool* end);
DiskStatus __GetClusterEntryInFAT(FatVolumeEntry* slot, uint64_t cluster, uint64_t* entry,
                                  bool* end);
// Follows the chain from `start`: element i is the FAT entry of the i-th visited cluster, at most
// `count` elements, stopping at an end-of-chain value (elements after it are not written).
DiskStatus FAT_GetClusterChain(DeviceHandle handle, uint64_t start, uint64_t* chain,
                               uint32_t count);
// Links of the chain from `start` (n for n clusters); 100001 for more than 100000 links; a loop
// stops the count.
DiskStatus FAT_GetClusterChainSize(DeviceHandle handle, uint64_t start, uint32_t* count);

// ---------------------------------------------------------------------------------------------
// Windows 9x: logical sectors through VWIN32 (INT 25h, or INT 21h function 7305h on 95 OSR2
// and later). `drive` is 1 for A:.

// DIOC_REGISTERS: the register block that DeviceIoControl takes and returns (28 bytes).
struct Vwin32Registers {
    uint32_t ebx = 0, edx = 0, ecx = 0, eax = 0, edi = 0, esi = 0, flags = 0;
};
static_assert(sizeof(Vwin32Registers) == 28, "DIOC_REGISTERS is 28 bytes");
constexpr uint32_t kVwin32DiocInt25 = 2;   // absolute disk read
constexpr uint32_t kVwin32DiocDos = 6;     // INT 21h, MS-DOS services
constexpr uint32_t kCarryFlag = 0x0001;

// The transfer block (10 bytes, packed): start sector, sector count, buffer address.
constexpr size_t kDiskIoStartSector = 0;   // 4
constexpr size_t kDiskIoSectors = 4;       // 2
constexpr size_t kDiskIoBuffer = 6;        // 4  32-bit flat address
constexpr size_t kDiskIoSize = 10;

bool ExtReadLogicalSectors(Vwin32Device* device, uint32_t drive, uint32_t sector,
                           uint16_t sectors, void* buffer);

// The 32-bit flat addresses the VWIN32 blocks carry. A 32-bit process passes its pointers as
// they are; a 64-bit one (which meets only a simulated VWIN32) passes numbers that stand for the
// pointers while the call runs, and the simulation turns them back with Vwin32Pointer.
uint32_t Vwin32Address(void* p);
void* Vwin32Pointer(uint32_t address);
void Vwin32ForgetAddress(uint32_t address);

// ---------------------------------------------------------------------------------------------
// The directory walker.

using FatFileHandle = uint32_t;

struct FatFileEntry {
    uint32_t device = kInvalidDeviceHandle;
    uint8_t isRoot = 0;
    uint8_t isDeleted = 0;
    uint64_t firstCluster = 0;
    std::vector<uint64_t> chain;     // element 0 is the first cluster
    uint8_t isDirectory = 0;
    uint8_t isFragment = 0;          // a later cluster of a lost folder: no "." / ".." slots
    uint32_t entryIndex = 0;         // 32-byte slots of this folder already consumed
    std::vector<uint8_t> rootBuffer; // FAT12/FAT16 roots: the whole fixed root directory
};

// One directory entry as FAT_GetNextFile reports it.
struct FatFileInfo {
    uint32_t handle = 0;
    char16_t name[fat::kMaxName] = {};   // zero-terminated
    uint8_t isDirectory = 0;
    uint8_t isDeleted = 0;
    uint32_t chainLength = 0;
    uint32_t size = 0;
    uint16_t time = 0;                   // DOS packed: the last write
    uint16_t date = 0;                   // DOS packed
    uint16_t createdTime = 0;            // DOS packed (0: not set)
    uint16_t createdDate = 0;
    uint8_t created10ms = 0;             // tens of milliseconds past createdTime, as stored
    uint16_t accessedDate = 0;           // DOS packed (0: not set)
    uint64_t firstCluster = 0;
};

// Every FAT file handle, of every volume; numbers come from one counter (the first is 2) and
// are not reused.
std::map<uint32_t, FatFileEntry>& FatFileMap();

DiskStatus FAT_OpenRootDirectory(DeviceHandle device, FatFileHandle* handle);
DiskStatus FAT_GetNextFile(FatFileHandle directory, FatFileInfo* info);
DiskStatus FAT_CloseHandle(FatFileHandle handle);

// Owns a FAT file handle and closes it when it goes (0: none; handles start at 2).
class ScopedFatFile {
public:
    ScopedFatFile() = default;
    explicit ScopedFatFile(FatFileHandle handle) : handle_(handle) {}
    ~ScopedFatFile() { reset(); }
    ScopedFatFile(ScopedFatFile&& o) noexcept : handle_(o.release()) {}
    ScopedFatFile& operator=(ScopedFatFile&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = o.release();
        }
        return *this;
    }
    FatFileHandle get() const { return handle_; }
    FatFileHandle release() {
        const FatFileHandle h = handle_;
        handle_ = 0;
        return h;
    }
    void reset() {
        if (handle_ != 0) FAT_CloseHandle(handle_);
        handle_ = 0;
    }

private:
    FatFileHandle handle_ = 0;
};
DiskStatus __PopulateClusterChain(FatFileEntry* entry);

// ---------------------------------------------------------------------------------------------
// Lost folders: directory clusters that the allocation table no longer links to anything (the
// later clusters of a deleted folder, or a deleted folder whose entry is gone).

enum FatDirClusterKind : uint32_t {
    FAT_NOT_DIRECTORY = 0,
    FAT_DIRECTORY_HEAD = 1,   // starts with a "." slot naming the cluster itself and a ".." slot
    FAT_DIRECTORY_BODY = 2,   // a run of well-formed slots without "." and ".."
};

struct FatDirClusterInfo {
    uint32_t kind = FAT_NOT_DIRECTORY;
    uint32_t entries = 0;            // short-name slots in the cluster (the dot slots included)
    uint64_t parentCluster = 0;      // head: the first cluster the ".." slot names (0: the root)
    uint64_t subfolderCluster = 0;   // first cluster of the first folder entry other than the dot
                                     // slots (0: none)
};

// Reads data cluster `cluster` and tells whether it looks like a cluster of a folder: every slot
// up to the end marker well formed (long-name slots with a plausible sequence byte and a zero
// cluster field; short entries with name bytes a file system writes, no reserved attribute bits,
// a valid date and time and a first cluster inside the volume), at least one short entry, and
// nothing but zeros after the end marker. DS_FAILED when the cluster cannot be read or lies
// outside the data area.
DiskStatus FAT_ExamineDirectoryCluster(DeviceHandle device, uint64_t cluster, FatDirClusterInfo* info);
// The same test on the bytes of data cluster `cluster` read already (`data`: the cluster's size),
// for a caller that reads many clusters at once.
DiskStatus FAT_ExamineDirectoryData(DeviceHandle device, uint64_t cluster, const uint8_t* data, FatDirClusterInfo* info);

// A handle for walking one lost directory cluster with FAT_GetNextFile as a deleted folder: its
// chain is the cluster alone. A head cluster is walked like any deleted folder; a body cluster
// (`head` false) from its first slot, without the "." / ".." rule.
DiskStatus FAT_OpenDirectoryCluster(DeviceHandle device, uint64_t cluster, bool head, FatFileHandle* handle);

// A handle for walking lost cluster `cluster` as the contiguous continuation of folder cluster
// `previous`: the walk begins with the long-name slots at the end of `previous` (the head of the
// first entry's name) and goes on through `cluster`.
DiskStatus FAT_OpenDirectoryContinuation(DeviceHandle device, uint64_t previous, uint64_t cluster,
                                         FatFileHandle* handle);
