#include "detectors/picture_types.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// BMP
//   0  "BM"   2  file size (32 LE)   6  two reserved words, 0

namespace {
constexpr uint32_t kBmpMaxSize = 0x18FFFFF;
}

void CBmpType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) {
    if (!data) return;
    UnitBytes b(data, unitSize, Context(unitSize));
    if (!b.Has(0, 10) || data[0] != 'B' || data[1] != 'M') return;
    if (b.Le32(6) != 0) return;
    const uint32_t size = b.Le32(2);
    if (size <= kBmpMaxSize) Report(unit, size, RecoveryChance::NotRated);
}

// ---------------------------------------------------------------------------------------------
// JPEG
//   0  FF D8 (start of image)   2  first marker   4  its segment length (16 BE)
// A marker is FF xx; 00, 01 and D0..D7 stand alone (2 bytes), every other marker is followed by
// a 16-bit length that counts itself. After the start of scan (FF DA) entropy-coded data runs
// to the end of image (FF D9).

void CJpegType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    uint64_t pos = 0;
    if (data && b.Has(0, 6) && data[0] == 0xFF && data[1] == 0xD8) {
        Begin(unit);
        scan_ = false;
        pos = 4;
        d_ = b.Be16(4);
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;

    bool broken = false;
    while (d_ != 0) {
        const uint64_t c = pos + d_;
        if (c >= u) break;              // the next marker lies in a later unit
        if (scan_) {                    // entropy-coded data begins at c
            d_ = 0;
            pos = c;
            break;
        }
        if (!data || !b.Has(c, 2) || data[c] != 0xFF) {
            broken = true;
            break;
        }
        const uint8_t m = data[c + 1];
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            d_ = 2;
        } else {
            if (!b.Has(c, 4)) {
                broken = true;
                break;
            }
            if (m == 0xDA) scan_ = true;
            d_ = uint64_t(b.Be16(c + 2)) + 2;
        }
        pos = c;
    }
    if (broken) {
        Finish(done_ + u, RecoveryChance::Poor);
        return;
    }
    if (d_ != 0) d_ = d_ + pos - u;   // carried into the next unit

    if (scan_ && d_ == 0 && data) {
        const int64_t e = b.Find(pos, "\xFF\xD9", 2);
        if (e >= 0) {
            Finish(done_ + uint64_t(e) + 2, chance_);
            return;
        }
    }
    Advance(u);
}

// ---------------------------------------------------------------------------------------------
// Canon CRW (CIFF)
//   0  "II" or "MM"   2  header length (26)   6  "HEAPCCDR"
// The root heap runs from offset 26 to the end of the file. Its last 4 bytes hold the offset
// (from the heap's start) of its table: a 16-bit entry count and 10-byte entries, which end
// where that offset value begins.

namespace {
constexpr uint64_t kCiffHeader = 26;
constexpr uint64_t kCiffEndSearchFrom = 1024;
}  // namespace

