// The content test of the search: the byte patterns a content condition stands for (a text in
// each of its forms), the Boyer-Moore matcher, the one-pass matcher of several patterns, and the
// window that carries a file's data unit by unit past it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/candidates.h"
#include "search/criteria.h"

// Longest pattern, in bytes; a hexadecimal text is cut to twice as many digits.
constexpr size_t kMaxPatternBytes = 255;
constexpr size_t kMaxPatternDigits = 2 * kMaxPatternBytes;

// The bytes of a content condition. `exact` has one flag per byte: set where the byte compares
// exactly even when ASCII letters fold: the bytes of a character that a code page writes with
// more than one byte (a GBK trail byte may well be 0x41 ... 0x7A), and in UTF-16 every byte but
// the low byte of an ASCII character's code unit. `forms` says which text forms (TextForm bits)
// these bytes are; 0 for a hexadecimal condition.
struct ContentPattern {
    std::vector<uint8_t> bytes;
    std::vector<bool> exact;
    unsigned forms = 0;
    bool empty() const { return bytes.empty(); }
    size_t size() const { return bytes.size(); }
};

// A text condition in the ANSI code page (plat::AnsiCodePage), at most its first 255 bytes.
ContentPattern TextPattern(std::u16string_view text);
// The same in an explicit code page (936, 65001, ...); empty when the code page is not there.
// With `written`, whether the code page writes every character of the text (a character it
// lacks comes out as its replacement byte).
ContentPattern TextPatternInCodePage(uint32_t codePage, std::u16string_view text, bool* written = nullptr);
// The text in UTF-16LE (each code unit low byte first), at most its first 255 bytes.
ContentPattern Utf16Pattern(std::u16string_view text);
// The forms of a text condition that `forms` (TextForm bits) asks for, in the order ANSI (in
// `ansiCodePage`), UTF-8, UTF-16LE, each at most its first 255 bytes; forms with the same bytes
// are one pattern whose `forms` names them all. The ANSI form is left out when the code page
// cannot write the whole text; `unwritten` (when given) then gets kTextAnsi, else 0.
std::vector<ContentPattern> TextPatterns(std::u16string_view text, unsigned forms, uint32_t ansiCodePage,
                                         unsigned* unwritten = nullptr);
// A hexadecimal condition: the text cut to 510 characters; byte i is characters 2i and 2i+1 read
// as a hexadecimal number that stops at the first character that is not a hexadecimal digit
// ("0G" gives 0, "G0" gives 0); a last single character gives its own value.
ContentPattern HexPattern(std::u16string_view text);
// The pattern of `contentText` with its flag in the ANSI form only.
ContentPattern MakeContentPattern(std::u16string_view text, bool isHex);
// The patterns of a content condition: none for an empty `contentText`, the bytes of a
// hexadecimal one, else the text in the forms of `contentForms` (TextPatterns with the system's
// ANSI code page, plat::AnsiCodePage).
std::vector<ContentPattern> ContentPatterns(const SearchCriteria& criteria, unsigned* unwritten = nullptr);

// Boyer-Moore with the bad-character and good-suffix rules. With `foldAscii` the letters a-z
// compare as A-Z (in the pattern and in the data), except the pattern's exact bytes; every
// other byte compares exactly. The shift tables are built on the folded pattern.
class BoyerMoore {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    BoyerMoore(const ContentPattern& pattern, bool foldAscii);

    size_t length() const { return pattern_.size(); }
    // Offset of the first occurrence in data[0 ... size), or npos. An empty pattern is found at 0.
    size_t Find(const uint8_t* data, size_t size) const;
    // Whether there is an occurrence at all: the same test, faster on long data (it need not be
    // the first one that is found).
    bool Contains(const uint8_t* data, size_t size) const;
    // Whether the pattern is at `at` (which has length() bytes), compared as Find compares.
    bool MatchesAt(const uint8_t* at) const;
    // How the byte at `index` of the pattern compares: a data byte d matches when
    // (d & mask) == value.
    uint8_t CompareMask(size_t index) const;
    uint8_t CompareValue(size_t index) const;

private:
    bool ExactBytesMatch(const uint8_t* at) const;
    // Compares the pattern at alignment `s` whose last byte matched: `hit` on an occurrence; the
    // shift to the next alignment that can match.
    size_t Compare(const uint8_t* data, size_t s, bool& hit) const;

    std::vector<uint8_t> pattern_;             // folded
    std::array<uint8_t, 256> map_{};           // byte -> compared byte
    std::array<size_t, 256> badChar_{};        // m - 1 - last index of a byte in pattern[0, m - 1)
    // By the data byte itself: badChar_ of its folded value, and 0 where it equals the last byte
    // of the pattern. The skip loop then costs two loads per step.
    std::array<uint32_t, 256> skip_{};
    std::vector<size_t> goodSuffix_;           // shift after a mismatch at index i
    bool fold_ = false;
    // Positions whose byte folding would change but which must compare exactly, with the byte.
    std::vector<std::pair<size_t, uint8_t>> exact_;
};

// The matcher of a content condition: one pattern or several (the forms of a text), all found in
// one pass over the data. A vectorised filter compares two bytes of every pattern (its rarest
// ones) at 16 or 32 alignments at a time; each alignment that passes is compared whole by the
// pattern's Boyer-Moore matcher, so what is found is exactly what Boyer-Moore finds.
class ContentMatcher {
public:
    ContentMatcher(const std::vector<ContentPattern>& patterns, bool foldAscii);
    ContentMatcher(const ContentPattern& pattern, bool foldAscii)
        : ContentMatcher(std::vector<ContentPattern>{pattern}, foldAscii) {}

    // The longest pattern's length (0 for none).
    size_t length() const { return length_; }
    size_t patterns() const { return matchers_.size(); }
    // Whether any pattern occurs in data[0 ... size). An empty pattern occurs everywhere; no
    // pattern at all, nowhere.
    bool Contains(const uint8_t* data, size_t size) const;

    // The two positions of each pattern that the filter compares (first <= second < length),
    // its rarest bytes by a table of how common each byte is in documents; none when the
    // patterns are too many for one scan.
    const std::vector<search_scan::Probe>& probes() const { return probes_; }

private:
    static bool Verify(const void* context, size_t pattern, size_t at);

    std::vector<BoyerMoore> matchers_;
    std::vector<search_scan::Probe> probes_;
    size_t length_ = 0;
    size_t reach_ = 0;   // the filter's furthest position plus one
    bool anyEmpty_ = false;
};

// The window that finds the patterns in a file's data as it arrives unit by unit. Each unit is
// searched together with the last (length - 1) bytes of the units before it, so an occurrence
// that spans two units is found; the caller hands over only the bytes that belong to the file,
// so nothing in the slack after the file's end is ever searched.
class ContentWindow {
public:
    explicit ContentWindow(const ContentMatcher& matcher);
    // The next piece of the file's data (a unit, or a resident value in one piece). True once
    // the pattern has been found, in this piece or before.
    bool Add(const uint8_t* data, size_t length);
    bool found() const { return found_; }

private:
    const ContentMatcher& matcher_;
    std::vector<uint8_t> carry_;   // the last (length - 1) bytes seen, or fewer at the start
    std::vector<uint8_t> seam_;    // carry plus the start of the next piece
    bool found_ = false;
};
