/*
 * Keeps a registry of image files and answers volume and drive questions from their bytes.
 * RegisterImage decides from the first sectors whether an image is a single volume or a whole disk
 * and gives out letters and drive numbers; the lookups by letter or number then lead to OpenRange,
 * which opens the file again for each question. Free space is counted once per letter and kept
 * until UnregisterAllImages. The registry and the unreadable ranges are static state shared
 * without a lock, so calls that change them must not run beside others.
 */
#include "platform/images.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "layout/boot.h"
#include "layout/bytes.h"
#include "layout/ntfs_record.h"
#include "layout/partitions.h"
#include "platform/image_files.h"
#include "platform/os.h"
#include "platform/read_cache.h"
#include "platform/text.h"

namespace plat::images {

namespace {

using layout::Le16;
using layout::Le32;
using layout::VolumeBoot;
using layout::VolumeKind;

// A device whose reads fail where they touch one of its unreadable ranges.
class FaultyDevice : public Device {
public:
    FaultyDevice(std::unique_ptr<Device> inner, std::vector<ByteRange> bad)
        : inner_(std::move(inner)), bad_(std::move(bad)) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        // Both spans are half-open. A bad range from 512 to 1024 fails a 512-byte read at 512 or
        // at 1023, but not one at 0 or at 1024. The whole read fails before the inner device is
        // asked, so no part of the buffer is filled.
        for (const ByteRange& r : bad_)
            if (offset < r.to && r.from < offset + length) {
                SetLastError(kErrorReadFault);
                return false;
            }
        return inner_->ReadAt(offset, buffer, length);
    }
    uint64_t Size() const override { return inner_->Size(); }
    bool ConcurrentReads() const override { return inner_->ConcurrentReads(); }

private:
    std::unique_ptr<Device> inner_;
    std::vector<ByteRange> bad_;
};

// Keyed by the path text as given: OpenRange looks a drive up by its stored path, so another
// spelling of the same file finds no ranges.
std::map<std::u16string, std::vector<ByteRange>>& UnreadableRanges() {
    static std::map<std::u16string, std::vector<ByteRange>> ranges;
    return ranges;
}

struct Registry {
    std::deque<ImageDrive> drives;   // deque: pointers stay valid as drives are added
    // Free-space answers by letter: images are only read, so one count of the FAT or the
    // bitmap serves every later question.
    std::map<char16_t, FreeSpace> freeSpace;
};
Registry& Reg() {
    static Registry r;
    return r;
}

// Where the volume of a letter lies. Offset and length count from the drive's base, not from the
// start of the file; inDisk tells a partition from a volume that fills the image.
struct VolumeRef {
    const ImageDrive* drive = nullptr;
    uint64_t offset = 0, length = 0;
    uint8_t mbrType = 0;
    PartitionStyle style = PartitionStyle::Mbr;
    bool inDisk = false;
};

bool FindVolume(char16_t letter, VolumeRef& v) {
    letter = AsciiLower(letter);
    for (const auto& d : Reg().drives) {
        if (!d.wholeDisk && d.letter == letter) {
            // The type 0 given here is not the answer: inDisk false makes PartitionInfoOf derive
            // the type from the boot sector.
            v = {&d, 0, d.size, 0, PartitionStyle::Mbr, false};
            return true;
        }
        for (const auto& p : d.partitions)
            if (p.letter == letter) {
                v = {&d, p.startOffset, p.length, p.mbrType, p.style, true};
                return true;
            }
    }
    return false;
}

// Builds the device in layers: the file, the base offset, the unreadable ranges, the read cache.
// The ranges therefore count from the base, and a change through SetUnreadableRanges reaches only
// devices opened after it.
std::unique_ptr<Device> OpenRange(const ImageDrive& d, uint64_t offset, uint64_t length) {
    std::unique_ptr<Device> raw = FromOffset(OpenImageFile(d.path), d.base);
    if (!raw) return nullptr;
    if (auto bad = UnreadableRanges().find(d.path); bad != UnreadableRanges().end())
        raw = std::make_unique<FaultyDevice>(std::move(raw), bad->second);
    return MakeReadCache(std::move(raw), offset, length);
}

bool ReadBoot(Device& dev, std::vector<uint8_t>& s) {
    // Enough for both boot regions of an exFAT volume; the other file systems need the first sector.
    s.assign(layout::kExfatHeadBytes, 0);
    // A device shorter than the exFAT head is read as far as it goes, and `s` shrinks to match, so
    // s.size() tells how much is real data.
    size_t n = static_cast<size_t>(std::min<uint64_t>(layout::kExfatHeadBytes, dev.Size()));
    if (n < 512) return false;
    s.resize(n);
    return dev.ReadAt(0, s.data(), n);
}

// The volume a device's first sector describes, by the layout's rules.
VolumeBoot IdentifyBoot(Device& dev) {
    std::vector<uint8_t> s;
    if (!ReadBoot(dev, s)) return {};
    return layout::IdentifyVolume(s.data(), s.size(), dev.Size());
}

// Bit 0 of `used` stands for a. The search runs from z down to d, so an image never gets a, b or
// c; with z and y taken (bits 25 and 24) the answer is x. 0 means that no letter is left.
char16_t FreeLetter(uint32_t used) {
    for (char16_t c = u'z'; c >= u'd'; --c)
        if (!(used & (1u << (c - u'a')))) return c;
    return 0;
}

// Volumes are counted in blocks of this size, whatever the size of the FAT or the bitmap.
constexpr size_t kCountBlock = 1 << 20;

// Free clusters of a FAT volume: entries of value 0 among clusters 2 .. count + 1.
bool FatFreeClusters(Device& dev, const layout::fat::Geometry& g, uint32_t& freeClusters) {
    // The table follows the reserved sectors: 32 of them at 512 bytes put it at byte 16384. Only
    // the first copy of the FAT is counted.
    const uint64_t fatStart = uint64_t(g.reservedSectors) * g.bytesPerSector;
    const uint64_t fatBytes = uint64_t(g.fatSize) * g.bytesPerSector;
    // Clusters are numbered from 2, so 100 clusters use the entries 2 to 101, and `last` is 102.
    const uint64_t last = g.clusterCount + 2;   // one past the last cluster
    uint64_t count = 0;
    if (g.type == layout::fat::FAT12) {
        // At most 4084 clusters: the whole table at once (entries straddle byte boundaries).
        std::vector<uint8_t> fat(static_cast<size_t>(std::min<uint64_t>(fatBytes, 8192)));
        if (!dev.ReadAt(fatStart, fat.data(), fat.size())) return false;
        for (uint64_t c = 2; c < last; ++c) {
            // An entry takes a byte and a half. Cluster 2 starts at byte 3 and fills the low 12
            // bits of the word there; cluster 3 starts at byte 4 and fills the high 12 bits.
            uint64_t o = c + c / 2;
            // The word takes two bytes, so a table too short for the cluster count ends the
            // counting here instead of reading past the vector.
            if (o + 1 >= fat.size()) break;
            uint16_t w = Le16(&fat[o]);
            if (((c & 1) ? (w >> 4) : (w & 0xFFF)) == 0) ++count;
        }
    } else {
        const uint64_t width = g.type == layout::fat::FAT16 ? 2 : 4;
        // The smaller of the two: spare entries in the table's last sector belong to no cluster
        // and would be counted as free if they are zero.
        const uint64_t end = std::min(fatBytes / width, last);   // entries the table holds
        std::vector<uint8_t> block;
        for (uint64_t first = 0; first < end;) {
            uint64_t n = std::min<uint64_t>(kCountBlock / width, end - first);
            block.resize(static_cast<size_t>(n * width));
            if (!dev.ReadAt(fatStart + first * width, block.data(), block.size())) return false;
            for (uint64_t i = 0; i < n; ++i) {
                // Entries 0 and 1 belong to no cluster; they fall in the first block.
                if (first + i < 2) continue;
                // The top four bits of a FAT32 entry are reserved and not part of its value:
                // 0x10000000 is still a free cluster.
                uint32_t v = width == 2 ? Le16(&block[i * 2]) : (Le32(&block[i * 4]) & 0x0FFFFFFF);
                if (v == 0) ++count;
            }
            first += n;
        }
    }
    freeClusters = static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFF));
    return true;
}

