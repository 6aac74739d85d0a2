#include "search/wildcard.h"

#include "platform/text.h"

namespace {

// Matches one name character against the set that starts at pattern[p] ("["). On success `end`
// is the index just past the closing "]". False (and `closed` false) when the set never ends.
bool MatchSet(std::u16string_view pattern, size_t p, char16_t c, size_t& end, bool& closed) {
    size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && pattern[i] == u'!') {
        negate = true;
        ++i;
    }
    bool member = false;
    bool first = true;
    closed = false;
    while (i < pattern.size()) {
        const char16_t m = pattern[i];
        if (m == u']' && !first) {
            closed = true;
            end = i + 1;
            return member != negate;
        }
        first = false;
        if (i + 2 < pattern.size() && pattern[i + 1] == u'-' && pattern[i + 2] != u']' &&
            m < pattern[i + 2]) {
            if (c >= m && c <= pattern[i + 2]) member = true;
            i += 3;
            continue;
        }
        if (c == m) member = true;
        ++i;
    }
    return false;
}

// Matches the pattern element at pattern[p] against c; `next` is the index of the element after.
bool MatchOne(std::u16string_view pattern, size_t p, char16_t c, size_t& next) {
    const char16_t m = pattern[p];
    if (m == u'?') {
        next = p + 1;
        return true;
    }
    if (m == u'[') {
        bool closed;
        size_t end = 0;
        const bool hit = MatchSet(pattern, p, c, end, closed);
        if (closed) {
            next = end;
            return hit;
        }
        // An unclosed "[" is an ordinary character.
    }
    next = p + 1;
    return c == m;
}

}  // namespace

bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    // Every element but "*" takes exactly one character, so the usual greedy walk with one
    // backtrack point (the last "*") decides the match in O(pattern × name) without recursion.
    size_t p = 0, n = 0;
    size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            while (p < pattern.size() && pattern[p] == u'*') ++p;
            if (p == pattern.size()) return true;
            starP = p;
            starN = n;
            continue;
        }
        size_t next;
        if (p < pattern.size() && MatchOne(pattern, p, name[n], next)) {
            p = next;
            ++n;
            continue;
        }
        if (starP == std::u16string_view::npos) return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

bool MatchNamePattern(std::u16string_view pattern, std::u16string_view name) {
    std::u16string p(pattern), n(name);
    for (auto& c : p) c = plat::AsciiLower(c);
    for (auto& c : n) c = plat::AsciiLower(c);
    return MatchWildcard(p, n);
}
