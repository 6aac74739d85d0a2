// Attributes, mapping pairs, file names and LZNT1 chunks of NTFS records in memory.
#include <algorithm>
#include <string>

#include "disk/ntfs_volume.h"

namespace {

// Interprets NTFS record bytes already in memory: finds attributes, counts and decodes run lists,
// picks a file name and expands LZNT1 chunks. Searches go through WalkAttributes with a callback
// that returns true to stop at the current attribute, and results point into the caller's record.
// Run list work is passed to the layout library once the attribute is known to be non-resident,
// and its status is mapped to a DiskStatus. The functions share no state except the log module.
bool NonResident(const uint8_t* a) { return a && a[kAttrNonResident] != 0; }

}  // namespace

DiskStatus FindAttribute(const uint8_t* record, uint32_t type, const uint8_t** attribute,
                         uint32_t recordSize) {
    WriteLog(NtfsLog(), LOG_INFO, u"FindAttribute(handle=0x%x): looking for attribute %d",
             LogId(record), type);
    const uint8_t* found = WalkAttributes(record, recordSize, [type](const uint8_t* a) {
        return NtfsLe32(a + kAttrType) == type;
    });
    // Stored on failure too, so a miss clears the caller's pointer. Passing null just tests for
    // presence.
    if (attribute) *attribute = found;
    if (!found) {
        WriteLog(NtfsLog(), LOG_WARNING, u"FindAttribute(handle=0x%x): failed to find attribute %d",
                 LogId(record), type);
        return DS_FAILED;
    }
    WriteLog(NtfsLog(), LOG_INFO, u"FindAttribute(handle=0x%x): attribute %d found",
             LogId(record), type);
    return DS_OK;
}

DiskStatus GetRunCountFromAttr(const uint8_t* attribute, uint32_t* count) {
    // The incoming count is logged before it is reset, so the caller must initialise it.
    WriteLog(NtfsLog(), LOG_INFO, u"GetRunCountFromAttr(0x%x): RunListSize=%d", LogId(attribute),
             count ? *count : 0u);
    if (count) *count = 0;
    if (!NonResident(attribute)) {
        WriteLog(NtfsLog(), LOG_ERROR, u"GetRunCountFromAttr(): attribute 0x%x is null or resident",
                 LogId(attribute));
        return DS_BAD_HANDLE;
    }
    // The compression unit is only logged; it does not change the count.
    const uint16_t unit = NtfsLe16(attribute + kAttrCompressionUnit);
    if (unit != 0)
        WriteLog(NtfsLog(), LOG_INFO,
                 u"GetRunCountFromAttr(type=%d): attribute is compressed with unit=%d",
                 NtfsLe32(attribute + kAttrType), unit);
    uint32_t n = 0;
    if (layout::ntfs::CountRuns(attribute, n) != layout::ntfs::RunStatus::Ok) return DS_FAILED;
    if (count) *count = n;
    WriteLog(NtfsLog(), LOG_INFO, u"GetRunCountFromAttr(0x%x): returned %d", LogId(attribute), n);
    return DS_OK;
}

DiskStatus GetRunListFromAttr(const uint8_t* attribute, uint32_t capacity, uint32_t* count,
                              ClusterRun* runs) {
    WriteLog(NtfsLog(), LOG_INFO, u"GetRunListFromAttr(0x%x): RunListSize=%d", LogId(attribute),
             capacity);
    uint32_t n = 0;
    if (count) *count = 0;
    if (!NonResident(attribute)) {
        WriteLog(NtfsLog(), LOG_ERROR, u"GetRunListFromAttr(): attribute 0x%x is null or resident",
                 LogId(attribute));
        return DS_BAD_HANDLE;
    }
    const layout::ntfs::RunStatus r = layout::ntfs::DecodeRuns(attribute, runs, capacity, n);
    const DiskStatus status = r == layout::ntfs::RunStatus::Ok       ? DS_OK
                              : r == layout::ntfs::RunStatus::NoRoom ? DS_NO_ROOM
                                                                     : DS_FAILED;
    // Set for every decode result, unlike GetRunCountFromAttr, so the caller knows how many
    // leading elements are usable.
    if (count) *count = n;
    return status;
}

DiskStatus GetFileName(const uint8_t* record, const uint8_t** fileName, uint32_t recordSize) {
    WriteLog(NtfsLog(), LOG_INFO, u"GetFileName(0x%x)", LogId(record));
    bool dosOnly = false;
    const uint8_t* chosen = layout::ntfs::ChooseFileName(record, recordSize, &dosOnly);
    if (fileName) *fileName = chosen;
    if (chosen && !dosOnly) {
        if (LogWanted(NtfsLog(), LOG_INFO))
            WriteLog(NtfsLog(), LOG_INFO, u"GetFileName(0x%x): returning %ws", LogId(record),
                     layout::ntfs::FileNameText(chosen));
        return DS_OK;
    }
    WriteLog(NtfsLog(), LOG_WARNING, u"GetFileName(0x%x): name not found", LogId(record));
    return DS_FAILED;
}

uint32_t DecompressChunk(uint8_t* output, const uint8_t* chunk, size_t available) {
    if (!chunk || available < 2) return 2;   // not even a header: nothing to expand
    const uint16_t header = NtfsLe16(chunk);
    const uint32_t s = header & 0xFFF;
    // Taken from the header alone, so it can exceed `available`; a caller stepping by it must
    // check its own bound.
    const uint32_t occupied = s + 3;
    // Decode only bytes that belong to the chunk and are present.
    const size_t end = std::min<size_t>(occupied, available);
    if (!(header & 0x8000)) {
        // Header 0x3FFF gives s = 4095, so 4096 bytes are copied and 4098 occupied. Short input is
        // padded with zeros.
        const size_t stored = std::min<size_t>(s + 1, end - 2);
        std::memcpy(output, chunk + 2, stored);
        std::memset(output + stored, 0, kLznt1ChunkSize - stored);
        return occupied;
    }
    size_t in = 2;
    size_t out = 0;
    // Bytes of `output` that a compressed chunk does not reach are left as they were.
    while (in < end && out < kLznt1ChunkSize) {
        const uint8_t flags = chunk[in++];
        for (int bit = 0; bit < 8 && out < kLznt1ChunkSize; ++bit) {
            if (!(flags & (1u << bit))) {
                if (in >= end) return occupied;
                output[out++] = chunk[in++];
                continue;
            }
            if (in + 2 > end) return occupied;
            const uint16_t token = NtfsLe16(chunk + in);
            in += 2;
            uint32_t mask = 0xFFF;
            unsigned shift = 12;
            // The split between displacement and length bits moves as output grows. Up to 16 bytes
            // out it is 4 and 12 bits; at 17, d = 16 gives one step, so 5 and 11; at 4095 it is 12
            // and 4. The `out > 0` test stops the wrapped d when nothing has been written.
            for (size_t d = out - 1; out > 0 && d >= 16; d >>= 1) {
                mask >>= 1;
                --shift;
            }
            const size_t displacement = (token >> shift) + 1u;
            // A reference before the output's start is corrupt: the chunk ends here.
            if (displacement > out) return occupied;
            size_t length = (token & mask) + 3u;
            // Copied byte by byte because source and target may overlap: displacement 1 with
            // length 5 repeats the last byte five times.
            for (size_t from = out - displacement; length > 0 && out < kLznt1ChunkSize; --length)
                output[out++] = output[from++];
        }
    }
    return occupied;
}