// Free clusters of an NTFS volume: zero bits of $Bitmap (MFT record 6), one bit per cluster.
bool NtfsFreeClusters(Device& dev, const layout::ntfs::Geometry& g, uint64_t totalClusters, uint32_t& freeClusters) {
    namespace ntfs = layout::ntfs;
    const uint64_t clusterBytes = g.bytesPerCluster;
    // Comparing with the quotient keeps a wild cluster number from overflowing the multiplication
    // in the next read. Each run of the bitmap gets the same test further down.
    if (g.mftCluster > dev.Size() / clusterBytes) return false;
    std::vector<uint8_t> rec(g.recordSize);
    if (!dev.ReadAt(g.mftCluster * clusterBytes + 6ull * g.recordSize, rec.data(), rec.size())) return false;
    if (std::memcmp(rec.data(), "FILE", 4) != 0) return false;
    // NTFS replaces the last two bytes of each sector of a record with a check value; the real
    // bytes must be back before an attribute is searched, or a field lying there reads wrong.
    if (!ntfs::ApplyFixups(rec.data(), g.recordSize, g.bytesPerSector)) return false;
    const uint8_t* data = ntfs::FindAttribute(rec.data(), g.recordSize, 0x80);
    // 0x80 is the data attribute. Only its non-resident form carries a run list, which the
    // decoding below needs.
    if (!data || data[ntfs::kAttrNonResident] == 0) return false;
    uint32_t count = 0;
    // The runs are counted first so that the vector has its full size before DecodeRuns writes
    // into it.
    if (ntfs::CountRuns(data, count) != ntfs::RunStatus::Ok) return false;
    std::vector<ntfs::ClusterRun> runs(count);
    uint32_t decoded = 0;
    if (ntfs::DecodeRuns(data, runs.data(), count, decoded) != ntfs::RunStatus::Ok) return false;

    uint64_t zero = 0, bitsSeen = 0;
    // Counts the bits of `bytes` that still belong to a cluster of the volume.
    auto countBits = [&](const uint8_t* bytes, size_t n) {
        // Both loops stop at totalClusters, since the last byte may hold padding: for 10 clusters,
        // 8 bits of the first byte count and 2 of the second.
        for (size_t k = 0; k < n && bitsSeen < totalClusters; ++k)
            for (int bit = 0; bit < 8 && bitsSeen < totalClusters; ++bit, ++bitsSeen)
                if (!(bytes[k] & (1 << bit))) ++zero;
    };
    std::vector<uint8_t> block;
    for (uint32_t i = 0; i < decoded && bitsSeen < totalClusters; ++i) {
        const ntfs::ClusterRun& run = runs[i];
        // Only the part of the run that still holds bits of the volume's clusters is read.
        const uint64_t bitsLeft = totalClusters - bitsSeen;
        const uint64_t runLen = static_cast<uint64_t>(run.length);
        // A product that would overflow is held at UINT64_MAX, so the minimum below still picks
        // the bytes needed.
        const uint64_t runBytes = runLen > UINT64_MAX / clusterBytes ? UINT64_MAX : runLen * clusterBytes;
        // Rounds up to whole bytes: 20,000 clusters left need 2,500 bytes, so a run of 4,096 bytes
        // is read only that far.
        const uint64_t want = std::min(runBytes, (bitsLeft + 7) / 8);
        if (run.lcn < 0) {   // a sparse stretch of the bitmap reads as zeros: free
            // Capped by bitsLeft as well, because the rounding up to bytes can add up to 7 bits
            // that stand for no cluster.
            const uint64_t bits = std::min(want > UINT64_MAX / 8 ? UINT64_MAX : want * 8, bitsLeft);
            zero += bits;
            bitsSeen += bits;
            continue;
        }
        if (uint64_t(run.lcn) > dev.Size() / clusterBytes) return false;
        const uint64_t at = uint64_t(run.lcn) * clusterBytes;
        for (uint64_t done = 0; done < want;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kCountBlock, want - done));
            block.resize(n);
            if (!dev.ReadAt(at + done, block.data(), n)) return false;
            countBits(block.data(), n);
            done += n;
        }
    }
    // The result has 32 bits; a larger count stops at the highest value instead of wrapping to a
    // small one.
    freeClusters = static_cast<uint32_t>(std::min<uint64_t>(zero, 0xFFFFFFFF));
    return true;
}

