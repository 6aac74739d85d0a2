// Random and hostile data through every detector with windows of exactly one chunk: nothing
// may read outside the window (the sanitizer build checks every byte), hang or throw (which Feed
// would catch and log).
#include <gtest/gtest.h>

#include "detector_test_util.h"
#include "detectors/catalogue.h"
#include "disk/log.h"
#include "platform/text.h"
#include "tests/common/test_files.h"

namespace {

// Feed catches what a detector throws and logs it ("exception!!!"), so the test reads the log:
// no detector may have thrown, and every result must begin in the stream. (Sizes taken from a
// header may be as large as the header says.)
void FeedAll(const Bytes& b, uint64_t u, uint64_t k, std::set<uint64_t> missing = {}) {
    TypeCatalogue cat;
    cat.ResetAll();
    UnitLayout layout;
    layout.unitSize = u;
    layout.unitsPerChunk = k;
    layout.missing = std::move(missing);
    const std::string path = testfs::TempPath("robustness.log");
    const std::u16string wpath = plat::Utf8ToUtf16(path);
    ASSERT_TRUE(OpenLogFile(wpath.c_str()));
    FeedStream(b.data(), b.size(), layout, cat);
    OpenLogFile(nullptr);
    const std::string log = testfs::ReadAll(path);
    testfs::Remove(path);
    EXPECT_EQ(log.find("exception!!!"), std::string::npos) << "unit size " << u << ": " << log;
    const uint64_t units = (b.size() + u - 1) / u;
    for (size_t i = 0; i < cat.Count(); ++i)
        for (const auto& f : cat.At(i).GetResults()) EXPECT_LT(f.firstUnit, units + 1) << ToString(f);
}

TEST(Robustness, RandomDataAtManyUnitSizes) {
    const Bytes noise = Noise(64 * 1024, 99, true);
    for (uint64_t u : {1, 2, 3, 5, 13, 64, 512, 4096})
        for (uint64_t k : {1, 16}) FeedAll(noise, u, k, {3, 7});
}

// Every signature at the very end of the stream, where the window ends right after it.
TEST(Robustness, HeadersCutByTheEndOfTheWindow) {
    const std::vector<Bytes> heads = {
        {'B', 'M', 0xFF, 0xFF},
        {0xFF, 0xD8, 0xFF},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF},
        {'I', 'I', 0x1A, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D'},
        {'F', 'O', 'V', 'b'},
        {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF},
        {'M', 'M', 0, 42, 0, 0, 0, 8, 0x00, 0xFF},
        {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0},
        {'{', '\\', 'r', 't', 'f'},
        {'I', 'D', '3', 3, 0, 0},
        {0xFF, 0xFB, 0x90},
        {'R', 'I', 'F', 'F', 0xFF, 0xFF},
        {'%', 'P', 'D', 'F', '%', '%', 'E', 'O'},
        {'P', 'K', 3, 4, 'P', 'K', 5, 6, 0},
    };
    for (const auto& h : heads) {
        for (uint64_t u : {1, 4, 7, 16, 512}) {
            Bytes b(3 * u, 0);
            b.insert(b.end(), h.begin(), h.end());   // the last unit is padded with zeros
            FeedAll(b, u, 1);
            Bytes c = h;                             // and at the stream's start
            FeedAll(c, u, 1);
        }
    }
}

TEST(Robustness, TiffDirectoriesThatRunPastTheWindow) {
    for (uint64_t u : {32, 64, 512}) {
        Bytes b(4 * u, 0);
        PutText(b, 0, "II");
        PutLe16(b, 2, 42);
        PutLe32(b, 4, uint32_t(u - 16));       // the directory just fits its 14-byte test
        PutLe16(b, u - 16, 255);                // but claims 255 entries
        PutLe16(b, u - 14, 330);                // a sub-IFD array of a huge count
        PutLe32(b, u - 10, 0xFFFFFFFF);
        PutLe32(b, u - 6, 4);
        FeedAll(b, u, 1);
        Bytes c(2 * u, 0);                      // the same at the end of the stream
        PutBytes(c, u, Bytes(b.begin(), b.begin() + u));
        FeedAll(c, u, 1);
    }
}

TEST(Robustness, TiffValuesNearTwoToTheThirtyTwo) {
    Bytes b(8 * 4096, 0);
    PutText(b, 0, "II");
    PutLe16(b, 2, 42);
    PutLe32(b, 4, 8);
    PutLe16(b, 8, 6);
    const uint16_t tags[] = {271, 273, 279, 330, 513, 514};
    for (int i = 0; i < 6; ++i) {
        PutLe16(b, 10 + 12 * i, tags[i]);
        PutLe32(b, 14 + 12 * i, 0xFFFFFFFF);
        PutLe32(b, 18 + 12 * i, 0xFFFFFFF0);
    }
    FeedAll(b, 4096, 1);
    PutLe32(b, 14 + 12 * 3, 2);                 // a sub-IFD array at the end of the unit
    PutLe32(b, 18 + 12 * 3, 4096 - 4);
    FeedAll(b, 4096, 1);
}

TEST(Robustness, SizesNearTwoToTheThirtyTwo) {
    Bytes b(4 * 4096, 0);
    PutText(b, 0, "RIFF");
    PutLe32(b, 4, 0xFFFFFFFF);
    PutText(b, 8, "AVI ");
    PutText(b, 4096, "BM");
    PutLe32(b, 4098, 0xFFFFFFFF);
    PutBytes(b, 8192, {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F});
    PutText(b, 12288, "PK\3\4");
    PutText(b, 12288 + 4096 - 22, "PK\5\6");
    PutLe16(b, 12288 + 4096 - 2, 0xFFFF);
    FeedAll(b, 4096, 1);
}

TEST(Robustness, ACompoundHeaderWithEveryFieldAtItsLimit) {
    for (uint16_t shift : {0, 1, 2, 9, 15}) {
        for (uint32_t n : {0u, 1u, 109u}) {
            Bytes b(8 * 512, 0xFF);
            PutBytes(b, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
            PutLe16(b, 0x1E, shift);
            PutLe32(b, 0x2C, n);
            PutLe32(b, 0x48, 0);
            FeedAll(b, 512, 1);
        }
    }
}

}  // namespace
