// Attributes, mapping pairs, file names, fixups and LZNT1 chunks on records built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"
#include "ntfs_test_util.h"

using ntfstest::Put16;
using ntfstest::Put32;
using ntfstest::RecordBuilder;

namespace {

// Mapping pairs open with a byte whose low nibble is the size of the length field and whose high
// nibble is that of the offset field: 21 18 34 56 is 0x18 clusters at 0x5634. An offset is signed
// and relative to the last run with a place on disk; a pair without an offset is sparse and
// decodes to delta and lcn -1. count and runs may disagree: with room for 2 of 3 runs, or a run
// that lands before cluster 0, runs holds what was decoded before the stop.
struct RunCase {
    const char* name;
    std::vector<uint8_t> pairs;
    uint32_t capacity;
    DiskStatus countStatus;
    uint32_t count;
    DiskStatus listStatus;
    std::vector<ClusterRun> runs;
};

class RunLists : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunLists, CountAndDecode) {
    const RunCase& c = GetParam();
    RecordBuilder b;
    size_t at = b.NonResident(0x80, c.pairs);
    auto& rec = b.End();
    const uint8_t* attr = rec.data() + at;
    // Started at 99 so that the cases expecting 0 prove the function writes the count when it
    // fails as well.
    uint32_t count = 99;
    EXPECT_EQ(GetRunCountFromAttr(attr, &count), c.countStatus);
    EXPECT_EQ(count, c.count);
    // The extra element past the capacity is a guard; its 7s must survive.
    std::vector<ClusterRun> runs(c.capacity + 1, ClusterRun{7, 7, 7});
    uint32_t got = 99;
    EXPECT_EQ(GetRunListFromAttr(attr, c.capacity, &got, runs.data()), c.listStatus);
    ASSERT_EQ(got, c.runs.size());
    for (size_t i = 0; i < c.runs.size(); ++i) {
        EXPECT_EQ(runs[i].delta, c.runs[i].delta) << i;
        EXPECT_EQ(runs[i].lcn, c.runs[i].lcn) << i;
        EXPECT_EQ(runs[i].length, c.runs[i].length) << i;
    }
    EXPECT_EQ(runs[c.capacity].lcn, 7) << "nothing written past the capacity";
}

