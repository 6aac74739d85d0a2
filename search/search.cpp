#include "search/search.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "platform/platform.h"
#include "platform/text.h"
#include "core/strings.h"
#include "scan/file_list.h"
#include "scan/progress.h"
#include "scan/record_view.h"
#include "core/prompter.h"
#include "scan/recycle.h"
#include "search/wildcard.h"

namespace {

std::u16string AsciiLowered(std::u16string s) {
    for (auto& c : s) c = plat::AsciiLower(c);
    return s;
}

}  // namespace

bool RecordLocalTime(const FileRecord& r, uint64_t& local) { return RecordLocalFileTime(r, local); }

FileTest::FileTest(const std::u16string& namePattern, const SearchCriteria& criteria)
    : namePattern_(AsciiLowered(namePattern)), criteria_(criteria) {
    // An empty text is no content condition. A text that is not empty has bytes in UTF-8 and in
    // UTF-16 at least; an ANSI code page that cannot write it leaves that form out rather than
    // searching for its replacement bytes. With no form left, nothing can match.
    if (!criteria.contentText.empty())
        matcher_ = std::make_unique<ContentMatcher>(ContentPatterns(criteria),
                                                    !criteria.contentIsHex && !criteria.contentMatchCase);
}

bool FileTest::Passes(const FileRecord& file) const {
    if (!MatchWildcard(namePattern_, AsciiLowered(file.name))) return false;
    if (criteria_.sizeEnabled) {
        if (criteria_.sizeAtLeast ? file.size <= criteria_.sizeBytes : file.size > criteria_.sizeBytes)
            return false;
    }
    if (criteria_.dateEnabled) {
        uint64_t t = 0;
        if (!RecordLocalTime(file, t) || t < criteria_.dateFrom || t > criteria_.dateTo) return false;
    }
    return !matcher_ || MatchesData(file);
}

DriveScan* RunSearch(CFileList& list, const std::u16string& resultName, DriveScan& scan, RecordId scope,
                     const std::u16string& namePattern, const SearchCriteria& criteria, ProgressSink* progress) {
    const FileRecord* scopeRecord = scan.Find(scope);
    if (!scopeRecord) return nullptr;
    auto results = std::make_unique<DriveScan>();
    FileRecord& result = results->Get(scope);
    result = *scopeRecord;
    result.children.clear();
    result.hasSubfolders = false;

    if (progress) {
        const size_t n = std::min<size_t>(scan.size(), std::numeric_limits<int32_t>::max());
        progress->SetRange(0, static_cast<int32_t>(n));
        progress->SetPosition(0);
        progress->Show();
    }
    const FileTest test(namePattern, criteria);
    // Depth first with a stack of (folder, next child); each record is entered once, so a
    // children list that names an ancestor cannot make the walk loop.
    std::unordered_set<RecordId> seen{scope};
    std::vector<std::pair<RecordId, size_t>> stack;
    auto visit = [&](const FileRecord& r) {
        if (progress) {
            progress->Step();
            progress->RunPendingMessages(ProgressSink::Pending::One);
            if (progress->cancelRequested()) return false;
        }
        if (r.isFolder) {
            stack.emplace_back(r.id, 0);
        } else if (test.Passes(r)) {
            result.children.push_back(r.id);
            result.hasSubfolders = true;
        }
        return true;
    };
    bool going = visit(*scopeRecord);
    while (going && !stack.empty()) {
        auto& [folderId, next] = stack.back();
        const FileRecord* folder = scan.Find(folderId);
        if (!folder || next >= folder->children.size()) {
            stack.pop_back();
            continue;
        }
        const RecordId id = folder->children[next++];
        if (id == RootRecordId || !seen.insert(id).second) continue;
        // A child that nothing inserted is an empty record: nothing to find in it.
        if (const FileRecord* child = scan.Find(id)) going = visit(*child);
    }

    DriveScan* stored = results.get();
    list.StoreDriveScan(resultName, std::move(results));
    return stored;
}

bool ResolveSearchScope(CFileList& list, const std::u16string& key, std::u16string folderPath,
                        engine::Prompter& prompter, DriveScan*& scan, RecordId& scope) {
    scan = list.FindDriveScan(key);
    if (!scan) {
        prompter.Message(LoadStringText(IDS_SEARCH_BAD_DRIVE), engine::kMsgOk | engine::kMsgIconWarning);
        return false;
    }
    if (folderPath.empty()) return false;
    if (folderPath.back() != u'\\') folderPath += u'\\';
    if (!FindFolderByPath(folderPath, *scan, scope)) {
        prompter.Message(LoadStringText(IDS_SEARCH_BAD_PATH), engine::kMsgOk | engine::kMsgIconWarning);
        return false;
    }
    return true;
}

const FileRecord* SearchResultRecord(const DriveScan& results) {
    return results.size() == 1 ? &*results.begin() : nullptr;
}

std::u16string NextSearchName(const std::vector<std::u16string>& topLevelLabels) {
    std::unordered_set<std::u16string> taken;
    for (const auto& label : topLevelLabels) taken.insert(AsciiLowered(label));
    for (uint64_t n = 1;; ++n) {
        const std::string digits = std::to_string(n);
        const std::u16string name = u"Search(" + std::u16string(digits.begin(), digits.end()) + u")";
        if (!taken.count(AsciiLowered(name))) return name;
    }
}
