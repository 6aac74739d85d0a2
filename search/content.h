// The content test of the search: the byte pattern a content condition stands for, the
// Boyer-Moore matcher, and the window that carries a file's data unit by unit past it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Longest pattern, in bytes; a hexadecimal text is cut to twice as many digits.
constexpr size_t kMaxPatternBytes = 255;
constexpr size_t kMaxPatternDigits = 2 * kMaxPatternBytes;

// The bytes of a content condition. `multiByte` has one flag per byte: set for the bytes of a
// character that the code page writes with more than one byte. Those compare exactly even when
// ASCII letters are folded, since a GBK trail byte may well be 0x41 ... 0x7A.
struct ContentPattern {
    std::vector<uint8_t> bytes;
    std::vector<bool> multiByte;
    bool empty() const { return bytes.empty(); }
    size_t size() const { return bytes.size(); }
};

// A text condition: the text in the system's ANSI code page, at most its first 255 bytes.
ContentPattern TextPattern(std::u16string_view text);
// The same in an explicit code page (936, 65001, ...); empty when the code page is not there.
ContentPattern TextPatternInCodePage(uint32_t codePage, std::u16string_view text);
// A hexadecimal condition: the text cut to 510 characters; byte i is characters 2i and 2i+1 read
// as a hexadecimal number that stops at the first character that is not a hexadecimal digit
// ("0G" gives 0, "G0" gives 0); a last single character gives its own value.
ContentPattern HexPattern(std::u16string_view text);
// The pattern of `contentText` with its flag, as SearchCriteria holds them.
ContentPattern MakeContentPattern(std::u16string_view text, bool isHex);

// Boyer-Moore with the bad-character and good-suffix rules. With `foldAscii` the letters a-z
// compare as A-Z (in the pattern and in the data), except the pattern's multi-byte bytes; every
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
    // Positions whose byte folding would change but which must compare exactly, with the byte.
    std::vector<std::pair<size_t, uint8_t>> exact_;
};

// The window that finds the pattern in a file's data as it arrives unit by unit. Each unit is
// searched together with the last (length - 1) bytes of the units before it, so an occurrence
// that spans two units is found; the caller hands over only the bytes that belong to the file,
// so nothing in the slack after the file's end is ever searched.
class ContentWindow {
public:
    explicit ContentWindow(const BoyerMoore& matcher);
    // The next piece of the file's data (a unit, or a resident value in one piece). True once
    // the pattern has been found, in this piece or before.
    bool Add(const uint8_t* data, size_t length);
    bool found() const { return found_; }

private:
    const BoyerMoore& matcher_;
    std::vector<uint8_t> carry_;   // the last (length - 1) bytes seen, or fewer at the start
    std::vector<uint8_t> seam_;    // carry plus the start of the next piece
    bool found_ = false;
};
