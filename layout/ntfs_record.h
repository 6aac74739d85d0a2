// NTFS records in memory: the fixups of the update sequence array, the walk over a record's
// attributes, and the decoding of run lists (mapping pairs). Every walk is bounded by the size
// of the buffer it is given; malformed data ends it with a not-found or failure result.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layout/bytes.h"

namespace layout::ntfs {

// MFT record header (offsets from the record start).
constexpr size_t kRecSignature = 0;                 // 4 bytes, "FILE"
constexpr size_t kRecUsaOffset = 4;                 // 2 bytes, offset of the update sequence array
constexpr size_t kRecUsaCount = 6;                  // 2 bytes, sequence number + one word per sector
constexpr size_t kRecFirstAttribute = 20;           // 2 bytes, offset of the first attribute
constexpr size_t kRecHeaderMin = 42;                // bytes a header needs for its fields
constexpr uint32_t kFixupStride = 512;              // NTFS's own update-sequence stride

// Attribute header (offsets from the attribute start).
constexpr size_t kAttrType = 0;                     // 4 bytes; kAttrEnd ends the list
constexpr size_t kAttrLength = 4;                   // 4 bytes; the walks use its low 16 bits
constexpr size_t kAttrNonResident = 8;              // 1 byte, 0 = resident
constexpr size_t kAttrMappingPairsOffset = 32;      // non-resident: 2 bytes
constexpr size_t kAttrResidentHeader = 24;          // smallest resident header
constexpr size_t kAttrNonResidentHeader = 64;       // smallest non-resident header
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// Applies the fixups of a record read from disk: checks that every sector (of `bytesPerSector`,
// or of 512 bytes when the array counts those) ends with the sequence number and puts the saved
// words back. A record whose array says 1 entry is taken as fixed already. False when the array
// does not fit the record or a sector end does not match.
bool ApplyFixups(uint8_t* record, uint32_t recordSize, uint32_t bytesPerSector);

// The attributes of a record in order: calls visit(attribute) until it returns true and gives
// that attribute; null at the end marker, past the record, or at a malformed attribute (shorter
// than its header, longer than what is left of the record).
template <class Visit>
const uint8_t* WalkAttributes(const uint8_t* record, uint32_t recordSize, Visit visit);

// The first attribute of `type`, or null.
const uint8_t* FindAttribute(const uint8_t* record, uint32_t recordSize, uint32_t type);

// One decoded mapping pair.
struct ClusterRun {
    int64_t delta;    // signed cluster offset as stored; -1 for a sparse run
    int64_t lcn;      // absolute first cluster; -1 for a sparse run
    int64_t length;   // clusters
};

enum class RunStatus {
    Ok,
    NoRoom,      // more pairs follow a full array (the runs decoded stay valid)
    Malformed,   // pairs past the attribute, or a length or cluster that does not fit (or lies
                 // before the volume's start); the runs before the bad pair stay valid
};

// The mapping pairs of a non-resident attribute (their end is the attribute's length from its
// header). CountRuns checks only that every pair lies within the attribute; DecodeRuns decodes
// at most `capacity` pairs into `runs`. `count` receives how many were counted or decoded (0 for
// a count that fails).
RunStatus CountRuns(const uint8_t* attribute, uint32_t& count);
RunStatus DecodeRuns(const uint8_t* attribute, ClusterRun* runs, uint32_t capacity, uint32_t& count);

// ---------------------------------------------------------------------------------------------

template <class Visit>
const uint8_t* WalkAttributes(const uint8_t* record, uint32_t recordSize, Visit visit) {
    if (!record || recordSize < kRecHeaderMin) return nullptr;
    size_t pos = Le16(record + kRecFirstAttribute);
    while (pos + 4 <= recordSize) {
        const uint8_t* a = record + pos;
        if (Le32(a + kAttrType) == kAttrEnd) return nullptr;
        if (pos + kAttrResidentHeader > recordSize) return nullptr;
        const size_t length = Le32(a + kAttrLength) & 0xFFFF;
        const size_t header = a[kAttrNonResident] ? kAttrNonResidentHeader : kAttrResidentHeader;
        if (length < header || length > recordSize - pos) return nullptr;
        if (visit(a)) return a;
        pos += length;
    }
    return nullptr;
}

}  // namespace layout::ntfs
