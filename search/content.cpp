#include "search/content.h"

#include <algorithm>

#include "platform/text.h"

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Converts the text character by character, so that each byte is known to belong to a
// character of one byte or of several; stops once the pattern is full.
template <class Convert>
ContentPattern BuildTextPattern(std::u16string_view text, Convert convert) {
    ContentPattern out;
    std::string bytes;
    for (size_t i = 0; i < text.size() && out.bytes.size() < kMaxPatternBytes;) {
        size_t n = 1;
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            n = 2;
        if (!convert(text.substr(i, n), bytes)) return {};
        i += n;
        for (char b : bytes) {
            if (out.bytes.size() == kMaxPatternBytes) break;
            out.bytes.push_back(static_cast<uint8_t>(b));
            out.multiByte.push_back(bytes.size() > 1);
        }
    }
    return out;
}

}  // namespace

ContentPattern TextPattern(std::u16string_view text) {
    return BuildTextPattern(text, [](std::u16string_view c, std::string& out) {
        out = plat::Utf16ToAnsi(c);
        return true;
    });
}

ContentPattern TextPatternInCodePage(uint32_t codePage, std::u16string_view text) {
    return BuildTextPattern(text, [codePage](std::u16string_view c, std::string& out) {
        return plat::Utf16ToCodePage(codePage, c, out);
    });
}

ContentPattern HexPattern(std::u16string_view text) {
    text = text.substr(0, std::min(text.size(), kMaxPatternDigits));
    ContentPattern out;
    for (size_t i = 0; i < text.size(); i += 2) {
        // As a number read from the pair: it stops at the first character that is no digit.
        unsigned value = 0;
        for (size_t j = i; j < std::min(i + 2, text.size()); ++j) {
            const int d = HexValue(text[j]);
            if (d < 0) break;
            value = value * 16 + static_cast<unsigned>(d);
        }
        out.bytes.push_back(static_cast<uint8_t>(value));
    }
    out.multiByte.assign(out.bytes.size(), false);
    return out;
}

ContentPattern MakeContentPattern(std::u16string_view text, bool isHex) {
    return isHex ? HexPattern(text) : TextPattern(text);
}

