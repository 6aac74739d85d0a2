/*
 * Checks the compound document, text and PDF detectors on small disk images built in memory. The
 * detector cases write signatures and text at chosen offsets, feed the buffer through FeedOne to a
 * fresh detector in units of 512 or 4096 bytes, and compare its result lists with the expected
 * first unit, size and recovery chance. PutCfb builds the headers of the compound cases and
 * kEnding closes the PDF ones, so the expected sizes follow from their layout. Two text tests skip
 * the feeding and call the static byte checks of CTextDoc directly.
 */
#include <gtest/gtest.h>

#include "detector_test_util.h"
#include "detectors/compound_doc.h"
#include "detectors/text_types.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Compound documents

constexpr uint8_t kCfbSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A compound file header at `at` with the FAT sector list {fatSector} and `used` FAT entries in
// use in that sector (sectors of 2^shift bytes following the 512-byte header).
void PutCfb(Bytes& b, size_t at, uint16_t shift, uint32_t fatCount, uint32_t fatSector, uint32_t used) {
    PutBytes(b, at, Bytes(kCfbSig, kCfbSig + 8));
    PutLe16(b, at + 0x1E, shift);
    PutLe32(b, at + 0x2C, fatCount);
    // The 109 slots of 4 bytes from 0x4C fill the header up to byte 512. They are blanked first
    // because the next line sets just the last slot in use; the other way round the loop would
    // erase it.
    for (uint32_t k = 0; k < 109; ++k) PutLe32(b, at + 0x4C + 4 * k, 0xFFFFFFFF);
    // A count of 0 or above 109 has no slot in the header, so the FAT sector is then left unnamed.
    if (fatCount >= 1 && fatCount <= 109) PutLe32(b, at + 0x4C + 4 * (fatCount - 1), fatSector);
    const size_t a = size_t(1) << shift;
    // Sector 0 begins right after the header: with shift 9, fatSector 0 puts the FAT at 512 and
    // fatSector 30 at 15872 (both for `at` 0).
    const size_t fat = at + 512 + a * fatSector;
    // A sector holds a / 4 entries, 128 for 512 bytes. The first `used` are taken and the rest are
    // free, and the detector's exact size comes from the last one taken.
    for (size_t i = 0; i < a / 4; ++i) PutLe32(b, fat + 4 * i, i < used ? 0xFFFFFFFE : 0xFFFFFFFF);
}

TEST(CompoundDoc, WordWithTwentyFatEntries) {
    Bytes b(30 * 512);
    PutCfb(b, 0, 9, 1, 0, 20);
    PutText(b, 3 * 512 + 40, "MSWordDoc");
    CCompoundDoc doc;
    FeedOne(doc, b, 512);
    // The size is one sector for each of the 20 entries in use plus the 512-byte header: 10752,
    // well short of the 15360 bytes fed.
    EXPECT_EQ(doc.SubtypeResults(CCompoundDoc::Word), FoundFileList{Found(0, 20 * 512 + 512, RecoveryChance::Good)});
    EXPECT_TRUE(doc.SubtypeResults(CCompoundDoc::Unknown).empty());
}

// Within one unit the order of the search decides, not the offset: MSWord at 2100 beats Excel at
// 2000. Across units the earlier one decides: PowerPoint in unit 0 stands although MSWord follows
// in unit 1.
TEST(CompoundDoc, TheFirstNameOfTheSearchOrderWins) {
    struct Case {
        std::vector<std::pair<size_t, std::string>> texts;
        CCompoundDoc::Subtype want;
    } cases[] = {
        {{{2000, "Excel"}, {2100, "MSWord"}}, CCompoundDoc::Word},      // same unit
        {{{2000, "PowerPoint"}, {5000, "MSWord"}}, CCompoundDoc::PowerPoint},   // earlier unit
        {{{3000, "Microsoft Publisher"}}, CCompoundDoc::Publisher},
        {{{3000, "Microsoft Excel"}}, CCompoundDoc::Excel},
        {{{3000, "msword"}}, CCompoundDoc::Unknown},                     // names are exact
    };
    for (const auto& c : cases) {
        Bytes b(8 * 4096);
        PutCfb(b, 0, 9, 1, 0, 50);   // E = 50 * 512 + 512 = 26112
        for (const auto& [at, text] : c.texts) PutText(b, at, text);
        CCompoundDoc doc;
        FeedOne(doc, b, 4096);
        // Going through all five lists also catches a document that is filed under a second
        // subtype.
        for (size_t list = 0; list <= 4; ++list) {
            FoundFileList want;
            if (list == size_t(c.want)) want.push_back(Found(0, 26112, RecoveryChance::Good));
            EXPECT_EQ(doc.SubtypeResults(list), want) << c.texts[0].second << " list " << list;
        }
    }
}

