#include "search/search.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/platform.h"
#include "platform/text.h"
#include "core/strings.h"
#include "scan/file_list.h"
#include "scan/progress.h"
#include "scan/record_view.h"
#include "core/prompter.h"
#include "scan/recycle.h"
#include "search/content_jobs.h"
#include "search/wildcard.h"

namespace {

std::u16string AsciiLowered(std::u16string s) {
    for (auto& c : s) c = plat::AsciiLower(c);
    return s;
}

// The records a search visits, in order: the scope's record, then its subtree depth first
// with a stack of (folder, next child), each folder's children in their order. Each record is
// entered once, so a children list that names an ancestor cannot make the walk loop; a child
// with RecordId 5 is passed over, and one that nothing inserted is an empty record with
// nothing to find in it.
class SearchWalk {
public:
    SearchWalk(DriveScan& scan, const FileRecord& scope) : scan_(scan), scope_(&scope), seen_{scope.id} {}
    // The next record, null after the last.
    const FileRecord* Next() {
        if (scope_) return Enter(std::exchange(scope_, nullptr));
        while (!stack_.empty()) {
            auto& [folderId, next] = stack_.back();
            const FileRecord* folder = scan_.Find(folderId);
            if (!folder || next >= folder->children.size()) {
                stack_.pop_back();
                continue;
            }
            const RecordId id = folder->children[next++];
            if (id == RootRecordId || !seen_.insert(id).second) continue;
            if (const FileRecord* child = scan_.Find(id)) return Enter(child);
        }
        return nullptr;
    }

private:
    const FileRecord* Enter(const FileRecord* r) {
        if (r->isFolder) stack_.emplace_back(r->id, 0);
        return r;
    }
    DriveScan& scan_;
    const FileRecord* scope_;
    std::unordered_set<RecordId> seen_;
    std::vector<std::pair<RecordId, size_t>> stack_;
};

// How far the walk looks ahead of the record it visits while content tests run on threads:
// records, files opened, and batches begun per thread.
constexpr size_t kAheadRecords = 4096;
constexpr size_t kAheadReadersPerThread = 64;
constexpr size_t kAheadBatchesPerThread = 4;

// A record the walk has reached but not visited yet, and where its test stands.
struct Ahead {
    enum State : uint8_t {
        Visit,    // every test when visited
        Fails,    // a test before the content failed, or there is no data to read
        Opened,   // the content test on the walk's thread, with `reader`
        Job,      // the content test runs on a thread: `place`
    };
    const FileRecord* record = nullptr;
    State state = Visit;
    ContentJobs::Place place;
    std::unique_ptr<recovery::RecordDataReader> reader;
};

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

bool FileTest::Passes(const FileRecord& file) const { return PassesAttributes(file) && (!matcher_ || MatchesData(file)); }

bool FileTest::PassesAttributes(const FileRecord& file) const {
    if (!MatchWildcard(namePattern_, AsciiLowered(file.name))) return false;
    if (criteria_.sizeEnabled) {
        if (criteria_.sizeAtLeast ? file.size <= criteria_.sizeBytes : file.size > criteria_.sizeBytes)
            return false;
    }
    if (criteria_.dateEnabled) {
        uint64_t t = 0;
        if (!RecordLocalTime(file, t) || t < criteria_.dateFrom || t > criteria_.dateTo) return false;
    }
    return true;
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
    SearchWalk walk(scan, *scopeRecord);
    // The records visited next, each with its test decided, begun or still to do. Without a
    // content condition, or with one thread, each record is tested as it is visited.
    const unsigned threads = test.matcher() ? SearchThreads() : 1;
    const bool ahead = threads > 1;
    std::unique_ptr<ContentJobs> jobs;
    std::deque<Ahead> next;
    size_t opened = 0;   // readers opened ahead: in batches, and those read on this thread
    const auto room = [&] {
        if (!ahead) return next.empty();
        return next.size() < kAheadRecords && opened < kAheadReadersPerThread * threads &&
               (!jobs || jobs->begun() < kAheadBatchesPerThread * threads);
    };
    const auto fill = [&] {
        while (room()) {
            const FileRecord* r = walk.Next();
            if (!r) {
                // The last batch need not wait to be full.
                if (jobs) jobs->Flush();
                return;
            }
            Ahead a;
            a.record = r;
            if (!ahead || r->isFolder) {
                // tested when visited
            } else if (!test.PassesAttributes(*r)) {
                a.state = Ahead::Fails;
            } else {
                auto reader = std::make_unique<recovery::RecordDataReader>(*r, recovery::kSearchPolicy);
                if (!reader->Open()) {
                    a.state = Ahead::Fails;   // nothing to read: no find
                } else if (reader->ReadsConcurrently()) {
                    if (!jobs) jobs = std::make_unique<ContentJobs>(*test.matcher(), threads);
                    a.place = jobs->Add(std::move(reader));
                    a.state = Ahead::Job;
                    ++opened;
                } else {
                    a.reader = std::move(reader);
                    a.state = Ahead::Opened;
                    ++opened;
                }
            }
            next.push_back(std::move(a));
        }
    };
    for (;;) {
        fill();
        if (next.empty()) break;
        Ahead& a = next.front();
        if (progress) {
            progress->Step();
            progress->RunPendingMessages(ProgressSink::Pending::One);
            if (progress->cancelRequested()) break;
        }
        const FileRecord& r = *a.record;
        bool passes = false;
        switch (a.state) {
        case Ahead::Visit: passes = !r.isFolder && test.Passes(r); break;
        case Ahead::Fails: break;
        case Ahead::Opened:
            passes = SearchOpenedData(*a.reader, *test.matcher());
            --opened;
            break;
        case Ahead::Job:
            passes = jobs->Found(a.place);
            --opened;
            break;
        }
        if (passes) {
            result.children.push_back(r.id);
            result.hasSubfolders = true;
        }
        next.pop_front();
    }
    // A cancel leaves jobs begun: they stop at their next piece, and go before the readers.
    if (jobs) jobs->Stop();
    jobs.reset();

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
    // "D:\Docs" becomes "D:\Docs\", so that Docs counts as part of the directory and not as a file
    // name.
    if (folderPath.back() != u'\\') folderPath += u'\\';
    if (!FindFolderByPath(folderPath, *scan, scope)) {
        prompter.Message(LoadStringText(IDS_SEARCH_BAD_PATH), engine::kMsgOk | engine::kMsgIconWarning);
        return false;
    }
    return true;
}

const FileRecord* SearchResultRecord(const DriveScan& results) {
    // A search without matches still holds its one scope record, with no children, and so gives a
    // non-null result.
    return results.size() == 1 ? &*results.begin() : nullptr;
}

std::u16string NextSearchName(const std::vector<std::u16string>& topLevelLabels) {
    std::unordered_set<std::u16string> taken;
    for (const auto& label : topLevelLabels) taken.insert(AsciiLowered(label));
    // Ends after at most one try more than there are labels: "search(1)" and "Search(3)" give
    // "Search(2)".
    for (uint64_t n = 1;; ++n) {
        const std::string digits = std::to_string(n);
        const std::u16string name = u"Search(" + std::u16string(digits.begin(), digits.end()) + u")";
        if (!taken.count(AsciiLowered(name))) return name;
    }
}