BoyerMoore::BoyerMoore(const ContentPattern& pattern, bool foldAscii) {
    for (size_t c = 0; c < 256; ++c)
        map_[c] = static_cast<uint8_t>(foldAscii && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const size_t m = pattern.bytes.size();
    pattern_.resize(m);
    for (size_t i = 0; i < m; ++i) {
        const uint8_t b = pattern.bytes[i];
        pattern_[i] = map_[b];
        if (foldAscii && IsAsciiLetter(b) && i < pattern.multiByte.size() && pattern.multiByte[i])
            exact_.emplace_back(i, b);
    }
    if (m == 0) return;

    // Bad character: distance from the last occurrence of a byte (before the final position) to
    // the end of the pattern; m for a byte the pattern does not hold there.
    badChar_.fill(m);
    for (size_t i = 0; i + 1 < m; ++i) badChar_[pattern_[i]] = m - 1 - i;
    for (size_t c = 0; c < 256; ++c)
        skip_[c] = map_[c] == pattern_[m - 1] ? 0 : static_cast<uint32_t>(badChar_[map_[c]]);

    // Good suffix. suff[i] is the length of the longest substring ending at i that is also a
    // suffix of the pattern.
    const ptrdiff_t last = static_cast<ptrdiff_t>(m) - 1;
    std::vector<ptrdiff_t> suff(m);
    suff[m - 1] = static_cast<ptrdiff_t>(m);
    ptrdiff_t g = last, f = last;
    for (ptrdiff_t i = last - 1; i >= 0; --i) {
        if (i > g && suff[static_cast<size_t>(i + last - f)] < i - g) {
            suff[static_cast<size_t>(i)] = suff[static_cast<size_t>(i + last - f)];
        } else {
            if (i < g) g = i;
            f = i;
            while (g >= 0 && pattern_[static_cast<size_t>(g)] == pattern_[static_cast<size_t>(g + last - f)]) --g;
            suff[static_cast<size_t>(i)] = f - g;
        }
    }
    goodSuffix_.assign(m, m);
    // A prefix pattern[0 ... i] that is also a suffix allows a shift of m - 1 - i after a
    // mismatch at any index that no shorter shift covers yet.
    size_t j = 0;
    for (size_t i = m; i-- > 0;)
        if (suff[i] == static_cast<ptrdiff_t>(i + 1))
            for (; j < m - 1 - i; ++j)
                if (goodSuffix_[j] == m) goodSuffix_[j] = m - 1 - i;
    // A full reoccurrence of the matched suffix inside the pattern.
    for (size_t i = 0; i + 1 < m; ++i) goodSuffix_[m - 1 - static_cast<size_t>(suff[i])] = m - 1 - i;
}

bool BoyerMoore::ExactBytesMatch(const uint8_t* at) const {
    for (const auto& [i, b] : exact_)
        if (at[i] != b) return false;
    return true;
}

size_t BoyerMoore::Compare(const uint8_t* data, size_t s, bool& hit) const {
    const size_t m = pattern_.size();
    const uint8_t* p = pattern_.data();
    ptrdiff_t i = static_cast<ptrdiff_t>(m) - 2;
    while (i >= 0 && p[i] == map_[data[s + static_cast<size_t>(i)]]) --i;
    if (i < 0) {
        hit = ExactBytesMatch(data + s);
        // The folded bytes match here, so the next candidate is the pattern's own period.
        return goodSuffix_[0];
    }
    hit = false;
    const size_t bad = badChar_[map_[data[s + static_cast<size_t>(i)]]];
    const size_t matched = m - 1 - static_cast<size_t>(i);
    const size_t byBad = bad > matched ? bad - matched : 1;
    return std::max(goodSuffix_[static_cast<size_t>(i)], byBad);
}

size_t BoyerMoore::Find(const uint8_t* data, size_t size) const {
    const size_t m = pattern_.size();
    if (m == 0) return 0;
    if (size < m) return npos;
    const uint8_t* const tail = data + (m - 1);
    const size_t end = size - m;
    size_t s = 0;
    while (s <= end) {
        // The common case: the last byte already differs, and its bad-character shift is the step.
        if (const uint32_t k = skip_[tail[s]]) {
            s += k;
            continue;
        }
        bool hit;
        const size_t shift = Compare(data, s, hit);
        if (hit) return s;
        s += shift;
    }
    return npos;
}

bool BoyerMoore::Contains(const uint8_t* data, size_t size) const {
    const size_t m = pattern_.size();
    if (m == 0) return true;
    if (size < m) return false;
    const size_t positions = size - m + 1;
    constexpr size_t kLanes = 8;
    if (positions < kLanes * 64) return Find(data, size) != npos;
    // The alignments 0 ... positions - 1 in eight ranges of their own, searched side by side: each
    // range is an ordinary Boyer-Moore walk (its shifts only pass over alignments that cannot
    // match), and eight walks keep the processor busy where one waits on its table lookups.
    const uint8_t* const tail = data + (m - 1);
    size_t s[kLanes], e[kLanes];
    for (size_t l = 0; l < kLanes; ++l) {
        s[l] = positions / kLanes * l;
        e[l] = l + 1 == kLanes ? positions : positions / kLanes * (l + 1);
    }
    for (;;) {
        bool going = false;
        for (size_t l = 0; l < kLanes; ++l) {
            if (s[l] >= e[l]) continue;
            going = true;
            if (const uint32_t k = skip_[tail[s[l]]]) {
                s[l] += k;
                continue;
            }
            bool hit;
            const size_t shift = Compare(data, s[l], hit);
            if (hit) return true;
            s[l] += shift;
        }
        if (!going) return false;
    }
}

ContentWindow::ContentWindow(const BoyerMoore& matcher) : matcher_(matcher) {
    const size_t keep = matcher.length() > 0 ? matcher.length() - 1 : 0;
    carry_.reserve(keep);
    seam_.reserve(2 * keep);
}

bool ContentWindow::Add(const uint8_t* data, size_t length) {
    if (found_) return true;
    const size_t k = matcher_.length();
    if (k == 0) return found_ = true;
    if (length == 0) return false;
    const size_t keep = k - 1;
    // An occurrence that begins in an earlier unit ends within the first k - 1 bytes of this one.
    if (!carry_.empty()) {
        seam_.assign(carry_.begin(), carry_.end());
        seam_.insert(seam_.end(), data, data + std::min(keep, length));
        if (matcher_.Contains(seam_.data(), seam_.size())) return found_ = true;
    }
    if (matcher_.Contains(data, length)) return found_ = true;
    if (length >= keep) {
        carry_.assign(data + length - keep, data + length);
    } else {
        carry_.insert(carry_.end(), data, data + length);
        if (carry_.size() > keep) carry_.erase(carry_.begin(), carry_.end() - static_cast<ptrdiff_t>(keep));
    }
    return false;
}