TEST(CompoundDoc, ASecondSignatureCutsTheFirstWithItsEstimate) {
    Bytes b(40 * 512);
    PutCfb(b, 0, 9, 1, 0, 20);
    // This header overwrites the first one's FAT sector, which would start at byte 512. The first
    // document is thus left with its estimate: one FAT sector of 128 entries, 128 * 512 + 512 =
    // 66048 bytes, more than the whole buffer holds. The second finds its own FAT at 1024 and gets
    // an exact size.
    PutCfb(b, 512, 9, 1, 0, 20);   // at unit 1, before the first one's FAT was read
    CCompoundDoc doc;
    FeedOne(doc, b, 512);
    EXPECT_EQ(doc.SubtypeResults(0),
              (FoundFileList{Found(0, 512 * 512 / 4 + 512, RecoveryChance::Poor), Found(1, 10752, RecoveryChance::Good)}));
}

TEST(CompoundDoc, InvalidHeadersStartNothing) {
    // Each case breaks one rule of the header. With shift 9 a single FAT sector describes sectors
    // 0 to 127, so sector 200 cannot belong to the file; sector 2^23 gives an offset of 2^32,
    // which would wrap to 0 in 32 bits.
    struct Case {
        const char* what;
        uint16_t shift;
        uint32_t fatCount, fatSector;
    } cases[] = {
        {"110 FAT sectors", 9, 110, 0},
        {"sector shift 16", 16, 1, 0},
        {"estimate above 25 MB", 15, 109, 0},
        {"last FAT sector beyond the estimate", 9, 1, 200},
        {"last FAT sector past 4 GB", 9, 1, 0x00800000},   // 512 * 2^23 = 2^32
    };
    for (const auto& c : cases) {
        Bytes b(16 * 4096);
        // A valid header comes first and the case's fields then replace its own, so the refusal
        // can only come from those fields.
        PutCfb(b, 0, 9, 1, 0, 20);
        PutLe16(b, 0x1E, c.shift);
        PutLe32(b, 0x2C, c.fatCount);
        // For 109 the slot is at 508, the last one of the header; 110 would write past it into the
        // FAT at 512.
        if (c.fatCount <= 109) PutLe32(b, 0x4C + 4 * (c.fatCount - 1), c.fatSector);
        CCompoundDoc doc;
        FeedOne(doc, b, 4096);
        for (size_t list = 0; list <= 4; ++list) EXPECT_TRUE(doc.SubtypeResults(list).empty()) << c.what;
    }
}

TEST(CompoundDoc, AUnitWithoutDataMakesItPoor) {
    Bytes b(30 * 512);
    PutCfb(b, 0, 9, 1, 0, 20);
    CCompoundDoc doc;
    // Unit 5 covers bytes 2560 to 3071, inside the document but after the FAT in unit 1. The size
    // therefore stays exact and only the chance drops.
    FeedOne(doc, b, 512, {5});
    EXPECT_EQ(doc.SubtypeResults(0), FoundFileList{Found(0, 10752, RecoveryChance::Poor)});
}