// The pairs are placed at the end of the attribute, so a pair that runs past them runs past
// the attribute (the builder pads to 8 bytes with zeros, which end the list).
INSTANTIATE_TEST_SUITE_P(
    Pairs, RunLists,
    ::testing::Values(
        RunCase{"one", {0x21, 0x18, 0x34, 0x56, 0x00}, 4, DS_OK, 1, DS_OK, {{0x5634, 0x5634, 0x18}}},
        RunCase{"negative", {0x21, 0x18, 0x34, 0x56, 0x11, 0x05, 0xFF, 0x00}, 4, DS_OK, 2, DS_OK,
                {{0x5634, 0x5634, 0x18}, {-1, 0x5633, 5}}},
        RunCase{"sparse", {0x21, 0x18, 0x34, 0x56, 0x01, 0x10, 0x11, 0x02, 0x10, 0x00}, 4, DS_OK, 3,
                DS_OK, {{0x5634, 0x5634, 0x18}, {-1, -1, 16}, {0x10, 0x5644, 2}}},
        RunCase{"sparse first", {0x01, 0x08, 0x11, 0x04, 0x20, 0x00}, 4, DS_OK, 2, DS_OK,
                {{-1, -1, 8}, {0x20, 0x20, 4}}},
        RunCase{"no room", {0x11, 1, 1, 0x11, 2, 2, 0x11, 3, 3, 0x00}, 2, DS_OK, 3, DS_NO_ROOM,
                {{1, 1, 1}, {2, 3, 2}}},
        RunCase{"wide fields", {0x48, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00},
                4, DS_OK, 1, DS_OK, {{0x800000, 0x800000, 0x10000}}},
        RunCase{"empty", {0x00}, 4, DS_OK, 0, DS_OK, {}},
        RunCase{"length field of 0", {0x10, 0x05, 0x00}, 4, DS_FAILED, 0, DS_FAILED, {}},
        RunCase{"field wider than 8", {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 4, DS_FAILED, 0, DS_FAILED, {}},
        RunCase{"before the volume", {0x11, 0x04, 0x10, 0x11, 0x04, 0xE0, 0x00}, 4, DS_OK, 2, DS_FAILED,
                {{0x10, 0x10, 4}}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) if (ch == ' ') ch = '_';
        return n;
    });

TEST(RunLists, PairsRunningPastTheAttributeFail) {
    RecordBuilder b;
    size_t at = b.NonResident(0x80, {0x21, 0x18, 0x34, 0x56, 0x00});
    auto& rec = b.End();
    // The attribute ends 8 bytes after its pairs start: a pair announcing 9 bytes passes it.
    Put32(rec, at + 4, 72);
    rec[at + 64] = 0x44;
    rec[at + 65] = 0x01;
    uint32_t count = 5;
    EXPECT_EQ(GetRunCountFromAttr(rec.data() + at, &count), DS_FAILED);
    EXPECT_EQ(count, 0u);
    ClusterRun runs[4];
    EXPECT_EQ(GetRunListFromAttr(rec.data() + at, 4, &count, runs), DS_FAILED);
    EXPECT_EQ(count, 0u);
    // A mapping-pairs offset beyond the attribute.
    rec[at + 64] = 0x21;
    // The first pair byte is valid again by now, so only the offset, 200 against an attribute of
    // 72 bytes, can cause the failure.
    Put16(rec, at + 32, 200);
    EXPECT_EQ(GetRunCountFromAttr(rec.data() + at, &count), DS_FAILED);
}

TEST(RunLists, NullOrResidentAttributeIsABadHandle) {
    RecordBuilder b;
    size_t at = b.Resident(0x80, {1, 2, 3});
    auto& rec = b.End();
    uint32_t count = 5;
    ClusterRun runs[2];
    EXPECT_EQ(GetRunCountFromAttr(nullptr, &count), DS_BAD_HANDLE);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(GetRunCountFromAttr(rec.data() + at, &count), DS_BAD_HANDLE);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(GetRunListFromAttr(rec.data() + at, 2, &count, runs), DS_BAD_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetRunListFromAttr(nullptr, 2, &count, runs), DS_BAD_HANDLE);
}

// A piece of a stream decoded into the tail of an array starts from its own first run.
TEST(RunLists, AppendedPieceIsDecodedFromItsOwnFirstRun) {
    // Each call counts its offsets from cluster 0. Were the second decoded as a continuation of
    // the first, its 0x10 would land at 0x40 + 0x10 = 0x50.
    RecordBuilder b1, b2;
    size_t a1 = b1.NonResident(0x80, {0x11, 0x04, 0x40, 0x00});
    size_t a2 = b2.NonResident(0x80, {0x11, 0x02, 0x10, 0x00});
    auto& r1 = b1.End();
    auto& r2 = b2.End();
    ClusterRun runs[2];
    uint32_t n = 0;
    ASSERT_EQ(GetRunListFromAttr(r1.data() + a1, 2, &n, runs), DS_OK);
    ASSERT_EQ(GetRunListFromAttr(r2.data() + a2, 1, &n, runs + 1), DS_OK);
    EXPECT_EQ(runs[1].lcn, 0x10);
}

// ---------------------------------------------------------------------------------------------

TEST(FindAttribute, ReturnsTheFirstOfItsTypeNamedOrNot) {
    RecordBuilder b;
    b.Resident(0x10, std::vector<uint8_t>(48, 0));
    size_t named = b.Resident(0x80, {9}, 3);
    b.Resident(0x80, {1, 2});
    auto& rec = b.End();
    const uint8_t* attr = nullptr;
    // The named attribute comes first in the record and is the one returned, so a caller that
    // needs the unnamed stream can't rely on the type alone.
    EXPECT_EQ(FindAttribute(rec.data(), 0x80, &attr, 1024), DS_OK);
    EXPECT_EQ(attr, rec.data() + named);
    EXPECT_EQ(FindAttribute(rec.data(), 0x30, &attr, 1024), DS_FAILED);
    EXPECT_EQ(attr, nullptr);
}

struct WalkCase {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& rec, size_t second);
};

