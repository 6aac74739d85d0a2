#include <gtest/gtest.h>

#include "detector_test_util.h"
#include "detectors/picture_types.h"

namespace {

// Literals further down assume this value, such as 8192 + 10 for a place in the third unit, so it
// cannot be changed alone.
constexpr uint64_t kU = 4096;

// ---------------------------------------------------------------------------------------------
// BMP

TEST(Bmp, HeaderRules) {
    // The size limit is exclusive: 0x1900000 is 25 * 2^20 and is refused, one byte less is
    // accepted. The reserved value 0x00010000 sets a bit only in the upper half of the field, so a
    // check of the first two bytes alone would miss it.
    struct Case {
        uint32_t size, reserved;
        bool reported;
    } cases[] = {
        {0x18FFFFF, 0, true},
        {0x1900000, 0, false},
        {5000, 0, true},
        {5000, 0x00010000, false},
    };
    for (const auto& c : cases) {
        CBmpType bmp;
        Bytes b(2 * kU);
        PutText(b, kU, "BM");
        PutLe32(b, kU + 2, c.size);
        PutLe32(b, kU + 6, c.reserved);
        FeedOne(bmp, b, kU);
        FoundFileList want;
        // The header's size is reported even where it exceeds the two units of the stream, which
        // is why it is not rated.
        if (c.reported) want.push_back(Found(1, c.size, RecoveryChance::NotRated));
        EXPECT_EQ(bmp.GetResults(), want) << c.size << " " << c.reserved;
    }
}

// ---------------------------------------------------------------------------------------------
// JPEG

// SOI, APP0 (length 16), DQT (length 67), SOS (length 12), entropy-coded data up to `eoiAt`,
// EOI. `app1` inserts an APP1 segment of that length right after SOI.
Bytes Jpeg(size_t eoiAt, uint16_t app1 = 0) {
    // `at` is the position of the next marker. Without APP1 it runs 2, 20, 89 and 103, where the
    // scan data begins.
    Bytes b;
    size_t at = 0;
    PutBytes(b, at, {0xFF, 0xD8});
    at = 2;
    if (app1) {
        PutBytes(b, at, {0xFF, 0xE1});
        PutBe16(b, at + 2, app1);
        PutBytes(b, at + 4, Noise(app1 - 2, 7));
        // A segment length counts its own two bytes but not the marker's, so the step is 2 +
        // length: with 6000 the next marker stands at 2 + 2 + 6000 = 6004.
        at += 2 + app1;
    }
    PutBytes(b, at, {0xFF, 0xE0});
    PutBe16(b, at + 2, 16);
    PutText(b, at + 4, "JFIF");
    at += 18;
    PutBytes(b, at, {0xFF, 0xDB});
    PutBe16(b, at + 2, 67);
    PutBytes(b, at + 4, Noise(65, 8));
    at += 69;
    PutBytes(b, at, {0xFF, 0xDA});
    PutBe16(b, at + 2, 12);
    PutBytes(b, at + 4, Noise(10, 9));
    at += 14;
    // `eoiAt` should not be below `at` (103 without APP1), or the end marker would be written over
    // the segments above. The file is eoiAt + 2 bytes long.
    if (eoiAt > at) PutBytes(b, at, Noise(eoiAt - at, 10));
    PutBytes(b, eoiAt, {0xFF, 0xD9});
    return b;
}

// The end marker is at offset 10 of unit 2. The resize adds data behind it, so the size of 8204
// must come from the marker and not from the end of the stream.
TEST(Jpeg, EndOfImageInTheThirdUnit) {
    CJpegType jpeg;
    Bytes b = Jpeg(8192 + 10);
    b.resize(4 * kU);
    FeedOne(jpeg, b, kU);
    EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, 8192 + 10 + 2, RecoveryChance::Good)});
}

