/*
 * Checks the MPEG audio, AVI and ZIP detectors against synthetic streams whose right answer
 * follows from arithmetic. A test lays signatures and size fields into a byte buffer, hands it to
 * a fresh detector in units of a fixed size and compares the results with the expected first unit,
 * size in bytes and recovery chance. Fresh objects matter because a detector carries an open file
 * from one unit to the next. Some units are passed without data, and the formats treat such gaps
 * differently.
 */
#include <gtest/gtest.h>

#include "detector_test_util.h"
#include "detectors/media_types.h"

namespace {

// ---------------------------------------------------------------------------------------------
// MPEG audio

TEST(Mpeg, FrameLengths) {
    // A length of 0 does not mean a bad header: free format and bitrate index 15 still count as
    // valid and merely give no length. Lengths round down, so 144 * 128000 / 44100 = 417.96 gives
    // 417. The padding bit adds one byte, or four in Layer I.
    struct Case {
        uint8_t b1, b2;
        uint32_t length;
        bool header;
    } cases[] = {
        {0xFB, 0x90, 417, true},    // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
        {0xFB, 0x92, 418, true},    // the same with padding
        {0xFB, 0xE4, 960, true},    // 320 kbit/s, 48000 Hz
        {0xFD, 0xA4, 576, true},    // MPEG-1 Layer II, 192 kbit/s, 48000 Hz: 144 * 192000 / 48000
        {0xFF, 0xE8, 448 * 12000 / 32000 * 4, true},   // Layer I, 448 kbit/s, 32000 Hz
        {0xFF, 0xEA, (448 * 12000 / 32000 + 1) * 4, true},
        {0xF3, 0x10, 26, true},     // MPEG-2 Layer III, 8 kbit/s, 22050 Hz: 72 * 8000 / 22050
        {0xF3, 0xE8, 720, true},    // 160 kbit/s, 16000 Hz
        {0xF5, 0xE8, 1440, true},   // MPEG-2 Layer II, 160 kbit/s, 16000 Hz
        {0xFB, 0x00, 0, true},      // free format
        {0xFB, 0xF0, 0, true},      // bitrate index 15
        {0xFB, 0xF2, 0, true},      // ... also with padding
        {0xFB, 0x9C, 0, false},     // sampling-rate index 3
        {0xE3, 0x90, 0, false},     // MPEG 2.5
        {0xEB, 0x90, 0, false},     // reserved version
        {0xF9, 0x90, 0, false},     // reserved layer
        {0xDB, 0x90, 0, false},     // sync bits incomplete
    };
    for (const auto& c : cases) {
        const uint8_t h[4] = {0xFF, c.b1, c.b2, 0xC4};
        EXPECT_EQ(MpegFrameLength(h), c.length) << std::hex << int(c.b1) << " " << int(c.b2);
        EXPECT_EQ(MpegHeaderValid(h), c.header) << std::hex << int(c.b1) << " " << int(c.b2);
    }
    // The other bytes are those of a good header, so only the first sync byte can cause the
    // refusal.
    const uint8_t notFF[4] = {0xFE, 0xFB, 0x90, 0};
    EXPECT_FALSE(MpegHeaderValid(notFF));
}

// `frames` frames of 417 bytes (MPEG-1 Layer III, 128 kbit/s, 44100 Hz).
Bytes Frames(size_t frames) {
    // The filler contains no 0xFF, so a header can be found only at multiples of 417.
    Bytes b(frames * 417, 0x55);
    for (size_t i = 0; i < frames; ++i) PutBytes(b, i * 417, {0xFF, 0xFB, 0x90, 0x64});
    return b;
}

// `size` excludes the 10-byte header and is stored with seven bits per byte, high part first: 3000
// becomes 0, 0, 23, 56, since 23 * 128 + 56 = 3000.
Bytes Id3(uint32_t size, uint8_t flags = 0) {
    Bytes b(10 + size, 0);
    PutText(b, 0, "ID3");
    b[3] = 3;
    b[5] = flags;
    b[6] = (size >> 21) & 0x7F;
    b[7] = (size >> 14) & 0x7F;
    b[8] = (size >> 7) & 0x7F;
    b[9] = size & 0x7F;
    PutText(b, 10, "TIT2");
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 500 frames are the least that is reported; tags add to the size but not to the frame count. The
// cases with refused flags carry 600 frames, so the flag byte and not the count explains their
// empty lists.
TEST(Mp3, FrameCountsAndTags) {
    Bytes tag(128, 0x20);
    PutText(tag, 0, "TAG");
    struct Case {
        const char* what;
        Bytes file;
        FoundFileList want;
    } cases[] = {
        {"499 frames", Frames(499), {}},
        {"500 frames", Frames(500), {Found(0, 500 * 417, RecoveryChance::Good)}},
        {"500 frames and an ID3v1 tag", Cat({Frames(500), tag}), {Found(0, 500 * 417 + 128, RecoveryChance::Good)}},
        {"ID3v2 and 500 frames", Cat({Id3(3000), Frames(500)}), {Found(0, 3010 + 500 * 417, RecoveryChance::Good)}},
        {"ID3v2 and 499 frames", Cat({Id3(3000), Frames(499)}), {}},
        {"ID3v2 with a footer", Cat({Id3(3000, 0x10), Frames(600)}), {}},
        {"ID3v2 with an unknown flag", Cat({Id3(3000, 0x20), Frames(600)}), {}},
        {"ID3v2 with a tag of 2^28 - 1", Cat({Id3(100), Frames(10)}), {}},
    };
    // Patches the last case by its index, so a case inserted before it would shift the target.
    // Four bytes of 0x7F declare 2^28 - 1 bytes, which Id3() could write only by allocating that
    // much.
    PutBytes(cases[7].file, 6, {0x7F, 0x7F, 0x7F, 0x7F});
    for (auto& c : cases) {
        Bytes b = c.file;
        // The zeros give the detector a place after the audio where no frame header follows.
        b.resize(b.size() + 3 * 4096, 0);
        CMP3ype mp3;
        FeedOne(mp3, b, 4096);
        // A later unit may happen to begin at a frame header and start a stream of its own.
        FoundFileList atStart;
        for (const auto& f : mp3.GetResults())
            if (f.firstUnit == 0) atStart.push_back(f);
        EXPECT_EQ(atStart, c.want) << c.what;
    }
}

TEST(Mp3, UnitsWithoutDataAreNotPartOfTheStream) {
    // Units 0-9 hold the first part of the stream, unit 10 something else (in use), unit 11 on
    // the rest: the detector carries on as if unit 10 were not there.
    const Bytes stream = Frames(600);
    // 40960 bytes are 98 whole frames and 94 bytes of the next, so one frame is itself split
    // around the foreign unit and has to be resumed in the middle.
    Bytes b(stream.begin(), stream.begin() + 10 * 4096);
    b.resize(11 * 4096, 0x11);
    b.insert(b.end(), stream.begin() + 10 * 4096, stream.end());
    b.resize(b.size() + 4096, 0);
    CMP3ype mp3;
    FeedOne(mp3, b, 4096, {10});
    // The size of 250200 leaves out the 4096 bytes of unit 10, and the gap does not lower the
    // chance.
    EXPECT_EQ(mp3.GetResults(), FoundFileList{Found(0, 600 * 417, RecoveryChance::Good)});
}

// Frames count from 0, so 600 good ones precede the damaged one and the size stops at its first
// byte, 250200. The 99 sound frames behind it are not added.
TEST(Mp3, AnInvalidFrameEndsTheStream) {
    Bytes b = Frames(700);
    b[600 * 417 + 2] = 0x9C;   // sampling-rate index 3 in frame 600
    b.resize(b.size() + 4096, 0);
    CMP3ype mp3;
    FeedOne(mp3, b, 4096);
    EXPECT_EQ(mp3.GetResults(), FoundFileList{Found(0, 600 * 417, RecoveryChance::Good)});
}

// ---------------------------------------------------------------------------------------------
// AVI

TEST(Avi, SizeFromTheRiffHeader) {
    // The RIFF size field leaves out the first 8 bytes of the file, hence 1000 gives 1008.
    // 0xFFFFFFFF + 8 does not fit in 32 bits, so the sum has to be done in 64.
    struct Case {
        const char* form;
        uint32_t size;
        FoundFileList want;
    } cases[] = {
        {"AVI ", 1000, {Found(1, 1008, RecoveryChance::NotRated)}},
        {"AVIX", 0xFFFFFFFF, {Found(1, 0x100000007ull, RecoveryChance::NotRated)}},
        {"WAVE", 1000, {}},
    };
    for (const auto& c : cases) {
        Bytes b(3 * 512, 0);
        PutText(b, 512, "RIFF");
        PutLe32(b, 516, c.size);
        PutText(b, 520, c.form);
        CAviType avi;
        // Unit 2 comes without data and changes nothing, since the size is taken from the header
        // in unit 1.
        FeedOne(avi, b, 512, {2});
        EXPECT_EQ(avi.GetResults(), c.want) << c.form;
    }
}

// ---------------------------------------------------------------------------------------------
// ZIP

TEST(Zip, EndOfCentralDirectory) {
    const uint64_t u = 4096;
    // `endAt` is where the end record starts. The file ends 22 bytes further on, plus the comment:
    // 4096 + 100 + 22 + 10 = 4228 in the second case. A unit without data stays inside the size
    // but lowers the chance to Poor.
    struct Case {
        const char* what;
        size_t endAt;
        uint16_t comment;
        std::set<uint64_t> missing;
        FoundFileList want;
    } cases[] = {
        {"second unit", u + 100, 0, {}, {Found(0, u + 122, RecoveryChance::Good)}},
        {"with a comment", u + 100, 10, {}, {Found(0, u + 132, RecoveryChance::Good)}},
        {"in the start unit", 2000, 0, {}, {Found(0, 2022, RecoveryChance::Good)}},
        {"after a unit without data", 2 * u + 8, 0, {1}, {Found(0, 2 * u + 30, RecoveryChance::Poor)}},
        {"split across units: cut by the next header", u - 2, 0, {}, {Found(0, 4 * u, RecoveryChance::Poor)}},
    };
    for (const auto& c : cases) {
        Bytes b(6 * u, 0);
        PutText(b, 0, "PK\3\4");
        PutText(b, c.endAt, "PK\5\6");
        PutLe16(b, c.endAt + 20, c.comment);
        CZipFilter zip;
        // In this case "PK" closes unit 0 and the rest of the signature opens unit 1, so the end
        // record goes unseen. The header written here closes the first file at 4 * 4096 = 16384;
        // the file it starts has no end record and is not expected in the list.
        if (c.endAt == u - 2) PutText(b, 4 * u, "PK\3\4");
        FeedOne(zip, b, u, c.missing);
        EXPECT_EQ(zip.GetResults(), c.want) << c.what;
    }
}

TEST(Zip, CutAtTwoGigabytes) {
    CZipFilter zip;
    Bytes first(4096, 0);
    PutText(first, 0, "PK\3\4");
    zip.ProcessUnit(0, first.data(), 4096);
    // 2^31 / 4096 is 524288 units, and five more go past the limit. Null data stands for a unit
    // without content, which still advances the size, so the test needs no 2 GB buffer.
    for (uint64_t unit = 1; unit < (uint64_t(1) << 31) / 4096 + 5; ++unit) zip.ProcessUnit(unit, nullptr, 4096);
    EXPECT_EQ(zip.GetResults(), FoundFileList{Found(0, 0x80000000, RecoveryChance::Poor)});
}

}  // namespace