class BadWalks : public ::testing::TestWithParam<WalkCase> {};

// The data attribute follows an attribute that the spoiler breaks: the walk must end without
// finding it and without reading outside the record.
TEST_P(BadWalks, EndInsideTheRecord) {
    RecordBuilder b;
    size_t first = b.Resident(0x10, std::vector<uint8_t>(48, 0));
    size_t second = b.Resident(0x80, {1});
    (void)first;
    auto rec = b.End();
    GetParam().spoil(rec, second);
    // Copy into a buffer of exactly the record's size so that ASan sees any overrun.
    std::vector<uint8_t> exact(rec.begin(), rec.end());
    // A pointer that is neither null nor usable, so the null check below proves that the failing
    // call cleared it.
    const uint8_t* attr = reinterpret_cast<const uint8_t*>(1);
    EXPECT_EQ(FindAttribute(exact.data(), 0x80, &attr, uint32_t(exact.size())), DS_FAILED);
    EXPECT_EQ(attr, nullptr);
    const uint8_t* name = nullptr;
    EXPECT_EQ(GetFileName(exact.data(), &name, uint32_t(exact.size())), DS_FAILED);
}

// The spoilers work on fixed places: offset 20 of the record holds where the first attribute
// starts, which here is 56, and an attribute keeps its length at +4 and its non-resident flag at
// +8. A length of 0 would keep the walk on one spot for good, 8 is less than the 24-byte resident
// header, and a start of 1022 leaves two bytes, too few for a type.
INSTANTIATE_TEST_SUITE_P(
    Records, BadWalks,
    ::testing::Values(
        WalkCase{"length_0", [](std::vector<uint8_t>& r, size_t) { Put32(r, 56 + 4, 0); }},
        WalkCase{"length_past_the_end", [](std::vector<uint8_t>& r, size_t) { Put32(r, 56 + 4, 0xFFF0); }},
        WalkCase{"length_below_header", [](std::vector<uint8_t>& r, size_t) { Put32(r, 56 + 4, 8); }},
        WalkCase{"absurd_first_offset", [](std::vector<uint8_t>& r, size_t) { Put16(r, 20, 0xFFFF); }},
        WalkCase{"first_offset_at_the_end", [](std::vector<uint8_t>& r, size_t) { Put16(r, 20, 1022); }},
        WalkCase{"no_end_marker",
                 [](std::vector<uint8_t>& r, size_t s) {
                     // Every attribute from the second on is a 16-byte-too-short filler, none 0x80.
                     for (size_t at = s; at + 24 <= r.size(); at += 24) {
                         // Fillers of 24 bytes follow one another over the old end marker, so only
                         // the record's size can stop the walk.
                         Put32(r, at, 0x40);
                         Put32(r, at + 4, 24);
                         r[at + 8] = 0;
                     }
                 }},
        WalkCase{"non_resident_too_short",
                 [](std::vector<uint8_t>& r, size_t s) {
                     // Here the 0x80 attribute itself is the broken one: its type matches, yet a
                     // non-resident header takes 64 bytes, so it must not be returned.
                     r[s + 8] = 1;   // claims non-resident in a 32-byte attribute
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

std::u16string NameOf(const uint8_t* fn) {
    std::u16string s;
    for (int i = 0; i < fn[0x40]; ++i) s += char16_t(fn[0x42 + 2 * i] | fn[0x43 + 2 * i] << 8);
    return s;
}

// The number beside a name is its namespace: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS in one. A
// record with DOS names only yields DS_FAILED and still a pointer, to the last of them, so callers
// must look at the pointer and the status separately; a record without names gives null.
TEST(GetFileName, PrefersTheLongNameWhateverTheOrder) {
    struct Case {
        std::vector<std::pair<std::u16string, uint8_t>> names;
        DiskStatus status;
        const char16_t* expected;   // null: no pointer
    } cases[] = {
        {{{u"LONGFI~1.TXT", 2}, {u"Long file name.txt", 1}}, DS_OK, u"Long file name.txt"},
        {{{u"Long file name.txt", 1}, {u"LONGFI~1.TXT", 2}}, DS_OK, u"Long file name.txt"},
        {{{u"both.txt", 3}}, DS_OK, u"both.txt"},
        {{{u"posix:name", 0}}, DS_OK, u"posix:name"},
        {{{u"ONLY.DOS", 2}}, DS_FAILED, u"ONLY.DOS"},
        {{{u"FIRST.DOS", 2}, {u"SECOND.DOS", 2}}, DS_FAILED, u"SECOND.DOS"},
        {{}, DS_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        RecordBuilder b;
        b.Resident(0x10, std::vector<uint8_t>(48, 0));
        for (auto& n : c.names) b.FileName(n.first, n.second);
        auto& rec = b.End();
        const uint8_t* fn = reinterpret_cast<const uint8_t*>(1);
        EXPECT_EQ(GetFileName(rec.data(), &fn, 1024), c.status);
        if (c.expected) {
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(NameOf(fn), c.expected);
        } else {
            EXPECT_EQ(fn, nullptr);
        }
    }
}

TEST(GetFileName, NameLongerThanItsValueIsPassedOver) {
    RecordBuilder b;
    size_t bad = b.FileName(u"short", 1);
    b.FileName(u"GOOD.TXT", 2);
    auto& rec = b.End();
    // 24 skips the resident header. Five characters make the value 66 + 10 = 76 bytes, while 200
    // would need 466; with the Win32 name out, only the DOS one is left, hence DS_FAILED with a
    // pointer.
    rec[bad + 24 + 0x40] = 200;   // 200 characters in a 76-byte value
    const uint8_t* fn = nullptr;
    EXPECT_EQ(GetFileName(rec.data(), &fn, 1024), DS_FAILED);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(NameOf(fn), u"GOOD.TXT");
}

// ---------------------------------------------------------------------------------------------

// A record of two 512-byte sectors with a valid update sequence at offset 48.
std::vector<uint8_t> FixupRecord(uint16_t sequence = 0x0007) {
    std::vector<uint8_t> r(1024, 0xAB);
    std::memcpy(r.data(), "FILE", 4);
    Put16(r, 4, 48);
    // Three entries: the sequence number and one saved word for each of the two sectors, whose
    // last two bytes carry the sequence number instead.
    Put16(r, 6, 3);
    Put16(r, 48, sequence);
    Put16(r, 50, 0x1111);
    Put16(r, 52, 0x2222);
    Put16(r, 510, sequence);
    Put16(r, 1022, sequence);
    return r;
}

TEST(Fixups, ReplaceSectorEndsOnceAndOnlyOnce) {
    auto r = FixupRecord();
    ASSERT_TRUE(ApplyFixups(r.data(), 1024, 512));
    EXPECT_EQ(ntfstest::Split("", ',').size(), 0u);
    EXPECT_EQ(r[510] | r[511] << 8, 0x1111);
    EXPECT_EQ(r[1022] | r[1023] << 8, 0x2222);
    // The count is cut to 1, which leaves no sectors to restore. Without that a second call would
    // compare the sector ends, now 0x1111 and 0x2222, with the sequence number 7 and fail.
    EXPECT_EQ(r[6] | r[7] << 8, 1);
    auto once = r;
    ASSERT_TRUE(ApplyFixups(r.data(), 1024, 512));
    EXPECT_EQ(r, once);
}

// With the second sector wrong and the first one right, an unchanged record shows that the sector
// ends are checked before the first is written. An array at 1020 needs 6 bytes and would end at
// 1026. A count of 40 still fits in the record, 48 + 80 = 128, but stands for 39 sectors where
// there are two.
TEST(Fixups, BadArraysAreRefusedWithoutChanges) {
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"second sector mismatch", [](std::vector<uint8_t>& r) { Put16(r, 1022, 0x0008); }},
        {"first sector mismatch", [](std::vector<uint8_t>& r) { Put16(r, 510, 0x0000); }},
        {"offset outside", [](std::vector<uint8_t>& r) { Put16(r, 4, 1020); }},
        {"offset far outside", [](std::vector<uint8_t>& r) { Put16(r, 4, 0xFFFF); }},
        {"count past the record", [](std::vector<uint8_t>& r) { Put16(r, 6, 40); }},
        {"count huge", [](std::vector<uint8_t>& r) { Put16(r, 6, 0xFFFF); }},
        {"count 0", [](std::vector<uint8_t>& r) { Put16(r, 6, 0); }},
    };
    for (auto& c : cases) {
        auto r = FixupRecord();
        c.spoil(r);
        auto before = r;
        EXPECT_FALSE(ApplyFixups(r.data(), 1024, 512)) << c.name;
        EXPECT_EQ(r, before) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DecompressChunk, StoredChunks) {
    std::vector<uint8_t> in(2 + 4096);
    for (size_t i = 0; i < 4096; ++i) in[2 + i] = uint8_t(i * 7);
    // Bit 15 clear marks a stored chunk, and the low 12 bits hold the data size less 1: 0xFFF is
    // 4096 bytes, 4098 with the header.
    Put16(in, 0, 0x3FFF);
    std::vector<uint8_t> out(4096, 0xEE);
    EXPECT_EQ(DecompressChunk(out.data(), in.data(), in.size()), 4098u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin() + 2));

    Put16(in, 0, 0x3009);   // s = 9: 10 bytes, then zeros
    std::fill(out.begin(), out.end(), 0xEE);
    // The result comes from the header, 2 + 10, and not from the 4098 bytes offered, so the caller
    // can step to the next chunk.
    EXPECT_EQ(DecompressChunk(out.data(), in.data(), in.size()), 12u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, in.begin() + 2));
    EXPECT_TRUE(std::all_of(out.begin() + 10, out.end(), [](uint8_t v) { return v == 0; }));
}

// Builds a compressed chunk from groups of (literal bytes | tokens).
struct ChunkWriter {
    std::vector<uint8_t> b{0, 0};
    size_t flagAt = 0;
    int bit = 8;
    // Must run before the item's own bytes are added, because a group's flag byte precedes its
    // eight items. Bits fill from the lowest up, and bit starts at 8 so that the first item opens
    // a group.
    void Flag(bool token) {
        if (bit == 8) {
            flagAt = b.size();
            b.push_back(0);
            bit = 0;
        }
        if (token) b[flagAt] |= uint8_t(1 << bit);
        ++bit;
    }
    void Literal(uint8_t c) { Flag(false); b.push_back(c); }
    void Token(uint16_t t) { Flag(true); b.push_back(uint8_t(t)); b.push_back(uint8_t(t >> 8)); }
    std::vector<uint8_t> Done() {
        // 0xB000 marks the chunk as compressed, and the low 12 bits hold its whole size less 3.
        // For three literals and a token, 2 + 1 + 3 + 2 = 8 bytes, the header is 0xB005.
        Put16(b, 0, uint16_t(0xB000 | (b.size() - 3)));
        return b;
    }
};

TEST(DecompressChunk, LiteralsAndOverlappingBackReferences) {
    ChunkWriter w;
    for (char c : std::string("abc")) w.Literal(uint8_t(c));
    // At position 3 the token has 4 bits for the displacement less 1 and 12 for the length less 3.
    // Only 3 source bytes exist at the start, so the copy has to go byte by byte and read what it
    // has just written.
    w.Token(uint16_t((2 << 12) | (9 - 3)));   // 9 bytes from 3 back: overlaps itself
    auto in = w.Done();
    std::vector<uint8_t> out(4096, 0xEE);
    EXPECT_EQ(DecompressChunk(out.data(), in.data(), in.size()), in.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "abcabcabcabc");
    EXPECT_EQ(out[12], 0xEE) << "bytes the chunk does not reach keep their contents";
}

TEST(DecompressChunk, TokenSplitFollowsTheOutputPosition) {
    // At output position 16 the split is 4 bits of displacement and 12 of length; at 17 it is
    // 5 and 11: the same token then means another displacement and length.
    for (int position : {16, 17}) {
        ChunkWriter w;
        for (int i = 0; i < position; ++i) w.Literal(uint8_t('A' + i));
        // At 16 this means 2 back and 0x802 + 3 = 2053 bytes; at 17 it means 4 back and 2 + 3 = 5
        // bytes.
        const uint16_t token = 0x1802;
        w.Token(token);
        auto in = w.Done();
        std::vector<uint8_t> out(4096, 0);
        DecompressChunk(out.data(), in.data(), in.size());
        const int shift = position == 16 ? 12 : 11;
        const int mask = position == 16 ? 0xFFF : 0x7FF;
        const int displacement = (token >> shift) + 1, length = (token & mask) + 3;
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(out[position + i], out[position - displacement + i]) << position << " " << i;
        EXPECT_EQ(out[position + length], 0) << position;
    }
}

TEST(DecompressChunk, CorruptChunksStopInsideTheirBuffers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        size_t available;   // bytes readable (SIZE_MAX: the whole vector)
        // The expected size comes from the header even when less input is given: 30 literals take
        // 2 + 4 + 30 = 36 bytes, and 36 is the result with 10 readable. A lone byte, too short for
        // a header, gives 2. A 0 here leaves the result unchecked.
        uint32_t occupied;
    };
    ChunkWriter before;
    before.Literal('x');
    before.Token(uint16_t(0xF000));   // 16 back from position 1
    ChunkWriter first;
    first.Token(0x0000);              // a token at position 0
    ChunkWriter longChunk;
    for (int i = 0; i < 30; ++i) longChunk.Literal(uint8_t(i));
    auto longBytes = longChunk.Done();
    Case cases[] = {
        {"reference before the output", before.Done(), SIZE_MAX, 0},
        {"token at position 0", first.Done(), SIZE_MAX, 0},
        {"input ends inside the chunk", longBytes, 10, uint32_t(longBytes.size())},
        {"header claims 4 KB, 5 bytes given", {0xFF, 0xBF, 0x00, 'a', 'b'}, SIZE_MAX, 0xFFF + 3},
        {"flag group wants a token past the end", {0x01, 0xB0, 0x01, 0x05}, SIZE_MAX, 4},
        {"one byte", {0x05}, SIZE_MAX, 2},
    };
    for (auto& c : cases) {
        const size_t avail = c.available == SIZE_MAX ? c.chunk.size() : c.available;
        // Exact-size heap copy so that ASan catches a read past the input.
        std::vector<uint8_t> exact(c.chunk.begin(), c.chunk.begin() + avail);
        std::vector<uint8_t> out(4096, 0xEE);
        uint32_t got = DecompressChunk(out.data(), exact.data(), exact.size());
        if (c.occupied) {
            EXPECT_EQ(got, c.occupied) << c.name;
        }
    }
}

}  // namespace
