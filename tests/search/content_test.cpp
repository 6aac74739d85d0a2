// Content patterns, Boyer-Moore and the window that carries data past it unit by unit.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/candidates.h"
#include "search/content.h"

namespace {

ContentPattern Bytes(const std::string& s) {
    ContentPattern p;
    p.bytes.assign(s.begin(), s.end());
    p.exact.assign(s.size(), false);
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

// Whether `pattern` is in `data` when compared as the matchers compare: letters folded with
// `fold`, except the bytes flagged exact.
bool NaiveContains(const ContentPattern& pattern, const std::vector<uint8_t>& data, bool fold) {
    const size_t m = pattern.size();
    for (size_t s = 0; s + m <= data.size(); ++s) {
        size_t i = 0;
        while (i < m && Fold(pattern.bytes[i], fold) == Fold(data[s + i], fold) &&
               (!fold || !pattern.exact[i] || pattern.bytes[i] == data[s + i]))
            ++i;
        if (i == m) return true;
    }
    return false;
}

std::vector<uint8_t> Data(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// A text in UTF-16LE, after `pad` characters of filler, so that the vector steps see it.
std::vector<uint8_t> Utf16Data(const std::u16string& s, size_t pad = 100) {
    std::vector<uint8_t> out;
    for (char16_t c : std::u16string(pad, u'~') + s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}
bool Contains(const ContentMatcher& m, const std::vector<uint8_t>& data) { return m.Contains(data.data(), data.size()); }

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
        p.exact.assign(m, false);
        const BoyerMoore bm(p, fold);
        const size_t expected = NaiveFind(pattern, data, fold);
        ASSERT_EQ(bm.Find(data.data(), data.size()), expected) << "seed " << seed;
        ASSERT_EQ(bm.Contains(data.data(), data.size()), expected != BoyerMoore::npos) << "seed " << seed;

        const ContentMatcher matcher(p, fold);
        ContentWindow window(matcher);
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
    ASSERT_EQ(p.exact, (std::vector<bool>{true, true, true, true, true, true, false}));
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
    EXPECT_EQ(cut.exact.size(), 255u);
}

// The window: an occurrence across two units is found, and the caller's cut at the file's size
// keeps the slack out.
TEST(ContentWindow, FindsAcrossUnitsAndOnlyInTheFilesBytes) {
    const ContentMatcher bm(Bytes("NEEDLE"), false);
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

// The one-pass matcher against a naive search of each of its patterns: one to four patterns of
// different lengths, folded or not, some of their bytes exact, cut from the data or made up, in
// data long enough for the vector steps and ending in Boyer-Moore's tail; both instruction sets,
// and the window fed in random units.
TEST(ContentMatcher, FindsWhatANaiveSearchOfAnyPatternFinds) {
    for (const bool sse2 : {false, true}) {
        search_scan::UseSse2Only(sse2);
        for (uint32_t seed = 1; seed <= 2500; ++seed) {
            std::mt19937 rng(seed);
            const std::string alphabets[] = {"ab", std::string("a\0A\0b", 5), "aAbBcC", "abcdefghijklmnopqrstuvwxyz.,"};
            const std::string& alphabet = alphabets[seed % 4];
            std::vector<uint8_t> data(rng() % (seed % 3 == 0 ? 4000 : 300));
            for (auto& b : data) b = seed % 7 == 0 ? static_cast<uint8_t>(rng()) : alphabet[rng() % alphabet.size()];
            std::vector<ContentPattern> patterns(1 + rng() % 4);
            for (ContentPattern& p : patterns) {
                const size_t m = 1 + rng() % (seed % 5 == 0 ? 255 : 9);
                if (data.size() >= m && rng() % 3) {
                    const size_t at = rng() % (data.size() - m + 1);
                    p.bytes.assign(data.begin() + at, data.begin() + at + m);
                } else {
                    p.bytes.resize(m);
                    for (auto& b : p.bytes) b = alphabet[rng() % alphabet.size()];
                }
                for (size_t i = 0; i < m; ++i) p.exact.push_back(seed % 2 == 0 && rng() % 3 == 0);
            }
            const bool fold = rng() % 2;
            bool expected = false;
            for (const ContentPattern& p : patterns) expected = expected || NaiveContains(p, data, fold);
            const ContentMatcher matcher(patterns, fold);
            ASSERT_EQ(Contains(matcher, data), expected) << "seed " << seed << (sse2 ? " sse2" : "");

            ContentWindow window(matcher);
            for (size_t at = 0; at < data.size() && !window.found();) {
                const size_t unit = std::min<size_t>(data.size() - at, 1 + rng() % (seed % 2 ? 64 : 2048));
                window.Add(data.data() + at, unit);
                at += unit;
            }
            ASSERT_EQ(window.found(), expected) << "seed " << seed << (sse2 ? " sse2" : "");
        }
    }
    search_scan::UseSse2Only(false);
}

// A text in each of its forms: GBK or Windows-1252 for ANSI, UTF-8, UTF-16LE; the same bytes once;
// the ANSI form left out where the code page cannot write the text; 255 bytes in each form.
TEST(TextPatterns, EachFormOnceAndAnsiOnlyWhereTheCodePageWritesTheText) {
    using Bytes8 = std::vector<uint8_t>;
    std::vector<ContentPattern> p = TextPatterns(u"恢复", kAllTextForms, 936);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].bytes, (Bytes8{0xBB, 0xD6, 0xB8, 0xB4}));
    EXPECT_EQ(p[0].forms, kTextAnsi);
    EXPECT_EQ(p[1].bytes, (Bytes8{0xE6, 0x81, 0xA2, 0xE5, 0xA4, 0x8D}));
    EXPECT_EQ(p[1].forms, kTextUtf8);
    EXPECT_EQ(p[2].bytes, (Bytes8{0x62, 0x60, 0x0D, 0x59}));
    EXPECT_EQ(p[2].forms, kTextUtf16);
    EXPECT_EQ(p[2].exact, std::vector<bool>(4, true));

    unsigned unwritten = 0;
    p = TextPatterns(u"恢复", kAllTextForms, 1252, &unwritten);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].forms, kTextUtf8);
    EXPECT_EQ(unwritten, kTextAnsi);
    EXPECT_TRUE(TextPatterns(u"恢复", kTextAnsi, 1252, &unwritten).empty());
    EXPECT_EQ(unwritten, kTextAnsi);

