#include "platform/images.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/bootsector.h"
#include "platform/os.h"
#include "platform/text.h"

namespace plat::images {

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A window [offset, offset + length) of another device, read through an aligned block cache.
class ReadAheadDevice : public Device {
public:
    ReadAheadDevice(std::shared_ptr<Device> inner, uint64_t offset, uint64_t length, size_t block)
        : inner_(std::move(inner)), offset_(offset), length_(length), block_(block) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > length_ || length > length_ - offset) return false;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        // Large reads go straight through.
        if (length >= block_) return inner_->ReadAt(offset_ + offset, out, length);
        while (length > 0) {
            uint64_t base = (offset / block_) * block_;
            if (!cacheValid_ || cacheBase_ != base) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(block_, length_ - base));
                if (cache_.size() < block_) cache_ = AlignedBuffer(block_);
                cacheLength_ = n;
                if (cache_.empty() || !inner_->ReadAt(offset_ + base, cache_.data(), n)) {
                    cacheValid_ = false;
                    // Fall back to the exact read, so a bad block elsewhere does not spoil it.
                    return inner_->ReadAt(offset_ + offset, out, length);
                }
                cacheBase_ = base;
                cacheValid_ = true;
            }
            size_t in = static_cast<size_t>(offset - cacheBase_);
            size_t n = std::min(length, cacheLength_ - in);
            if (n == 0) return false;
            std::memcpy(out, cache_.data() + in, n);
            out += n;
            offset += n;
            length -= n;
        }
        return true;
    }
    uint64_t Size() const override { return length_; }

private:
    std::shared_ptr<Device> inner_;
    uint64_t offset_, length_;
    size_t block_;
    // Page-aligned: the system copies from its page cache into an aligned buffer several times
    // faster than into one that is not.
    AlignedBuffer cache_;
    size_t cacheLength_ = 0;
    uint64_t cacheBase_ = 0;
    bool cacheValid_ = false;
};

// A device whose reads fail where they touch one of its unreadable ranges.
class FaultyDevice : public Device {
public:
    FaultyDevice(std::unique_ptr<Device> inner, std::vector<ByteRange> bad)
        : inner_(std::move(inner)), bad_(std::move(bad)) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        for (const ByteRange& r : bad_)
            if (offset < r.to && r.from < offset + length) {
                SetLastError(kErrorReadFault);
                return false;
            }
        return inner_->ReadAt(offset, buffer, length);
    }
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::unique_ptr<Device> inner_;
    std::vector<ByteRange> bad_;
};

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

struct VolumeRef {
    const ImageDrive* drive = nullptr;
    uint64_t offset = 0, length = 0;
    uint8_t mbrType = 0;
    bool inDisk = false;
};

bool FindVolume(char16_t letter, VolumeRef& v) {
    letter = AsciiLower(letter);
    for (const auto& d : Reg().drives) {
        if (!d.wholeDisk && d.letter == letter) {
            v = {&d, 0, d.size, 0, false};
            return true;
        }
        for (const auto& p : d.partitions)
            if (p.letter == letter) {
                v = {&d, p.startOffset, p.length, p.mbrType, true};
                return true;
            }
    }
    return false;
}

std::unique_ptr<Device> OpenRange(const ImageDrive& d, uint64_t offset, uint64_t length) {
    auto raw = os::OpenRawPath(d.path);
    if (!raw) return nullptr;
    if (auto bad = UnreadableRanges().find(d.path); bad != UnreadableRanges().end())
        raw = std::make_unique<FaultyDevice>(std::move(raw), bad->second);
    uint64_t size = raw->Size();
    if (offset > size) return nullptr;
    length = std::min(length, size - offset);
    return std::make_unique<ReadAheadDevice>(std::shared_ptr<Device>(std::move(raw)), offset, length,
                                             1 << 20);
}

bool ReadBoot(Device& dev, std::vector<uint8_t>& s) {
    s.assign(4096, 0);
    size_t n = static_cast<size_t>(std::min<uint64_t>(4096, dev.Size()));
    if (n < 512) return false;
    s.resize(n);
    return dev.ReadAt(0, s.data(), n);
}

