// FAT directory slots without I/O: the 32-byte short entries and long-name slots of FAT12, FAT16
// and FAT32 folders, the rules that tell a slot a file system wrote from one it did not, the 8.3
// name, and the characters of a long-name slot.
//
// One decoder serves three readers, each with its own rule for the slots it accepts (SlotMode):
//   - Live: a folder that is in use. Its chain is sound, so a slot that no file system wrote is
//     passed over: the dot slots pass; reserved attribute bits or a name byte outside those a
//     file system writes (first byte 0xE5 and 0x05 aside) reject. Non-ASCII OEM bytes pass.
//   - Deleted: the clusters of a deleted folder, which may since hold other data: every one of
//     the 11 name bytes must be one a file system writes; the first rejected slot ends the walk.
//     (The folder's own "." and ".." slots are the walker's to check.)
//   - Examined: a free cluster under test for a lost folder: long-name slots with a plausible
//     sequence byte, no case byte and no cluster; short entries with no reserved attribute bit,
//     name bytes as above in capitals (small letters are shown through the case flags, so small
//     letters here are text that looks like slots) and not starting with a space, a valid date
//     and time, and a first cluster 0 or inside the volume.
// Long-name slots are accepted by the Live and Deleted rules: the walker reads them as parts of
// the name that follows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layout/boot.h"
#include "layout/bytes.h"

namespace layout::fat {

// Short entry (32 bytes), little-endian.
constexpr size_t kDirName = 0;                  // 8  base name, space padded
constexpr size_t kDirExtension = 8;             // 3  extension, space padded
constexpr size_t kDirNameBytes = 11;            // base and extension
constexpr size_t kDirAttributes = 11;           // 1
constexpr size_t kDirCaseFlags = 12;            // 1  Windows NT: lower-case base and extension
constexpr uint8_t kCaseLowerBase = 0x08, kCaseLowerExtension = 0x10;
constexpr size_t kDirCreate10ms = 13;           // 1  0 ... 199: tens of milliseconds past the time
constexpr size_t kDirCreateTime = 14;           // 2  DOS packed time (0: not set)
constexpr size_t kDirCreateDate = 16;           // 2  DOS packed date (0: not set)
constexpr size_t kDirAccessDate = 18;           // 2  DOS packed date (0: not set)
constexpr size_t kDirFirstClusterHigh = 20;     // 2  FAT32: the high 16 bits
constexpr size_t kDirWriteTime = 22;            // 2  DOS packed time
constexpr size_t kDirWriteDate = 24;            // 2  DOS packed date
constexpr size_t kDirFirstClusterLow = 26;      // 2
constexpr size_t kDirFileSize = 28;             // 4
constexpr uint8_t kDirDeleted = 0xE5;           // first name byte of a deleted entry
constexpr uint8_t kDirEnd = 0x00;               // first name byte: no further entries
constexpr uint8_t kDirKanjiE5 = 0x05;           // first name byte standing for a real 0xE5
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrReserved = 0xC0;         // no file system sets these
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrLongNameMask = 0x3F;
constexpr uint8_t kAttrLongName = 0x0F;         // (attributes & 0x3F) == 0x0F: long-name slot

// Long-name slot: 13 UTF-16 characters in three parts (LongNameChars); 0xFFFF fills the slot
// after the name's terminating 0. Byte 0 is the sequence: the part number (1 ... 20) in bits
// 0-4, 0x40 on the last part; 0xE5 once deleted.
constexpr size_t kLfnCharsPerSlot = 13;
constexpr char16_t kLfnFiller = 0xFFFF;
constexpr uint32_t kMaxLongNameSlots = 16;      // a 17th slot in a run discards the run

enum class SlotMode { Live, Deleted, Examined };

// What a slot is, before any rule: the end marker, a long-name slot, or a short entry.
enum class SlotKind { End, LongName, Entry };
SlotKind KindOf(const uint8_t* slot);
inline bool IsLongNameSlot(const uint8_t* slot) {
    return (slot[kDirAttributes] & kAttrLongNameMask) == kAttrLongName;
}

// The fields of a short entry.
struct ShortEntry {
    uint8_t attributes = 0;
    uint8_t caseFlags = 0;
    bool deleted = false;           // first name byte 0xE5
    uint64_t firstCluster = 0;      // high and low halves
    uint32_t size = 0;
    uint16_t modifiedTime = 0, modifiedDate = 0;
    uint16_t createdTime = 0, createdDate = 0;
    uint8_t created10ms = 0;        // as stored (0 ... 199 when set)
    uint16_t accessedDate = 0;

    bool isDirectory() const { return (attributes & kAttrDirectory) != 0; }
};

// The first cluster a short entry names.
inline uint64_t FirstCluster(const uint8_t* slot) {
    return (uint64_t(Le16(slot + kDirFirstClusterHigh)) << 16) | Le16(slot + kDirFirstClusterLow);
}
ShortEntry DecodeShortEntry(const uint8_t* slot);

// Whether the slot passes the rule of `mode` (the header's list). `clusterCount`: the volume's
// clusters, for the Examined rule's first cluster.
bool AcceptSlot(const uint8_t* slot, SlotMode mode, uint64_t clusterCount);

// A byte that a file system writes into a short name.
bool ValidNameByte(uint8_t b);
// A valid DOS date (0, or month 1 ... 12 and day 1 ... 31) and time (hours, minutes, seconds in
// range).
bool ValidDateTime(uint16_t date, uint16_t time);
// The "." or ".." slot of a folder (name bytes and the directory attribute).
bool IsDotSlot(const uint8_t* slot, bool twoDots);

// The 8.3 name of a short entry into `out` (at least 13 characters), zero-terminated: each part
// up to its trailing padding (spaces, or the zeros some tools write), the extension after a dot
// only when there is one, lower-cased where the Windows NT case flags say so. A first byte 0x05
// stands for 0xE5. Each byte becomes the character of the same code. Returns the length.
size_t ShortName(const uint8_t* slot, char16_t* out);

// The 13 characters of a long-name slot, in order, as stored.
void LongNameChars(const uint8_t* slot, char16_t out[kLfnCharsPerSlot]);
// The characters of the slot before its first filler (0xFFFF) into `out`; returns how many.
size_t LongNamePart(const uint8_t* slot, char16_t out[kLfnCharsPerSlot]);
// The long-name slot that holds the end of a name: its terminating 0 or its fillers. (A name
// whose length is a multiple of 13 has neither; it reads as a cut one.)
bool EndsName(const uint8_t* slot);

}  // namespace layout::fat