TEST(CompoundDoc, AFatSectorInALaterUnit) {
    Bytes b(20 * 4096);
    // The header is in unit 0, so the detector has to keep the document open until unit 3 brings
    // the FAT. The 45 entries in use reach past sector 30, which keeps the FAT inside the file.
    PutCfb(b, 0, 9, 1, 30, 45);   // the FAT at 512 + 30 * 512 = 15872, in unit 3
    CCompoundDoc doc;
    FeedOne(doc, b, 4096);
    EXPECT_EQ(doc.SubtypeResults(0), FoundFileList{Found(0, 45 * 512 + 512, RecoveryChance::Good)});
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(TextTest, ARunEndsAtItsFirstOtherByte) {
    Bytes b(2 * 4096, 0);
    PutText(b, 4096, std::string(900, 'a'));   // byte 900 is 0
    CTextDoc text;
    FeedOne(text, b, 4096);
    EXPECT_EQ(text.SubtypeResults(0), FoundFileList{Found(1, 900, RecoveryChance::Good)});
}

TEST(TextTest, PrefixesIgnoreCase) {
    // A prefix has to be complete and start at the first byte: "<!DOCTYP" and a leading space both
    // give plain text. None of these documents is closed, so each size is the whole run up to the
    // first zero byte.
    struct Case {
        std::string start;
        CTextDoc::Subtype want;
    } cases[] = {
        {"<!doctype html>", CTextDoc::Html}, {"<HTML>", CTextDoc::Html}, {"<htm", CTextDoc::Html},
        {"<?XML version", CTextDoc::Xml},    {"{\\RTF1\\ansi", CTextDoc::Rtf}, {"{\\rtf", CTextDoc::Rtf},
        {"<!DOCTYP", CTextDoc::Plain},       {" <html>", CTextDoc::Plain}, {"Hello", CTextDoc::Plain},
    };
    for (const auto& c : cases) {
        Bytes b(4096, 0);
        PutText(b, 0, c.start + std::string(1200, 'x'));
        CTextDoc text;
        FeedOne(text, b, 4096);
        for (size_t list = 0; list <= 3; ++list) {
            FoundFileList want;
            if (list == size_t(c.want)) want.push_back(Found(0, c.start.size() + 1200, RecoveryChance::Good));
            EXPECT_EQ(text.SubtypeResults(list), want) << c.start << " list " << list;
        }
    }
}

TEST(TextTest, WhichBytesAreText) {
    // The counter is an int because a uint8_t would wrap at 255 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        const bool text = c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0x7E);
        EXPECT_EQ(CTextDoc::IsTextByte(uint8_t(c)), text) << c;
    }
}

// The vectorised span stops at the first other byte whatever its value, its place in a round of
// vectors and the length left, with AVX2 and with SSE2 alone.
TEST(TextTest, TheSpanStopsAtTheFirstOtherByte) {
    Bytes line;
    for (int c = 0x20; c <= 0x7E; ++c) line.push_back(uint8_t(c));
    line.insert(line.end(), {'\t', '\r', '\n'});
    // The line has 98 bytes, each text byte once, so seven copies give 686, enough for the longest
    // span of 600.
    Bytes text;
    while (text.size() < 600) text.insert(text.end(), line.begin(), line.end());
    for (const bool sse2Only : {false, true}) {
        CTextDoc::TextSpanSse2Only(sse2Only);
        for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(128), size_t(129), size_t(300), size_t(600)}) {
            EXPECT_EQ(CTextDoc::TextSpan(text.data(), n), n) << n;
            for (int c = 0; c < 256; ++c) {
                if (CTextDoc::IsTextByte(uint8_t(c))) continue;
                // The places lie on both sides of 16-byte and 128-byte boundaries, plus the last
                // byte. For n = 0, n - 1 wraps to the largest size_t, and the check below skips it
                // like the other places.
                for (size_t at : {size_t(0), size_t(15), size_t(16), size_t(33), size_t(127), size_t(128), size_t(200), n - 1}) {
                    if (at >= n) continue;
                    Bytes b(text.begin(), text.begin() + ptrdiff_t(n));
                    b[at] = uint8_t(c);
                    if (at + 1 < n) b[n - 1] = 0x80;   // a later other byte changes nothing
                    EXPECT_EQ(CTextDoc::TextSpan(b.data(), n), at) << "byte " << c << " at " << at << " of " << n;
                }
            }
        }
    }
    // The switch belongs to the class, not to an object, so leaving it on would carry over into
    // later tests.
    CTextDoc::TextSpanSse2Only(false);
}

TEST(TextTest, MultibyteTextEndsTheRun) {
    struct Case {
        // 799 and 800 stand on either side of the default minimum length. With 500, the 2497
        // letters after the character would be long enough, but they begin in the middle of a unit
        // and give no result.
        size_t firstOther;
        bool reported;
    } cases[] = {{500, false}, {799, false}, {800, true}, {1000, true}, {2999, true}};
    for (const auto& c : cases) {
        Bytes b(2 * 4096, 0);
        PutText(b, 0, std::string(3000, 'z'));
        PutBytes(b, c.firstOther, {0xE4, 0xB8, 0xAD});   // UTF-8 of a CJK character
        CTextDoc text;
        FeedOne(text, b, 4096);
        FoundFileList want;
        if (c.reported) want.push_back(Found(0, c.firstOther, RecoveryChance::Good));
        EXPECT_EQ(text.SubtypeResults(0), want) << c.firstOther;
    }
}

