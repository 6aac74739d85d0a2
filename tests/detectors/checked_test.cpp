// The structure checks of the second detector list on files written by real programs
// (tests/fixtures/detectors/checked and ../more: ImageMagick, pngcrush, Python's zipfile,
// Info-ZIP, LibreOffice, ffmpeg), whole, cut short and damaged. Each case is laid out as the damaged
// file, random bytes over more than the whole file's extent, then a whole copy of the file.
#include <gtest/gtest.h>

#include <string>

#include "detector_test_util.h"
#include "detectors/catalogue.h"
#include "tests/common/test_files.h"

namespace {

const std::string kDir = std::string(SOLVANE_FIXTURE_DIR) + "/detectors/";

Bytes ReadFile(const std::string& path) {
    const std::string s = testfs::ReadAll(path);
    return Bytes(s.begin(), s.end());
}

constexpr uint64_t kWhole = ~uint64_t{0};   // the file's own size
constexpr uint64_t kNext = ~uint64_t{0} - 1;   // up to the whole copy after it
constexpr uint64_t kNone = 0;              // not reported

struct Case {
    const char* file;
    size_t position;
    const char* damage;
    uint64_t keep;       // bytes kept before the random bytes (kWhole: all)
    uint64_t flipAt;     // a byte inverted there (kWhole: none)
    uint64_t size;       // what is reported at the damaged file's unit
    RecoveryChance chance;
};

using C = TypeCatalogue;
constexpr RecoveryChance kGood = RecoveryChance::Good, kPoor = RecoveryChance::Poor;

const Case kCases[] = {
    // PNG: ImageMagick writes gAMA, cHRM and bKGD before its one IDAT (at 111); pngcrush
    // writes IDATs of 4096 bytes from 33 on (the third at 8249, the fifth at 16465).
    {"checked/im.png", C::kPng, "whole", kWhole, kWhole, kWhole, kGood},
    {"checked/crushed.png", C::kPng, "whole", kWhole, kWhole, kWhole, kGood},
    {"checked/im.png", C::kPng, "a byte of the IDAT", kWhole, 2000, 111, kPoor},
    {"checked/im.png", C::kPng, "cut in the IDAT", 20000, kWhole, 111, kPoor},
    {"checked/crushed.png", C::kPng, "a byte of the first IDAT", kWhole, 100, kNone, kPoor},
    {"checked/crushed.png", C::kPng, "a byte of the third IDAT", kWhole, 9000, 8249, kPoor},
    {"checked/crushed.png", C::kPng, "cut in the fifth IDAT", 20000, kWhole, 16465, kPoor},
    {"checked/crushed.png", C::kPng, "the IEND CRC", kWhole, 33044 + 8 + 2, 33044, kPoor},
    // ZIP: Python's zipfile and Info-ZIP write sizes in the local headers (entries at 0, 141,
    // 220 and the directory at 1491 for zipfile); LibreOffice writes data descriptors, except
    // for the stored thumbnail of the odt (2946 to 36024), whose directory begins at 40975.
    {"checked/python.docx", C::kDocx, "whole", kWhole, kWhole, kWhole, kGood},
    {"checked/infozip.docx", C::kDocx, "whole", kWhole, kWhole, kWhole, kGood},
    {"more/letter.docx", C::kDocx, "whole", kWhole, kWhole, kWhole, kGood},
    {"more/letter.odt", C::kOdt, "whole", kWhole, kWhole, kWhole, kGood},
    {"checked/python.docx", C::kDocx, "cut in the last entry", 1000, kWhole, 1491, kPoor},
    {"checked/python.docx", C::kDocx, "cut in the first entry", 100, kWhole, kNone, kPoor},
    {"more/letter.odt", C::kOdt, "cut in the stored thumbnail", 20000, kWhole, 36024, kPoor},
    {"more/letter.docx", C::kDocx, "cut before a descriptor", 2000, kWhole, kNext, kPoor},
    {"checked/python.docx", C::kDocx, "an entry's CRC in the directory", kWhole, 1491 + 16, kNone, kPoor},
    {"checked/infozip.docx", C::kDocx, "a local header's name", kWhole, 141 + 30 + 2, kNone, kPoor},
    {"more/letter.odt", C::kOdt, "a name in the directory", kWhole, 40975 + 46 + 3, kNone, kPoor},
    {"more/letter.docx", C::kDocx, "the end record's entry count", kWhole, 5625 + 10, kNone, kPoor},
    // GIF (ImageMagick): extensions at 19 and 27, images at 46 and 74, the trailer at 100.
    {"more/anim.gif", C::kGif, "the first extension's label", kWhole, 20, kNone, kPoor},
    {"more/anim.gif", C::kGif, "the second image's separator", kWhole, 74, 74, kPoor},
    {"more/anim.gif", C::kGif, "the trailer", kWhole, 100, 100, kPoor},
    // RIFF (ffmpeg, ImageMagick): WAVE "fmt " at 12 and "data" at 36; WebP "VP8 " at 12.
    {"more/tone.wav", C::kWav, "the channel count", kWhole, 22, kNone, kPoor},
    {"more/tone.wav", C::kWav, "the data size", kWhole, 36 + 7, 36, kPoor},
    {"more/plasma.webp", C::kWebp, "the frame start code", kWhole, 12 + 8 + 3, kNone, kPoor},
    // ISO media (ffmpeg, ImageMagick): the MP4's "moov" after its "mdat" (36 to 3080); the
    // HEIC's "meta" at 28; the 3GP's "ftyp" of 28 bytes.
    {"more/testsrc.mp4", C::kMp4, "cut in the media data", 2000, kWhole, 3080, kPoor},
    {"more/testsrc.mp4", C::kMp4, "the movie's first child", kWhole, 3080 + 12, 3080, kPoor},
    {"more/plasma.heic", C::kHeic, "the metadata's first child", kWhole, 28 + 12 + 4, kNone, kPoor},
    {"more/testsrc.3gp", C::k3gp, "cut after its file type", 28, kWhole, kNone, kPoor},
    // RAR 4: the main header at 7, files at 20 and 4814; RAR 5: the main header at 8, files at
    // 16 and 4799. SQLite (sqlite3): the payload fractions at 21 to 23.
    {"more/letters4.rar", C::kRar, "the main header", kWhole, 7 + 4, kNone, kPoor},
    {"more/letters4.rar", C::kRar, "the second file's header", kWhole, 4814 + 20, 4814, kPoor},
    {"more/letters5.rar", C::kRar, "the main header", kWhole, 8 + 6, kNone, kPoor},
    {"more/letters5.rar", C::kRar, "the second file's header", kWhole, 4799 + 10, 4799, kPoor},
    {"more/notes.sqlite", C::kSqlite, "a payload fraction", kWhole, 21, kNone, kPoor},
    // 7z (p7zip): the end header at 3127. FLAC (ffmpeg): 18446 bytes of frames, CRC-checked.
    {"more/letters.7z", C::k7z, "the end header", kWhole, 3127 + 5, kWhole, kPoor},
    {"more/letters.7z", C::k7z, "cut before the end header", 1580, kWhole, kWhole, kPoor},
    {"more/tone.flac", C::kFlac, "cut in the frames", 9223, kWhole, 9199, kPoor},
    // More ZIP and ISO damage: the pptx's first data descriptor (LibreOffice) at 260; the HEIC's
    // "mdat" header at 454.
    {"more/slides.pptx", C::kPptx, "a data descriptor", kWhole, 260 + 2, kWhole, kPoor},
    {"more/plasma.heic", C::kHeic, "the media data's header", kWhole, 454 + 5, 454, kPoor},
};

TEST(CheckedStructures, WholeCutAndDamagedFilesOfRealPrograms) {
    for (const Case& c : kCases) {
        const Bytes whole = ReadFile(kDir + c.file);
        ASSERT_FALSE(whole.empty()) << c.file << ": run tools/fixtures/detectors/make-checked-samples.sh";
        for (const uint64_t u : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.file) + ", " + c.damage + ", unit size " + std::to_string(u));
            Bytes damaged(whole.begin(), whole.begin() + std::min<uint64_t>(c.keep, whole.size()));
            if (c.flipAt != kWhole) damaged[c.flipAt] ^= 0xFF;
            Bytes s = damaged;
            const uint64_t noiseAt = s.size();
            PutBytes(s, noiseAt, Noise(whole.size() - noiseAt + 2 * u, 7, true));
            s.resize((s.size() + u - 1) / u * u + u, 0);
            const uint64_t copy = s.size() / u;
            PutBytes(s, s.size(), whole);
            s.resize((s.size() + u - 1) / u * u + 2 * u, 0);

            TypeCatalogue cat;
            cat.ResetAll();
            UnitLayout layout;
            layout.unitSize = u;
            FeedStream(s.data(), s.size(), layout, cat);

            FoundFileList atZero, atCopy;
            for (const FoundFile& f : cat.At(c.position).GetResults()) (f.firstUnit == 0 ? atZero : atCopy).push_back(f);
            if (c.size == kNone) {
                EXPECT_TRUE(atZero.empty()) << ToString(atZero[0]);
            } else {
                const uint64_t size = c.size == kWhole ? whole.size() : c.size == kNext ? copy * u : c.size;
                EXPECT_EQ(atZero, (FoundFileList{Found(0, size, c.chance)}));
            }
            EXPECT_EQ(atCopy, (FoundFileList{Found(copy, whole.size(), kGood)}));
        }
    }
}

}  // namespace