// Partitions of an MBR, primaries first, then the logical drives of an extended partition.
std::vector<PartitionEntry> ReadMbr(Device& dev, const uint8_t* mbr) {
    std::vector<PartitionEntry> parts;
    uint64_t extendedStart = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = mbr + 446 + 16 * i;
        uint8_t type = e[4];
        if (type == 0) continue;
        uint64_t start = U32(e + 8), count = U32(e + 12);
        if (type == 0x05 || type == 0x0F || type == 0x85) {
            if (!extendedStart) extendedStart = start;
            continue;
        }
        parts.push_back({0, type, start * 512, count * 512, 0});
    }
    uint64_t ebr = extendedStart;
    for (int guard = 0; ebr && guard < 128; ++guard) {
        uint8_t s[512];
        if (!dev.ReadAt(ebr * 512, s, 512) || s[510] != 0x55 || s[511] != 0xAA) break;
        const uint8_t* e0 = s + 446;
        const uint8_t* e1 = s + 462;
        if (e0[4] != 0 && U32(e0 + 12) != 0)
            parts.push_back({0, e0[4], (ebr + U32(e0 + 8)) * 512, uint64_t(U32(e0 + 12)) * 512, 0});
        uint64_t next = (e1[4] == 0x05 || e1[4] == 0x0F) ? extendedStart + U32(e1 + 8) : 0;
        if (next <= ebr) break;
        ebr = next;
    }
    for (size_t i = 0; i < parts.size(); ++i) parts[i].index = static_cast<uint32_t>(i + 1);
    return parts;
}

char16_t FreeLetter(uint32_t used) {
    for (char16_t c = u'z'; c >= u'd'; --c)
        if (!(used & (1u << (c - u'a')))) return c;
    return 0;
}

// Volumes are counted in blocks of this size, whatever the size of the FAT or the bitmap.
constexpr size_t kCountBlock = 1 << 20;

// Free clusters of a FAT volume: entries of value 0 among clusters 2 .. count + 1.
bool FatFreeClusters(Device& dev, const BootGeometry& g, uint32_t& freeClusters) {
    const uint64_t fatStart = uint64_t(g.reservedSectors) * g.bytesPerSector;
    const uint64_t fatBytes = uint64_t(g.sectorsPerFat) * g.bytesPerSector;
    const uint64_t last = g.clusterCount + 2;   // one past the last cluster
    uint64_t count = 0;
    if (g.kind == VolumeKind::Fat12) {
        // At most 4084 clusters: the whole table at once (entries straddle byte boundaries).
        std::vector<uint8_t> fat(static_cast<size_t>(std::min<uint64_t>(fatBytes, 8192)));
        if (!dev.ReadAt(fatStart, fat.data(), fat.size())) return false;
        for (uint64_t c = 2; c < last; ++c) {
            uint64_t o = c + c / 2;
            if (o + 1 >= fat.size()) break;
            uint16_t w = U16(&fat[o]);
            if (((c & 1) ? (w >> 4) : (w & 0xFFF)) == 0) ++count;
        }
    } else {
        const uint64_t width = g.kind == VolumeKind::Fat16 ? 2 : 4;
        const uint64_t end = std::min(fatBytes / width, last);   // entries the table holds
        std::vector<uint8_t> block;
        for (uint64_t first = 0; first < end;) {
            uint64_t n = std::min<uint64_t>(kCountBlock / width, end - first);
            block.resize(static_cast<size_t>(n * width));
            if (!dev.ReadAt(fatStart + first * width, block.data(), block.size())) return false;
            for (uint64_t i = 0; i < n; ++i) {
                if (first + i < 2) continue;
                uint32_t v = width == 2 ? U16(&block[i * 2]) : (U32(&block[i * 4]) & 0x0FFFFFFF);
                if (v == 0) ++count;
            }
            first += n;
        }
    }
    freeClusters = static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFF));
    return true;
}

