// NTFS volumes: the MFT, its records and attributes, run lists, the volume bitmap and LZNT1
// compression units.
//
// Return conventions:
//   - operations return a DiskStatus (disk/disk.h) and give their results through out-parameters:
//       DS_OK         success
//       DS_FAILED     a read failed, a record did not pass its checks, an item was not found,
//                     or on-disk data is malformed (lengths or offsets outside their buffer)
//       DS_END        a record number beyond the data that the MFT's run list describes
//       DS_NO_ROOM    the caller's array is too small for the result
//       DS_BAD_HANDLE the handle is out of range or not open; also a null or resident attribute
//                     given where a non-resident one is required, and (IsClusterFree) a cluster
//                     that the volume bitmap does not cover
//   - OpenMFT returns a DeviceHandle (0 to 99), or kInvalidDeviceHandle (0xFFFF);
//   - CloseMFT returns 1 when the device was closed and 0 for a bad handle;
//   - DecompressChunk returns the number of input bytes that the chunk occupies;
//   - names beginning with two underscores take the table slot instead of a handle and are used
//     only inside the library.
// Pointers into records (attributes, file names) point into the caller's buffer and stay valid
// as long as that buffer. Every walk over on-disk data is bounded by the size of the buffer it
// was given; malformed data ends the walk with a not-found or failure result.
// All lines are logged in module "NTFS".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "layout/boot.h"
#include "layout/bytes.h"
#include "layout/ntfs_attr.h"
#include "layout/ntfs_record.h"

// ---------------------------------------------------------------------------------------------
// On-disk layout. All fields are little-endian.

// Boot sector, record header, attribute header, fixups and run lists: the layout library's
// (layout/boot.h, layout/ntfs_record.h).
constexpr size_t kNtfsBootOemName = layout::kBootOemName;
constexpr size_t kNtfsBootMftCluster = layout::ntfs::kBootMftCluster;
constexpr size_t kNtfsBootClustersPerRecord = layout::ntfs::kBootClustersPerRecord;
using layout::ntfs::kRecSignature;
using layout::ntfs::kRecUsaOffset;
using layout::ntfs::kRecUsaCount;
using layout::ntfs::kRecFirstAttribute;
using layout::ntfs::kRecHeaderMin;
using layout::ntfs::kAttrType;
using layout::ntfs::kAttrLength;
using layout::ntfs::kAttrNonResident;
using layout::ntfs::kAttrMappingPairsOffset;
using layout::ntfs::kAttrResidentHeader;
using layout::ntfs::kAttrNonResidentHeader;
using layout::ntfs::kAttrEnd;

// MFT record header (offsets from the record start).
constexpr size_t kRecSequence = 16;                 // 2 bytes, raised each time the record is freed
constexpr size_t kRecFlags = 22;                    // 2 bytes, 1 = in use, 2 = folder
constexpr size_t kRecBaseReference = 32;            // 8 bytes: 48-bit record number (low 32 at 32,
                                                    // high 16 at 36), 16-bit sequence; 0 = base

constexpr uint16_t kRecFlagInUse = 0x0001;
constexpr uint16_t kRecFlagDirectory = 0x0002;

// Attribute header (offsets from the attribute start).
constexpr size_t kAttrNameLength = 9;               // 1 byte, characters, 0 = unnamed
constexpr size_t kAttrNameOffset = 10;              // 2 bytes
constexpr size_t kAttrFlags = 12;                   // 2 bytes: 0x0001 compressed, 0x8000 sparse
using layout::ntfs::kAttrValueLength;              // resident: 4 bytes
using layout::ntfs::kAttrValueOffset;              // resident: 2 bytes
constexpr size_t kAttrStartVcn = 16;                // non-resident: 8 bytes
constexpr size_t kAttrLastVcn = 24;                 // non-resident: 8 bytes
constexpr size_t kAttrCompressionUnit = 34;         // non-resident: 2 bytes, log2 clusters, 0 = none
constexpr size_t kAttrAllocatedSize = 40;           // non-resident: 8 bytes
constexpr size_t kAttrRealSize = 48;                // non-resident: 8 bytes, size of the value
constexpr size_t kAttrInitializedSize = 56;         // non-resident: 8 bytes
constexpr uint16_t kAttrFlagCompressed = 0x0001;    // in kAttrFlags
constexpr uint16_t kAttrFlagSparse = 0x8000;