void CCanonRawType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (data && b.Has(0, 14) && std::memcmp(data + 6, "HEAPCCDR", 8) == 0) {
        Begin(unit);
        le_ = data[0] == 'I' && data[1] == 'I';
        std::memset(tail_, 0, sizeof tail_);
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;

    if (data && done_ >= kCiffEndSearchFrom) {
        const uint64_t lowest = done_ - kTail;   // the tail: file positions lowest .. done_ - 1
        auto byteAt = [&](uint64_t x) -> uint8_t {
            return x < done_ ? tail_[x - lowest] : data[x - done_];
        };
        for (uint64_t i = 0; i + 4 < u; ++i) {
            const uint64_t v = b.U32(i, le_);
            const uint64_t p = done_ + i;
            const uint64_t t = v + kCiffHeader;
            if (t > p || t < lowest) continue;
            const uint8_t x0 = byteAt(t), x1 = byteAt(t + 1);
            const uint64_t n = le_ ? (x0 | x1 << 8) : (x0 << 8 | x1);
            if (t + 2 + 10 * n == p) {
                Finish(p + 4, chance_);
                return;
            }
        }
    }

    if (!Advance(u)) return;
    if (data) {
        if (u >= kTail) {
            std::memcpy(tail_, data + u - kTail, kTail);
        } else {
            std::memmove(tail_, tail_ + u, kTail - size_t(u));
            std::memcpy(tail_ + kTail - u, data, size_t(u));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sigma X3F
//   0  "FOVb". The file closes with its directory, whose last entry is the property list's:
//   offset, length, "PROP", followed by the 4-byte offset of the directory.

bool CSigmaRawType::IsStart(const UnitBytes& b) const { return b.StartsWith("FOVb", 4); }

int64_t CSigmaRawType::EndIn(const UnitBytes& b) {
    const int64_t e = b.Find(0, "PROP", 4);
    return e < 0 ? -1 : e + 8;
}

// ---------------------------------------------------------------------------------------------
// TIFF
//   0  "II" or "MM"   2  magic (42 for TIFF)   4  offset of the first directory
// Directory: 16-bit entry count, 12-byte entries (tag 16, type 16, count 32, value or offset 32),
// then the 32-bit offset of the next directory (0: none). A value of at most 4 bytes is stored
// in the entry itself, left-justified; a longer one at the offset.

namespace {
enum : uint16_t {
    kTagMake = 271,
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagTileOffsets = 324,
    kTagTileByteCounts = 325,
    kTagSubIfds = 330,
    kTagJpegOffset = 513,
    kTagJpegLength = 514,
    kTagExifIfd = 34665,
    kTagGpsIfd = 34853,
    kTagInteropIfd = 40965,
};
constexpr size_t kMaxIfdEntries = 255;
constexpr uint64_t kTiffHeader = 8;
constexpr size_t kMakeBytes = 8;   // enough for the longest name compared

// Bytes per value of a TIFF field type; 0 for the types this reader does not know.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;         // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

struct Make {
    const char* name;
    size_t length;
};
constexpr Make kMakes[] = {{"Canon", 5}, {"Nikon", 5}, {"Olympus", 7}, {"Kodak", 5}};
}  // namespace

void CTiffType::Reset() {
    ClearLists();
    inFile_ = false;
    pending_.clear();
    pieces_.clear();
    visited_.clear();
}

uint64_t CTiffType::Value(const uint8_t* v, uint8_t element) const {
    if (element == 2) return le_ ? layout::Le16(v) : layout::Be16(v);
    return le_ ? layout::Le32(v) : layout::Be32(v);
}

void CTiffType::Ask(Pending p) {
    Region(p.at, p.length);
    uint64_t held = p.length;
    for (const Pending& q : pending_) held += q.length;
    if (pending_.size() < kMaxPending && p.length > 0 && held <= kMaxPendingBytes) pending_.push_back(std::move(p));
}

void CTiffType::AskDirectory(uint64_t at, bool chain) {
    if (at < kTiffHeader || visited_.size() >= kMaxDirectories) return;
    if (std::find(visited_.begin(), visited_.end(), at) != visited_.end()) return;
    visited_.push_back(at);
    Pending p;
    p.what = Want::Count;
    p.chain = chain;
    p.at = at;
    p.length = 2;
    Ask(std::move(p));
}

bool CTiffType::Directory(const Pending& p) {
    const uint8_t* d = p.bytes.data();
    const uint64_t n = (p.length - 6) / 12;
    const uint32_t dir = static_cast<uint32_t>(pieces_.size());
    pieces_.emplace_back();
    uint64_t thumbOffset = 0, thumbLength = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const uint8_t* e = d + 2 + 12 * k;
        const uint16_t tag = uint16_t(Value(e, 2));
        const uint16_t type = uint16_t(Value(e + 2, 2));
        const uint64_t count = Value(e + 4, 4);
        const uint32_t size = TypeSize(type);
        if (size == 0 || count == 0) continue;
        const uint64_t bytes = count * size;
        const bool inside = bytes <= 4;
        const uint64_t at = inside ? 0 : Value(e + 8, 4);
        if (!inside) Region(at, bytes);
        switch (tag) {
        case kTagMake:
            if (!inside && type == 2) {
                Pending m;
                m.what = Want::Make;
                m.at = at;
                m.length = static_cast<uint32_t>(std::min<uint64_t>(count, kMakeBytes));
                Ask(std::move(m));
            }
            break;
        case kTagStripOffsets:
        case kTagTileOffsets:
        case kTagStripByteCounts:
        case kTagTileByteCounts: {
            if (size != 2 && size != 4) break;
            const bool offsets = tag == kTagStripOffsets || tag == kTagTileOffsets;
            Pieces& pc = pieces_[dir];
            if (inside) {
                std::vector<uint64_t>& v = offsets ? pc.offsets : pc.counts;
                v.clear();
                for (uint64_t i = 0; i < count; ++i) v.push_back(Value(e + 8 + i * size, uint8_t(size)));
                (offsets ? pc.haveOffsets : pc.haveCounts) = true;
            } else if (bytes <= kMaxArrayBytes) {
                Pending a;
                a.what = offsets ? Want::Offsets : Want::Counts;
                a.dir = dir;
                a.element = uint8_t(size);
                a.at = at;
                a.length = static_cast<uint32_t>(bytes);
                Ask(std::move(a));
            }
            break;
        }
        case kTagSubIfds:
        case kTagExifIfd:
        case kTagGpsIfd:
        case kTagInteropIfd:
            if (size != 4) break;
            if (inside) {
                AskDirectory(Value(e + 8, 4), false);
            } else if (bytes <= kMaxArrayBytes) {
                Pending a;
                a.what = Want::Directories;
                a.at = at;
                a.length = static_cast<uint32_t>(bytes);
                Ask(std::move(a));
            }
            break;
        case kTagJpegOffset: thumbOffset = Value(e + 8, uint8_t(size == 2 ? 2 : 4)); break;
        case kTagJpegLength: thumbLength = Value(e + 8, uint8_t(size == 2 ? 2 : 4)); break;
        default: break;
        }
    }
    if (thumbOffset && thumbLength) Region(thumbOffset, thumbLength);
    Pending inline_;   // the arrays held in the entries themselves
    inline_.what = Want::Offsets;
    inline_.dir = dir;
    Piece(inline_);

    const uint64_t next = Value(d + 2 + 12 * n, 4);
    if (next == 0) return true;
    if (p.chain && next <= p.at) {   // a loop in the chain of directories
        if (Reportable()) Report(subtype_, first_, MaxCarvedSize, RecoveryChance::Poor);
        inFile_ = false;
        return false;
    }
    AskDirectory(next, p.chain);
    return true;
}

void CTiffType::Piece(const Pending& p) {
    Pieces& pc = pieces_[p.dir];
    if (!p.bytes.empty()) {
        std::vector<uint64_t>& v = p.what == Want::Offsets ? pc.offsets : pc.counts;
        v.clear();
        for (uint32_t i = 0; i + p.element <= p.length; i += p.element) v.push_back(Value(p.bytes.data() + i, p.element));
        (p.what == Want::Offsets ? pc.haveOffsets : pc.haveCounts) = true;
    }
    if (!pc.haveOffsets || !pc.haveCounts) return;
    const size_t n = std::min(pc.offsets.size(), pc.counts.size());
    for (size_t i = 0; i < n; ++i)
        if (pc.counts[i]) Region(pc.offsets[i], pc.counts[i]);
    pc.offsets.clear();
    pc.counts.clear();
    pc.haveOffsets = pc.haveCounts = false;
}

bool CTiffType::Done(Pending& p) {
    switch (p.what) {
    case Want::Count: {
        const uint64_t n = Value(p.bytes.data(), 2);
        if (n > kMaxIfdEntries) {
            inFile_ = false;   // not a directory: not a TIFF after all
            return false;
        }
        Pending d;
        d.what = Want::Directory;
        d.chain = p.chain;
        d.at = p.at;
        d.length = static_cast<uint32_t>(2 + 12 * n + 4);
        Ask(std::move(d));
        return true;
    }
    case Want::Directory: return Directory(p);
    case Want::Offsets:
    case Want::Counts: Piece(p); return true;
    case Want::Make:
        for (size_t i = 0; i < std::size(kMakes); ++i) {
            if (p.length < kMakes[i].length) continue;
            bool same = true;
            for (size_t j = 0; j < kMakes[i].length && same; ++j) {
                uint8_t c = p.bytes[j];
                if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
                uint8_t w = uint8_t(kMakes[i].name[j]);
                if (w >= 'A' && w <= 'Z') w = uint8_t(w + 32);
                same = c == w;
            }
            if (same) {
                subtype_ = i + 1;
                break;
            }
        }
        return true;
    case Want::Directories:
        for (uint32_t i = 0; i + 4 <= p.length; i += 4) AskDirectory(Value(p.bytes.data() + i, 4), false);
        return true;
    }
    return true;
}

bool CTiffType::Collect(const UnitBytes& b) {
    // A read finished here may ask for more that lies in this unit too: go round until nothing
    // is left to take from it.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < pending_.size();) {
            Pending& p = pending_[i];
            const uint64_t pos = p.at + p.bytes.size();
            if (pos < t_ || (b.p == nullptr && pos < t_ + b.size)) {
                // It lay in a unit that has passed, or lies in this one, which has no data.
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (b.p == nullptr || pos >= t_ + b.size) {
                ++i;
                continue;
            }
            const uint64_t off = pos - t_;
            const uint64_t n = std::min<uint64_t>(p.length - p.bytes.size(), b.limit - off);
            p.bytes.insert(p.bytes.end(), b.p + off, b.p + off + n);
            if (p.bytes.size() < p.length) {
                ++i;
                continue;
            }
            Pending done = std::move(p);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            if (!Done(done)) return false;
            progress = true;
            break;   // pending_ may have grown: start again
        }
    }
    return true;
}

void CTiffType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    const uint64_t minSize = Limits().minTiffFileSize;
    UnitBytes b(data, u, Context(u));
    if (data && b.Has(0, 8) &&
        ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
        if (inFile_ && t_ >= minSize && Reportable()) Report(subtype_, first_, t_, RecoveryChance::Poor);
        inFile_ = false;
        le_ = data[0] == 'I';
        const uint32_t ifd = b.U32(4, le_);
        if (ifd <= MaxCarvedSize) {
            inFile_ = true;
            first_ = unit;
            magic_ = b.U16(2, le_);
            t_ = 0;
            end_ = ifd;
            pending_.clear();
            pieces_.clear();
            visited_.clear();
            subtype_ = Tiff;
            chance_ = RecoveryChance::Good;
            AskDirectory(ifd, true);
        }
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;
    if (!Collect(b)) return;

    if (end_ < kTiffHeader + 2) {   // no directory to walk
        inFile_ = false;
        return;
    }
    t_ += u;
    if (t_ <= end_ && t_ <= MaxCarvedSize) return;
    const uint64_t end = end_ + (end_ & 1);
    if (end >= minSize && Reportable()) {
        if (end > MaxCarvedSize) Report(subtype_, first_, MaxCarvedSize, RecoveryChance::Poor);
        else Report(subtype_, first_, end, chance_);
    }
    inFile_ = false;
    pending_.clear();
}
