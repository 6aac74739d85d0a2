#include "search/content.h"

#include <algorithm>
#include <cstring>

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
// character that folds (an ASCII character) or not; stops once the pattern is full.
// convert(character, bytes, single) gives the character's bytes and whether it is one that
// letter folding applies to; false when the conversion is not there at all.
template <class Convert>
ContentPattern BuildTextPattern(std::u16string_view text, Convert convert) {
    ContentPattern out;
    std::string bytes;
    for (size_t i = 0; i < text.size() && out.bytes.size() < kMaxPatternBytes;) {
        size_t n = 1;
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            n = 2;
        bool folds = false;
        if (!convert(text.substr(i, n), bytes, folds)) return {};
        i += n;
        for (char b : bytes) {
            if (out.bytes.size() == kMaxPatternBytes) break;
            out.bytes.push_back(static_cast<uint8_t>(b));
            out.exact.push_back(!folds);
        }
    }
    return out;
}

// How common a byte is in the data a search goes through (text in English, Chinese in UTF-8,
// GBK and UTF-16, and binary files), from 0 (rare) to 255: the filter probes a pattern's rarest
// bytes. With `folded`, a letter stands for both of its cases.
int ByteRank(uint8_t b, bool folded) {
    // a ... z, in the order of their frequency in English text.
    static const uint8_t kLower[26] = {232, 180, 205, 210, 240, 195, 190, 220, 228, 130, 165, 212, 200,
                                       227, 230, 190, 120, 222, 225, 235, 205, 170, 190, 130, 188, 120};
    if (b >= 'a' && b <= 'z') return kLower[b - 'a'] + (folded ? 4 : 0);
    if (b >= 'A' && b <= 'Z') return folded ? kLower[b - 'A'] + 4 : kLower[b - 'A'] - 60;
    if (b == ' ') return 255;
    if (b == 0) return 250;
    if (b == 0xFF) return 200;
    if (b == '\n' || b == '.' || b == ',') return 195;
    if (b == '\r' || b == '\t') return 175;
    if (b >= '0' && b <= '9') return 160;
    if (b == '-' || b == '\'' || b == '"' || b == '(' || b == ')' || b == ':' || b == '/') return 150;
    if (b < 0x20) return 140;
    if (b < 0x80) return 100;                 // other punctuation: rarer than any letter
    if (b >= 0xE4 && b <= 0xE9) return 185;   // lead bytes of the CJK characters in UTF-8
    if (b < 0xC0) return 150;                 // UTF-8 continuation bytes, GBK bytes
    return 145;
}

}  // namespace

ContentPattern TextPattern(std::u16string_view text) { return TextPatternInCodePage(plat::AnsiCodePage(), text); }

ContentPattern TextPatternInCodePage(uint32_t codePage, std::u16string_view text, bool* written) {
    bool all = true;
    ContentPattern p = BuildTextPattern(text, [&](std::u16string_view c, std::string& out, bool& folds) {
        if (!plat::Utf16ToCodePage(codePage, c, out)) return false;
        folds = out.size() == 1;
        std::u16string back;
        if (written && (!plat::CodePageToUtf16(codePage, out, back) || back != c)) all = false;
        return true;
    });
    if (written) *written = all && !p.empty();
    if (!p.empty()) p.forms = codePage == 65001 ? kTextUtf8 : kTextAnsi;
    return p;
}

ContentPattern Utf16Pattern(std::u16string_view text) {
    ContentPattern p = BuildTextPattern(text, [](std::u16string_view c, std::string& out, bool& folds) {
        out.clear();
        for (char16_t u : c) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
        folds = c.size() == 1 && c[0] < 0x80;
        return true;
    });
    if (!p.empty()) p.forms = kTextUtf16;
    return p;
}

std::vector<ContentPattern> TextPatterns(std::u16string_view text, unsigned forms, uint32_t ansiCodePage,
                                         unsigned* unwritten) {
    std::vector<ContentPattern> out;
    if (unwritten) *unwritten = 0;
    const auto add = [&](ContentPattern p) {
        if (p.empty()) return;
        for (ContentPattern& q : out)
            if (q.bytes == p.bytes && q.exact == p.exact) {
                q.forms |= p.forms;
                return;
            }
        out.push_back(std::move(p));
    };
    if (forms & kTextAnsi) {
        bool written = false;
        ContentPattern p = TextPatternInCodePage(ansiCodePage, text, &written);
        p.forms = kTextAnsi;
        if (written) add(std::move(p));
        else if (unwritten && !text.empty()) *unwritten = kTextAnsi;
    }
    if (forms & kTextUtf8) add(TextPatternInCodePage(65001, text));
    if (forms & kTextUtf16) add(Utf16Pattern(text));
    return out;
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
    out.exact.assign(out.bytes.size(), false);
    return out;
}

ContentPattern MakeContentPattern(std::u16string_view text, bool isHex) {
    return isHex ? HexPattern(text) : TextPattern(text);
}

std::vector<ContentPattern> ContentPatterns(const SearchCriteria& c, unsigned* unwritten) {
    if (unwritten) *unwritten = 0;
    if (c.contentText.empty()) return {};
    if (c.contentIsHex) return {HexPattern(c.contentText)};
    return TextPatterns(c.contentText, c.contentForms, plat::AnsiCodePage(), unwritten);
}