// Free clusters of an NTFS volume: zero bits of $Bitmap (MFT record 6), one bit per cluster.
bool NtfsFreeClusters(Device& dev, const BootGeometry& g, uint64_t totalClusters, uint32_t& freeClusters) {
    const uint64_t clusterBytes = uint64_t(g.bytesPerSector) * g.sectorsPerCluster;
    if (g.mftCluster > dev.Size() / clusterBytes) return false;
    std::vector<uint8_t> rec(g.mftRecordSize);
    if (!dev.ReadAt(g.mftCluster * clusterBytes + 6ull * g.mftRecordSize, rec.data(), rec.size()))
        return false;
    if (std::memcmp(rec.data(), "FILE", 4) != 0) return false;
    // Fixups.
    uint16_t usaOff = U16(&rec[4]), usaCount = U16(&rec[6]);
    if (usaOff + 2ull * usaCount > rec.size() || usaCount == 0) return false;
    for (uint32_t i = 1; i < usaCount; ++i) {
        size_t end = i * size_t(g.bytesPerSector) - 2;
        if (end + 2 > rec.size()) break;
        if (U16(&rec[end]) != U16(&rec[usaOff])) return false;
        rec[end] = rec[usaOff + 2 * i];
        rec[end + 1] = rec[usaOff + 2 * i + 1];
    }
    uint64_t zero = 0, bitsSeen = 0;
    // Counts the bits of `bytes` that still belong to a cluster of the volume.
    auto countBits = [&](const uint8_t* bytes, size_t n) {
        for (size_t k = 0; k < n && bitsSeen < totalClusters; ++k)
            for (int bit = 0; bit < 8 && bitsSeen < totalClusters; ++bit, ++bitsSeen)
                if (!(bytes[k] & (1 << bit))) ++zero;
    };
    size_t off = U16(&rec[20]);
    while (off + 16 <= rec.size()) {
        uint32_t type = U32(&rec[off]);
        uint32_t len = U32(&rec[off + 4]);
        if (type == 0xFFFFFFFF || len < 16 || off + len > rec.size()) return false;
        if (type == 0x80 && rec[off + 8] == 1 && rec[off + 9] == 0 && len >= 34) {
            size_t mp = off + U16(&rec[off + 32]);
            int64_t lcn = 0;
            std::vector<uint8_t> block;
            while (mp < off + len && rec[mp] != 0 && bitsSeen < totalClusters) {
                uint8_t h = rec[mp];
                size_t ls = h & 0x0F, os = h >> 4;
                if (ls == 0 || ls > 8 || os > 8 || mp + 1 + ls + os > off + len) return false;
                uint64_t runLen = 0;
                for (size_t k = 0; k < ls; ++k) runLen |= uint64_t(rec[mp + 1 + k]) << (8 * k);
                int64_t delta = 0;
                for (size_t k = 0; k < os; ++k) delta |= int64_t(rec[mp + 1 + ls + k]) << (8 * k);
                if (os && os < 8 && (rec[mp + ls + os] & 0x80)) delta |= -(int64_t(1) << (8 * os));
                mp += 1 + ls + os;
                // Only the part of the run that still holds bits of the volume's clusters is read.
                uint64_t bitsLeft = totalClusters - bitsSeen;
                uint64_t runBytes = runLen > UINT64_MAX / clusterBytes ? UINT64_MAX : runLen * clusterBytes;
                uint64_t want = std::min(runBytes, (bitsLeft + 7) / 8);
                if (os == 0) {   // a sparse stretch of the bitmap reads as zeros: free
                    uint64_t bits = std::min(want * 8, bitsLeft);
                    zero += bits;
                    bitsSeen += bits;
                    continue;
                }
                lcn += delta;
                if (lcn < 0 || uint64_t(lcn) > dev.Size() / clusterBytes) return false;
                uint64_t at = uint64_t(lcn) * clusterBytes;
                for (uint64_t done = 0; done < want;) {
                    size_t n = static_cast<size_t>(std::min<uint64_t>(kCountBlock, want - done));
                    block.resize(n);
                    if (!dev.ReadAt(at + done, block.data(), n)) return false;
                    countBits(block.data(), n);
                    done += n;
                }
            }
            freeClusters = static_cast<uint32_t>(std::min<uint64_t>(zero, 0xFFFFFFFF));
            return true;
        }
        off += len;
    }
    return false;
}

}  // namespace

void SetUnreadableRanges(const std::u16string& path, std::vector<ByteRange> ranges) {
    if (ranges.empty()) UnreadableRanges().erase(path);
    else UnreadableRanges()[path] = std::move(ranges);
}

std::unique_ptr<Device> MakeReadAhead(std::unique_ptr<Device> inner, uint64_t offset, uint64_t length,
                                      size_t blockSize) {
    return std::make_unique<ReadAheadDevice>(std::shared_ptr<Device>(std::move(inner)), offset, length,
                                             blockSize);
}

char16_t LetterOf(const std::u16string& p) {
    std::u16string s = p;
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
    if (!FindVolume(letter, v)) return nullptr;
    return OpenRange(*v.drive, v.offset, v.length);
}

std::unique_ptr<Device> OpenDisk(uint32_t n) {
    const ImageDrive* d = FindImageByDriveNumber(n);
    if (!d) return nullptr;
    return OpenRange(*d, 0, d->size);
}

bool FreeSpaceOf(char16_t letter, FreeSpace& out) {
    letter = AsciiLower(letter);
    auto cached = Reg().freeSpace.find(letter);
    if (cached != Reg().freeSpace.end()) {
        out = cached->second;
        return true;
    }
    auto dev = OpenVolume(letter);
    if (!dev) return false;
    std::vector<uint8_t> s;
    if (!ReadBoot(*dev, s)) return false;
    BootGeometry g = ParseBootSector(s.data(), s.size());
    if (g.kind == VolumeKind::Unknown) return false;
    out.bytesPerSector = g.bytesPerSector;
    out.sectorsPerCluster = g.sectorsPerCluster;
    uint32_t freeClusters = 0;
    if (g.kind == VolumeKind::Ntfs) {
        uint64_t total = g.totalSectors / g.sectorsPerCluster;
        out.totalClusters = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFF));
        if (!NtfsFreeClusters(*dev, g, total, freeClusters)) freeClusters = 0;
    } else {
        out.totalClusters = static_cast<uint32_t>(std::min<uint64_t>(g.clusterCount, 0xFFFFFFFF));
        if (!FatFreeClusters(*dev, g, freeClusters)) freeClusters = 0;
    }
    out.freeClusters = freeClusters;
    Reg().freeSpace[letter] = out;
    return true;
}