// Free clusters of an exFAT volume: zero bits of the allocation bitmap that the root directory's
// first cluster names, one bit per cluster of the heap.
bool ExfatFreeClusters(Device& dev, const layout::exfat::Geometry& g, uint32_t& freeClusters) {
    namespace ex = layout::exfat;
    std::vector<uint8_t> root(g.bytesPerCluster);
    if (!dev.ReadAt(g.ClusterSector(g.rootCluster) * g.bytesPerSector, root.data(), root.size())) return false;
    ex::DirectoryInfo info;
    ex::ParseDirectory(root.data(), root.size(), false, &info);
    // The cluster number comes from the disk, so it is checked before ClusterSector turns it into
    // an address.
    if (!info.haveBitmap || !g.IsHeapCluster(info.bitmapCluster)) return false;
    const uint64_t need = (uint64_t(g.clusterCount) + 7) / 8;
    // A bitmap with fewer bits than the heap has clusters can't answer for all of them: 1,000
    // clusters need 125 bytes.
    if (info.bitmapLength < need) return false;
    const uint64_t at = g.ClusterSector(info.bitmapCluster) * g.bytesPerSector;
    uint64_t zero = 0, bitsSeen = 0;
    std::vector<uint8_t> block;
    for (uint64_t done = 0; done < need;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kCountBlock, need - done));
        block.resize(n);
        if (!dev.ReadAt(at + done, block.data(), n)) return false;
        for (size_t k = 0; k < n; ++k)
            for (int bit = 0; bit < 8 && bitsSeen < g.clusterCount; ++bit, ++bitsSeen)
                if (!(block[k] & (1 << bit))) ++zero;
        done += n;
    }
    freeClusters = static_cast<uint32_t>(std::min<uint64_t>(zero, 0xFFFFFFFF));
    return true;
}

}  // namespace

