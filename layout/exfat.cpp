/*
 * Validates exFAT boot regions and decodes directory entries, names and the up-case table from
 * bytes in memory. FindBootRegion drives the boot side: ParseBootSector yields the sector size,
 * which CheckBootRegion needs to find and compare the checksum sector. ParseDirectory walks
 * 32-byte entries, gathers each file entry with its secondaries into an EntrySet, and verifies it
 * with SetChecksum. The checksums and the name hash share one step: rotate the sum right by one
 * bit, then add the next byte. No state is kept between calls.
 */
#include "layout/exfat.h"

#include <cstring>

#include "layout/boot.h"
#include "layout/bytes.h"

namespace layout::exfat {

namespace {

// The top two bits are the in-use bit and the secondary bit, so 0xE0 passes as in use and its
// deleted form 0x60 as deleted.
bool IsSecondaryOf(uint8_t type, bool inUse) {
    return (type & 0xC0) == (inUse ? 0xC0 : 0x40);
}

// Types a file system writes, in use (bit 7 set) or deleted.
bool IsKnownType(uint8_t type) {
    // Setting bit 7 folds a deleted type onto its in-use form, 0x05 onto 0x85. The end type 0
    // becomes 0x80, which is not listed.
    switch (type | kTypeInUse) {
    case kTypeBitmap: case kTypeUpcase: case kTypeLabel: case kTypeFile: case kTypeGuid:
    case kTypeTexfatPadding: case 0xA2: case kTypeStream: case kTypeName:
    case kTypeVendorExtension: case kTypeVendorAllocation:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool HasExfatName(const uint8_t* s, size_t size) {
    return s != nullptr && size >= kBootSectorSize && std::memcmp(s + kBootOemName, "EXFAT   ", 8) == 0;
}

bool ParseBootSector(const uint8_t* s, size_t size, uint64_t deviceBytes, Geometry& g) {
    g = Geometry{};
    if (!HasExfatName(s, size) || !HasBootSignature(s, size)) return false;
    for (size_t i = 0; i < kBootMustBeZeroSize; ++i)
        if (s[kBootMustBeZero + i] != 0) return false;
    const uint32_t bpsShift = s[kBootBytesPerSectorShift], spcShift = s[kBootSectorsPerClusterShift];
    if (bpsShift < kMinSectorShift || bpsShift > kMaxSectorShift) return false;
    // The sector shift is already within 9 to 12, so this subtraction cannot wrap: 512-byte
    // sectors allow a cluster shift up to 16, 4096-byte sectors up to 13.
    if (spcShift > kMaxClusterShift - bpsShift) return false;
    // Fields collect in a local copy, so a refusal further down leaves the caller's geometry
    // empty.
    Geometry r;
    r.bytesPerSector = 1u << bpsShift;
    r.sectorsPerCluster = 1u << spcShift;
    r.bytesPerCluster = r.bytesPerSector << spcShift;
    r.volumeLength = Le64(s + kBootVolumeLength);
    r.fatOffset = Le32(s + kBootFatOffset);
    r.fatLength = Le32(s + kBootFatLength);
    r.clusterHeapOffset = Le32(s + kBootClusterHeapOffset);
    r.clusterCount = Le32(s + kBootClusterCount);
    r.rootCluster = Le32(s + kBootRootCluster);
    r.serialNumber = Le32(s + kBootSerialNumber);
    r.volumeFlags = Le16(s + kBootVolumeFlags);
    r.numberOfFats = s[kBootNumberOfFats];
    if (r.numberOfFats != 1 && r.numberOfFats != 2) return false;
    r.activeFat = (r.numberOfFats == 2 && (r.volumeFlags & kVolumeFlagActiveFat)) ? 1 : 0;
    // The volume must be addressable in bytes.
    if (r.volumeLength == 0 || r.volumeLength > (UINT64_MAX >> kMaxSectorShift)) return false;
    // The FAT(s) after both boot regions, the heap after the FAT(s), everything inside the volume.
    if (r.fatOffset < 2 * kBootRegionSectors || r.fatLength == 0) return false;
    // These sums are taken in 64 bits, since two FATs of large 32-bit lengths would wrap and seem
    // to end before the heap.
    const uint64_t fatsEnd = uint64_t(r.fatOffset) + uint64_t(r.fatLength) * r.numberOfFats;
    if (fatsEnd > r.clusterHeapOffset) return false;
    if (r.clusterCount == 0 || r.clusterCount > kMaxClusterCount) return false;
    const uint64_t heapEnd = uint64_t(r.clusterHeapOffset) + uint64_t(r.clusterCount) * r.sectorsPerCluster;
    if (heapEnd > r.volumeLength) return false;
    // The FAT holds an entry for every cluster, the two reserved ones included.
    if ((uint64_t(r.clusterCount) + kFirstDataCluster) * 4 > uint64_t(r.fatLength) * r.bytesPerSector) return false;
    if (!r.IsHeapCluster(r.rootCluster)) return false;
    // Only the start of the heap is held against the device size; a heap that runs past the end of
    // the device is still accepted.
    if (deviceBytes != 0 && uint64_t(r.clusterHeapOffset) * r.bytesPerSector > deviceBytes) return false;
    g = r;
    return true;
}

uint32_t BootChecksum(const uint8_t* region, uint32_t bytesPerSector) {
    uint32_t sum = 0;
    const size_t n = size_t(kChecksumSector) * bytesPerSector;
    for (size_t i = 0; i < n; ++i) {
        // These three bytes change while the volume is in use without the checksum being
        // rewritten, so counting them would make an intact region fail.
        if (i == kBootVolumeFlags || i == kBootVolumeFlags + 1 || i == kBootPercentInUse) continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

bool CheckBootRegion(const uint8_t* region, size_t size, uint64_t deviceBytes, Geometry& out) {
    Geometry g;
    // The boot sector must pass first: its sector size places the checksum sector, at byte 5632
    // for 512-byte sectors.
    if (!ParseBootSector(region, size, deviceBytes, g)) return false;
    const size_t bps = g.bytesPerSector;
    if (size < kBootRegionSectors * bps) return false;
    const uint32_t sum = BootChecksum(region, g.bytesPerSector);
    const uint8_t* check = region + kChecksumSector * bps;
    for (size_t i = 0; i < bps; i += 4)
        if (Le32(check + i) != sum) return false;
    out = g;
    return true;
}

BootRegion FindBootRegion(const uint8_t* head, size_t size, uint64_t deviceBytes, Geometry& out) {
    out = Geometry{};
    Geometry g;
    const bool mainParses = ParseBootSector(head, size, deviceBytes, g);
    if (mainParses && CheckBootRegion(head, size, deviceBytes, out)) return BootRegion::Main;
    for (uint32_t shift = kMinSectorShift; shift <= kMaxSectorShift; ++shift) {
        const size_t ss = size_t(1) << shift;
        // A main boot sector that parses but whose region fails the checksum still tells the
        // sector size, so only that size is tried.
        if (mainParses && ss != g.bytesPerSector) continue;
        const size_t at = kBootRegionSectors * ss;
        // Testing size < at first keeps the subtraction from wrapping. With 512-byte sectors the
        // backup starts at byte 6144 and needs 12288 bytes in all.
        if (size < at || size - at < kBootRegionSectors * ss) continue;
        Geometry b;
        // The region must state the sector size that led to this offset; a sector at 6144 that
        // claims 4096-byte sectors is no backup.
        if (CheckBootRegion(head + at, size - at, deviceBytes, b) && b.bytesPerSector == ss) {
            out = b;
            return BootRegion::Backup;
        }
    }
    return BootRegion::None;
}

uint16_t SetChecksum(const uint8_t* set, size_t count, bool inUse) {
    uint16_t sum = 0;
    const size_t n = count * kEntrySize;
    for (size_t i = 0; i < n; ++i) {
        if (i == kFileSetChecksum || i == kFileSetChecksum + 1) continue;
        uint8_t b = set[i];
        // Only the type byte of each entry gets the bit back: a deleted 0x05, 0x40, 0x41 is summed
        // as 0x85, 0xC0, 0xC1.
        if (inUse && i % kEntrySize == 0) b |= kTypeInUse;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    return sum;
}

uint16_t NameHash(const std::u16string& name, const std::vector<char16_t>& upcase) {
    uint16_t hash = 0;
    for (char16_t c : name) {
        char16_t u = c;
        // A character beyond a short table maps to itself; the ASCII rule applies only when there
        // is no table at all.
        if (!upcase.empty()) u = c < upcase.size() ? upcase[c] : c;
        else if (c >= u'a' && c <= u'z') u = static_cast<char16_t>(c - 32);
        // The low byte goes in first, as on disk. For "a" without a table, 0x41 gives hash 0x0041,
        // and the high byte 0 then gives 0x8000 + 0x20 = 0x8020.
        for (uint8_t b : {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)})
            hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + b);
    }
    return hash;
}

bool ExpandUpcaseTable(const uint8_t* data, size_t size, std::vector<char16_t>& out) {
    out.clear();
    out.reserve(65536);
    size_t i = 0;
    while (i + 1 < size && out.size() < 65536) {
        const char16_t v = Le16(data + i);
        i += 2;
        if (v == 0xFFFF) {
            // A marker with no count after it is malformed, except as the very last character of a
            // full table.
            if (i + 1 >= size) {
                // The last character maps to itself: 0xFFFF, the marker's own value.
                if (out.size() == 0xFFFF) {
                    out.push_back(v);
                    break;
                }
                out.clear();
                return false;
            }
            // Each character of the run maps to its own index: with 5 characters out, a count of 3
            // appends 5, 6 and 7. The size limit stops a run that would pass 65536.
            uint32_t run = Le16(data + i);
            i += 2;
            while (run-- > 0 && out.size() < 65536) out.push_back(static_cast<char16_t>(out.size()));
        } else {
            out.push_back(v);
        }
    }
    // Input too short for one character is refused; any other short table is filled up with
    // identity mappings, so success always yields 65536 characters.
    if (out.empty()) return false;
    while (out.size() < 65536) out.push_back(static_cast<char16_t>(out.size()));
    return true;
}

// Runs over the table as stored, before expansion, and leaves no byte out.
uint32_t UpcaseChecksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + data[i];
    return sum;
}

int32_t Timestamp::offsetMinutes() const {
    if (!hasOffset()) return 0;
    // The low seven bits are a signed number: 0x84 gives 4, or 60 minutes, and 0xFC gives 124 -
    // 128 = -4, or -60 minutes.
    int32_t v = utcOffset & 0x7F;
    if (v & 0x40) v -= 0x80;
    return v * 15;
}

std::vector<EntrySet> ParseDirectory(const uint8_t* data, size_t size, bool deleted, DirectoryInfo* info,
                                     bool pastEnd) {
    std::vector<EntrySet> sets;
    DirectoryInfo local;
    DirectoryInfo& d = info ? *info : local;
    d = DirectoryInfo{};
    // Bytes after the last whole entry are ignored, and null data counts as an empty directory.
    const size_t count = data ? size / kEntrySize : 0;
    d.bytesUsed = count * kEntrySize;
    auto entry = [&](size_t k) { return data + k * kEntrySize; };
    for (size_t k = 0; k < count;) {
        const uint8_t* e = entry(k);
        const uint8_t type = e[0];
        if (type == kTypeEnd) {
            // Only the first end entry sets the used size; later ones are met when reading past
            // the end.
            if (!d.ended) d.bytesUsed = k * kEntrySize;
            d.ended = true;
            if (!pastEnd) break;
            ++k;
            continue;
        }
        // The first bitmap entry wins, and none is taken after the end entry, where stale entries
        // may lie.
        if (type == kTypeBitmap && !d.haveBitmap && !d.ended) {
            d.haveBitmap = true;
            d.bitmapCluster = Le32(e + kEntryFirstCluster);
            d.bitmapLength = Le64(e + kEntryDataLength);
        } else if (type == kTypeUpcase && !d.haveUpcase && !d.ended) {
            d.haveUpcase = true;
            d.upcaseCluster = Le32(e + kEntryFirstCluster);
            d.upcaseLength = Le64(e + kEntryDataLength);
            d.upcaseChecksum = Le32(e + kUpcaseChecksum);
        } else if (type == kTypeLabel && d.label.empty() && !d.ended) {
            // The length byte is capped at 11 so that the text stays within its 22 bytes of the
            // entry.
            const size_t n = e[kLabelLength] < 11 ? e[kLabelLength] : 11;
            for (size_t c = 0; c < n; ++c) d.label.push_back(static_cast<char16_t>(Le16(e + kLabelText + 2 * c)));
        } else if (!IsKnownType(type)) {
            ++d.unknownEntries;
        }
        const bool inUse = (type & kTypeInUse) != 0;
        if ((type | kTypeInUse) != kTypeFile || (!inUse && !deleted)) {
            ++k;
            continue;
        }
        // A file entry: its stream extension, its name entries, and any further secondaries.
        const uint32_t secondaries = e[kFileSecondaryCount];
        const uint8_t streamType = inUse ? kTypeStream : Deleted(kTypeStream);
        const uint8_t nameType = inUse ? kTypeName : Deleted(kTypeName);
        // Without its stream extension the file entry yields no set. Stepping by one entry lets
        // whatever follows be examined on its own.
        if (secondaries < kMinFileSecondaries || k + 1 >= count || entry(k + 1)[0] != streamType) {
            ++k;
            continue;
        }
        EntrySet s;
        s.offset = k * kEntrySize;
        s.inUse = inUse;
        s.attributes = Le16(e + kFileAttributes);
        s.created = {Le32(e + kFileCreateTime), e[kFileCreate10ms], e[kFileCreateUtcOffset]};
        s.modified = {Le32(e + kFileModifyTime), e[kFileModify10ms], e[kFileModifyUtcOffset]};
        s.accessed = {Le32(e + kFileAccessTime), 0, e[kFileAccessUtcOffset]};
        const uint8_t* st = entry(k + 1);
        s.streamFlags = st[kStreamFlags];
        s.nameLength = st[kStreamNameLength];
        s.nameHash = Le16(st + kStreamNameHash);
        s.validDataLength = Le64(st + kStreamValidDataLength);
        s.firstCluster = Le32(st + kStreamFirstCluster);
        s.dataLength = Le64(st + kStreamDataLength);
        uint32_t j = 2;   // entries of the set in place so far
        // Rounds up to whole name entries: 20 characters need (20 + 14) / 15 = 2, and the second
        // gives only its first 5.
        const size_t nameEntries = (size_t(s.nameLength) + kNameCharsPerEntry - 1) / kNameCharsPerEntry;
        // The walk stops at the first entry of another type, so a deleted set does not absorb
        // entries reused by a newer one.
        for (size_t n = 0; n < nameEntries && j <= secondaries && k + j < count && entry(k + j)[0] == nameType; ++n, ++j) {
            const uint8_t* ne = entry(k + j);
            for (size_t c = 0; c < kNameCharsPerEntry && s.name.size() < s.nameLength; ++c)
                s.name.push_back(static_cast<char16_t>(Le16(ne + kNameText + 2 * c)));
        }
        // Further secondaries (vendor extensions) of the same state.
        if (s.nameComplete())
            while (j <= secondaries && k + j < count && IsSecondaryOf(entry(k + j)[0], inUse)) ++j;
        s.entries = j;
        // j also counts the file entry, so a set with 2 secondaries is complete at 3.
        s.complete = j == secondaries + 1;
        // Forcing the in-use bit restores the type bytes of a deleted set and changes nothing in a
        // live one, whose types already carry it.
        s.checksumOk = s.complete && SetChecksum(e, j, true) == Le16(e + kFileSetChecksum);
        sets.push_back(std::move(s));
        // Moves past only the entries taken, so the entry that cut a set short is examined next as
        // a possible start.
        k += j;
    }
    return sets;
}

bool IsEntryType(uint8_t type) { return IsKnownType(type); }

bool LooksLikeDirectoryCluster(const uint8_t* data, size_t size) {
    const size_t count = data ? size / kEntrySize : 0;
    bool ended = false, sets = false;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t type = data[k * kEntrySize];
        if (type == kTypeEnd) {
            ended = true;
            continue;
        }
        // Unlike a directory read past its end, a nonzero type after the first zero rules the
        // cluster out.
        if (ended || !IsKnownType(type)) return false;
        // A stream extension counts too, as a cluster may begin in the middle of a set. An
        // all-zero cluster never gets here and yields false.
        if ((type | kTypeInUse) == kTypeFile || (type | kTypeInUse) == kTypeStream) sets = true;
    }
    return sets;
}

}  // namespace layout::exfat
