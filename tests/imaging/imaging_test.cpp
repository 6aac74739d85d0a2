// Our decoders over pictures ImageMagick wrote (tests/fixtures/preview/pictures, made by
// tools/fixtures/preview/make-preview.sh), their refusal of damaged data, the fitting into the
// preview's area and the formats by extension.
#include <gtest/gtest.h>

#include <string>

#include "imaging/decoders.h"
#include "imaging/fit.h"
#include "imaging/formats.h"
#include "imaging/picture.h"
#include "tests/common/test_files.h"

namespace {

using imaging::Image;
using imaging::ImageFormat;

const std::string kPictures = SOLVANE_FIXTURE_DIR "/preview/pictures/";

std::string Bytes(const std::string& name) { return testfs::ReadAll(kPictures + name); }

bool Decode(ImageFormat format, const std::string& bytes, Image& out) {
    return imaging::DecodeOwn(format, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

constexpr uint32_t kRed = 0xFFFF0000, kLime = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
constexpr uint32_t Grey(uint32_t v) { return 0xFF000000 | v << 16 | v << 8 | v; }

// Every form of our four formats: the colours at the middle of the four quadrants (top left,
// top right, bottom left, bottom right), as ImageMagick reads them back.
TEST(OwnDecoders, ReadImageMagicksPictures) {
    struct Case { const char* file; ImageFormat format; uint32_t tl, tr, bl, br; } cases[] = {
        {"quadrants.tga", ImageFormat::Tga, kRed, kLime, kBlue, kYellow},      // type 2, 24 bits
        {"mapped.tga", ImageFormat::Tga, kRed, kLime, kBlue, kYellow},         // type 1
        {"rle.tga", ImageFormat::Tga, kRed, kLime, kBlue, kYellow},            // type 9
        {"top-left.tga", ImageFormat::Tga, kRed, kLime, kBlue, kYellow},       // rows from the top
        {"grey.tga", ImageFormat::Tga, Grey(54), Grey(182), Grey(18), Grey(237)},  // type 3
        {"alpha-rle.tga", ImageFormat::Tga, kRed, 0x7F00FF00, kBlue, 0x7FFFFF00},  // type 10, alpha
        {"quadrants.pcx", ImageFormat::Pcx, kRed, kLime, kBlue, kYellow},      // 3 planes
        {"palette.pcx", ImageFormat::Pcx, kRed, kLime, kBlue, kYellow},        // 256 colours
        {"mono.pcx", ImageFormat::Pcx, kBlack, kWhite, kBlack, kWhite},        // 1 bit
        {"halves.wbmp", ImageFormat::Wbmp, kBlack, kWhite, kBlack, kWhite},
        {"quadrants.pnm", ImageFormat::Pnm, kRed, kLime, kBlue, kYellow},      // P6
        {"p1.pbm", ImageFormat::Pnm, kBlack, kWhite, kBlack, kWhite},
        {"p4.pbm", ImageFormat::Pnm, kBlack, kWhite, kBlack, kWhite},
        {"p2.pgm", ImageFormat::Pnm, Grey(54), Grey(182), Grey(18), Grey(237)},
        {"p5.pgm", ImageFormat::Pnm, Grey(54), Grey(182), Grey(18), Grey(237)},
        {"p3.ppm", ImageFormat::Pnm, kRed, kLime, kBlue, kYellow},
        {"p6-16.ppm", ImageFormat::Pnm, kRed, kLime, kBlue, kYellow},          // maxval 65535
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Image img;
        ASSERT_TRUE(Decode(c.format, Bytes(c.file), img));
        ASSERT_EQ(img.width, 48u);
        ASSERT_EQ(img.height, 32u);
        EXPECT_EQ(img.Pixel(12, 8), c.tl);
        EXPECT_EQ(img.Pixel(36, 8), c.tr);
        EXPECT_EQ(img.Pixel(12, 24), c.bl);
        EXPECT_EQ(img.Pixel(36, 24), c.br);
        // The corners too: rows and columns run the right way round.
        EXPECT_EQ(img.Pixel(0, 0), c.tl);
        EXPECT_EQ(img.Pixel(47, 31), c.br);
    }
}

// Every prefix of every picture, and every picture with a byte changed in its header, is
// decoded or refused: nothing is read outside the buffer (the asan preset watches) and a
// prefix that lacks pixels is refused.
TEST(OwnDecoders, DamagedPicturesAreRefusedOrDecodedWithinTheirBytes) {
    struct Case { const char* file; ImageFormat format; } cases[] = {
        {"quadrants.tga", ImageFormat::Tga}, {"rle.tga", ImageFormat::Tga}, {"alpha-rle.tga", ImageFormat::Tga},
        {"mapped.tga", ImageFormat::Tga},    {"quadrants.pcx", ImageFormat::Pcx}, {"palette.pcx", ImageFormat::Pcx},
        {"mono.pcx", ImageFormat::Pcx},      {"halves.wbmp", ImageFormat::Wbmp}, {"p3.ppm", ImageFormat::Pnm},
        {"p6-16.ppm", ImageFormat::Pnm},     {"p1.pbm", ImageFormat::Pnm},      {"p4.pbm", ImageFormat::Pnm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string whole = Bytes(c.file);
        for (size_t n = 0; n < whole.size(); n += 1 + n / 64) {
            // An exact-size copy on the heap, so that a read past its end is caught.
            std::string prefix(whole, 0, n);
            Image img;
            if (Decode(c.format, prefix, img)) {
                // Only a PCX with its palette cut off still decodes (as grey): never an RLE
                // stream without its end, never short raw pixels.
                EXPECT_EQ(c.format, ImageFormat::Pcx) << n;
                EXPECT_GE(n, whole.size() - 769) << n;
            } else {
                EXPECT_TRUE(img.empty());
            }
        }
        for (size_t at = 0; at < std::min<size_t>(whole.size(), 140); ++at)
            for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                std::string bent = whole;
                bent[at] = char(v);
                Image img;
                Decode(c.format, bent, img);
            }
    }
}

TEST(OwnDecoders, HugeClaimsAreRefusedBeforeAllocating) {
    // A run-length TGA of 65535 × 65535 from a few bytes; a PCX of the same; a WBMP whose
    // height needs more rows than it has; a PNM past the side limit.
    std::string tga(18, '\0');
    tga[2] = 10; tga[12] = tga[13] = tga[14] = tga[15] = char(0xFF); tga[16] = 24;
    tga += "\xFF\x01\x02\x03";
    std::string pcx(128, '\0');
    pcx[0] = 0x0A; pcx[1] = 5; pcx[2] = 1; pcx[3] = 8; pcx[65] = 1;
    pcx[8] = pcx[9] = pcx[10] = pcx[11] = char(0xFF); pcx[66] = pcx[67] = char(0xFF);
    pcx += "\xFF\x00";
    const std::string wbmp("\x00\x00\x30\x87\x68\x00", 6);
    Image img;
    EXPECT_FALSE(Decode(ImageFormat::Tga, tga, img));
    EXPECT_FALSE(Decode(ImageFormat::Pcx, pcx, img));
    EXPECT_FALSE(Decode(ImageFormat::Wbmp, wbmp, img));
    EXPECT_FALSE(Decode(ImageFormat::Pnm, "P5 70000 1 255\n", img));
    EXPECT_FALSE(Decode(ImageFormat::Pnm, "P6 2 2 255\n\x01\x02", img));
    EXPECT_TRUE(img.empty());
}

TEST(OwnDecoders, PnmHeadersWithComments) {
    Image img;
    ASSERT_TRUE(Decode(ImageFormat::Pnm, "P1\n# a comment\n3 2\n1 0 1\n010", img));
    EXPECT_EQ(img.Pixel(0, 0), kBlack);
    EXPECT_EQ(img.Pixel(1, 0), kWhite);
    EXPECT_EQ(img.Pixel(1, 1), kBlack);
    ASSERT_TRUE(Decode(ImageFormat::Pnm, "P2 2 1 # max next\n 4 0 4", img));
    EXPECT_EQ(img.Pixel(0, 0), kBlack);
    EXPECT_EQ(img.Pixel(1, 0), kWhite);
    EXPECT_FALSE(Decode(ImageFormat::Pnm, "P2 2 1 0 0 0", img));   // maxval 0
    EXPECT_FALSE(Decode(ImageFormat::Pnm, "P7 2 1 4 0 4", img));
}

TEST(Fit, SizesKeepTheAspectRatioAndCutToWholePixels) {
    struct Case { uint32_t w, h, bw, bh, fw, fh; } cases[] = {
        {4000, 3000, 360, 200, 266, 200},   // height limits; 266.67 cut to 266
        {16, 16, 360, 200, 16, 16},         // fits: kept
        {360, 200, 360, 200, 360, 200},     // exactly the area
        {60, 600, 300, 200, 20, 200},       // tall
        {1000, 10, 300, 200, 300, 3},       // wide
        {100000, 1, 300, 200, 300, 1},      // never below one pixel
    };
    for (const Case& c : cases) {
        const imaging::Size s = imaging::FitSize(c.w, c.h, c.bw, c.bh);
        EXPECT_EQ(s.width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.fh) << c.w << "x" << c.h;
    }
}

TEST(Fit, CentresOnWhiteWithTheSmallerHalfLeftAndTop) {
    Image big;
    ASSERT_TRUE(big.Allocate(4000, 3000));
    for (size_t k = 0; k < big.bgra.size(); k += 4) big.bgra[k + 3] = 255;   // opaque black
    Image canvas = imaging::FitOnCanvas(big, 360, 200);
    ASSERT_EQ(canvas.width, 360u);
    ASSERT_EQ(canvas.height, 200u);
    EXPECT_EQ(canvas.Pixel(46, 100), kWhite);   // 47 white columns on the left ...
    EXPECT_EQ(canvas.Pixel(47, 100), kBlack);
    EXPECT_EQ(canvas.Pixel(312, 100), kBlack);
    EXPECT_EQ(canvas.Pixel(313, 100), kWhite);  // ... and 47 on the right
    EXPECT_EQ(canvas.Pixel(47, 0), kBlack);
    EXPECT_EQ(canvas.Pixel(47, 199), kBlack);

    // A 16 × 16 icon keeps its size in the middle; odd remainders put the extra pixel right
    // and below; its transparent half is white.
    Image icon;
    ASSERT_TRUE(icon.Allocate(16, 16));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) icon.Set(x, y, 0, 0, 255, x < 8 ? 255 : 0);
    canvas = imaging::FitOnCanvas(icon, 101, 51);
    EXPECT_EQ(canvas.Pixel(41, 17), kWhite);
    EXPECT_EQ(canvas.Pixel(42, 17), kBlue);      // left (101 - 16) / 2 = 42, top (51 - 16) / 2 = 17
    EXPECT_EQ(canvas.Pixel(42, 16), kWhite);
    EXPECT_EQ(canvas.Pixel(49, 32), kBlue);
    EXPECT_EQ(canvas.Pixel(50, 20), kWhite);     // the transparent half
    EXPECT_EQ(canvas.Pixel(57, 32), kWhite);
    // Nothing decoded: the white canvas alone.
    canvas = imaging::FitOnCanvas(Image(), 10, 10);
    EXPECT_EQ(canvas.Pixel(5, 5), kWhite);
}

TEST(Fit, ResamplingAveragesTheCoveredPixels) {
    Image img;
    ASSERT_TRUE(img.Allocate(3, 1));
    img.Set(0, 0, 0, 0, 0);
    img.Set(1, 0, 255, 255, 255);
    img.Set(2, 0, 0, 0, 0);
    const Image one = imaging::ResampleArea(img, 1, 1);
    EXPECT_EQ(one.Pixel(0, 0), Grey(85));
    // 4 × 2 columns of black and white halved: each pair averages to grey.
    ASSERT_TRUE(img.Allocate(4, 2));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) img.Set(x, y, x % 2 ? 255 : 0, x % 2 ? 255 : 0, x % 2 ? 255 : 0);
    const Image half = imaging::ResampleArea(img, 2, 1);
    EXPECT_EQ(half.Pixel(0, 0), Grey(128));
    EXPECT_EQ(half.Pixel(1, 0), Grey(128));
}

TEST(Formats, ByExtensionWithoutRegardToCase) {
    struct Case { const char16_t* name; ImageFormat format; } cases[] = {
        {u"photo.JPG", ImageFormat::Jpeg}, {u"a.jpeg", ImageFormat::Jpeg}, {u"a.bmp", ImageFormat::Bmp},
        {u"a.Gif", ImageFormat::Gif},      {u"a.png", ImageFormat::Png},   {u"a.ico", ImageFormat::Ico},
        {u"a.tif", ImageFormat::Tiff},     {u"a.TIFF", ImageFormat::Tiff}, {u"a.tga", ImageFormat::Tga},
        {u"a.pcx", ImageFormat::Pcx},      {u"a.wbmp", ImageFormat::Wbmp}, {u"a.pnm", ImageFormat::Pnm},
        {u"a.webp", ImageFormat::Webp},    {u"a.HEIC", ImageFormat::Heic},
        {u"photo.jpe", ImageFormat::None}, {u"jpg", ImageFormat::None},    {u"a.jpg.txt", ImageFormat::None},
        {u"a.", ImageFormat::None},        {u"a.ppm", ImageFormat::None},
    };
    for (const Case& c : cases) EXPECT_EQ(imaging::FormatOfName(c.name), c.format);
}

TEST(Formats, OnlyDeletedFilesArePreviewable) {
    FileRecord r;
    r.name = u"photo.JPG";
    r.isDeleted = true;
    EXPECT_TRUE(imaging::IsPreviewable(r));
    r.isFolder = true;
    EXPECT_FALSE(imaging::IsPreviewable(r));   // a deleted folder of that name
    r.isFolder = false;
    r.isDeleted = false;
    EXPECT_FALSE(imaging::IsPreviewable(r));   // a file in use
    r.isDeleted = true;
    r.name = u"photo.jpe";
    EXPECT_FALSE(imaging::IsPreviewable(r));
}

TEST(Picture, SystemFormatsNeedTheSystemsCodecs) {
    // Off Windows nothing decodes BMP ... HEIC; the format None never decodes.
    Image img;
    const std::string png = Bytes("quadrants.png");
    const auto* p = reinterpret_cast<const uint8_t*>(png.data());
#ifndef _WIN32
    EXPECT_EQ(imaging::DecodePicture(ImageFormat::Png, p, png.size(), img), imaging::DecodeResult::NoCodec);
    EXPECT_FALSE(imaging::CanDecode(ImageFormat::Png));
#endif
    EXPECT_EQ(imaging::DecodePicture(ImageFormat::None, p, png.size(), img), imaging::DecodeResult::Failed);
    EXPECT_TRUE(imaging::CanDecode(ImageFormat::Tga));
    // A PNG handed to our TGA decoder is not a TGA.
    EXPECT_EQ(imaging::DecodePicture(ImageFormat::Tga, p, png.size(), img), imaging::DecodeResult::Failed);
}

}  // namespace