void SetUnreadableRanges(const std::u16string& path, std::vector<ByteRange> ranges) {
    // The list replaces the one set before and is not added to it; an empty one removes the entry,
    // and later opens go without a FaultyDevice.
    if (ranges.empty()) UnreadableRanges().erase(path);
    else UnreadableRanges()[path] = std::move(ranges);
}

char16_t LetterOf(const std::u16string& p) {
    std::u16string s = p;
    // With or without the device prefix, a letter and colon with at most one slash after it is
    // accepted. "c:" and "c:/" give c, while "c:/dir" gives 0, so a file's path is not taken for a
    // volume.
    if (s.rfind(u"\\\\.\\", 0) == 0) s = s.substr(4);
    if (s.size() >= 2 && s[1] == u':') {
        char16_t c = AsciiLower(s[0]);
        if (c >= u'a' && c <= u'z' && (s.size() == 2 || (s.size() == 3 && (s[2] == u'\\' || s[2] == u'/'))))
            return c;
    }
    return 0;
}

int64_t DriveNumberOf(const std::u16string& p) {
    static const std::u16string prefix = u"\\\\.\\PhysicalDrive";
    // Allows one to three digits, which bounds the result at 999. Failure is -1 because 0 is a
    // drive number of its own.
    if (p.size() <= prefix.size() || p.size() > prefix.size() + 3) return -1;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(p[i]) != AsciiLower(prefix[i])) return -1;
    int64_t n = 0;
    for (size_t i = prefix.size(); i < p.size(); ++i) {
        if (p[i] < u'0' || p[i] > u'9') return -1;
        n = n * 10 + (p[i] - u'0');
    }
    return n;
}