// All the segments lie in unit 0, so losing unit 1 costs only scan data. The end is still found in
// unit 2 and the lost unit stays in the size.
TEST(Jpeg, AUnitWithoutDataAfterTheStartOfScanMakesItPoor) {
    CJpegType jpeg;
    Bytes b = Jpeg(8192 + 10);
    b.resize(4 * kU);
    FeedOne(jpeg, b, kU, {1});
    EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, 8204, RecoveryChance::Poor)});
}

// The marker after APP1 falls at 4 + length: 6004 in unit 1, then 65539 and 65538 just inside unit
// 16. With 4090 it is at 4094, so the marker fills the last two bytes of unit 0 and its length
// field opens unit 1.
TEST(Jpeg, MarkerSegmentsThatCrossUnits) {
    struct Case {
        uint16_t app1;
        size_t eoi;
    } cases[] = {{6000, 7000}, {0xFFFF, 70000}, {0xFFFE, 66000 + 4096}, {4096 - 6, 5000}};
    for (const auto& c : cases) {
        CJpegType jpeg;
        Bytes b = Jpeg(c.eoi, c.app1);
        b.resize(b.size() + kU);
        FeedOne(jpeg, b, kU);
        EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, c.eoi + 2, RecoveryChance::Good)}) << c.app1;
    }
}

TEST(Jpeg, ABrokenMarkerChainEndsTheFileWithItsUnit) {
    {
        CJpegType jpeg;   // APP0's length points into data: no marker at 2 + 2 + 100
        Bytes b = Jpeg(3000);
        // Offset 4 is APP0's length field, after SOI and the APP0 marker. The chain breaks within
        // unit 0, so the file is closed at that unit's end, 4096.
        PutBe16(b, 4, 100);
        b.resize(2 * kU);
        FeedOne(jpeg, b, kU);
        EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, kU, RecoveryChance::Poor)});
    }
    {
        CJpegType jpeg;   // the awaited marker lies in unit 15 and is not one
        Bytes b = Jpeg(70000, 0xFFF0);
        // Position 65524 is 2 + 2 + 0xFFF0, where the marker after APP1 begins. Replacing its 0xFF
        // breaks the chain in unit 15 (61440 to 65535), and the file ends with that unit at 65536.
        b[0xFFF0 + 4] = 0x12;
        b.resize(b.size() + kU);
        FeedOne(jpeg, b, kU);
        EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, 16 * kU, RecoveryChance::Poor)});
    }
    {
        CJpegType jpeg;   // the unit where the awaited marker lies comes without data
        Bytes b = Jpeg(70000, 0xFFF0);
        b.resize(b.size() + kU);
        // A missing unit is treated like a wrong marker when the awaited one lies in it: the size
        // again includes all of unit 15.
        FeedOne(jpeg, b, kU, {15});
        EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, 16 * kU, RecoveryChance::Poor)});
    }
    {
        CJpegType jpeg;   // a unit without data that the awaited marker skips keeps the file
        Bytes b = Jpeg(70000, 0xFFF0);
        b.resize(b.size() + kU);
        // Unit 1 lies wholly inside APP1, so the marker chain does not need it and only the chance
        // drops.
        FeedOne(jpeg, b, kU, {1});
        EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, 70002, RecoveryChance::Poor)});
    }
}

TEST(Jpeg, CutAtTwentyFiveMegabytes) {
    CJpegType jpeg;
    Bytes b = Jpeg(MaxCarvedSize + 3 * kU);
    b.resize(MaxCarvedSize + 4 * kU);
    // Wipes the 0xFF of the end marker, leaving a lone 0xD9. With no end to find, the reported
    // size is exactly the cap, not the stream's length.
    b[MaxCarvedSize + 3 * kU] = 0;   // no end of image at all
    FeedOne(jpeg, b, kU);
    EXPECT_EQ(jpeg.GetResults(), FoundFileList{Found(0, MaxCarvedSize, RecoveryChance::Poor)});
}

