/*
 * Turns raw disk sectors into a list of partitions with byte offsets and lengths.
 * ReadPartitionTable first demands a plausible MBR, then either takes its entries and follows the
 * chain of logical drives, or, when an entry is protective, looks for a GPT header instead. Beyond
 * the MBR sector passed in, disk data comes through the DiskReader callback, and a failed read
 * ends that chain or rejects that GPT copy. GPT data is used only after the checksums of both the
 * header and the entry array match.
 */
#include "layout/partitions.h"

#include <array>
#include <cstring>
#include <set>

#include "layout/boot.h"
#include "layout/bytes.h"

namespace layout {

namespace {

constexpr uint32_t kMbrSectorSize = 512;

const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        // Built once, on the first call, and shared afterwards. Each entry is the effect of one
        // byte on the CRC, with bits taken lowest first, so the polynomial is in its reflected
        // form.
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

const uint8_t* Entry(const uint8_t* sector, int i) { return sector + kMbrEntries + kMbrEntrySize * i; }

// A protective entry in any of the four slots counts, so a table that mixes it with ordinary
// entries is still read as GPT.
bool HasProtectiveEntry(const uint8_t* mbr) {
    for (int i = 0; i < 4; ++i)
        if (Entry(mbr, i)[kMbrEntryType] == kMbrTypeProtective) return true;
    return false;
}

// The logical drives of the extended partition starting at sector `extended`: each EBR gives
// one logical drive (its entry whose type is not extended) and a link (its entry whose type is
// extended) to the next. The chain ends at a missing link, an unreadable EBR or one met before.
void ReadLogicalDrives(uint64_t extended, uint64_t diskSectors, const DiskReader& read,
                       std::vector<Partition>& out) {
    std::set<uint64_t> visited;
    uint64_t ebr = extended;
    for (uint32_t n = 0; n < kMaxLogicalPartitions; ++n) {
        // The visited set stops a chain that links back to an earlier EBR, which would otherwise
        // list the same drives repeatedly up to the cap.
        if (ebr >= diskSectors || !visited.insert(ebr).second) return;
        uint8_t s[kMbrSectorSize];
        if (!read(ebr * kMbrSectorSize, s, sizeof s) || !HasBootSignature(s, sizeof s)) return;
        uint64_t next = 0;
        bool linked = false, logical = false;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = Entry(s, i);
            const uint8_t type = e[kMbrEntryType];
            const uint32_t start = Le32(e + kMbrEntryStart), count = Le32(e + kMbrEntrySectors);
            if (type == 0 || count == 0) continue;
            if (IsExtendedType(type)) {
                // Links count from the extended partition, not from the current EBR. With extended
                // = 2048, a link start of 10240 puts the next EBR at sector 12288. Only the first
                // link in an EBR is followed.
                if (!linked) next = extended + start;
                linked = true;
            } else if (!logical) {
                logical = true;
                Partition p;
                p.mbrType = type;
                // The drive counts from its own EBR: an EBR at 12288 with start 63 gives sector
                // 12351, byte offset 6323712. The sum is 64-bit because ebr is.
                p.startOffset = (ebr + start) * kMbrSectorSize;
                p.length = uint64_t(count) * kMbrSectorSize;
                out.push_back(p);
            }
        }
        if (!linked) return;
        ebr = next;
    }
}

std::vector<Partition> ReadMbr(const uint8_t* mbr, uint64_t diskBytes, const DiskReader& read) {
    std::vector<Partition> parts;
    uint64_t extended = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = Entry(mbr, i);
        const uint8_t type = e[kMbrEntryType];
        if (type == 0) continue;
        // Widened to 64 bits here so that the multiplications by the sector size below cannot
        // overflow.
        const uint64_t start = Le32(e + kMbrEntryStart), count = Le32(e + kMbrEntrySectors);
        if (IsExtendedType(type)) {
            if (!extended) extended = start;
            continue;
        }
        Partition p;
        p.mbrType = type;
        p.startOffset = start * kMbrSectorSize;
        p.length = count * kMbrSectorSize;
        parts.push_back(p);
    }
    // Runs after the loop so that logical drives follow all primaries, whatever slot the extended
    // partition has. Only the first extended entry is followed.
    if (extended) ReadLogicalDrives(extended, diskBytes / kMbrSectorSize, read, parts);
    return parts;
}

