/*
 * Checks the catalogue of file types as a whole: its order, which types hang on a format detector,
 * and how selection decides what is searched for and what is reported. The selection tests set the
 * enabled flags, pass one synthetic stream through Scan, which resets the catalogue first, and
 * then read the results of each type. A format detector runs when one of its dependents is
 * selected, and what it found but does not report stays readable through SubtypeResults. Further
 * tests feed small streams of their own to show that a reset drops a half-read file and that a
 * throwing detector leaves the others working.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "detector_test_util.h"
#include "detectors/catalogue.h"
#include "detectors/compound_doc.h"
#include "detectors/picture_types.h"
#include "detectors/text_types.h"
#include "disk/log.h"
#include "platform/text.h"
#include "tests/common/test_files.h"

namespace {

// One expected catalogue entry. The position in the table counts as much as the texts, since entry
// i is compared with cat.At(i).
struct Row {
    const char16_t* extension;
    const char16_t* description;
    const char16_t* category;
};

TEST(TypeCatalogue, HasTheTwentyTwoTypesInOrder) {
    const Row rows[] = {
        {u".bmp", u"BMP 图像", u"图像和数码相机"},
        {u".jpg", u"Jpeg 图像", u"图像和数码相机"},
        {u".crw", u"Canon 原始图像", u"图像和数码相机"},
        {u".cr2", u"Canon 原始图像", u"图像和数码相机"},
        {u".x3f", u"Sigma 原始图像", u"图像和数码相机"},
        {u".nef", u"Nikon 原始图像", u"图像和数码相机"},
        {u".orf", u"Olympus 原始图像", u"图像和数码相机"},
        {u".dcr", u"Kodak 原始图像", u"图像和数码相机"},
        {u".tif", u"Tiff 图像", u"图像和数码相机"},
        {u".doc", u"Microsoft Word 文档", u"文档"},
        {u".xls", u"Microsoft Excel 文档", u"文档"},
        {u".ppt", u"Microsoft PowerPoint 文档", u"文档"},
        {u".pub", u"Microsoft Publisher 文档", u"文档"},
        {u".stg", u"无法识别的文档", u"文档"},
        {u".rtf", u"RTF 文档", u"文档"},
        {u".html", u"HTML 文件", u"文档"},
        {u".xml", u"XML 文件", u"文档"},
        {u".txt", u"文本文件", u"文档"},
        {u".mp3", u"MP3 文件", u"音乐和视频"},
        {u".avi", u"AVI 文件", u"音乐和视频"},
        {u".pdf", u"PDF 文档", u"文档"},
        {u".zip", u"ZIP 文件", u"压缩包"},
        // the second list
        {u".png", u"PNG 图像", u"图像和数码相机"},
        {u".gif", u"GIF 图像", u"图像和数码相机"},
        {u".webp", u"WebP 图像", u"图像和数码相机"},
        {u".wav", u"WAV 文件", u"音乐和视频"},
        {u".mp4", u"MP4 视频", u"音乐和视频"},
        {u".mov", u"QuickTime 视频", u"音乐和视频"},
        {u".3gp", u"3GP 视频", u"音乐和视频"},
        {u".m4a", u"M4A 音频", u"音乐和视频"},
        {u".heic", u"HEIC 图像", u"图像和数码相机"},
        {u".docx", u"Word 文档 (docx)", u"文档"},
        {u".xlsx", u"Excel 工作簿 (xlsx)", u"文档"},
        {u".pptx", u"PowerPoint 演示文稿 (pptx)", u"文档"},
        {u".odt", u"OpenDocument 文本", u"文档"},
        {u".ods", u"OpenDocument 电子表格", u"文档"},
        {u".odp", u"OpenDocument 演示文稿", u"文档"},
        {u".7z", u"7z 压缩包", u"压缩包"},
        {u".rar", u"RAR 压缩包", u"压缩包"},
        {u".sqlite", u"SQLite 数据库", u"文档"},
        {u".flac", u"FLAC 音频", u"音乐和视频"},
    };
    TypeCatalogue cat;
    // kCount covers the first list only, 22 types; the second list adds 19, so Count() has to give
    // 41.
    ASSERT_EQ(size_t(TypeCatalogue::kCount), 22u);
    // Must be an ASSERT: the loop below runs to cat.Count() and would read past the end of rows if
    // the catalogue were longer.
    ASSERT_EQ(cat.Count(), std::size(rows));
    for (size_t i = 0; i < cat.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::u16string(cat.At(i).GetExtension()), rows[i].extension);
        EXPECT_EQ(std::u16string(cat.At(i).GetDescription()), rows[i].description);
        EXPECT_EQ(std::u16string(cat.At(i).GetCategory()), rows[i].category);
        EXPECT_TRUE(cat.At(i).enabled);
        // With every type enabled, as in a new catalogue, every type is active too, dependents
        // included.
        EXPECT_TRUE(cat.IsActive(i));
    }
    // The format detectors and their dependents, in the order of the subtypes.
    auto deps = [&](size_t pos) {
        // Copied into a plain vector so that the comparison covers both order and identity: the
        // pointers must be those of the catalogue's own entries, not of equal-looking filters.
        std::vector<const CTypeFilter*> v(cat.At(pos).dependents.begin(), cat.At(pos).dependents.end());
        return v;
    };
    using C = TypeCatalogue;
    EXPECT_EQ(deps(C::kTiff), (std::vector<const CTypeFilter*>{&cat.At(C::kCanonCR2), &cat.At(C::kNikonRaw),
                                                               &cat.At(C::kOlympusRaw), &cat.At(C::kKodakRaw)}));
    EXPECT_EQ(deps(C::kCompoundDoc), (std::vector<const CTypeFilter*>{&cat.At(C::kMSWord), &cat.At(C::kExcel),
                                                                      &cat.At(C::kPowerPoint), &cat.At(C::kPublisher)}));
    EXPECT_EQ(deps(C::kText), (std::vector<const CTypeFilter*>{&cat.At(C::kRtf), &cat.At(C::kHtml), &cat.At(C::kXml)}));
    EXPECT_EQ(deps(C::kMp4), (std::vector<const CTypeFilter*>{&cat.At(C::kMov), &cat.At(C::k3gp),
                                                              &cat.At(C::kM4a), &cat.At(C::kHeic)}));
    EXPECT_EQ(deps(C::kDocx), (std::vector<const CTypeFilter*>{&cat.At(C::kXlsx), &cat.At(C::kPptx), &cat.At(C::kOdt),
                                                               &cat.At(C::kOds), &cat.At(C::kOdp)}));
    // The five detectors checked above are the only ones with dependents. A new type that gains
    // dependents has to be added to this condition and get a check of its own.
    for (size_t i = 0; i < cat.Count(); ++i) {
        if (i != C::kTiff && i != C::kCompoundDoc && i != C::kText && i != C::kMp4 && i != C::kDocx) {
            EXPECT_TRUE(cat.At(i).dependents.empty()) << i;
        }
    }
}

// A minimal little-endian TIFF of about 9 KB with a Make tag.
Bytes SmallTiff(const std::string& make) {
    // One directory at offset 8 with three 12-byte entries at 10, 22 and 34, so the offset of the
    // next directory falls at 8 + 2 + 3 * 12 = 46, where 0 ends the chain.
    Bytes b;
    PutText(b, 0, "II");
    PutLe16(b, 2, 42);
    PutLe32(b, 4, 8);
    PutLe16(b, 8, 3);
    auto entry = [&](size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        PutLe16(b, at, tag);
        PutLe16(b, at + 2, type);
        PutLe32(b, at + 4, count);
        PutLe32(b, at + 8, value);
    };
    // Make (271) is ASCII and its count includes the closing NUL. A text of more than 4 bytes does
    // not fit in the entry, so the value is an offset, 64; all makes used here are long enough for
    // that.
    entry(10, 271, 2, uint32_t(make.size() + 1), 64);
    // One strip at 200 (tag 273) of 9000 bytes (tag 279): the data ends at 200 + 9000 = 9200, the
    // size the tests expect.
    entry(22, 273, 4, 1, 200);
    entry(34, 279, 4, 1, 9000);
    PutLe32(b, 46, 0);
    PutText(b, 64, make);
    // Fills the strip with zeros up to its end and also supplies the NUL after the make, which
    // PutText does not write.
    b.resize(9200);
    return b;
}

// The smallest JPEG the rules accept: SOI, an APP0 segment, a start of scan, one byte of
// entropy-coded data and the end of image (17 bytes).
const Bytes kTinyJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF,
                         0xDA, 0x00, 0x04, 0x00, 0x00, 0x11, 0xFF, 0xD9};

// Units 0-2: a Nikon TIFF; 4-6: a Canon one; 8-10: one without a known make; 12: HTML;
// 14: plain text; 16: RTF; 18: a Word document; 20: an unrecognised compound document;
// 24: a JPEG.
Bytes MixedStream() {
    // The expected unit numbers rest on this size. Each TIFF of 9200 bytes takes three units (2 *
    // 4096 = 8192 is too little), hence starts four units apart.
    const size_t u = 4096;
    Bytes b(26 * u);
    PutBytes(b, 0 * u, SmallTiff("NIKON CORPORATION"));
    PutBytes(b, 4 * u, SmallTiff("Canon"));
    PutBytes(b, 8 * u, SmallTiff("Hasselblad"));
    // The prefix has 15 characters, so the run is 1015 bytes long; the zeros behind it end the
    // run. The RTF start below has 6, which makes 1006.
    PutText(b, 12 * u, "<!DOCTYPE html>" + std::string(1000, 'h'));
    PutText(b, 14 * u, std::string(1000, 't'));
    PutText(b, 16 * u, "{\\rtf1" + std::string(1000, 'r'));
    auto doc = [&](size_t at, const std::string& name) {
        // Just enough of a compound file: signature, sector shift 9 (512 bytes), one FAT sector
        // and its number. The whole document fits in one unit.
        PutBytes(b, at, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
        PutLe16(b, at + 0x1E, 9);
        PutLe32(b, at + 0x2C, 1);
        PutLe32(b, at + 0x4C, 0);   // the FAT in sector 0, at 512
        // A FAT sector of 512 bytes has 128 entries. The first 7 are in use and the rest are free,
        // so the size comes to 7 * 512 + 512 for the header = 4096.
        for (size_t i = 0; i < 128; ++i) PutLe32(b, at + 512 + 4 * i, i < 7 ? 0xFFFFFFFE : 0xFFFFFFFF);
        // The name decides the type and lies behind the FAT, which ends at 1024. A name that no
        // type knows leaves the document unrecognised.
        PutText(b, at + 1500, name);
    };
    doc(18 * u, "MSWordDoc");
    doc(20 * u, "NoName");
    PutBytes(b, 24 * u, kTinyJpeg);
    return b;
}

void Scan(TypeCatalogue& cat, const Bytes& b) {
    // Has to come before feeding: without it, results and half-read files of an earlier stream
    // would mix with those of this one.
    cat.ResetAll();
    UnitLayout layout;
    FeedStream(b.data(), b.size(), layout, cat);
}

// Changes the flags and nothing else. Each caller then resets the catalogue, directly or through
// Scan, before it asks IsActive or feeds data.
void SelectOnly(TypeCatalogue& cat, std::initializer_list<size_t> positions) {
    for (size_t i = 0; i < cat.Count(); ++i) cat.At(i).enabled = false;
    for (size_t p : positions) cat.At(p).enabled = true;
}

using C = TypeCatalogue;

TEST(TypeCatalogue, AllSelectedFindsEveryTypeOfTheMixedStream) {
    TypeCatalogue cat;
    Scan(cat, MixedStream());
    // Each found file belongs to one type only: the Nikon and Canon files are missing from the
    // list of kTiff, which keeps just the one whose make is unknown.
    EXPECT_EQ(cat.At(C::kNikonRaw).GetResults(), FoundFileList{Found(0, 9200, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kCanonCR2).GetResults(), FoundFileList{Found(4, 9200, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kTiff).GetResults(), FoundFileList{Found(8, 9200, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kHtml).GetResults(), FoundFileList{Found(12, 1015, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kText).GetResults(), FoundFileList{Found(14, 1000, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kRtf).GetResults(), FoundFileList{Found(16, 1006, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kMSWord).GetResults(), FoundFileList{Found(18, 7 * 512 + 512, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kCompoundDoc).GetResults(), FoundFileList{Found(20, 7 * 512 + 512, RecoveryChance::Good)});
    EXPECT_EQ(cat.At(C::kJpeg).GetResults(), FoundFileList{Found(24, 17, RecoveryChance::Good)});
}

TEST(TypeCatalogue, OnlyNikonSelectedReportsEveryRawMakeButNotTiff) {
    TypeCatalogue cat;
    SelectOnly(cat, {C::kNikonRaw});
    cat.ResetAll();
    // The TIFF detector is not selected, yet it must run, because it is the one that finds the
    // Nikon files.
    EXPECT_TRUE(cat.IsActive(C::kTiff));
    EXPECT_TRUE(cat.IsActive(C::kNikonRaw));
    EXPECT_FALSE(cat.IsActive(C::kCanonCR2));
    EXPECT_FALSE(cat.IsActive(C::kJpeg));
    EXPECT_FALSE(cat.IsActive(C::kText));
    Scan(cat, MixedStream());
    EXPECT_EQ(cat.At(C::kNikonRaw).GetResults().size(), 1u);
    EXPECT_EQ(cat.At(C::kCanonCR2).GetResults().size(), 1u);   // reported whatever its selection
    EXPECT_TRUE(cat.At(C::kTiff).GetResults().empty());        // found, but not selected
    // List 0 holds the TIFF without a known make. The detector keeps it there even though
    // GetResults leaves it out.
    EXPECT_EQ(static_cast<CTiffType&>(cat.At(C::kTiff)).SubtypeResults(0).size(), 1u);
    EXPECT_TRUE(cat.At(C::kJpeg).GetResults().empty());        // not active: finds nothing
    EXPECT_TRUE(cat.At(C::kHtml).GetResults().empty());
}

// Unlike the raw makes of TIFF, the text subtypes follow their own selection: the RTF file is
// found here but not reported, where an unselected Canon file would be.
TEST(TypeCatalogue, OnlyHtmlSelectedReportsHtmlOnly) {
    TypeCatalogue cat;
    SelectOnly(cat, {C::kHtml});
    Scan(cat, MixedStream());
    EXPECT_TRUE(cat.IsActive(C::kText));
    EXPECT_EQ(cat.At(C::kHtml).GetResults(), FoundFileList{Found(12, 1015, RecoveryChance::Good)});
    EXPECT_TRUE(cat.At(C::kText).GetResults().empty());
    EXPECT_TRUE(cat.At(C::kRtf).GetResults().empty());
    EXPECT_TRUE(cat.At(C::kXml).GetResults().empty());
    const auto& text = static_cast<CTextDoc&>(cat.At(C::kText));
    EXPECT_EQ(text.SubtypeResults(CTextDoc::Plain).size(), 1u);   // found, not reported
    EXPECT_EQ(text.SubtypeResults(CTextDoc::Rtf).size(), 1u);
}

TEST(TypeCatalogue, WordWithoutUnrecognisedDocuments) {
    TypeCatalogue cat;
    SelectOnly(cat, {C::kMSWord});
    Scan(cat, MixedStream());
    EXPECT_TRUE(cat.IsActive(C::kCompoundDoc));
    EXPECT_EQ(cat.At(C::kMSWord).GetResults(), FoundFileList{Found(18, 4096, RecoveryChance::Good)});
    EXPECT_TRUE(cat.At(C::kCompoundDoc).GetResults().empty());
    // List 0 is that of the unrecognised documents. The one at unit 20 is found all the same and
    // only left out of the results.
    EXPECT_EQ(static_cast<CCompoundDoc&>(cat.At(C::kCompoundDoc)).SubtypeResults(0).size(), 1u);
}

TEST(TypeCatalogue, ResetAllForgetsResultsAndFilesInProgress) {
    TypeCatalogue cat;
    Scan(cat, MixedStream());
    ASSERT_FALSE(cat.At(C::kJpeg).GetResults().empty());
    // A JPEG in progress when the range ends is dropped, and ResetAll forgets it too.
    Bytes open(4096);
    // Without its last 3 bytes the JPEG stops right behind the start of scan, at byte 14. The
    // zeros that fill the unit contain no marker, so the file stays open.
    PutBytes(open, 0, Bytes(kTinyJpeg.begin(), kTinyJpeg.end() - 3));
    cat.ResetAll();
    FeedStream(open.data(), open.size(), UnitLayout{}, cat);
    EXPECT_TRUE(cat.At(C::kJpeg).GetResults().empty());
    cat.ResetAll();
    Bytes end(4096);
    // Exactly the 3 bytes cut off above. If the open JPEG outlived ResetAll, this unit would
    // complete it and a result would appear.
    PutBytes(end, 0, {0x11, 0xFF, 0xD9});
    FeedStream(end.data(), end.size(), UnitLayout{}, cat);
    for (size_t i = 0; i < cat.Count(); ++i) EXPECT_TRUE(cat.At(i).GetResults().empty()) << i;
}

// A detector that fails on two units in two ways: unit 5 throws a standard exception, unit 6 a
// plain int, which a handler for std::exception alone would let through.
class Thrower : public CSingleListFilter {
public:
    static constexpr TypeDescriptor kType{u".thr", u"thrower", u"test"};
    Thrower() : CSingleListFilter(kType) {}
    // ResetAll reaches this, so calls counts the units of one feed only.
    void Reset() override { calls = 0; }
    void ProcessUnit(uint64_t unit, const uint8_t*, uint64_t) override {
        // Counted before the throw, so the failing units are in the total as well.
        ++calls;
        if (unit == 5) throw std::runtime_error("bad unit");
        if (unit == 6) throw 42;
    }
    int calls = 0;
};

TEST(TypeCatalogue, AThrowingDetectorIsLoggedAndTheOthersGoOn) {
    TypeCatalogue cat;
    auto thrower = std::make_unique<Thrower>();
    // Taken before the move, since the catalogue owns the detector afterwards. The pointer is good
    // for as long as cat keeps that entry.
    Thrower* t = thrower.get();
    ASSERT_TRUE(cat.Replace(C::kBmp, std::move(thrower)));
    // kTiff has dependents and kNikonRaw is one, and both must be refused; kBmp has no such ties
    // and can be replaced.
    EXPECT_FALSE(cat.Replace(C::kTiff, std::make_unique<Thrower>()));
    EXPECT_FALSE(cat.Replace(C::kNikonRaw, std::make_unique<Thrower>()));

    const std::string path = testfs::TempPath("detectors-feed.log");
    const std::u16string wpath = plat::Utf8ToUtf16(path);
    ASSERT_TRUE(OpenLogFile(wpath.c_str()));
    Bytes b(10 * 512);
    // In unit 5, the same unit in which the thrower fails. It sits in the place of kBmp, ahead of
    // kJpeg, so the JPEG is found only if the feed goes on to the next detector after the
    // exception.
    PutBytes(b, 5 * 512, kTinyJpeg);
    cat.ResetAll();
    UnitLayout layout;
    layout.unitSize = 512;
    EXPECT_NO_THROW(FeedStream(b.data(), b.size(), layout, cat));
    OpenLogFile(nullptr);

    // All 10 units reach the thrower: it is not switched off after its first failure.
    EXPECT_EQ(t->calls, 10);
    // The JPEG after the thrower in the same unit was still found.
    EXPECT_EQ(cat.At(C::kJpeg).GetResults(), FoundFileList{Found(5, 17, RecoveryChance::Good)});
    const std::string log = testfs::ReadAll(path);
    // The search text stops at 0x because the buffer address differs from run to run. The line for
    // unit 6 proves that the int was caught and logged too.
    EXPECT_NE(log.find(" APP ERROR  Feed(5): exception!!! in filter .thr, buf=0x"), std::string::npos) << log;
    EXPECT_NE(log.find(" APP ERROR  Feed(6): exception!!! in filter .thr, buf=0x"), std::string::npos) << log;
    // A unit that went well leaves no line.
    EXPECT_EQ(log.find("Feed(4)"), std::string::npos);
    testfs::Remove(path);
}

TEST(TypeCatalogue, TheProcessWideCatalogueIsOne) {
    // Compares addresses: both calls must return the same object, not two equal catalogues.
    EXPECT_EQ(&TheTypeCatalogue(), &TheTypeCatalogue());
    EXPECT_EQ(TheTypeCatalogue().Count(), size_t(TypeCatalogue::kTotal));
}

}  // namespace