TEST(Jpeg, ASecondStartCutsTheFirstFile) {
    CJpegType jpeg;
    Bytes b = Jpeg(5000);
    // Shortening to one unit drops the end marker at 5000. The second SOI at the start of unit 1
    // then closes the first file at 4096, and the same detector goes on to find the second one.
    b.resize(kU);                       // the first one's end never comes
    PutBytes(b, kU, Jpeg(200));
    b.resize(3 * kU);
    FeedOne(jpeg, b, kU);
    EXPECT_EQ(jpeg.GetResults(),
              (FoundFileList{Found(0, kU, RecoveryChance::Poor), Found(1, 202, RecoveryChance::Good)}));
}

// ---------------------------------------------------------------------------------------------
// Canon CRW

// Header, `dataLen` bytes of values, the root table (`n` entries) and its offset.
Bytes Crw(size_t dataLen, uint16_t n = 3, bool le = true) {
    Bytes b;
    PutText(b, 0, le ? "II" : "MM");
    PutLe32(b, 2, 26);
    PutText(b, 6, "HEAPCCDR");
    b.resize(26);
    PutBytes(b, 26, Noise(dataLen, 3));
    // The closing value is the table's distance from the end of the 26-byte header, so it equals
    // `dataLen`. For Crw(3000, 3) the table is at 3026, the value 3000 is at 3026 + 2 + 30 = 3058
    // and the file is 3062 bytes long.
    const size_t t = b.size();
    if (le) PutLe16(b, t, n); else PutBe16(b, t, n);
    PutBytes(b, t + 2, Noise(10 * n, 4));
    const uint32_t v = uint32_t(t - 26);
    const size_t p = b.size();
    if (le) {
        PutLe32(b, p, v);
    } else {
        // Big-endian 32-bit value written as two halves, high one first.
        PutBe16(b, p, uint16_t(v >> 16));
        PutBe16(b, p + 2, uint16_t(v));
    }
    return b;
}

// Both byte orders must give the same end, 3062, in unit 5 of 512 bytes.
TEST(CanonRaw, EndsWithTheTableOffset) {
    for (bool le : {true, false}) {
        CCanonRawType crw;
        Bytes b = Crw(3000, 3, le);
        const size_t size = b.size();
        b.resize(8 * 512);
        FeedOne(crw, b, 512);
        EXPECT_EQ(crw.GetResults(), FoundFileList{Found(0, size, RecoveryChance::Good)}) << le;
    }
}

TEST(CanonRaw, TheTableCountMayLieInThePreviousUnit) {
    CCanonRawType crw;
    Bytes b = Crw(2040 - 26, 1);   // count at 2040-2041 (unit 3), offset value at 2052 (unit 4)
    // Guards the layout the test relies on, 2040 + 2 + 10 + 4 = 2056; another size would mean that
    // the count and the value no longer lie in different units.
    ASSERT_EQ(b.size(), 2056u);
    b.resize(6 * 512);
    FeedOne(crw, b, 512);
    EXPECT_EQ(crw.GetResults(), FoundFileList{Found(0, 2056, RecoveryChance::Good)});
}

TEST(CanonRaw, NoEndIsSeenInTheFirstKilobyte) {
    CCanonRawType crw;
    // The builder's own table starts at 526 and its closing value at 558, well inside the first
    // 1024 bytes.
    Bytes b = Crw(500);                 // closes at 600: not looked for there
    b.resize(2400);
    PutBytes(b, 600, Noise(1800, 5));
    PutLe16(b, 2400, 5);                // a closing table further on: count at 2400,
    PutBytes(b, 2402, Noise(50, 6));    // five entries, the offset value at 2452
    // The value again counts from the end of the header, 2400 - 26 = 2374, and the file ends four
    // bytes after 2452.
    PutLe32(b, 2452, 2400 - 26);
    b.resize(8 * 512);
    FeedOne(crw, b, 512);
    EXPECT_EQ(crw.GetResults(), FoundFileList{Found(0, 2456, RecoveryChance::Good)});
}

TEST(CanonRaw, UnitsWithoutDataMakeItPoor) {
    CCanonRawType crw;
    Bytes b = Crw(3000);
    const size_t size = b.size();
    b.resize(8 * 512);
    // Unit 1 covers bytes 512 to 1023, which are plain values here, so the table at the end is
    // still found and the size is unchanged.
    FeedOne(crw, b, 512, {1});
    EXPECT_EQ(crw.GetResults(), FoundFileList{Found(0, size, RecoveryChance::Poor)});
}