std::unique_ptr<Device> OpenVolume(char16_t letter) {
    VolumeRef v;
    // An unregistered letter gives null without setting an error; the callers in devices.cpp make
    // sure first that the letter belongs to an image.
    if (!FindVolume(letter, v)) return nullptr;
    return OpenRange(*v.drive, v.offset, v.length);
}

std::unique_ptr<Device> OpenDisk(uint32_t n) {
    const ImageDrive* d = FindImageByDriveNumber(n);
    if (!d) return nullptr;
    // Offset 0 is the image's base, which OpenRange applies, and not the first byte of the file.
    return OpenRange(*d, 0, d->size);
}

bool FreeSpaceOf(char16_t letter, FreeSpace& out) {
    // Lower case before the lookup, so that "D" and "d" share one cached answer.
    letter = AsciiLower(letter);
    auto cached = Reg().freeSpace.find(letter);
    if (cached != Reg().freeSpace.end()) {
        out = cached->second;
        return true;
    }
    auto dev = OpenVolume(letter);
    if (!dev) return false;
    const VolumeBoot b = IdentifyBoot(*dev);
    if (b.kind == VolumeKind::Unknown) return false;
    out.bytesPerSector = b.bytesPerSector();
    out.sectorsPerCluster = b.sectorsPerCluster();
    uint32_t freeClusters = 0;
    if (b.kind == VolumeKind::Exfat) {
        out.totalClusters = b.exfat.clusterCount;
        // The sizes are already known from the boot sector, so a failed count does not fail the
        // call: it reports 0 free clusters. The other two kinds do the same.
        if (!ExfatFreeClusters(*dev, b.exfat, freeClusters)) freeClusters = 0;
    } else if (b.kind == VolumeKind::Ntfs) {
        // Sectors left over at the end make no cluster: 1,000,007 sectors at 8 per cluster give
        // 125,000. The count below gets the 64-bit total, while the reported one stops at 32 bits.
        const uint64_t total = b.ntfs.totalSectors / b.ntfs.sectorsPerCluster;
        out.totalClusters = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFF));
        if (!NtfsFreeClusters(*dev, b.ntfs, total, freeClusters)) freeClusters = 0;
    } else {
        out.totalClusters = b.fat.clusterCount;
        if (!FatFreeClusters(*dev, b.fat, freeClusters)) freeClusters = 0;
    }
    out.freeClusters = freeClusters;
    Reg().freeSpace[letter] = out;
    return true;
}

bool PartitionInfoOf(char16_t letter, PartitionInfo& out) {
    VolumeRef v;
    if (!FindVolume(letter, v)) return false;
    out.style = v.style;
    out.startingOffset = v.offset;
    out.length = v.length;
    out.mbrType = 0;
    // The partition table has the say here. A GPT entry has no MBR type, so its type stays 0.
    if (v.inDisk) {
        if (v.style == PartitionStyle::Mbr) out.mbrType = v.mbrType;
        return true;
    }
    // A volume without a partition table: the type its boot sector implies.
    auto dev = OpenVolume(letter);
    if (!dev) return false;
    const VolumeBoot b = IdentifyBoot(*dev);
    // A kind without a case keeps type 0, and the call still succeeds with the offset and length.
    switch (b.kind) {
    case VolumeKind::Fat12: out.mbrType = 0x01; break;
    // Type 0x04 is for FAT16 volumes of fewer than 65536 sectors: 65535 gives 0x04 and 65536 gives
    // 0x06.
    case VolumeKind::Fat16: out.mbrType = b.fat.totalSectors < 65536 ? 0x04 : 0x06; break;
    case VolumeKind::Fat32: out.mbrType = 0x0C; break;
    case VolumeKind::Ntfs: case VolumeKind::Exfat: out.mbrType = 0x07; break;
    default: break;
    }
    return true;
}

bool FileSystemNameOf(char16_t letter, std::u16string& out) {
    auto dev = OpenVolume(letter);
    if (!dev) return false;
    switch (IdentifyBoot(*dev).kind) {
    case VolumeKind::Fat12: case VolumeKind::Fat16: out = u"FAT"; return true;
    case VolumeKind::Fat32: out = u"FAT32"; return true;
    case VolumeKind::Ntfs: out = u"NTFS"; return true;
    case VolumeKind::Exfat: out = u"exFAT"; return true;
    default: return false;
    }
}

