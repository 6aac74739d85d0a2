// NTFS attribute values in memory: resident values, $STANDARD_INFORMATION's times, $FILE_NAME's
// fields and name, and the choice of a record's file name. Every read is bounded by the value's
// or the record's size; a value too short for what is asked gives false or null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/ntfs_record.h"

namespace layout::ntfs {

// Attribute types.
constexpr uint32_t kTypeStandardInformation = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeData = 0x80;

// Resident attribute header (offsets from the attribute start).
constexpr size_t kAttrValueLength = 16;             // 4 bytes
constexpr size_t kAttrValueOffset = 20;             // 2 bytes

// $STANDARD_INFORMATION value: four FILETIMEs (UTC, 100 ns).
constexpr size_t kSiCreationTime = 0x00;
constexpr size_t kSiModificationTime = 0x08;        // the time Explorer shows
constexpr size_t kSiMftChangeTime = 0x10;
constexpr size_t kSiAccessTime = 0x18;
constexpr size_t kSiTimesSize = 0x20;

// $FILE_NAME value.
constexpr size_t kFnParentReference = 0;            // 8 bytes: 48-bit record, 16-bit sequence
constexpr size_t kFnCreationTime = 0x08;            // 8 bytes, FILETIME (UTC), like the others
constexpr size_t kFnModificationTime = 0x10;
constexpr size_t kFnMftChangeTime = 0x18;
constexpr size_t kFnAccessTime = 0x20;
constexpr size_t kFnFileAttributes = 0x38;          // 4 bytes
constexpr uint32_t kFnAttrDirectory = 0x10000000;   // in kFnFileAttributes: a folder
constexpr size_t kFnNameLength = 0x40;              // 1 byte, characters
constexpr size_t kFnNamespace = 0x41;               // 1 byte
constexpr size_t kFnName = 0x42;                    // UTF-16, not terminated
constexpr uint8_t kFnPosix = 0, kFnWin32 = 1, kFnDos = 2, kFnWin32AndDos = 3;
constexpr uint64_t kReferenceRecordMask = 0x0000FFFFFFFFFFFFull;

// The value of a resident attribute, when it lies within the attribute. False for a null or
// non-resident attribute, or a value outside it.
bool GetResidentValue(const uint8_t* attribute, const uint8_t** value, uint32_t* length);

// The four times of a $STANDARD_INFORMATION value of `length` bytes.
struct StandardTimes {
    uint64_t created = 0, modified = 0, mftChanged = 0, accessed = 0;
};
bool ReadStandardTimes(const uint8_t* value, size_t length, StandardTimes& out);
// The modification time alone (shorter values than the four times still hold it).
bool ReadStandardModificationTime(const uint8_t* value, size_t length, uint64_t& fileTime);

// Whether a $FILE_NAME value of `length` bytes holds its header and the name its length gives.
bool FileNameFits(const uint8_t* value, size_t length);
// The name of a $FILE_NAME value (or index key) that FileNameFits, as stored.
std::u16string FileNameText(const uint8_t* value);
inline uint64_t FileNameParent(const uint8_t* value) { return Le64(value + kFnParentReference) & kReferenceRecordMask; }
inline uint16_t FileNameParentSequence(const uint8_t* value) { return Le16(value + kFnParentReference + 6); }
inline bool FileNameIsDirectory(const uint8_t* value) { return (Le32(value + kFnFileAttributes) & kFnAttrDirectory) != 0; }

// The record's file name value: the first $FILE_NAME not in the DOS namespace; with none, the
// last DOS one (`dosOnly` set); null when there is no name at all. Values that do not fit their
// attribute are passed over.
const uint8_t* ChooseFileName(const uint8_t* record, uint32_t recordSize, bool* dosOnly = nullptr);

}  // namespace layout::ntfs
