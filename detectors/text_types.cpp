#include "detectors/text_types.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/settings.h"

namespace {
constexpr std::array<bool, 256> MakeTextTable() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c <= 0x7E; ++c) t[c] = true;
    t[9] = t[10] = t[13] = true;
    return t;
}
constexpr std::array<bool, 256> kText = MakeTextTable();

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// True when all eight bytes are in 0x20..0x7E (TAB, LF and CR are left to the byte loop).
inline bool AllPrintable(uint64_t x) {
    const uint64_t high = x & kHighs;
    const uint64_t below20 = (x - kOnes * 0x20) & ~x & kHighs;
    const uint64_t y = x ^ (kOnes * 0x7F);
    const uint64_t is7f = (y - kOnes) & ~y & kHighs;
    return (high | below20 | is7f) == 0;
}

// The number of text bytes at the start of [p, p + n).
uint64_t TextSpan(const uint8_t* p, uint64_t n) {
    uint64_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (AllPrintable(x)) {
                i += 8;
                continue;
            }
            for (const uint64_t end = i + 8; i < end; ++i)
                if (!kText[p[i]]) return i;
            continue;
        }
        if (!kText[p[i]]) return i;
        ++i;
    }
    return n;
}

struct Prefix {
    const char* text;
    size_t length;
    size_t subtype;
};
constexpr Prefix kPrefixes[] = {
    {"{\\rtf", 5, CTextDoc::Rtf},
    {"<htm", 4, CTextDoc::Html},
    {"<!DOCTYPE", 9, CTextDoc::Html},
    {"<?xml", 5, CTextDoc::Xml},
};
}  // namespace

bool CTextDoc::IsTextByte(uint8_t c) { return kText[c]; }

void CTextDoc::Reset() {
    ClearLists();
    inRun_ = false;
}

void CTextDoc::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    if (!data) {
        if (inRun_) {
            size_ += u;
            chance_ = RecoveryChance::Poor;
        }
        return;
    }
    UnitBytes b(data, u, Context(u));
    if (!inRun_) {
        // The first MinTextFileSize bytes must be text; the test reads on into the window
        // after the unit, as far as it goes. A run that later proves shorter is dropped.
        const uint64_t minSize = std::max<uint64_t>(AppSettings().MinTextFileSize, 1);
        const uint64_t test = std::min(minSize, b.limit);
        if (TextSpan(data, test) < test) return;
        inRun_ = true;
        first_ = unit;
        size_ = 0;
        minSize_ = minSize;
        chance_ = RecoveryChance::Good;
        subtype_ = Plain;
        for (const auto& p : kPrefixes) {
            if (b.EqualsNoCase(0, p.text, p.length)) {
                subtype_ = p.subtype;
                break;
            }
        }
    }
    const uint64_t span = TextSpan(data, u);
    size_ += span;
    if (span < u) {
        if (size_ >= minSize_) Report(subtype_, first_, size_, chance_);
        inRun_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// PDF

bool CPDFFilter::IsStart(const UnitBytes& b) const { return b.EqualsNoCase(0, "%PDF", 4); }

int64_t CPDFFilter::EndIn(const UnitBytes& b) {
    const int64_t e = b.Find(0, "%%EOF", 5);
    if (e < 0) return -1;
    if (markerSeen_) return e + 6;
    markerSeen_ = true;   // the first unit with a marker does not end the file
    return -1;
}
