// The content test reads a file's data through the data reader with the search's policy:
// compressed NTFS data, FAT files of more clusters than their volume and empty files are refused,
// sparse runs and runs of more than 1,000,000 clusters are left out, $DATA is read in all its
// extents (through the attribute list); carved files are read as contiguous units and Recycle Bin entries from
// their host file.
#include "reader/data_reader.h"
#include "search/content_jobs.h"
#include "search/search.h"

namespace {

bool SearchData(const FileRecord& record, const ContentMatcher& matcher) {
    recovery::RecordDataReader reader(record, recovery::kSearchPolicy);
    return SearchOpenedData(reader, matcher);
}

}  // namespace

bool MatchContent(const FileRecord& record, const ContentPattern& pattern, bool isHex, bool matchCase) {
    if (pattern.empty()) return true;
    return SearchData(record, ContentMatcher(pattern, !isHex && !matchCase));
}

bool MatchContent(const FileRecord& record, const ContentMatcher& matcher) { return SearchData(record, matcher); }

bool FileTest::MatchesData(const FileRecord& file) const { return SearchData(file, *matcher_); }