bool PartitionInfoOf(char16_t letter, PartitionInfo& out) {
    VolumeRef v;
    if (!FindVolume(letter, v)) return false;
    out.style = PartitionStyle::Mbr;
    out.startingOffset = v.offset;
    out.length = v.length;
    if (v.inDisk) {
        out.mbrType = v.mbrType;
        return true;
    }
    auto dev = OpenVolume(letter);
    std::vector<uint8_t> s;
    if (!dev || !ReadBoot(*dev, s)) return false;
    BootGeometry g = ParseBootSector(s.data(), s.size());
    switch (g.kind) {
    case VolumeKind::Fat12: out.mbrType = 0x01; break;
    case VolumeKind::Fat16: out.mbrType = g.totalSectors < 65536 ? 0x04 : 0x06; break;
    case VolumeKind::Fat32: out.mbrType = 0x0C; break;
    case VolumeKind::Ntfs: out.mbrType = 0x07; break;
    default: out.mbrType = 0; break;
    }
    return true;
}

bool FileSystemNameOf(char16_t letter, std::u16string& out) {
    auto dev = OpenVolume(letter);
    std::vector<uint8_t> s;
    if (!dev || !ReadBoot(*dev, s)) return false;
    BootGeometry g = ParseBootSector(s.data(), s.size());
    switch (g.kind) {
    case VolumeKind::Fat12: case VolumeKind::Fat16: out = u"FAT"; return true;
    case VolumeKind::Fat32: out = u"FAT32"; return true;
    case VolumeKind::Ntfs: out = u"NTFS"; return true;
    default: return false;
    }
}

bool GeometryOf(uint32_t n, DriveGeometry& out) {
    const ImageDrive* d = FindImageByDriveNumber(n);
    if (!d) return false;
    out.bytesPerSector = d->sectorSize;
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
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace plat::images

namespace plat {

std::optional<ImageDrive> RegisterImage(const std::u16string& path) {
    auto& reg = images::Reg();
    for (const auto& d : reg.drives)
        if (d.path == path) return d;
    auto raw = os::OpenRawPath(path);
    if (!raw) return std::nullopt;
    ImageDrive d;
    d.path = path;
    d.size = raw->Size();
    std::vector<uint8_t> s;
    if (d.size < 512) {
        SetLastError(kErrorHandleEof);
        return std::nullopt;
    }
    if (!images::ReadBoot(*raw, s)) return std::nullopt;
    uint32_t used = os::RealDriveLetters() | images::UsedLetters();
    BootGeometry g = ParseBootSector(s.data(), s.size());
    if (g.kind == VolumeKind::Unknown && LooksLikeMbr(s.data(), s.size())) {
        d.wholeDisk = true;
        uint32_t n = 16;
        for (uint32_t used : images::DriveNumbers())
            if (used >= n) n = used + 1;
        d.driveNumber = n;
        d.partitions = images::ReadMbr(*raw, s.data());
        for (auto& p : d.partitions) {
            if (p.startOffset >= d.size) continue;
            p.letter = images::FreeLetter(used);
            if (p.letter) used |= 1u << (p.letter - u'a');
        }
    } else {
        d.letter = images::FreeLetter(used);
        if (!d.letter) {
            SetLastError(kErrorNotSupported);
            return std::nullopt;
        }
    }
    reg.drives.push_back(d);
    return d;
}

void UnregisterAllImages() {
    images::Reg().drives.clear();
    images::Reg().freeSpace.clear();
}

const ImageDrive* FindImageByLetter(char16_t letter) {
    letter = AsciiLower(letter);
    for (const auto& d : images::Reg().drives) {
        if (!d.wholeDisk && d.letter == letter) return &d;
        for (const auto& p : d.partitions)
            if (p.letter == letter) return &d;
    }
    return nullptr;
}

const ImageDrive* FindImageByDriveNumber(uint32_t n) {
    for (const auto& d : images::Reg().drives)
        if (d.wholeDisk && d.driveNumber == n) return &d;
    return nullptr;
}

}  // namespace plat
