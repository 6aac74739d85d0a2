#include "layout/ntfs_record.h"

namespace layout::ntfs {

namespace {

// Where the mapping pairs of a non-resident attribute lie: [begin, end).
bool MappingPairs(const uint8_t* a, const uint8_t** begin, const uint8_t** end) {
    const size_t length = Le32(a + kAttrLength) & 0xFFFF;
    const size_t offset = Le16(a + kAttrMappingPairsOffset);
    if (length < kAttrNonResidentHeader || offset > length) return false;
    *begin = a + offset;
    *end = a + length;
    return true;
}

// One mapping pair at p (header byte nonzero): sizes of its length and offset fields, or false
// when the pair is malformed or runs past `end`.
bool PairSizes(const uint8_t* p, const uint8_t* end, unsigned* L, unsigned* O) {
    *L = p[0] & 0x0F;
    *O = p[0] >> 4;
    if (*L == 0 || *L > 8 || *O > 8) return false;
    return static_cast<size_t>(end - p) >= 1u + *L + *O;
}

}  // namespace

bool ApplyFixups(uint8_t* record, uint32_t recordSize, uint32_t bytesPerSector) {
    if (!record || recordSize < 8 || bytesPerSector < 2) return false;
    const uint32_t offset = Le16(record + kRecUsaOffset);
    const uint32_t count = Le16(record + kRecUsaCount);
    if (count == 1) return true;   // applied already
    if (count == 0) return false;
    const uint32_t sectors = count - 1;
    uint32_t stride = bytesPerSector;
    // The array may count 512-byte blocks on disks with larger sectors.
    if (uint64_t(sectors) * stride > recordSize && uint64_t(sectors) * kFixupStride == recordSize)
        stride = kFixupStride;
    if (uint64_t(sectors) * stride > recordSize) return false;
    if (uint64_t(offset) + 2u * count > recordSize) return false;
    const uint16_t sequence = Le16(record + offset);
    for (uint32_t i = 1; i <= sectors; ++i)
        if (Le16(record + i * stride - 2) != sequence) return false;
    for (uint32_t i = 1; i <= sectors; ++i) {
        uint8_t* end = record + i * stride - 2;
        // The array itself may sit at a sector end; take the saved word before overwriting.
        const uint8_t saved[2] = {record[offset + 2 * i], record[offset + 2 * i + 1]};
        end[0] = saved[0];
        end[1] = saved[1];
    }
    record[kRecUsaCount] = 1;
    record[kRecUsaCount + 1] = 0;
    return true;
}

const uint8_t* FindAttribute(const uint8_t* record, uint32_t recordSize, uint32_t type) {
    return WalkAttributes(record, recordSize, [type](const uint8_t* a) { return Le32(a + kAttrType) == type; });
}

RunStatus CountRuns(const uint8_t* attribute, uint32_t& count) {
    count = 0;
    const uint8_t *p, *end;
    if (!attribute || !MappingPairs(attribute, &p, &end)) return RunStatus::Malformed;
    uint32_t n = 0;
    while (p < end && *p != 0) {
        unsigned L, O;
        if (!PairSizes(p, end, &L, &O)) return RunStatus::Malformed;
        p += 1 + L + O;
        ++n;
    }
    count = n;
    return RunStatus::Ok;
}

RunStatus DecodeRuns(const uint8_t* attribute, ClusterRun* runs, uint32_t capacity, uint32_t& count) {
    count = 0;
    const uint8_t *p, *end;
    if (!attribute || !MappingPairs(attribute, &p, &end)) return RunStatus::Malformed;
    int64_t lastLcn = 0;
    bool haveLast = false;
    while (p < end && *p != 0) {
        if (count >= capacity || !runs) return RunStatus::NoRoom;
        unsigned L, O;
        if (!PairSizes(p, end, &L, &O)) return RunStatus::Malformed;
        ClusterRun run{};
        uint64_t length = 0;
        for (unsigned i = 0; i < L; ++i) length |= uint64_t(p[1 + i]) << (8 * i);
        if (length > uint64_t(INT64_MAX)) return RunStatus::Malformed;
        run.length = static_cast<int64_t>(length);
        if (O == 0) {
            run.delta = -1;
            run.lcn = -1;
        } else {
            uint64_t raw = 0;
            for (unsigned i = 0; i < O; ++i) raw |= uint64_t(p[1 + L + i]) << (8 * i);
            if (O < 8 && (p[L + O] & 0x80)) raw |= ~uint64_t(0) << (8 * O);
            run.delta = static_cast<int64_t>(raw);
            int64_t lcn = run.delta;
            if (haveLast && __builtin_add_overflow(lastLcn, run.delta, &lcn)) return RunStatus::Malformed;
            // A run before the volume's start is corrupt (and would read as sparse).
            if (lcn < 0) return RunStatus::Malformed;
            run.lcn = lcn;
            lastLcn = lcn;
            haveLast = true;
        }
        runs[count++] = run;
        p += 1 + L + O;
    }
    return RunStatus::Ok;
}

}  // namespace layout::ntfs
