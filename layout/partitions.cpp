#include "layout/partitions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "layout/boot.h"
#include "layout/bytes.h"

namespace layout {

namespace {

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

// The logical drives of the extended partition starting at sector `extended` (sectors of `ss`
// bytes): each EBR gives its logical drives (every entry whose type is not extended, in table
// order; usually one, now and then more) and a link (its first entry whose type is extended) to
// the next. The chain ends at a missing link, an unreadable EBR or one met before.
void ReadLogicalDrives(uint64_t extended, uint64_t diskSectors, uint32_t ss, const DiskReader& read,
                       std::vector<Partition>& out) {
    std::set<uint64_t> visited;
    std::vector<uint8_t> s(ss);
    uint64_t ebr = extended;
    for (uint32_t n = 0; n < kMaxLogicalPartitions; ++n) {
        if (ebr >= diskSectors || !visited.insert(ebr).second) return;
        if (!read(ebr * ss, s.data(), ss) || !HasBootSignature(s.data(), ss)) return;
        uint64_t next = 0;
        bool linked = false;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = Entry(s.data(), i);
            const uint8_t type = e[kMbrEntryType];
            const uint32_t start = Le32(e + kMbrEntryStart), count = Le32(e + kMbrEntrySectors);
            if (type == 0 || count == 0) continue;
            if (IsExtendedType(type)) {
                if (!linked) next = extended + start;
                linked = true;
            } else {
                Partition p;
                p.mbrType = type;
                p.startOffset = (ebr + start) * ss;
                p.length = uint64_t(count) * ss;
                out.push_back(p);
            }
        }
        if (!linked) return;
        ebr = next;
    }
}

std::vector<Partition> ReadMbr(const uint8_t* mbr, uint64_t diskBytes, uint32_t ss, const DiskReader& read) {
    std::vector<Partition> parts;
    uint64_t extended = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = Entry(mbr, i);
        const uint8_t type = e[kMbrEntryType];
        if (type == 0) continue;
        const uint64_t start = Le32(e + kMbrEntryStart), count = Le32(e + kMbrEntrySectors);
        if (IsExtendedType(type)) {
            if (!extended) extended = start;
            continue;
        }
        Partition p;
        p.mbrType = type;
        p.startOffset = start * ss;
        p.length = count * ss;
        parts.push_back(p);
    }
    if (extended) ReadLogicalDrives(extended, diskBytes / ss, ss, read, parts);
    return parts;
}

// How well an MBR read with sectors of `ss` bytes fits the disk: the partitions whose first
// sector is a volume the boot rules accept (twice when the volume's own sector size is `ss`),
// then the partitions found at all (a chain of EBRs that reads only under the right size).
std::pair<uint32_t, size_t> MbrFit(const std::vector<Partition>& parts, uint64_t diskBytes, uint32_t ss,
                                   const DiskReader& read) {
    uint32_t volumes = 0;
    std::vector<uint8_t> s(kMaxSectorSize);
    for (const Partition& p : parts) {
        if (p.startOffset >= diskBytes || diskBytes - p.startOffset < s.size()) continue;
        if (!read(p.startOffset, s.data(), s.size())) continue;
        const VolumeBoot b = IdentifyVolume(s.data(), s.size(), std::min(p.length, diskBytes - p.startOffset));
        if (b.kind == VolumeKind::Unknown) continue;
        volumes += b.bytesPerSector() == ss ? 2 : 1;
    }
    return {volumes, parts.size()};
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

std::string GuidText(const uint8_t* g) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(g), Le16(g + 4),
                  Le16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string GptTypeName(const uint8_t* typeGuid) {
    static const struct {
        const char* guid;
        const char* name;
    } kTypes[] = {
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
        {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
        {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM metadata"},
        {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM data"},
        {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Microsoft storage spaces"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
        {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
        {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
        {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
        {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
        {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
        {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    };
    const std::string text = GuidText(typeGuid);
    for (const auto& t : kTypes)
        if (text == t.guid) return t.name;
    return text;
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
                                  const DiskReader& read, uint32_t sectorSize) {
    PartitionTable t;
    if (!LooksLikeMbr(mbr, mbrSize)) return t;
    if (HasProtectiveEntry(mbr)) {
        t.scheme = PartitionScheme::Protective;
        for (uint32_t ss : {512u, 4096u}) {
            if ((sectorSize == 512 || sectorSize == 4096) && ss != sectorSize) continue;
            std::vector<Partition> parts;
            PartitionScheme found = PartitionScheme::Gpt;
            bool ok = ReadGptAt(1, ss, diskBytes, read, parts);
            if (!ok) {
                found = PartitionScheme::GptBackup;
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
        if (sectorSize == 512 || sectorSize == 4096) {
            t.sectorSize = sectorSize;
            t.partitions = ReadMbr(mbr, diskBytes, sectorSize, read);
        } else {
            // Not known: 4096-byte sectors only where they fit the disk better than 512-byte ones.
            std::vector<Partition> small = ReadMbr(mbr, diskBytes, 512, read);
            std::vector<Partition> large = ReadMbr(mbr, diskBytes, 4096, read);
            if (MbrFit(large, diskBytes, 4096, read) > MbrFit(small, diskBytes, 512, read)) {
                t.sectorSize = 4096;
                t.partitions = std::move(large);
            } else {
                t.partitions = std::move(small);
            }
        }
    }
    for (size_t i = 0; i < t.partitions.size(); ++i) t.partitions[i].index = static_cast<uint32_t>(i + 1);
    return t;
}

}  // namespace layout
