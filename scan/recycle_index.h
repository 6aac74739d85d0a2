// The entries of an NTFS folder's file-name index ($I30), as the Recycle Bin listing reads the
// folders of $Recycle.Bin in an image: from the $INDEX_ROOT value and from the index blocks of
// $INDEX_ALLOCATION. Works on bytes in memory; reads nothing outside the buffers it is given.
//
// $INDEX_ROOT value (resident), little-endian. Offset and size in bytes.
//   0   4  attribute type indexed (0x30, file names)
//   4   4  collation rule
//   8   4  bytes per index block
//   12  1  clusters per index block
//   16  16 index header (below); its offsets count from its own start
// Index header:
//   0   4  offset of the first entry
//   4   4  offset of the end of the entries in use
//   8   4  allocated size
//   12  1  flags: 1 = the index has blocks in $INDEX_ALLOCATION
// Index block ("INDX", update-sequence fixups like an MFT record):
//   0   4  "INDX"
//   4   2  offset of the update sequence array
//   6   2  its count
//   16  8  VCN of the block
//   24  16 index header (its offsets count from offset 24)
// Index entry:
//   0   8  file reference: record number (48 bits) and sequence number (16 bits)
//   8   2  entry length (a multiple of 8)
//   10  2  key length: a $FILE_NAME value
//   12  4  flags: 1 = a sub-node VCN ends the entry, 2 = the last entry (no key)
//   16  key
//
// Return conventions: the parsers append the entries they can read to `out` and return false
// when the structure itself is damaged (entries read before the damage are kept).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAllocation = 0xA0;

constexpr size_t kIndexRootType = 0;
constexpr size_t kIndexRootBlockSize = 8;
constexpr size_t kIndexRootHeader = 16;
constexpr size_t kIndexHeaderFirstEntry = 0;
constexpr size_t kIndexHeaderEntriesEnd = 4;
constexpr size_t kIndexHeaderFlags = 12;
constexpr size_t kIndexHeaderSize = 16;
constexpr uint8_t kIndexHeaderLarge = 0x01;

constexpr char kIndexBlockSignature[] = "INDX";
constexpr size_t kIndexBlockHeader = 24;

constexpr size_t kIndexEntryReference = 0;
constexpr size_t kIndexEntryLength = 8;
constexpr size_t kIndexEntryKeyLength = 10;
constexpr size_t kIndexEntryFlags = 12;
constexpr size_t kIndexEntryKey = 16;
constexpr uint32_t kIndexEntrySubNode = 0x01;
constexpr uint32_t kIndexEntryLast = 0x02;

// Smallest and largest index block accepted.
constexpr uint32_t kMinIndexBlock = 512;
constexpr uint32_t kMaxIndexBlock = 65536;

struct IndexEntry {
    uint64_t record = 0;        // MFT record number
    uint16_t sequence = 0;      // sequence number the reference expects
    uint64_t parent = 0;        // record number of the folder that the name belongs to
    uint8_t nameSpace = 0;      // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::u16string name;
};

// The entries of an index header at `header`, with `size` bytes readable from it.
bool ParseIndexEntries(const uint8_t* header, size_t size, std::vector<IndexEntry>& out);
// The $INDEX_ROOT value: its entries, whether blocks follow, and the block size.
bool ParseIndexRoot(const uint8_t* value, size_t size, std::vector<IndexEntry>& out, bool& large,
                    uint32_t& blockSize);
// One index block of `size` bytes (fixups applied here, in place).
bool ParseIndexBlock(uint8_t* block, size_t size, std::vector<IndexEntry>& out);