bool GeometryOf(uint32_t n, DriveGeometry& out) {
    const ImageDrive* d = FindImageByDriveNumber(n);
    if (!d) return false;
    out.bytesPerSector = d->sectorSize;
    // An image has no tracks of its own, so the customary 255 heads and 63 sectors are reported
    // and the cylinders rounded down. At 512 bytes per sector a cylinder is 8,225,280 bytes, so
    // 1,000,000,000 bytes give 121; exactSize keeps what the rounding drops.
    out.tracksPerCylinder = 255;
    out.sectorsPerTrack = 63;
    out.cylinders = d->size / (255ull * 63 * d->sectorSize);
    out.mediaType = 12;
    out.exactSize = d->size;
    return true;
}

bool ModelOf(uint32_t n, std::string& vendor, std::string& product) {
    const ImageDrive* d = FindImageByDriveNumber(n);
    if (!d) return false;
    vendor.clear();
    std::u16string name = d->path;
    size_t slash = name.find_last_of(u"/\\");
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    product = Utf16ToUtf8(name);
    return true;
}

uint32_t UsedLetters() {
    uint32_t used = 0;
    for (const auto& d : Reg().drives) {
        // Letters are stored in lower case, which keeps the shift within 0 to 25. Letter 0 means
        // none and must be skipped, as the shift would be negative.
        if (d.letter) used |= 1u << (d.letter - u'a');
        for (const auto& p : d.partitions)
            if (p.letter) used |= 1u << (p.letter - u'a');
    }
    return used;
}