BoyerMoore::BoyerMoore(const ContentPattern& pattern, bool foldAscii) : fold_(foldAscii) {
    for (size_t c = 0; c < 256; ++c)
        map_[c] = static_cast<uint8_t>(foldAscii && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const size_t m = pattern.bytes.size();
    pattern_.resize(m);
    for (size_t i = 0; i < m; ++i) {
        const uint8_t b = pattern.bytes[i];
        pattern_[i] = map_[b];
        if (foldAscii && IsAsciiLetter(b) && i < pattern.exact.size() && pattern.exact[i])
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

bool BoyerMoore::MatchesAt(const uint8_t* at) const {
    const size_t m = pattern_.size();
    if (!fold_) return m == 0 || std::memcmp(at, pattern_.data(), m) == 0;
    for (size_t i = 0; i < m; ++i)
        if (map_[at[i]] != pattern_[i]) return false;
    return ExactBytesMatch(at);
}

uint8_t BoyerMoore::CompareMask(size_t index) const {
    for (const auto& e : exact_)
        if (e.first == index) return 0xFF;
    const uint8_t b = pattern_[index];
    return fold_ && b >= 'A' && b <= 'Z' ? 0xDF : 0xFF;
}

uint8_t BoyerMoore::CompareValue(size_t index) const {
    for (const auto& e : exact_)
        if (e.first == index) return e.second;
    return pattern_[index];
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

ContentMatcher::ContentMatcher(const std::vector<ContentPattern>& patterns, bool foldAscii) {
    for (const ContentPattern& p : patterns) {
        matchers_.emplace_back(p, foldAscii);
        length_ = std::max(length_, p.size());
        if (p.empty()) anyEmpty_ = true;
    }
    if (anyEmpty_ || matchers_.size() > search_scan::kMaxProbes) return;
    for (size_t k = 0; k < patterns.size(); ++k) {
        const BoyerMoore& bm = matchers_[k];
        const size_t m = bm.length();
        // The rarest position, then the rarest other one (with a byte of its own if there is
        // one; the one further away on a tie).
        const auto rank = [&](size_t i) { return ByteRank(bm.CompareValue(i), bm.CompareMask(i) == 0xDF); };
        size_t a = 0;
        for (size_t i = 1; i < m; ++i)
            if (rank(i) < rank(a)) a = i;
        size_t b = a;
        int best = 1 << 30;
        for (size_t i = 0; i < m; ++i) {
            if (i == a) continue;
            const bool same = bm.CompareValue(i) == bm.CompareValue(a) && bm.CompareMask(i) == bm.CompareMask(a);
            const int score = rank(i) + (same ? 256 : 0);
            const size_t away = i > a ? i - a : a - i, bestAway = b > a ? b - a : a - b;
            if (score < best || (score == best && away > bestAway)) {
                best = score;
                b = i;
            }
        }
        if (b < a) std::swap(a, b);
        search_scan::Probe probe;
        probe.first = static_cast<uint32_t>(a);
        probe.second = static_cast<uint32_t>(b);
        probe.mask[0] = bm.CompareMask(a);
        probe.value[0] = bm.CompareValue(a);
        probe.mask[1] = bm.CompareMask(b);
        probe.value[1] = bm.CompareValue(b);
        probes_.push_back(probe);
        reach_ = std::max(reach_, b + 1);
    }
}

struct MatchContext {
    const std::vector<BoyerMoore>* matchers;
    const uint8_t* data;
    size_t size;
};

bool ContentMatcher::Verify(const void* context, size_t pattern, size_t at) {
    const auto& c = *static_cast<const MatchContext*>(context);
    const BoyerMoore& bm = (*c.matchers)[pattern];
    return at + bm.length() <= c.size && bm.MatchesAt(c.data + at);
}

bool ContentMatcher::Contains(const uint8_t* data, size_t size) const {
    if (anyEmpty_) return true;
    size_t from = 0;
    if (!probes_.empty()) {
        // The filter's steps as far as their loads stay in the data; Boyer-Moore for the rest.
        const size_t w = search_scan::Width();
        if (size + 1 >= reach_ + w) {
            const size_t blocks = (size + 1 - reach_ - w) / w + 1;
            const MatchContext context{&matchers_, data, size};
            if (search_scan::ScanCandidates(data, blocks, probes_.data(), probes_.size(), &ContentMatcher::Verify,
                                            &context))
                return true;
            from = blocks * w;
        }
    }
    for (const BoyerMoore& bm : matchers_)
        if (from + bm.length() <= size && bm.Find(data + from, size - from) != BoyerMoore::npos) return true;
    return false;
}

ContentWindow::ContentWindow(const ContentMatcher& matcher) : matcher_(matcher) {
    const size_t keep = matcher.length() > 0 ? matcher.length() - 1 : 0;
    carry_.reserve(keep);
    seam_.reserve(2 * keep);
}

bool ContentWindow::Add(const uint8_t* data, size_t length) {
    if (found_) return true;
    const size_t k = matcher_.length();
    if (k == 0) return found_ = matcher_.Contains(data, 0);   // an empty pattern, or none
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
