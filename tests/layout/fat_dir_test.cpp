// FAT directory slots: the three rules on slots a file system writes and on slots it does not,
// the fields of a short entry (creation with its 10 ms, access day) and long names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "layout/fat_dir.h"

namespace fat = layout::fat;

namespace {

// One 32-byte directory slot: 11 name bytes, the attributes at 11, and zeros elsewhere until a
// setter fills them. The setters return the slot itself so that a table row can chain them. name11
// needs 11 readable bytes, since zeros inside it are copied too, as the long-name rows require.
struct Slot {
    uint8_t b[32] = {};
    Slot(const char* name11, uint8_t attributes) {
        std::memcpy(b, name11, 11);
        b[11] = attributes;
    }
    // Stores little-endian, as FAT does. In a four-byte field such as the size it sets the lower
    // half and leaves the upper one as it was.
    Slot& Set16(size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return *this;
    }
    Slot& Set(size_t at, uint8_t v) {
        b[at] = v;
        return *this;
    }
};

constexpr uint16_t kDate = (43 << 9) | (1 << 5) | 2;   // 2023-01-02
// Seconds are kept in units of two, so 3 means 6 and kTime + 1 is two seconds later.
constexpr uint16_t kTime = (3 << 11) | (4 << 5) | 3;   // 03:04:06

TEST(FatSlots, EachRuleAcceptsWhatItShould) {
    // Clusters are numbered from 2, so 1000 of them end at 1001 and 1002 is the first past the
    // volume.
    const uint64_t clusters = 1000;
    struct Case {
        const char* what;
        Slot slot;
        bool live, deleted, examined;
    };
    // Deleted does not ask for the 0xE5 mark: the live file passes too. Nor is Examined simply a
    // stricter Deleted, for the 0x05 row passes the former and fails the latter. In the last row
    // 0x55 is the flag 0x40 plus 21, while the longest name, 255 characters, fills just 20 slots
    // of 13. Names such as "\xE5" "EADME" are split because E is a hex digit and would join the
    // escape.
    const Case cases[] = {
        {"a live file", Slot("README  TXT", 0x20).Set16(fat::kDirWriteDate, kDate).Set16(fat::kDirWriteTime, kTime).Set16(fat::kDirFirstClusterLow, 5), true, true, true},
        {"a deleted file", Slot("\xE5" "EADME  TXT", 0x20).Set16(fat::kDirFirstClusterLow, 5), true, true, true},
        {"a first byte 0x05 (a real 0xE5)", Slot("\x05" "ABC    TXT", 0x20), true, false, true},
        {"the dot slot", Slot(".          ", 0x10), true, false, false},
        {"reserved attribute bits", Slot("README  TXT", 0xE0), false, true, false},
        {"a control character in the name", Slot("READ\x01   TXT", 0x20), false, false, false},
        {"small letters", Slot("readme  txt", 0x20), true, true, false},
        {"a leading space", Slot(" EADME  TXT", 0x20), true, true, false},
        {"a month 13", Slot("README  TXT", 0x20).Set16(fat::kDirWriteDate, (43 << 9) | (13 << 5) | 2), true, true, false},
        {"a cluster past the volume", Slot("README  TXT", 0x20).Set16(fat::kDirFirstClusterLow, 1002), true, true, false},
        {"a long-name slot", Slot("\x41" "a\0b\0c\0d\0e\0", 0x0F), true, true, true},
        {"a long-name slot with a cluster", Slot("\x41" "a\0b\0c\0d\0e\0", 0x0F).Set16(fat::kDirFirstClusterLow, 2), true, true, false},
        {"a long-name slot numbered 21", Slot("\x55" "a\0b\0c\0d\0e\0", 0x0F), true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fat::AcceptSlot(c.slot.b, fat::SlotMode::Live, clusters), c.live) << c.what;
        EXPECT_EQ(fat::AcceptSlot(c.slot.b, fat::SlotMode::Deleted, clusters), c.deleted) << c.what;
        EXPECT_EQ(fat::AcceptSlot(c.slot.b, fat::SlotMode::Examined, clusters), c.examined) << c.what;
    }
}

TEST(FatSlots, ShortEntryFieldsAndName) {
    Slot s("\xE5" "EPORT  TXT", 0x20);
    s.Set(fat::kDirCaseFlags, fat::kCaseLowerExtension)
        .Set(fat::kDirCreate10ms, 150)
        .Set16(fat::kDirCreateTime, kTime)
        .Set16(fat::kDirCreateDate, kDate)
        .Set16(fat::kDirAccessDate, kDate + 1)
        .Set16(fat::kDirWriteTime, kTime + 1)
        .Set16(fat::kDirWriteDate, kDate)
        .Set16(fat::kDirFirstClusterHigh, 1)
        .Set16(fat::kDirFirstClusterLow, 2)
        .Set16(fat::kDirFileSize, 2222);
    const fat::ShortEntry e = fat::DecodeShortEntry(s.b);
    EXPECT_TRUE(e.deleted);
    EXPECT_FALSE(e.isDirectory());
    // The high half is 1 and the low half 2: 1 << 16 | 2.
    EXPECT_EQ(e.firstCluster, 0x10002u);
    EXPECT_EQ(e.size, 2222u);
    // 150 units of 10 ms are 1.5 s, which supply the odd second that the two-second time can't
    // hold. The decoder hands the count over unchanged.
    EXPECT_EQ(e.created10ms, 150);
    EXPECT_EQ(e.createdTime, kTime);
    EXPECT_EQ(e.createdDate, kDate);
    EXPECT_EQ(e.accessedDate, kDate + 1);
    EXPECT_EQ(e.modifiedTime, kTime + 1);
    // Room for 8 + 1 + 3 characters and the terminating 0, which the u16string below relies on.
    char16_t name[13];
    EXPECT_EQ(fat::ShortName(s.b, name), 10u);
    // The deletion mark has replaced the first letter, and its byte 0xE5 comes out as U+00E5. The
    // padding spaces are dropped, and the case flag makes just the extension small.
    EXPECT_EQ(std::u16string(name), u"\u00E5EPORT.txt");
    EXPECT_EQ(fat::KindOf(s.b), fat::SlotKind::Entry);
}

TEST(FatSlots, LongNameParts) {
    // The last part of "abcdefghijklmnop" (16 characters): "nop", its 0 and fillers.
    uint8_t slot[32];
    // Filling with 0xFF first leaves 0xFFFF, the filler, in each character place not written
    // below.
    std::memset(slot, 0xFF, sizeof slot);
    // Number 2 with the flag 0x40 for the last part: the first 13 characters belong to slot 1,
    // which leaves 3 for this one.
    slot[0] = 0x42;
    slot[fat::kDirAttributes] = fat::kAttrLongName;
    slot[fat::kDirCaseFlags] = 0;
    // The cluster field must be 0 in a long-name slot; the memset had filled it.
    slot[26] = slot[27] = 0;
    const char16_t text[] = u"nop";
    // Four rounds for three letters: the literal's own 0 is copied as the terminator.
    for (size_t i = 0; i < 4; ++i) {
        slot[1 + 2 * i] = uint8_t(text[i]);
        slot[2 + 2 * i] = 0;
    }
    EXPECT_EQ(fat::KindOf(slot), fat::SlotKind::LongName);
    char16_t part[fat::kLfnCharsPerSlot];
    ASSERT_EQ(fat::LongNamePart(slot, part), 4u);   // the terminating 0 is part of it
    EXPECT_EQ(std::u16string(part, 3), u"nop");
    EXPECT_TRUE(fat::EndsName(slot));
    // A full middle part has neither the 0 nor a filler, in any of its three pieces.
    const char16_t full[] = u"abcdefghijklm";
    // The places come in runs of 5, 6 and 2 because the attributes, type and checksum (11 to 13)
    // and the cluster (26, 27) lie between them.
    const size_t at[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t i = 0; i < 13; ++i) {
        slot[at[i]] = uint8_t(full[i]);
        slot[at[i] + 1] = 0;
    }
    EXPECT_EQ(fat::LongNamePart(slot, part), 13u);
    EXPECT_EQ(std::u16string(part, 13), u"abcdefghijklm");
    // slot[0] still carries the flag 0x40, so EndsName has to judge by the characters and not by
    // that flag.
    EXPECT_FALSE(fat::EndsName(slot));
}

}  // namespace
