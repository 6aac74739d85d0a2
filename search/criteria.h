// SearchCriteria: what one search looks for. The search sheet of the Windows program fills it,
// `solvane-cli search` fills it from its options; RunSearch (search/search.h) reads it.
#pragma once
#include <cstdint>
#include <string>

// The forms in which a text condition is searched, as bits: the text in the ANSI code page, in
// UTF-8 and in UTF-16LE. A file matches when any of the chosen forms is in its data.
enum TextForm : unsigned { kTextAnsi = 1, kTextUtf8 = 2, kTextUtf16 = 4, kAllTextForms = 7 };

struct SearchCriteria {
    std::u16string namePattern = u"*";   // wildcard pattern for file names (search/wildcard.h)
    std::u16string folderPath;           // folder to search, as typed; the scope path by default
    bool sizeEnabled = false;
    bool sizeAtLeast = true;             // "at least": larger than sizeBytes; else at most sizeBytes
    uint64_t sizeBytes = 0;              // the KB value × 1024
    bool dateEnabled = false;
    // Bounds of the modification time, both inclusive: local dates and times in the FILETIME
    // layout (100-ns units since 1601), as picked, without time-zone conversion.
    uint64_t dateFrom = 0;
    uint64_t dateTo = 0;
    bool contentIsHex = false;           // contentText holds hexadecimal digits
    bool contentMatchCase = false;       // text only: compare letters exactly
    unsigned contentForms = kAllTextForms;   // text only: TextForm bits
    std::u16string contentText;          // empty: no content condition
};

// The "last two days" choice: the 48 hours before `nowLocal` (a local FILETIME).
constexpr uint64_t kLastTwoDays = 172800ull * 10000000ull;
inline void SetLastTwoDays(SearchCriteria& c, uint64_t nowLocal) {
    c.dateEnabled = true;
    c.dateTo = nowLocal;
    c.dateFrom = nowLocal >= kLastTwoDays ? nowLocal - kLastTwoDays : 0;
}
