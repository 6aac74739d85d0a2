// Content patterns, Boyer-Moore and the window that carries data past it unit by unit.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/content.h"

namespace {

ContentPattern Bytes(const std::string& s) {
    ContentPattern p;
    p.bytes.assign(s.begin(), s.end());
    p.multiByte.assign(s.size(), false);
    return p;
}

size_t Find(const BoyerMoore& bm, const std::string& data) {
    return bm.Find(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

uint8_t Fold(uint8_t c, bool fold) { return fold && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

size_t NaiveFind(const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& data, bool fold) {
    if (pattern.size() > data.size()) return BoyerMoore::npos;
    for (size_t s = 0; s + pattern.size() <= data.size(); ++s) {
        size_t i = 0;
        while (i < pattern.size() && Fold(pattern[i], fold) == Fold(data[s + i], fold)) ++i;
        if (i == pattern.size()) return s;
    }
    return BoyerMoore::npos;
}

// Boyer-Moore against a naive search: random data over small alphabets (so that partial matches
// and periodic patterns are common), patterns cut from the data or made up, with and without
// folding, and the same data fed to the window in random units.
TEST(BoyerMoore, AgreesWithNaiveSearchOnRandomBuffers) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        const char* alphabets[] = {"ab", "abc", "aAbB", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};
        const std::string alphabet = alphabets[seed % 4];
        const size_t size = rng() % (seed % 3 == 0 ? 5000 : 600);
        std::vector<uint8_t> data(size);
        for (auto& b : data) b = seed % 5 == 0 ? static_cast<uint8_t>(rng()) : alphabet[rng() % alphabet.size()];
        size_t m = 1 + rng() % (seed % 7 == 0 ? 255 : 12);
        std::vector<uint8_t> pattern(m);
        if (size >= m && rng() % 2) {
            const size_t at = rng() % (size - m + 1);
            pattern.assign(data.begin() + at, data.begin() + at + m);
        } else {
            for (auto& b : pattern) b = alphabet[rng() % alphabet.size()];
        }
        const bool fold = rng() % 2;
        ContentPattern p;
        p.bytes = pattern;
        p.multiByte.assign(m, false);
        const BoyerMoore bm(p, fold);
        const size_t expected = NaiveFind(pattern, data, fold);
        ASSERT_EQ(bm.Find(data.data(), data.size()), expected) << "seed " << seed;
        ASSERT_EQ(bm.Contains(data.data(), data.size()), expected != BoyerMoore::npos) << "seed " << seed;

        ContentWindow window(bm);
        for (size_t at = 0; at < size && !window.found();) {
            const size_t unit = std::min<size_t>(size - at, 1 + rng() % (seed % 2 ? 64 : 2048));
            window.Add(data.data() + at, unit);
            at += unit;
        }
        ASSERT_EQ(window.found(), expected != BoyerMoore::npos) << "seed " << seed;
    }
}

TEST(BoyerMoore, FoldsAsciiLettersOnly) {
    const BoyerMoore folded(Bytes("Report"), true), exact(Bytes("Report"), false);
    EXPECT_EQ(Find(folded, "the REPORT of March"), 4u);
    EXPECT_EQ(Find(folded, "the report of March"), 4u);
    EXPECT_EQ(Find(exact, "the REPORT of March"), BoyerMoore::npos);
    EXPECT_EQ(Find(exact, "the Report of March"), 4u);
    // Only a-z fold: Latin-1 letters and the bytes around the letters do not.
    EXPECT_EQ(Find(BoyerMoore(Bytes("\xe4"), true), "\xc4"), BoyerMoore::npos);
    EXPECT_EQ(Find(BoyerMoore(Bytes("@["), true), "`{"), BoyerMoore::npos);
    // The longest pattern and the shortest.
    const std::string longest(255, 'x');
    EXPECT_EQ(Find(BoyerMoore(Bytes(longest), true), "y" + longest), 1u);
    EXPECT_EQ(Find(BoyerMoore(Bytes(longest), true), longest.substr(1)), BoyerMoore::npos);
    EXPECT_EQ(Find(BoyerMoore(Bytes("q"), true), "abcQ"), 3u);
}

// A Chinese text in GBK: its bytes compare exactly even where a trail byte is an ASCII letter.
// 丄 is 81 41 ("A" as trail byte), 乤 is 81 61 ("a").
TEST(BoyerMoore, MultiByteCharactersCompareExactlyWhenFolding) {
    const ContentPattern p = TextPatternInCodePage(936, u"报告丄x");
    ASSERT_EQ(p.bytes, (std::vector<uint8_t>{0xB1, 0xA8, 0xB8, 0xE6, 0x81, 0x41, 'x'}));
    ASSERT_EQ(p.multiByte, (std::vector<bool>{true, true, true, true, true, true, false}));
    const BoyerMoore bm(p, true);
    EXPECT_EQ(Find(bm, "..\xB1\xA8\xB8\xE6\x81\x41X"), 2u);                     // the letter x folds
    EXPECT_EQ(Find(bm, "..\xB1\xA8\xB8\xE6\x81\x61x"), BoyerMoore::npos);     // 乤 is not 丄
    EXPECT_EQ(Find(bm, "\xB1\xA8\xB8\xE6\x81\x61x\xB1\xA8\xB8\xE6\x81\x41x"), 7u);
}

TEST(ContentPattern, TextAndHexadecimal) {
    struct Case {
        std::u16string text;
        bool hex;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {u"AbC", false, {'A', 'b', 'C'}},
        {u"4D5a", true, {0x4D, 0x5A}},
        {u"ABC", true, {0xAB, 0x0C}},          // odd length: the last digit alone
        {u"0G41", true, {0x00, 0x41}},          // a bad digit ends that pair's number
        {u"G041", true, {0x00, 0x41}},
        {u"4G", true, {0x04}},
        {u"", true, {}},
        {u"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeContentPattern(c.text, c.hex).bytes, c.bytes) << (c.hex ? "hex" : "text");

    // 510 digits at most: 600 digits give 255 bytes, 300 give 150.
    std::u16string digits;
    for (int i = 0; i < 300; ++i) digits += u"1f";
    EXPECT_EQ(HexPattern(digits).size(), 255u);
    EXPECT_EQ(HexPattern(digits.substr(0, 300)).size(), 150u);
    // Text: at most 255 bytes, also when that cuts a character of several bytes.
    EXPECT_EQ(TextPattern(std::u16string(300, u'a')).size(), 255u);
    const ContentPattern cut = TextPatternInCodePage(936, std::u16string(128, u'中'));
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.multiByte.size(), 255u);
}

// The window: an occurrence across two units is found, and the caller's cut at the file's size
// keeps the slack out.
TEST(ContentWindow, FindsAcrossUnitsAndOnlyInTheFilesBytes) {
    const BoyerMoore bm(Bytes("NEEDLE"), false);
    std::string units[] = {std::string(506, '.') + "NEE", std::string(509, '.'), std::string(512, '.')};
    units[1] = "DLE" + units[1];
    {
        ContentWindow w(bm);
        EXPECT_FALSE(w.Add(reinterpret_cast<const uint8_t*>(units[0].data()), units[0].size()));
        EXPECT_TRUE(w.Add(reinterpret_cast<const uint8_t*>(units[1].data()), units[1].size()));
    }
    {
        // Only the first 510 bytes of the second unit are the file's: "NEEDLE" written in the
        // slack at 510 is not seen.
        std::string last = std::string(510, '.') + "NE";
        ContentWindow w(bm);
        EXPECT_FALSE(w.Add(reinterpret_cast<const uint8_t*>(units[2].data()), units[2].size()));
        EXPECT_FALSE(w.Add(reinterpret_cast<const uint8_t*>(last.data()), 510));
    }
    {
        // Units shorter than the pattern: the carry spans several of them.
        ContentWindow w(bm);
        const char* pieces[] = {"xN", "E", "ED", "L", "Ey"};
        bool found = false;
        for (const char* piece : pieces) found = w.Add(reinterpret_cast<const uint8_t*>(piece), strlen(piece));
        EXPECT_TRUE(found);
    }
}

}  // namespace