// ---------------------------------------------------------------------------------------------
// Sigma X3F

TEST(SigmaRaw, EndsEightBytesAfterProp) {
    // The end is the position of PROP plus 8: 8192 + 100 + 8 = 8300. The missing unit 1 lies
    // between header and PROP, so it affects only the chance.
    struct Case {
        std::set<uint64_t> missing;
        RecoveryChance chance;
    } cases[] = {{{}, RecoveryChance::Good}, {{0 + 1}, RecoveryChance::Poor}};
    for (const auto& c : cases) {
        CSigmaRawType x3f;
        Bytes b(3 * kU);
        PutText(b, 0, "FOVb");
        PutText(b, 2 * kU + 100, "PROP");
        FeedOne(x3f, b, kU, c.missing);
        EXPECT_EQ(x3f.GetResults(), FoundFileList{Found(0, 2 * kU + 108, c.chance)});
    }
    // PROP belongs to the file opened last: the first file stops at 4096 without one, and the
    // second is 8 + 8 = 16 bytes long.
    CSigmaRawType x3f;   // a second header cuts the first file
    Bytes b(3 * kU);
    PutText(b, 0, "FOVb");
    PutText(b, kU, "FOVb");
    PutText(b, kU + 8, "PROP");
    FeedOne(x3f, b, kU);
    EXPECT_EQ(x3f.GetResults(), (FoundFileList{Found(0, kU, RecoveryChance::Poor), Found(1, 16, RecoveryChance::Good)}));
}

// ---------------------------------------------------------------------------------------------
// TIFF

struct Entry {
    // One 12-byte directory entry. `value` holds the value itself or, where the data does not fit
    // in four bytes, its position in the file.
    uint16_t tag, type;
    uint32_t count, value;
};

// Writes TIFF structures at absolute offsets in either byte order. The buffer grows as parts are
// written and nothing checks for overlap, so callers must space the parts: a directory takes 6 +
// 12 * n bytes.
struct TiffMaker {
    bool le = true;
    Bytes b;
    explicit TiffMaker(uint16_t magic = 42, uint32_t ifd = 8, bool littleEndian = true) : le(littleEndian) {
        PutText(b, 0, le ? "II" : "MM");
        U16(2, magic);
        U32(4, ifd);
    }
    void U16(size_t at, uint16_t v) {
        if (le) PutLe16(b, at, v); else PutBe16(b, at, v);
    }
    void U32(size_t at, uint32_t v) {
        if (le) PutLe32(b, at, v);
        else {
            PutBe16(b, at, uint16_t(v >> 16));
            PutBe16(b, at + 2, uint16_t(v));
        }
    }
    // Layout is a 16-bit count, the entries and the 32-bit position of the next directory, 0 for
    // none. Three entries at 8 end at 8 + 2 + 36 + 4 = 50.
    void Ifd(size_t at, const std::vector<Entry>& entries, uint32_t next) {
        U16(at, uint16_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t e = at + 2 + 12 * i;
            U16(e, entries[i].tag);
            U16(e + 2, entries[i].type);
            U32(e + 4, entries[i].count);
            U32(e + 8, entries[i].value);
        }
        U32(at + 2 + 12 * entries.size(), next);
    }
    // Pads with zeros or cuts to `size`, so a size that is too small would lose structures already
    // written.
    Bytes Done(size_t size) {
        b.resize(size);
        return b;
    }
};

// A directory at 8 with a make at 100 and one strip of `bytes` bytes at 200.
Bytes OneStripTiff(const std::string& make, uint16_t magic, uint32_t bytes, bool le = true) {
    TiffMaker t(magic, 8, le);
    // Tag 271 is the make, 273 the strip offsets and 279 the strip byte counts. The file ends at
    // 200 + `bytes`; the 1000 bytes added after it keep that end apart from the end of the buffer.
    t.Ifd(8, {{271, 2, uint32_t(make.size() + 1), 100}, {273, 4, 1, 200}, {279, 4, 1, bytes}}, 0);
    PutText(t.b, 100, make);
    return t.Done(200 + bytes + 1000);
}

