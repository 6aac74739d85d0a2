#include "detectors/picture_types.h"

#include <algorithm>
#include <cstring>

#include "core/settings.h"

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
// then the 32-bit offset of the next directory (0: none).

namespace {
enum : uint16_t {
    kTagMake = 271,
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagSubIfds = 330,
    kTagJpegOffset = 513,
    kTagJpegLength = 514,
};
constexpr size_t kMaxIfdEntries = 255;

struct Make {
    const char* name;
    size_t length;
};
constexpr Make kMakes[] = {{"Canon", 5}, {"Nikon", 5}, {"Olympus", 7}, {"Kodak", 5}};
}  // namespace

void CTiffType::Reset() {
    ClearLists();
    inFile_ = false;
}

bool CTiffType::Walk(const UnitBytes& b) {
    const uint64_t u = b.size;
    // Each pass moves to a directory further on in the unit, so the walk ends.
    while (t_ < (uint64_t(1) << 32)) {
        const uint64_t ifd = ifd_;
        if (ifd <= t_ || ifd + 14 >= t_ + u) break;
        const uint64_t base = ifd - t_;
        const uint16_t n = b.U16(base, le_);
        if (n > kMaxIfdEntries) {
            inFile_ = false;
            return false;
        }
        // The array tests: the array begins in this unit and ends before the next one does.
        auto arrayLast = [&](uint64_t o, uint64_t m, uint32_t& out) {
            if (m < 2 || o <= t_ || o + 4 * m >= t_ + 2 * u) return false;
            const uint64_t off = o + 4 * m - 4 - t_;
            if (!b.Has(off, 4)) return false;
            out = b.U32(off, le_);
            return true;
        };
        bool stripFlag = false;
        bool subIfd = false;
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t eo = base + 2 + 12 * k;
            if (eo + 12 >= u) break;
            const uint16_t tag = b.U16(eo, le_);
            const uint32_t m = b.U32(eo + 4, le_);
            const uint32_t o = b.U32(eo + 8, le_);
            switch (tag) {
                case kTagMake:
                    if (t_ < o && o < t_ + u) {
                        for (size_t i = 0; i < std::size(kMakes); ++i) {
                            if (b.EqualsNoCase(o - t_, kMakes[i].name, kMakes[i].length)) {
                                subtype_ = i + 1;
                                break;
                            }
                        }
                    }
                    break;
                case kTagStripOffsets:
                    if (o > stripOffset_) {
                        if (m == 1) stripOffset_ = o;
                        else arrayLast(o, m, stripOffset_);
                        stripFlag = true;
                    }
                    break;
                case kTagStripByteCounts:
                    if (stripFlag) {
                        stripFlag = false;
                        if (m == 1) stripBytes_ = o;
                        else arrayLast(o, m, stripBytes_);
                    }
                    break;
                case kTagJpegOffset: thumbOffset_ = o; break;
                case kTagJpegLength: thumbLength_ = o; break;
                case kTagSubIfds:
                    if (m >= 1 && m <= u / 4 && t_ < o && uint64_t(o) + 4 * m - 4 < t_ + u) {
                        // One offset is stored in the entry itself, several in an array.
                        uint32_t last = o;
                        const uint64_t at = uint64_t(o) + 4 * m - 4 - t_;
                        if (m > 1 && !b.Has(at, 4)) break;
                        if (m > 1) last = b.U32(at, le_);
                        // Only a directory further on is followed: one that points back would
                        // walk in a circle.
                        if (last > ifd) {
                            ifd_ = last;
                            subIfd = true;
                        }
                    }
                    break;
                default: break;
            }
        }
        if (subIfd) continue;
        const uint64_t nextAt = base + 2 + 12 * uint64_t(n);
        if (!b.Has(nextAt, 4)) break;   // the directory runs past the window
        const uint32_t next = b.U32(nextAt, le_);
        if (next == 0) break;
        if (next <= ifd) {               // a loop
            if (Reportable()) Report(subtype_, first_, MaxCarvedSize, RecoveryChance::Poor);
            inFile_ = false;
            return false;
        }
        ifd_ = next;
    }
    return true;
}

void CTiffType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    const uint64_t minSize = AppSettings().MinTiffFileSize;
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
            ifd_ = ifd;
            stripOffset_ = stripBytes_ = thumbOffset_ = thumbLength_ = 0;
            subtype_ = Tiff;
            chance_ = RecoveryChance::Good;
        }
    }
    if (!inFile_) return;
    if (!data) {
        chance_ = RecoveryChance::Poor;
    } else if (!Walk(b)) {
        return;
    }

    const uint64_t end = std::max({uint64_t(stripOffset_) + stripBytes_,
                                   uint64_t(thumbOffset_) + thumbLength_, uint64_t(ifd_)});
    if (end == 0) {
        inFile_ = false;
        return;
    }
    t_ += u;
    if (t_ <= end && t_ <= MaxCarvedSize) return;
    if (end >= minSize && Reportable()) {
        if (end > MaxCarvedSize) Report(subtype_, first_, MaxCarvedSize, RecoveryChance::Poor);
        else Report(subtype_, first_, end, chance_);
    }
    inFile_ = false;
}
