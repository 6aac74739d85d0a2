// MatchWildcard and the search's lower-cased name test.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "search/wildcard.h"

namespace {

struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
};

const Case kCases[] = {
    // the default pattern, and the empty one
    {u"*", u"", true},
    {u"*", u"report.doc", true},
    {u"", u"", true},
    {u"", u"a", false},
    // plain characters must match exactly and cover the whole name
    {u"report.doc", u"report.doc", true},
    {u"report", u"report.doc", false},
    {u"report.doc", u"report", false},
    {u"Report.doc", u"report.doc", false},
    // "*" anywhere, also runs of it and matching nothing
    {u"*.doc", u"report.doc", true},
    {u"*.doc", u".doc", true},
    {u"*.doc", u"report.docx", false},
    {u"r*t.*", u"report.doc", true},
    {u"r**t.*", u"report.doc", true},
    {u"***", u"x", true},
    {u"a*b*c", u"abbbc", true},
    {u"a*b*c", u"abcb", false},
    {u"*a*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    // "?" takes exactly one character
    {u"?", u"", false},
    {u"?", u"a", true},
    {u"??", u"a", false},
    {u"r?port.*", u"report.doc", true},
    {u"*?", u"", false},
    {u"?*", u"a", true},
    // sets, ranges and negation
    {u"[abc]*", u"b.txt", true},
    {u"[abc]*", u"d.txt", false},
    {u"[!a-c]*", u"a.txt", false},
    {u"[!a-c]*", u"b.txt", false},
    {u"[!a-c]*", u"c.txt", false},
    {u"[!a-c]*", u"d.txt", true},
    {u"[!a-c]*", u"", false},
    {u"[a-c]", u"b", true},
    {u"[a-c]", u"-", false},
    {u"[c-a]", u"b", false},      // not a range: c, "-" and a are members
    {u"[c-a]", u"-", true},
    {u"[c-a]", u"a", true},
    {u"[a-a]", u"a", true},       // a < b does not hold: a, "-", a
    {u"[a-]", u"-", true},        // b may not be "]": a and "-" are members
    {u"[a-]", u"b", false},
    {u"[0-9][0-9].jpg", u"42.jpg", true},
    {u"[0-9][0-9].jpg", u"4x.jpg", false},
    // "]" right after "[" or "[!" is a member; elsewhere it ends the set
    {u"[]]", u"]", true},
    {u"[]a]", u"a", true},
    {u"[]a]", u"b", false},
    {u"[!]]", u"]", false},
    {u"[!]]", u"x", true},
    {u"[a]]", u"a]", true},
    {u"[!]a]x", u"bx", true},
    {u"[!]a]x", u"ax", false},
    // "!" elsewhere is an ordinary member or character
    {u"[a!]", u"!", true},
    {u"!*", u"!x", true},
    // a "[" that no "]" closes stands for itself
    {u"[ab", u"[ab", true},
    {u"[ab", u"a", false},
    {u"x[", u"x[", true},
    // wide characters
    {u"年度*.txt", u"年度报告.txt", true},
    {u"??报告.txt", u"年度报告.txt", true},
    {u"[年月]*", u"月报.doc", true},
    {u"[!年月]*", u"月报.doc", false},
};

TEST(MatchWildcard, Table) {
    for (const Case& c : kCases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match)
            << "pattern \"" << plat::Utf16ToUtf8(c.pattern) << "\", name \"" << plat::Utf16ToUtf8(c.name)
            << "\"";
}

// The search lower-cases both sides (ASCII letters only) before matching.
TEST(MatchNamePattern, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(MatchNamePattern(u"*.JPG", u"photo.jpg"));
    EXPECT_TRUE(MatchNamePattern(u"*.jpg", u"PHOTO.JPG"));
    EXPECT_TRUE(MatchNamePattern(u"[A-C]*", u"b.txt"));
    EXPECT_TRUE(MatchNamePattern(u"[a-c]*", u"B.TXT"));
    EXPECT_FALSE(MatchNamePattern(u"[!A-C]*", u"beta"));
    // Letters outside A-Z keep their case: Ä and ä differ.
    EXPECT_FALSE(MatchNamePattern(u"Ä*", u"äpfel"));
    EXPECT_TRUE(MatchWildcard(u"*.JPG", u"photo.JPG"));
    EXPECT_FALSE(MatchWildcard(u"*.JPG", u"photo.jpg"));
}

}  // namespace