TEST(TextTest, RtfHtmlAndXmlEndWhereTheirStructureCloses) {
    // Each document is followed by older text in the rest of its last unit (512-byte units, so
    // the closing text lies in a later unit than the start).
    const std::string older = std::string(300, ' ') + "older text of a deleted letter\n";
    const std::string filler(900, 'x');
    // Each document holds a trap for the search for its end: escaped braces in the RTF, which must
    // not count as groups; another case and a space in the HTML end tag; an XML element whose name
    // merely begins like the root's. A line end right after the close belongs to the file, as the
    // RTF and HTML sizes show.
    struct Case {
        const char* what;
        std::string document;
        size_t list;
    } cases[] = {
        {"RTF", "{\\rtf1{\\fonttbl{\\f0 Times;}}\\par " + filler + " \\{ \\} \\\\ {\\b bold}\\par }\r\n", CTextDoc::Rtf},
        {"HTML", "<!DOCTYPE html>\n<html><body><p>" + filler + "</p></body>\n</HTML >\n", CTextDoc::Html},
        {"XML", "<?xml version=\"1.0\"?>\n<!-- c -->\n<office:document a=\"1\">" + filler +
                    "<office:documents/></office:document>", CTextDoc::Xml},
    };
    for (const auto& c : cases) {
        Bytes b(4 * 512, 0);
        PutText(b, 0, c.document + older);
        CTextDoc text;
        FeedOne(text, b, 512);
        EXPECT_EQ(text.SubtypeResults(c.list), FoundFileList{Found(0, c.document.size(), RecoveryChance::Good)}) << c.what;
    }
    // Plain text has no structure: the run goes on through the older text.
    Bytes b(4 * 512, 0);
    PutText(b, 0, filler + older);
    CTextDoc text;
    FeedOne(text, b, 512);
    // 900 + 331 = 1231 bytes, up to the first zero byte.
    EXPECT_EQ(text.SubtypeResults(0), FoundFileList{Found(0, filler.size() + older.size(), RecoveryChance::Good)});
}

TEST(TextTest, TheStartTestReadsIntoFollowingUnits) {
    DetectorLimits limits;
    limits.minTextFileSize = 2000;
    // A minimum of 2000 bytes spans four units of 512, so the first unit alone cannot settle it.
    // The cases run with the whole buffer in one chunk of 16 units and with one unit per chunk,
    // and exactly 2000 is enough.
    struct Case {
        size_t length;
        uint64_t perChunk;
        bool reported;
    } cases[] = {{2500, 16, true}, {1500, 16, false}, {2500, 1, true}, {1500, 1, false}, {2000, 1, true}};
    for (const auto& c : cases) {
        Bytes b(16 * 512, 0);
        PutText(b, 0, std::string(c.length, 'q'));
        CTextDoc text;
        text.SetLimits(limits);
        FeedOne(text, b, 512, {}, c.perChunk);
        FoundFileList want;
        if (c.reported) want.push_back(Found(0, c.length, RecoveryChance::Good));
        EXPECT_EQ(text.SubtypeResults(0), want) << c.length << " k=" << c.perChunk;
    }
}

TEST(TextTest, ARunGoesOnOverAUnitWithoutData) {
    Bytes b(4 * 4096, 0);
    PutText(b, 0, std::string(3 * 4096 + 10, 'w'));
    // If it were seen, this zero would end the run at 4096 instead of 12298.
    b[4096] = 0;   // unit 1 comes without data, so this byte is never seen
    CTextDoc text;
    FeedOne(text, b, 4096, {1});
    EXPECT_EQ(text.SubtypeResults(0), FoundFileList{Found(0, 3 * 4096 + 10, RecoveryChance::Poor)});
}

TEST(TextTest, AMinimumOfZeroStillNeedsOneByte) {
    DetectorLimits limits;
    limits.minTextFileSize = 0;
    Bytes b = Noise(8 * 512, 1);
    // With the top bit set no byte is text, so every unit offers a run of length 0, which a
    // minimum of 0 would let through if nothing else were asked.
    for (auto& x : b) x |= 0x80;
    CTextDoc text;
    text.SetLimits(limits);
    FeedOne(text, b, 512);
    EXPECT_TRUE(text.SubtypeResults(0).empty());
}

// ---------------------------------------------------------------------------------------------
// PDF

// The ending of a cross-reference section, as writers put it.
const std::string kEnding = "startxref\n1234\n%%EOF\n";

