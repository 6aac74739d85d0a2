#include "search/search.h"

bool MatchContent(const FileRecord& record, const ContentPattern& pattern, bool isHex, bool matchCase) {
    // Reading the data comes with the data reader.
    return pattern.empty();
}

bool FileTest::MatchesData(const FileRecord& file) const { return false; }