// Matches none of the list numbers 0 to 4, so a case that uses it expects every list to stay
// empty.
const CTiffType::Subtype kNone = static_cast<CTiffType::Subtype>(99);

TEST(Tiff, MakeAndMagicChooseTheList) {
    struct Case {
        std::string make;
        uint16_t magic;
        bool le;
        CTiffType::Subtype list;
    } cases[] = {
        {"NIKON CORPORATION", 42, true, CTiffType::Nikon},
        {"Canon", 42, false, CTiffType::Canon},
        {"OLYMPUS IMAGING CORP.", 0x4F52, true, CTiffType::Olympus},   // "IIRO"
        {"Eastman Kodak", 42, true, CTiffType::Tiff},                  // not at the start
        {"KODAK", 42, true, CTiffType::Kodak},
        {"Hasselblad", 42, true, CTiffType::Tiff},
        {"Hasselblad", 0x55, true, kNone},                             // raw magic, unknown make
        {"Olymp", 42, true, CTiffType::Tiff},                          // shorter than the name
    };
    for (const auto& c : cases) {
        CTiffType tiff;
        FeedOne(tiff, OneStripTiff(c.make, c.magic, 9000, c.le), kU);
        // All five lists are checked, so a file reported in a wrong list, or in two, fails as
        // well.
        for (size_t list = 0; list <= 4; ++list) {
            FoundFileList want;
            if (list == size_t(c.list)) want.push_back(Found(0, 9200, RecoveryChance::Good));
            EXPECT_EQ(tiff.SubtypeResults(list), want) << c.make << " list " << list;
        }
    }
}

TEST(Tiff, SmallerThanMinTiffFileSizeIsDropped) {
    CTiffType tiff;
    FeedOne(tiff, OneStripTiff("Leica", 42, 7000), kU);
    EXPECT_TRUE(tiff.SubtypeResults(0).empty());
    DetectorLimits limits;
    limits.minTiffFileSize = 4096;
    CTiffType again;
    again.SetLimits(limits);
    FeedOne(again, OneStripTiff("Leica", 42, 7000), kU);
    EXPECT_EQ(again.SubtypeResults(0), FoundFileList{Found(0, 7200, RecoveryChance::Good)});
}

TEST(Tiff, DirectoryLoopIsCutAtTwentyFiveMegabytes) {
    TiffMaker t;
    // The directories at 8 and 300 name each other as next. The strip would end at 10000, but the
    // walk does not finish, so the cap is reported although the stream has only 12288 bytes.
    t.Ifd(8, {{273, 4, 1, 1000}, {279, 4, 1, 9000}}, 300);
    t.Ifd(300, {{256, 3, 1, 64}}, 8);
    CTiffType tiff;
    FeedOne(tiff, t.Done(3 * kU), kU);
    EXPECT_EQ(tiff.SubtypeResults(0), FoundFileList{Found(0, MaxCarvedSize, RecoveryChance::Poor)});
}

TEST(Tiff, MoreThan255EntriesDropTheFile) {
    TiffMaker t;
    // The first two entries describe a strip ending at 14000, above the minimum size, so the count
    // of 256 alone must be what drops the file.
    std::vector<Entry> many(256, Entry{256, 3, 1, 64});
    many[0] = {273, 4, 1, 5000};
    many[1] = {279, 4, 1, 9000};
    t.Ifd(8, many, 0);
    CTiffType tiff;
    FeedOne(tiff, t.Done(4 * kU), kU);
    EXPECT_TRUE(tiff.SubtypeResults(0).empty());
}

