// The search: the files below one folder of a scan that pass the tests of a SearchCriteria,
// gathered into a result set that CFileList keeps under the label of its tree node.
//
// Result set: a DriveScan that holds one record, a copy of the scope folder's record (same
// RecordId, name and fields) whose `children` are the RecordIds of the matching files in the
// order found. Those RecordIds refer to the records of the drive's own DriveScan; the result
// set does not copy them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/drive_scan.h"
#include "search/content.h"
#include "search/criteria.h"

class CFileList;
class ProgressSink;
namespace engine {
class Prompter;
}

// The modification time of a record as a local FILETIME, as the date test compares it: the
// time the file list shows (RecordLocalFileTime, by the record's family). False when the record
// has no time.
bool RecordLocalTime(const FileRecord& record, uint64_t& local);

// Whether the data of `record`, read as the search reads it, holds the pattern (`isHex` and
// `matchCase` as in SearchCriteria: letters fold unless either is set). An empty pattern
// matches. Unreadable or refused data (compressed NTFS data, a FAT file of more clusters than
// its volume, a failed read) does not match.
bool MatchContent(const FileRecord& record, const ContentPattern& pattern, bool isHex, bool matchCase);
// The same for the patterns of a matcher (the forms of a text): true when any is in the data.
bool MatchContent(const FileRecord& record, const ContentMatcher& matcher);

// The tests of one search, prepared once: name, size, date, then content (a text in each of the
// forms of `contentForms`, all in one pass over the data); the first that fails rejects the file.
class FileTest {
public:
    FileTest(const std::u16string& namePattern, const SearchCriteria& criteria);
    bool Passes(const FileRecord& file) const;
    // The tests before the content: name, size and date.
    bool PassesAttributes(const FileRecord& file) const;
    // The content test's matcher; null without a content condition.
    const ContentMatcher* matcher() const { return matcher_.get(); }

private:
    bool MatchesData(const FileRecord& file) const;

    std::u16string namePattern_;   // lower-cased (A-Z)
    SearchCriteria criteria_;
    std::unique_ptr<ContentMatcher> matcher_;   // none without a content condition
};

// Runs the search below `scope` of `scan` and stores the result set in `list` under
// `resultName` (StoreDriveScan). The scope record comes first, then its subtree depth first,
// each folder's children in their order (a child with RecordId 5 is passed over, and a record
// is entered only once); folders are never results. Progress: range 0 ... the number of records
// of `scan`, one step per record visited; one pending message is let run per record, and a
// cancel ends the walk with what was found so far. Returns the stored result set, or null when
// `scan` has no record `scope`.
// Content tests of files whose data reads concurrently run ahead of the walk on up to
// SearchThreads() threads; the walk takes their results in its own order, so the results,
// the progress and the point a cancel stops at are those of testing one file after another.
DriveScan* RunSearch(CFileList& list, const std::u16string& resultName, DriveScan& scan, RecordId scope,
                     const std::u16string& namePattern, const SearchCriteria& criteria, ProgressSink* progress);

// The checks of the search command once the criteria are in, in this order: the drive `key`
// must have a DriveScan in `list`, else "驱动器无效" (IDS_SEARCH_BAD_DRIVE) is shown; an empty
// `folderPath` ends the command without a message; otherwise a "\" is appended when it does
// not end with one and its directory part (the drive component is not consulted) must name a
// folder of the scan, else "路径无效" (IDS_SEARCH_BAD_PATH) is shown. A drive root gives
// RootRecordId. True with `scan` and `scope` set when the search can run.
bool ResolveSearchScope(CFileList& list, const std::u16string& key, std::u16string folderPath,
                        engine::Prompter& prompter, DriveScan*& scan, RecordId& scope);

// The result record of a result set (null for a DriveScan that is none).
const FileRecord* SearchResultRecord(const DriveScan& results);

// The label of a new result node: "Search(N)" with the smallest N from 1 up that none of the
// existing top-level labels carries (compared without regard to case).
std::u16string NextSearchName(const std::vector<std::u16string>& topLevelLabels);