// A GPT header at `lba` (sectors of `ss` bytes) that passes its checks, with its entry array.
bool ReadGptAt(uint64_t lba, uint32_t ss, uint64_t diskBytes, const DiskReader& read,
               std::vector<Partition>& out) {
    const uint64_t sectors = diskBytes / ss;
    if (lba == 0 || lba >= sectors) return false;
    std::vector<uint8_t> h(ss);
    if (!read(lba * ss, h.data(), ss)) return false;
    if (std::memcmp(h.data(), kGptSignature, 8) != 0) return false;
    const uint32_t headerSize = Le32(&h[kGptHeaderSize]);
    // The upper bound matters for memory too: the CRC below reads headerSize bytes from a buffer
    // of ss bytes.
    if (headerSize < kGptMinHeaderSize || headerSize > ss) return false;
    const uint32_t storedCrc = Le32(&h[kGptHeaderCrc]);
    // The checksum was computed with its own field as zero, so the stored value must be saved
    // before this.
    std::memset(&h[kGptHeaderCrc], 0, 4);
    if (Crc32(h.data(), headerSize) != storedCrc) return false;
    if (Le64(&h[kGptMyLba]) != lba) return false;
    const uint64_t entriesLba = Le64(&h[kGptEntriesLba]);
    const uint32_t count = Le32(&h[kGptEntryCount]);
    const uint32_t entrySize = Le32(&h[kGptEntrySize]);
    if (entrySize < 128 || entrySize % 8 != 0 || count == 0) return false;
    // Multiplied in 64 bits, and capped before the allocation so that a corrupt count cannot
    // demand a huge buffer.
    if (uint64_t(count) * entrySize > kGptMaxEntryArray) return false;
    const size_t arrayBytes = size_t(count) * entrySize;
    // The test against sectors comes first because it keeps the subtraction from wrapping below
    // zero.
    if (entriesLba == 0 || entriesLba >= sectors || arrayBytes > (sectors - entriesLba) * ss) return false;
    std::vector<uint8_t> entries(arrayBytes);
    if (!read(entriesLba * ss, entries.data(), arrayBytes)) return false;
    if (Crc32(entries.data(), arrayBytes) != Le32(&h[kGptEntriesCrc])) return false;
    out.clear();
    static const uint8_t kUnused[16] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &entries[size_t(i) * entrySize];
        if (std::memcmp(e + kGptEntryTypeGuid, kUnused, 16) == 0) continue;
        const uint64_t first = Le64(e + kGptEntryFirstLba), last = Le64(e + kGptEntryLastLba);
        // The last sector is inclusive: first 2048 and last 4095 make 2048 sectors, hence the + 1
        // in the length.
        if (last < first || first >= sectors) continue;
        Partition p;
        std::memcpy(p.typeGuid, e + kGptEntryTypeGuid, 16);
        p.startOffset = first * ss;
        p.length = (last - first + 1) * uint64_t(ss);
        // A name that fills all 36 units has no terminator. Entries of at least 128 bytes hold the
        // whole field.
        for (size_t k = 0; k < 36; ++k) {
            const char16_t c = Le16(e + kGptEntryName + 2 * k);
            if (c == 0) break;
            p.name += c;
        }
        out.push_back(std::move(p));
    }
    return true;
}

}  // namespace

// Inverting on entry and exit lets a previous result be passed as crc to continue over the next
// block.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    const auto& t = CrcTable();
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool LooksLikeMbr(const uint8_t* s, size_t size) {
    if (!HasBootSignature(s, size)) return false;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = Entry(s, i);
        // Status is checked even for unused entries, which helps reject boot sectors whose code or
        // text occupies this area.
        if (e[kMbrEntryStatus] != 0x00 && e[kMbrEntryStatus] != 0x80) return false;
        if (e[kMbrEntryType] == 0) continue;
        if (Le32(e + kMbrEntryStart) == 0 || Le32(e + kMbrEntrySectors) == 0) return false;
        any = true;
    }
    return any;
}

PartitionTable ReadPartitionTable(const uint8_t* mbr, size_t mbrSize, uint64_t diskBytes,
                                  const DiskReader& read) {
    PartitionTable t;
    if (!LooksLikeMbr(mbr, mbrSize)) return t;
    if (HasProtectiveEntry(mbr)) {
        t.scheme = PartitionScheme::Protective;
        for (uint32_t ss : {512u, 4096u}) {
            std::vector<Partition> parts;
            PartitionScheme found = PartitionScheme::Gpt;
            bool ok = ReadGptAt(1, ss, diskBytes, read, parts);
            if (!ok) {
                found = PartitionScheme::GptBackup;
                // On a disk smaller than one sector the subtraction wraps to a huge LBA, which
                // ReadGptAt rejects as past the end.
                ok = ReadGptAt(diskBytes / ss - 1, ss, diskBytes, read, parts);
            }
            if (ok) {
                t.scheme = found;
                t.sectorSize = ss;
                t.partitions = std::move(parts);
                break;
            }
        }
    } else {
        t.scheme = PartitionScheme::Mbr;
        t.partitions = ReadMbr(mbr, diskBytes, read);
    }
    // Numbered after unused entries are dropped, so GPT slots 1 and 3 become indexes 1 and 2.
    for (size_t i = 0; i < t.partitions.size(); ++i) t.partitions[i].index = static_cast<uint32_t>(i + 1);
    return t;
}

}  // namespace layout
