// The index file of one entry of the Recycle Bin of Windows Vista and later: the folder
// $Recycle.Bin\<SID> of a drive holds a pair per deleted item, $I<id><ext> (this index) and
// $R<id><ext> (the file or folder itself, under a new name).
//
// $I layout, little-endian. Offset and size in bytes.
//   version 1 (Windows Vista to 8.1): exactly 544 bytes
//     0   8  version, 1
//     8   8  original size in bytes (a folder: the size of everything in it)
//     16  8  deletion time, FILETIME (UTC)
//     24  520  original full path, UTF-16, zero-terminated within the field (260 units)
//   version 2 (Windows 10 and later)
//     0   8  version, 2
//     8   8  original size
//     16  8  deletion time
//     24  4  path length in UTF-16 units, the terminating zero included
//     28  2n original full path, UTF-16
//
// Return conventions: ParseRecycleInfo returns RecycleInfoStatus::Ok and fills `out`, or the
// reason the bytes are refused; it reads nothing outside [data, data + size).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kRecycleInfoVersion = 0;     // 8
constexpr size_t kRecycleInfoSize = 8;        // 8
constexpr size_t kRecycleInfoDeleted = 16;    // 8
constexpr size_t kRecycleInfoV1Path = 24;     // 520
constexpr size_t kRecycleInfoV1PathUnits = 260;
constexpr size_t kRecycleInfoV1Bytes = kRecycleInfoV1Path + 2 * kRecycleInfoV1PathUnits;   // 544
constexpr size_t kRecycleInfoV2Length = 24;   // 4
constexpr size_t kRecycleInfoV2Path = 28;
// Longest path a version 2 index may name: the system's long-path limit, terminator included.
constexpr uint32_t kRecycleInfoMaxPathUnits = 32768;
// Largest index file that is read at all.
constexpr size_t kRecycleInfoMaxBytes = kRecycleInfoV2Path + 2 * size_t{kRecycleInfoMaxPathUnits};

// Names of the pair's files begin with these two characters; the rest is shared.
constexpr char16_t kRecycleInfoPrefix[] = u"$I";
constexpr char16_t kRecycleDataPrefix[] = u"$R";
constexpr char16_t kRecycleBinFolder[] = u"$Recycle.Bin";

struct RecycleInfo {
    uint32_t version = 0;
    uint64_t size = 0;           // original size
    uint64_t deletionTime = 0;   // FILETIME, UTC
    std::u16string path;         // original full path, "C:\Users\me\a.txt"
};

enum class RecycleInfoStatus {
    Ok,
    TooShort,          // shorter than the header of its version
    BadVersion,        // neither 1 nor 2
    NoTerminator,      // version 1: the path fills its field without a zero
    BadLength,         // version 2: a length of 0, above the limit, or past the end of the file
    EmptyPath,
};

RecycleInfoStatus ParseRecycleInfo(const uint8_t* data, size_t size, RecycleInfo& out);
// A short English word for the status, for log lines.
const char16_t* RecycleInfoStatusText(RecycleInfoStatus status);