    // ASCII is the same bytes in ANSI and UTF-8; in UTF-16 its letters fold as code units.
    p = TextPatterns(u"Ab", kAllTextForms, 936, &unwritten);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(unwritten, 0u);
    EXPECT_EQ(p[0].bytes, (Bytes8{'A', 'b'}));
    EXPECT_EQ(p[0].forms, unsigned{kTextAnsi | kTextUtf8});
    EXPECT_EQ(p[1].bytes, (Bytes8{'A', 0, 'b', 0}));
    EXPECT_EQ(p[1].exact, std::vector<bool>(4, false));
    // A Windows-1252 letter: one byte in ANSI, two in UTF-8 and in UTF-16.
    p = TextPatterns(u"é", kAllTextForms, 1252);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].bytes, (Bytes8{0xE9}));
    EXPECT_EQ(p[1].bytes, (Bytes8{0xC3, 0xA9}));
    EXPECT_EQ(p[2].bytes, (Bytes8{0xE9, 0x00}));
    // At most 255 bytes in each form: 200 letters are 200 in ANSI, 255 in UTF-16 (the last code
    // unit cut in two).
    p = TextPatterns(std::u16string(200, u'x'), kAllTextForms, 1252);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].size(), 200u);
    EXPECT_EQ(p[1].size(), 255u);
    // Only the forms asked for.
    p = TextPatterns(u"Ab", kTextUtf16, 936);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].forms, kTextUtf16);
    EXPECT_TRUE(TextPatterns(u"", kAllTextForms, 936).empty());
}

// UTF-16's letters fold as code units: the low byte of an ASCII letter's unit folds, no other
// byte does (乁 is 4E41 and 乡 4E61). In GBK the trail byte of 丄 (81 41) is no letter either.
TEST(ContentMatcher, LettersFoldAsCharactersInEveryForm) {
    const std::vector<ContentPattern> data16 = TextPatterns(u"Data", kTextUtf16, 1252);
    EXPECT_TRUE(Contains(ContentMatcher(data16, true), Utf16Data(u"the dATa of")));
    EXPECT_FALSE(Contains(ContentMatcher(data16, false), Utf16Data(u"the dATa of")));
    EXPECT_TRUE(Contains(ContentMatcher(data16, false), Utf16Data(u"the Data of")));
    const ContentMatcher cjk(TextPatterns(u"乁", kTextUtf16, 1252), true);
    EXPECT_FALSE(Contains(cjk, Utf16Data(u"乡")));
    EXPECT_TRUE(Contains(cjk, Utf16Data(u"乁")));

    const ContentMatcher gbk(TextPatterns(u"丄", kAllTextForms, 936), true);
    const std::string filler(100, '.');
    EXPECT_FALSE(Contains(gbk, Data(filler + "\x81\x61" + filler)));   // 乤
    EXPECT_TRUE(Contains(gbk, Data(filler + "\x81\x41" + filler)));
}

}  // namespace