// Attribute types the library uses.
constexpr uint32_t _AH_TYPE_SI = layout::ntfs::kTypeStandardInformation;
constexpr uint32_t _AH_TYPE_AL = layout::ntfs::kTypeAttributeList;
constexpr uint32_t _AH_TYPE_FN = layout::ntfs::kTypeFileName;
constexpr uint32_t _AH_TYPE_DA = layout::ntfs::kTypeData;

// $STANDARD_INFORMATION and $FILE_NAME values: the layout library's (layout/ntfs_attr.h).
using layout::ntfs::kSiModificationTime;
using layout::ntfs::kFnParentReference;
using layout::ntfs::kFnModificationTime;
using layout::ntfs::kFnFileAttributes;
using layout::ntfs::kFnAttrDirectory;
using layout::ntfs::kFnNameLength;
using layout::ntfs::kFnNamespace;
using layout::ntfs::kFnName;
using layout::ntfs::kFnPosix;
using layout::ntfs::kFnWin32;
using layout::ntfs::kFnDos;
using layout::ntfs::kFnWin32AndDos;

// Attribute list entry (offsets from the entry start).
constexpr size_t kAlType = 0;                       // 4 bytes
constexpr size_t kAlLength = 4;                     // 2 bytes
constexpr size_t kAlNameLength = 6;                 // 1 byte, characters, 0 = unnamed
constexpr size_t kAlNameOffset = 7;                 // 1 byte
constexpr size_t kAlStartVcn = 8;                   // 8 bytes
constexpr size_t kAlReference = 16;                 // 48-bit record (low 32 at 16, high 16 at 20),
                                                    // 16-bit sequence (ignored)
constexpr size_t kAlInstance = 24;                 // 2 bytes, the attribute's id in its record
constexpr size_t kAlEntryMin = 24;

// System records of the MFT read at open.
constexpr uint64_t kMftRecordMft = 0;
constexpr uint64_t kMftRecordBitmap = 6;
constexpr uint32_t kMftHeadRecords = 16;

// LZNT1: chunks of 4096 output bytes; a unit is 16 clusters.
constexpr uint32_t kLznt1ChunkSize = 4096;
constexpr uint32_t kClustersPerCompressionUnit = 16;

// The NTFS code's names of the layout library's little-endian readers.
inline uint16_t NtfsLe16(const uint8_t* p) { return layout::Le16(p); }
inline uint32_t NtfsLe32(const uint8_t* p) { return layout::Le32(p); }
inline uint64_t NtfsLe64(const uint8_t* p) { return layout::Le64(p); }
inline uint64_t NtfsLe48(const uint8_t* p) { return layout::Le48(p); }

// ---------------------------------------------------------------------------------------------
// Attributes, run lists, file names and compressed chunks: work on bytes in memory.

// One decoded mapping pair; 24 bytes per element.
using ClusterRun = layout::ntfs::ClusterRun;
static_assert(sizeof(ClusterRun) == 24, "ClusterRun is three 64-bit fields");

// The first attribute of `type` (named or not) in a record of `recordSize` bytes. DS_OK with the
// pointer; DS_FAILED with null when the type is missing or the walk meets a malformed attribute
// (length below its header, past the record, or no end marker within the record).
DiskStatus FindAttribute(const uint8_t* record, uint32_t type, const uint8_t** attribute,
                         uint32_t recordSize);

// Number of mapping pairs of a non-resident attribute. DS_BAD_HANDLE (count 0) for a null or
// resident attribute; DS_FAILED (count 0) when the pairs run past the attribute.
DiskStatus GetRunCountFromAttr(const uint8_t* attribute, uint32_t* count);

// Decodes at most `capacity` pairs into `runs`; `count` receives the number decoded. DS_NO_ROOM
// when more pairs follow a full array (the elements decoded stay valid); DS_BAD_HANDLE for a
// null or resident attribute; DS_FAILED for pairs that run past the attribute, or runs whose
// length or cluster does not fit (the elements before the bad pair stay valid).
DiskStatus GetRunListFromAttr(const uint8_t* attribute, uint32_t capacity, uint32_t* count,
                              ClusterRun* runs);