TEST(Tiff, EndEstimates) {
    struct Case {
        const char* what;
        Bytes file;
        uint64_t size;
    };
    std::vector<Case> cases;
    {
        TiffMaker t;   // strip arrays: the last strip's offset and count
        t.Ifd(8, {{273, 4, 3, 500}, {279, 4, 3, 600}}, 0);
        for (uint32_t i = 0; i < 3; ++i) {
            t.U32(500 + 4 * i, 1000 * (i + 1));
            t.U32(600 + 4 * i, i < 2 ? 1000 : 7000);
        }
        cases.push_back({"arrays", t.Done(4 * kU), 10000});
    }
    {
        TiffMaker t;   // a JPEG thumbnail beyond the strips
        t.Ifd(8, {{273, 4, 1, 200}, {279, 4, 1, 1000}, {513, 4, 1, 12000}, {514, 4, 1, 3000}}, 0);
        cases.push_back({"thumbnail", t.Done(5 * kU), 15000});
    }
    {
        TiffMaker t;   // the next directory lies in the second unit
        t.Ifd(8, {{256, 3, 1, 64}}, 5000);
        t.Ifd(5000, {{273, 4, 1, 200}, {279, 4, 1, 11800}}, 0);
        cases.push_back({"next in a later unit", t.Done(4 * kU), 12000});
    }
    {
        TiffMaker t;   // a sub-directory further on
        t.Ifd(8, {{330, 4, 1, 400}}, 0);
        t.Ifd(400, {{273, 4, 1, 200}, {279, 4, 1, 9000}}, 0);
        cases.push_back({"sub-IFD", t.Done(3 * kU), 9200});
    }
    {
        TiffMaker t;   // two sub-directories in an array: both are walked
        t.Ifd(8, {{330, 4, 2, 100}}, 0);
        t.U32(100, 300);
        t.U32(104, 400);
        t.Ifd(300, {{273, 4, 1, 200}, {279, 4, 1, 9800}}, 0);
        t.Ifd(400, {{273, 4, 1, 200}, {279, 4, 1, 9000}}, 0);
        cases.push_back({"sub-IFD array", t.Done(3 * kU), 10000});
    }
    {
        TiffMaker t;   // a sub-directory that points back at its own directory is not followed
        t.Ifd(8, {{273, 4, 1, 200}, {279, 4, 1, 9000}, {330, 4, 1, 8}}, 0);
        cases.push_back({"sub-IFD loop", t.Done(3 * kU), 9200});
    }
    {
        TiffMaker t;   // a strip byte count that does not follow strip offsets is ignored
        t.Ifd(8, {{279, 4, 1, 50000}, {273, 4, 1, 200}, {279, 4, 1, 9000}}, 0);
        cases.push_back({"counts after offsets", t.Done(3 * kU), 9200});
    }
    {
        TiffMaker t(42, 9000);   // the directory after the strips, its values after it (ImageMagick)
        t.Ifd(9000, {{273, 4, 1, 8}, {279, 4, 1, 8992}, {282, 5, 1, 9100}, {283, 5, 1, 9108}}, 0);
        cases.push_back({"values after the last directory", t.Done(4 * kU), 9116});
    }
    {
        TiffMaker t;   // an Exif directory whose text value is the last thing in the file
        t.Ifd(8, {{273, 4, 1, 200}, {279, 4, 1, 9000}, {34665, 4, 1, 9300}}, 0);
        t.Ifd(9300, {{37510, 7, 700, 9400}}, 0);
        cases.push_back({"Exif directory", t.Done(4 * kU), 10100});
    }
    {
        TiffMaker t;   // an odd end: the writer's pad byte belongs to the file
        t.Ifd(8, {{273, 4, 1, 200}, {279, 4, 1, 9001}}, 0);
        cases.push_back({"odd end", t.Done(4 * kU), 9202});
    }
    for (auto& c : cases) {
        CTiffType tiff;
        FeedOne(tiff, c.file, kU);
        EXPECT_EQ(tiff.SubtypeResults(0), FoundFileList{Found(0, c.size, RecoveryChance::Good)}) << c.what;
    }
}