TEST(Pdf, EndsAfterTheMarkerThatClosesTheLastUpdate) {
    const uint64_t u = 4096;
    const uint64_t n = kEnding.size();
    // The ending has 21 bytes, so one at 900 closes the file at 921. Placed at u - 12, it leaves
    // "startxref" in unit 0 and the marker in unit 1. The lower-case "%pdf-1.5" counts as a header
    // too. Without any ending, the file stops after the unit holding "endobj": 2 * u = 8192, with
    // a poor chance.
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, std::string>> texts;
        FoundFileList want;
    } cases[] = {
        {"one ending, in the first unit", {{0, "%PDF-1.4\n1 0 obj"}, {900, kEnding}},
         {Found(0, 900 + n, RecoveryChance::Good)}},
        {"an incremental update after the first ending",
         {{0, "%PDF-1.4"}, {1000, kEnding + "12 0 obj\n<< >>"}, {2 * u + 300, kEnding}},
         {Found(0, 2 * u + 300 + n, RecoveryChance::Good)}},
        {"a cross-reference table after the ending", {{0, "%PDF-1.4"}, {100, kEnding + "\r\nxref\n0 1"}, {u + 50, kEnding}},
         {Found(0, u + 50 + n, RecoveryChance::Good)}},
        {"a comment line before the update's objects",
         {{0, "%PDF-1.4"}, {100, kEnding + "%BeginExifToolUpdate\n15 0 obj"}, {u + 50, kEnding}},
         {Found(0, u + 50 + n, RecoveryChance::Good)}},
        {"a marker without startxref does not end it",
         {{0, "%PDF-1.4"}, {100, "%%EOF\n"}, {u + 200, kEnding}}, {Found(0, u + 200 + n, RecoveryChance::Good)}},
        {"an ending across two units", {{0, "%PDF-1.4"}, {u - 12, kEnding}}, {Found(0, u - 12 + n, RecoveryChance::Good)}},
        {"CR LF after the marker", {{0, "%PDF-1.4"}, {500, "startxref\r\n99\r\n%%EOF\r\n"}},
         {Found(0, 500 + 22, RecoveryChance::Good)}},
        {"no line end after the marker", {{0, "%PDF-1.4"}, {500, "startxref 99 %%EOF"}},
         {Found(0, 500 + 18, RecoveryChance::Good)}},
        {"the next header cuts it at its last ending",
         {{0, "%PDF-1.4"}, {2 * u + 50, kEnding + "7 0 obj"}, {4 * u, "%pdf-1.5"}, {4 * u + 10, kEnding}},
         {Found(0, 2 * u + 50 + n, RecoveryChance::Good), Found(4, 10 + n, RecoveryChance::Good)}},
        {"the next header cuts one without an ending after its last PDF unit",
         {{0, "%PDF-1.4"}, {u + 7, "endobj"}, {4 * u, "%PDF-1.5"}, {4 * u + 10, kEnding}},
         {Found(0, 2 * u, RecoveryChance::Poor), Found(4, 10 + n, RecoveryChance::Good)}},
    };
    for (const auto& c : cases) {
        Bytes b(7 * u, 0);
        for (const auto& [at, text] : c.texts) PutText(b, at, text);
        CPDFFilter pdf;
        FeedOne(pdf, b, u);
        EXPECT_EQ(pdf.GetResults(), c.want) << c.what;
    }
}

TEST(Pdf, WithoutAnEndingItStopsAtItsLastUnitThatReadsAsPdf) {
    // The buffer is longer than MaxCarvedSize, so the data does not run out before that limit. The
    // marker at 3000 has no startxref and does not count; "endobj" in unit 5 sets the end at 6 *
    // 4096, and the unit without data, 7, lies beyond it.
    Bytes b(MaxCarvedSize + 2 * 4096, 0);
    PutText(b, 0, "%PDF-1.4");
    PutText(b, 3000, "%%EOF");
    PutText(b, 5 * 4096 + 9, "endstream\nendobj");
    CPDFFilter pdf;
    FeedOne(pdf, b, 4096, {7});
    EXPECT_EQ(pdf.GetResults(), FoundFileList{Found(0, 6 * 4096, RecoveryChance::Poor)});
}

TEST(Pdf, AUnitWithoutDataMakesItPoor) {
    Bytes b(4 * 4096, 0);
    PutText(b, 0, "%PDF-1.4");
    PutText(b, 3 * 4096, kEnding);
    CPDFFilter pdf;
    // The ending in unit 3 is still found, so the size is exact, 12309, and the gap in unit 1
    // costs only the chance.
    FeedOne(pdf, b, 4096, {1});
    EXPECT_EQ(pdf.GetResults(), FoundFileList{Found(0, 3 * 4096 + kEnding.size(), RecoveryChance::Poor)});
}

}  // namespace
