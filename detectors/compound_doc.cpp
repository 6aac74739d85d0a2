#include "detectors/compound_doc.h"

#include <cstring>

// Header (little-endian):
//   0x00  D0 CF 11 E0 A1 B1 1A E1
//   0x1E  sector shift (16): sector size = 2^shift
//   0x2C  number of FAT sectors (32)
//   0x4C  the first 109 FAT sector numbers (32 each); the 32-bit field before them (0x48) is
//         what a list position of -1 reads
// Sectors follow the 512-byte header, sector k at 512 + k * size. A free FAT entry is FFFFFFFF.

namespace {
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint64_t kHeaderSize = 512;
constexpr uint64_t kOffSectorShift = 0x1E;
constexpr uint64_t kOffFatCount = 0x2C;
constexpr uint64_t kOffFatList = 0x4C;
constexpr uint16_t kMaxSectorShift = 15;
constexpr uint32_t kMaxHeaderFatSectors = 109;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

struct Name {
    const char* text;
    size_t length;
};
// Searched in this order; the first one found classifies the document.
constexpr Name kNames[] = {
    {"MSWord", 6}, {"Excel", 5}, {"PowerPoint", 10}, {"Microsoft Publisher", 19}};
}  // namespace

void CCompoundDoc::Reset() {
    ClearLists();
    inFile_ = false;
}

void CCompoundDoc::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (b.StartsWith(reinterpret_cast<const char*>(kSignature), sizeof kSignature)) {
        if (inFile_) Report(subtype_, first_, estimate_, RecoveryChance::Poor);
        inFile_ = false;
        if (b.Has(0, kHeaderSize)) {
            const uint16_t shift = b.Le16(kOffSectorShift);
            const uint32_t n = b.Le32(kOffFatCount);
            if (shift <= kMaxSectorShift && n <= kMaxHeaderFatSectors) {
                const uint64_t a = uint64_t(1) << shift;
                // List position n - 1; for n = 0 that is the field just before the list.
                const uint64_t lastFatSector = b.Le32(kOffFatList + 4 * uint64_t(n) - 4);
                const uint64_t l = a * lastFatSector + kHeaderSize;
                const uint64_t e = a * a * n / 4 + kHeaderSize;
                if (l <= e && e <= MaxCarvedSize) {
                    inFile_ = true;
                    first_ = unit;
                    sector_ = a;
                    lastFat_ = l;
                    fatRead_ = false;
                    estimate_ = e;
                    seen_ = 0;
                    subtype_ = Unknown;
                    chance_ = RecoveryChance::Good;
                }
            }
        }
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;

    if (data && subtype_ == Unknown) {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (b.Find(0, kNames[i].text, kNames[i].length) >= 0) {
                subtype_ = i + 1;
                break;
            }
        }
    }
    seen_ += u;
    if (lastFat_ >= u) {
        lastFat_ -= u;
    } else if (!fatRead_) {
        fatRead_ = true;
        if (data) {
            // Trailing free entries of the last FAT sector each take one sector off.
            int64_t off = int64_t(lastFat_) + int64_t(sector_) - 4;
            while (off > 0 && uint64_t(off) + 4 <= u && b.Le32(uint64_t(off)) == kFreeSector &&
                   estimate_ > sector_) {
                estimate_ -= sector_;
                off -= 4;
            }
        }
    }
    if (seen_ >= estimate_) {
        Report(subtype_, first_, estimate_, chance_);
        inFile_ = false;
    }
}