// The record's file name value: the first name not in the DOS namespace (DS_OK); otherwise
// DS_FAILED with the last DOS name seen, or null. Names whose value does not fit its
// attribute are passed over.
DiskStatus GetFileName(const uint8_t* record, const uint8_t** fileName, uint32_t recordSize);

// Expands one LZNT1 chunk (starting with its 2-byte header) into `output` (4096 bytes).
// `available` is the number of input bytes readable from `chunk`: decoding never reads past it
// nor past the chunk's own end, and a back reference before the output's start ends the chunk.
// Returns the size that the chunk occupies in the input (header & 0xFFF) + 3.
uint32_t DecompressChunk(uint8_t* output, const uint8_t* chunk, size_t available);

// Resident attribute's value, when it lies within the attribute. False for a non-resident
// attribute or a value outside it.
using layout::ntfs::GetResidentValue;

// ---------------------------------------------------------------------------------------------
// The volume and its MFT.

struct NtfsVolumeEntry;   // a slot of the NTFS table (disk/ntfs_volume.h)

// Opens the NTFS volume of a device string such as "c:" (read through "\\.\c:").
DeviceHandle OpenMFT(const char16_t* device);
int CloseMFT(DeviceHandle handle);

DiskStatus GetMFTRecordSize(DeviceHandle handle, uint32_t* recordSize);
DiskStatus GetMFTSize(DeviceHandle handle, uint64_t* mftSize);
DiskStatus GetNTFSClusterSize(DeviceHandle handle, uint32_t* clusterSize);

// Copies record `number` (record size bytes, fixups applied) into `buffer`.
DiskStatus GetMFTRecord(DeviceHandle handle, uint64_t number, uint8_t* buffer);
DiskStatus __GetMFTRecord(NtfsVolumeEntry* slot, uint64_t number, uint8_t* buffer);

// Reads `count` clusters from `cluster` into `buffer` (count × cluster size bytes).
DiskStatus ReadClusters(DeviceHandle handle, uint64_t cluster, uint32_t count, uint8_t* buffer);
DiskStatus __ReadClusters(NtfsVolumeEntry* slot, uint64_t cluster, uint32_t count, uint8_t* buffer);

// Record numbers of the extension records that the attribute list of `record` (record size
// bytes) names for attributes of `type`, skipping the record's own base. `count` gives the
// capacity of `numbers` on entry and receives the number found.
DiskStatus GetExtendedMFTRecord(DeviceHandle handle, const uint8_t* record, uint32_t type,
                                uint64_t* numbers, uint32_t* count);
DiskStatus GetExtendedMFTRecordNum(NtfsVolumeEntry* slot, const uint8_t* record, uint32_t type,
                                   uint64_t* numbers, uint32_t* count);

// One entry of an attribute list: an attribute of the file (an extent of it, for a non-resident
// attribute whose run list continues in other records) and the record it lies in.
struct AttributeListEntry {
    uint32_t type = 0;
    uint64_t startVcn = 0;     // the extent's lowest VCN (0 for resident attributes)
    uint64_t record = 0;       // 48-bit record number
    uint16_t instance = 0;
    std::u16string name;
};
constexpr uint64_t kMaxAttributeListSize = 1u << 20;   // bytes of a list read at most
// The entries of the attribute list of `record` (record size bytes), resident or read from the
// volume, in list order. DS_FAILED when the record has none or it cannot be read.
DiskStatus GetAttributeList(DeviceHandle handle, const uint8_t* record, std::vector<AttributeListEntry>& entries);
DiskStatus __GetAttributeList(NtfsVolumeEntry* slot, const uint8_t* record, std::vector<AttributeListEntry>& entries);

// `isFree` = 1 when the volume bitmap marks the cluster free, 0 when in use.
DiskStatus IsClusterFree(DeviceHandle handle, uint64_t cluster, uint32_t* isFree);

// Expands one compression unit: `input` holds `inputSize` bytes of compressed chunks, `output`
// receives 16 clusters. Chunks are expanded until the output is full, a zero chunk header, or
// the end of the input; the rest of the output is zero.
DiskStatus DecompressUnit(DeviceHandle handle, const uint8_t* input, size_t inputSize,
                          uint8_t* output);
DiskStatus __DecompressUnit(NtfsVolumeEntry* slot, const uint8_t* input, size_t inputSize,
                            uint8_t* output);
