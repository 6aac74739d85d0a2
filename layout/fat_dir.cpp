#include "layout/fat_dir.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace layout::fat {

namespace {

// The three parts of a long-name slot: byte offset and characters.
struct LfnPart {
    size_t offset, chars;
};
constexpr LfnPart kLfnParts[] = {{1, 5}, {14, 6}, {28, 2}};

bool ValidLongNameSlot(const uint8_t* slot) {
    const uint8_t order = slot[0];
    const uint8_t part = order & 0x1F;
    return (order == kDirDeleted || (part >= 1 && part <= 20 && (order & 0xA0) == 0)) &&
           slot[kDirCaseFlags] == 0 && Le16(slot + kDirFirstClusterLow) == 0;
}

// The name bytes under a mode's rule: `marks` lets the first byte be 0xE5 or 0x05, `capitals`
// refuses small letters and a leading space.
bool NameBytesPass(const uint8_t* slot, bool marks, bool capitals) {
    for (size_t i = 0; i < kDirNameBytes; ++i) {
        const uint8_t b = slot[kDirName + i];
        if (marks && i == 0 && (b == kDirDeleted || b == kDirKanjiE5)) continue;
        if (!ValidNameByte(b)) return false;
        if (capitals && ((i == 0 && b == ' ') || (b >= 'a' && b <= 'z'))) return false;
    }
    return true;
}

}  // namespace

SlotKind KindOf(const uint8_t* slot) {
    if (slot[0] == kDirEnd) return SlotKind::End;
    return IsLongNameSlot(slot) ? SlotKind::LongName : SlotKind::Entry;
}

ShortEntry DecodeShortEntry(const uint8_t* slot) {
    ShortEntry e;
    e.attributes = slot[kDirAttributes];
    e.caseFlags = slot[kDirCaseFlags];
    e.deleted = slot[kDirName] == kDirDeleted;
    e.firstCluster = FirstCluster(slot);
    e.size = Le32(slot + kDirFileSize);
    e.modifiedTime = Le16(slot + kDirWriteTime);
    e.modifiedDate = Le16(slot + kDirWriteDate);
    e.createdTime = Le16(slot + kDirCreateTime);
    e.createdDate = Le16(slot + kDirCreateDate);
    e.created10ms = slot[kDirCreate10ms];
    e.accessedDate = Le16(slot + kDirAccessDate);
    return e;
}

bool AcceptSlot(const uint8_t* slot, SlotMode mode, uint64_t clusterCount) {
    if (IsLongNameSlot(slot)) return mode != SlotMode::Examined || ValidLongNameSlot(slot);
    switch (mode) {
    case SlotMode::Live:
        if (IsDotSlot(slot, false) || IsDotSlot(slot, true)) return true;
        return (slot[kDirAttributes] & kAttrReserved) == 0 && NameBytesPass(slot, true, false);
    case SlotMode::Deleted:
        return NameBytesPass(slot, false, false);
    case SlotMode::Examined: {
        if ((slot[kDirAttributes] & kAttrReserved) != 0 || !NameBytesPass(slot, true, true)) return false;
        if (!ValidDateTime(Le16(slot + kDirWriteDate), Le16(slot + kDirWriteTime))) return false;
        const uint64_t first = FirstCluster(slot);
        return first == 0 || (first >= 2 && first - 2 < clusterCount);
    }
    }
    return false;
}

bool ValidNameByte(uint8_t b) {
    if (b > 0x7F || b == 0) return true;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
    static const uint8_t kAllowed[] = {0x20, 0x24, 0x25, 0x27, 0x2D, 0x5F, 0x40, 0x7E, 0x60,
                                       0x21, 0x28, 0x29, 0x7B, 0x7D, 0x5E, 0x23, 0x26};
    return std::find(std::begin(kAllowed), std::end(kAllowed), b) != std::end(kAllowed);
}

bool ValidDateTime(uint16_t date, uint16_t time) {
    if (date != 0) {
        const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
        if (month < 1 || month > 12 || day < 1) return false;
    }
    const unsigned hours = time >> 11, minutes = (time >> 5) & 0x3F, halfSeconds = time & 0x1F;
    return hours < 24 && minutes < 60 && halfSeconds < 30;
}

bool IsDotSlot(const uint8_t* slot, bool twoDots) {
    static const uint8_t kDot[kDirNameBytes] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static const uint8_t kDotDot[kDirNameBytes] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    return std::memcmp(slot + kDirName, twoDots ? kDotDot : kDot, kDirNameBytes) == 0 &&
           (slot[kDirAttributes] & kAttrDirectory) != 0;
}

size_t ShortName(const uint8_t* slot, char16_t* out) {
    const uint8_t flags = slot[kDirCaseFlags];
    auto put = [&](size_t& n, uint8_t b, bool lower) {
        if (lower && b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
        out[n++] = b;
    };
    auto padding = [](uint8_t b) { return b == ' ' || b == 0; };
    size_t baseLength = 8, extLength = 3;
    while (baseLength > 0 && padding(slot[kDirName + baseLength - 1])) --baseLength;
    while (extLength > 0 && padding(slot[kDirExtension + extLength - 1])) --extLength;
    size_t n = 0;
    for (size_t i = 0; i < baseLength; ++i) {
        uint8_t b = slot[kDirName + i];
        if (i == 0 && b == kDirKanjiE5) b = kDirDeleted;
        put(n, b, (flags & kCaseLowerBase) != 0);
    }
    if (extLength > 0) {
        out[n++] = u'.';
        for (size_t i = 0; i < extLength; ++i) put(n, slot[kDirExtension + i], (flags & kCaseLowerExtension) != 0);
    }
    out[n] = u'\0';
    return n;
}

void LongNameChars(const uint8_t* slot, char16_t out[kLfnCharsPerSlot]) {
    size_t n = 0;
    for (const LfnPart& part : kLfnParts)
        for (size_t i = 0; i < part.chars; ++i) out[n++] = static_cast<char16_t>(Le16(slot + part.offset + 2 * i));
}

size_t LongNamePart(const uint8_t* slot, char16_t out[kLfnCharsPerSlot]) {
    char16_t chars[kLfnCharsPerSlot];
    LongNameChars(slot, chars);
    size_t n = 0;
    while (n < kLfnCharsPerSlot && chars[n] != kLfnFiller) {
        out[n] = chars[n];
        ++n;
    }
    return n;
}

bool EndsName(const uint8_t* slot) {
    char16_t chars[kLfnCharsPerSlot];
    LongNameChars(slot, chars);
    return std::any_of(std::begin(chars), std::end(chars), [](char16_t c) { return c == 0 || c == kLfnFiller; });
}

}  // namespace layout::fat