TEST(Tiff, DirectoriesAndArraysThatCrossUnits) {
    // 512-byte units, one per chunk: the directory of 40 entries and the strip arrays run over
    // unit boundaries; the arrays lie after the directory, in later units.
    TiffMaker t(42, 900);
    std::vector<Entry> entries;
    for (uint16_t tag = 256; entries.size() < 38; ++tag)
        if (tag != 273 && tag != 279) entries.push_back({tag, 3, 1, 1});
    entries.insert(entries.begin() + 17, Entry{273, 4, 200, 1500});
    entries.insert(entries.begin() + 23, Entry{279, 3, 200, 2400});
    t.Ifd(900, entries, 0);
    for (uint32_t i = 0; i < 200; ++i) {
        t.U32(1500 + 4 * i, 3000 + 60 * i);
        t.U16(2400 + 2 * i, uint16_t(i == 150 ? 9000 : 60));   // strip 150 ends last
    }
    CTiffType tiff;
    FeedOne(tiff, t.Done(50 * 512), 512);
    EXPECT_EQ(tiff.SubtypeResults(0), FoundFileList{Found(0, 3000 + 60 * 150 + 9000, RecoveryChance::Good)});
}

TEST(Tiff, AFileThatEndsInTheUnitWhichPassesTwentyFiveMegabytesKeepsItsEnd) {
    // 3000-byte units: unit 8738 holds bytes 26214000..26216999 and takes T past 25 MB.
    struct Case {
        // Both strips end in unit 8738, the first below the cap and the second beyond it. Only the
        // first keeps its own end, so reaching the cap within a unit must not discard a file that
        // closes earlier in it.
        uint32_t stripBytes;
        FoundFile want;
    } cases[] = {
        {26214300 - 200, Found(0, 26214300, RecoveryChance::Good)},
        {26216000 - 200, Found(0, MaxCarvedSize, RecoveryChance::Poor)},
    };
    for (const auto& c : cases) {
        TiffMaker t;
        t.Ifd(8, {{273, 4, 1, 200}, {279, 4, 1, c.stripBytes}}, 0);
        CTiffType tiff;
        FeedOne(tiff, t.Done(8740 * 3000), 3000);
        EXPECT_EQ(tiff.SubtypeResults(0), FoundFileList{c.want}) << c.stripBytes;
    }
}

TEST(Tiff, AUnitWithoutDataMakesItPoor) {
    CTiffType tiff;
    // Unit 1 lies inside the strip; the directory is in unit 0 and the end, 9200, in unit 2.
    FeedOne(tiff, OneStripTiff("Leica", 42, 9000), kU, {1});
    EXPECT_EQ(tiff.SubtypeResults(0), FoundFileList{Found(0, 9200, RecoveryChance::Poor)});
}

TEST(Tiff, AFirstDirectoryBeyondTwentyFiveMegabytesStartsNothing) {
    // One byte past the cap, so no file is opened at all, whereas the directory loop above opens
    // one and has it cut.
    TiffMaker t(42, uint32_t(MaxCarvedSize) + 1);
    CTiffType tiff;
    FeedOne(tiff, t.Done(3 * kU), kU);
    for (size_t list = 0; list <= 4; ++list) EXPECT_TRUE(tiff.SubtypeResults(list).empty());
}

TEST(Tiff, ASecondHeaderReportsTheFirstFileWhenLargeEnough) {
    Bytes b = OneStripTiff("Leica", 42, 20000);   // E = 20200, still open at unit 3
    // Cuts the first file at 12288 while its strip would run to 20200. That is above the 8192-byte
    // minimum, so the piece is still reported, as Poor.
    b.resize(3 * kU);
    PutBytes(b, 3 * kU, OneStripTiff("Leica", 42, 9000));
    CTiffType tiff;
    FeedOne(tiff, b, kU);
    EXPECT_EQ(tiff.SubtypeResults(0),
              (FoundFileList{Found(0, 3 * kU, RecoveryChance::Poor), Found(3, 9200, RecoveryChance::Good)}));
}

}  // namespace