std::vector<uint32_t> DriveNumbers() {
    std::vector<uint32_t> v;
    for (const auto& d : Reg().drives)
        if (d.wholeDisk) v.push_back(d.driveNumber);
    // RegisterImageAsDrive can change a number after the drive was added, so registry order need
    // not be numeric order.
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace plat::images

namespace plat {

std::optional<ImageDrive> RegisterImage(const std::u16string& path, uint64_t base) {
    auto& reg = images::Reg();
    // Registering the same path and base again returns the existing drive with its letters and
    // number, so repeated calls use up no more of them.
    for (const auto& d : reg.drives)
        if (d.path == path && d.base == base) return d;
    auto raw = images::OpenImageFile(path);
    if (!raw) return std::nullopt;
    // A base at or past the end leaves nothing to read. Base 0 is let through, and an empty file
    // then fails the 512-byte test with the same error.
    if (base != 0 && base >= raw->Size()) {
        SetLastError(kErrorHandleEof);
        return std::nullopt;
    }
    // From here on sizes and offsets count from the base, including those the partition table
    // gives.
    raw = images::FromOffset(std::move(raw), base);
    ImageDrive d;
    d.path = path;
    d.base = base;
    d.size = raw->Size();
    std::vector<uint8_t> s;
    if (d.size < 512) {
        SetLastError(kErrorHandleEof);
        return std::nullopt;
    }
    if (!images::ReadBoot(*raw, s)) return std::nullopt;
    // Letters of the system's drives and of earlier images are both ruled out, so a new letter
    // hides no existing volume.
    uint32_t used = os::RealDriveLetters() | images::UsedLetters();
    const layout::VolumeBoot boot = layout::IdentifyVolume(s.data(), s.size(), d.size);
    layout::PartitionTable table;
    // The volume test comes first because a FAT or NTFS boot sector ends in the same signature as
    // an MBR, and its code could be taken for partition entries.
    if (boot.kind == layout::VolumeKind::Unknown) {
        Device& dev = *raw;
        table = layout::ReadPartitionTable(s.data(), s.size(), d.size,
                                           [&dev](uint64_t offset, void* buffer, size_t length) {
                                               return dev.ReadAt(offset, buffer, length);
                                           },
                                           dev.LogicalSectorSize());
    }
    // Neither a volume nor a partition table (a card whose first sectors are wiped or damaged,
    // an MBR with an empty table): a whole disk without partitions, which only the thorough
    // scan of its sectors can search.
    if (table.scheme != layout::PartitionScheme::None || boot.kind == layout::VolumeKind::Unknown) {
        d.wholeDisk = true;
        d.sectorSize = table.sectorSize;
        // Ends up one above the highest image number from 16 on: with 16 and 17 in use it gives
        // 18, while an image set to number 3 changes nothing.
        uint32_t n = 16;
        for (uint32_t used : images::DriveNumbers())
            if (used >= n) n = used + 1;
        d.driveNumber = n;
        const bool gpt = table.scheme == layout::PartitionScheme::Gpt ||
                         table.scheme == layout::PartitionScheme::GptBackup;
        for (const layout::Partition& lp : table.partitions) {
            PartitionEntry p;
            p.index = lp.index;
            p.mbrType = lp.mbrType;
            p.style = gpt ? PartitionStyle::Gpt : PartitionStyle::Mbr;
            p.startOffset = lp.startOffset;
            p.length = lp.length;
            std::memcpy(p.typeGuid, lp.typeGuid, sizeof p.typeGuid);
            p.name = lp.name;
            // An entry starting past the end, as in a cut-off image, is listed without a letter
            // and so can't be opened as a volume. Each letter is marked used at once, or the next
            // partition would get it too: with all free, the first gets z and the second y.
            if (p.startOffset < d.size) {
                p.letter = images::FreeLetter(used);
                if (p.letter) used |= 1u << (p.letter - u'a');
            }
            d.partitions.push_back(p);
        }
    } else {
        d.letter = images::FreeLetter(used);
        // A single volume is reached by its letter alone, so it is refused when none is free; a
        // disk can still be reached by its number.
        if (!d.letter) {
            SetLastError(kErrorNotSupported);
            return std::nullopt;
        }
    }
    // Added last, so each failure above leaves the registry as it was. The caller gets a copy,
    // which later changes to the entry don't reach.
    reg.drives.push_back(d);
    return d;
}

std::optional<ImageDrive> RegisterImageAsDrive(const std::u16string& path, uint32_t driveNumber) {
    // Two images can't share a number, but the same path may ask again. The system's own drives
    // are not consulted: devices.cpp asks the images first, so the image answers in place of a
    // real drive with that number.
    if (const ImageDrive* other = FindImageByDriveNumber(driveNumber); other && other->path != path) {
        SetLastError(kErrorNotSupported);
        return std::nullopt;
    }
    std::optional<ImageDrive> d = RegisterImage(path);
    if (!d) return std::nullopt;
    if (!d->wholeDisk) {
        SetLastError(kErrorNotSupported);
        return std::nullopt;
    }
    // RegisterImage returned a copy; the number must change in the registry's own entry, where
    // FindImageByDriveNumber looks.
    for (auto& r : images::Reg().drives)
        if (r.path == path) {
            r.driveNumber = driveNumber;
            return r;
        }
    return std::nullopt;
}

// Both go together: letters are given out anew afterwards, and a kept free-space answer would
// describe another volume. Pointers from the two Find functions are invalid after this.
void UnregisterAllImages() {
    images::Reg().drives.clear();
    images::Reg().freeSpace.clear();
}

const ImageDrive* FindImageByLetter(char16_t letter) {
    letter = AsciiLower(letter);
    for (const auto& d : images::Reg().drives) {
        if (!d.wholeDisk && d.letter == letter) return &d;
        // The letter of a partition leads to the disk that holds it, so the caller must still look
        // in `partitions` for the place of the volume.
        for (const auto& p : d.partitions)
            if (p.letter == letter) return &d;
    }
    return nullptr;
}

const ImageDrive* FindImageByDriveNumber(uint32_t n) {
    // Tests wholeDisk first because RegisterImage assigns a drive number to whole disks only.
    for (const auto& d : images::Reg().drives)
        if (d.wholeDisk && d.driveNumber == n) return &d;
    return nullptr;
}

}  // namespace plat
