// The content tests on worker threads give what testing one file after another gives: the same
// files in the same order, the same progress, and the same result for a cancel at any record,
// on the fixture images (hits in several files, FAT and NTFS, every text form), with a file
// whose data cannot be read, and with a log being written (every read then stays on the
// walk's thread).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/log.h"
#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/data_reader.h"
#include "scan/file_list.h"
#include "search/content_jobs.h"
#include "search/search.h"
#include "tests/common/scan_context.h"
#include "tests/common/scripted_progress.h"

namespace {

std::string ImagePath(const char* name) {
    return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/search/" + name + ".img";
}

struct Outcome {
    std::vector<RecordId> found;
    size_t steps = 0;
    int32_t position = 0;
    bool operator==(const Outcome& o) const { return found == o.found && steps == o.steps && position == o.position; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "found {";
    for (RecordId id : o.found) out << " " << id;
    return out << " } after " << o.steps << " steps, at " << o.position;
}

// The search of the root on `threads` threads (1: every test on the walk's thread), cancelled
// at the record at position `cancelAt` (-1: never).
Outcome SearchOn(CFileList& list, DriveScan& scan, const SearchCriteria& c, unsigned threads, int32_t cancelAt = -1) {
    SetSearchThreads(threads);
    ScriptedProgress progress;
    progress.cancelAtPosition = cancelAt;
    DriveScan* results = RunSearch(list, u"Search(1)", scan, RootRecordId, c.namePattern, c, &progress);
    SetSearchThreads(0);
    Outcome o;
    if (results) o.found = SearchResultRecord(*results)->children;
    o.steps = progress.steps;
    o.position = progress.position;
    return o;
}

SearchCriteria Text(const char16_t* text, bool matchCase = false, unsigned forms = kAllTextForms) {
    SearchCriteria c;
    c.contentText = text;
    c.contentMatchCase = matchCase;
    c.contentForms = forms;
    return c;
}

// What each image is searched for: texts found in several files, in one, in none.
std::vector<SearchCriteria> CriteriaFor(const std::string& image) {
    if (image == "search-encodings")
        return {Text(u"数据恢复"), Text(u"DATA RECOVERY"), Text(u"Data Recovery", true, kTextUtf16),
                Text(u"récupération"), Text(u"报告乤")};
    SearchCriteria hex;
    hex.contentIsHex = true;
    hex.contentText = u"6d617269676f6c64206c6564676572";
    SearchCriteria named = Text(u"marigold ledger");
    named.namePattern = u"[!a-m]*";
    return {Text(u"Marigold Ledger"), Text(u"marigold ledger", true), hex, named, Text(u"not in any file")};
}

class ParallelSearch : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { Scan(); }
    void Scan() {
        list_ = std::make_unique<CFileList>();
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(ImagePath(GetParam())));
        ASSERT_TRUE(drive.has_value());
        key_ = LogicalDriveKey(drive->letter);
        ASSERT_TRUE(list_->BuildFileList(key_, TestScanContext(), false, 0, 0));
        scan_ = list_->FindDriveScan(key_);
        ASSERT_NE(scan_, nullptr);
    }
    // Every criterion on 1 and on 4 threads, whole and cancelled at each record in turn.
    void ExpectSameAsOneThread() {
        for (const SearchCriteria& c : CriteriaFor(GetParam())) {
            const Outcome serial = SearchOn(*list_, *scan_, c, 1);
            EXPECT_EQ(SearchOn(*list_, *scan_, c, 4), serial) << plat::Utf16ToUtf8(c.contentText);
            for (int32_t at = 1; at <= serial.position; ++at)
                EXPECT_EQ(SearchOn(*list_, *scan_, c, 4, at), SearchOn(*list_, *scan_, c, 1, at))
                    << plat::Utf16ToUtf8(c.contentText) << ", cancelled at " << at;
        }
    }
    std::unique_ptr<CFileList> list_;
    DriveKey key_;
    DriveScan* scan_ = nullptr;
};

TEST_P(ParallelSearch, FindsWhatOneThreadFindsInTheSameOrder) {
    // The fixtures' deleted files read through devices that take concurrent reads: the tests
    // above do run on the workers.
    size_t concurrent = 0;
    for (const FileRecord& r : *scan_) {
        if (!r.isDeletedFile()) continue;
        recovery::RecordDataReader reader(r, recovery::kSearchPolicy);
        if (reader.Open() && reader.ReadsConcurrently()) ++concurrent;
    }
    EXPECT_GE(concurrent, 4u);
    const Outcome found = SearchOn(*list_, *scan_, CriteriaFor(GetParam())[0], 4);
    EXPECT_GE(found.found.size(), 2u) << "hits in several files";
    ExpectSameAsOneThread();
}

// With a log being written, the reads stay on the walk's thread, so the log's lines keep
// their order: the same results again.
TEST_P(ParallelSearch, WhileALogIsWrittenEveryReadStaysOnTheWalksThread) {
    const std::string log = ::testing::TempDir() + "parallel-search-" + GetParam() + ".log";
    ASSERT_TRUE(OpenLogFile(plat::Utf8ToUtf16(log).c_str()));
    ASSERT_TRUE(IsLoggingOn());
    for (const FileRecord& r : *scan_) {
        if (!r.isDeletedFile()) continue;
        recovery::RecordDataReader reader(r, recovery::kSearchPolicy);
        if (reader.Open() && reader.layout() != recovery::DataLayout::Resident) {
            EXPECT_FALSE(reader.ReadsConcurrently());
        }
    }
    ExpectSameAsOneThread();
    OpenLogFile(nullptr);
    std::remove(log.c_str());
}

// Twenty copies of every file of the FAT fixture in one folder: many batches, begun and
// waiting at once, give the results one thread gives, whole and cancelled anywhere.
TEST(ParallelSearchBatches, ManyBatchesInFlightGiveTheResultsOfOneThread) {
    CFileList list;
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(ImagePath("search-fat")));
    ASSERT_TRUE(drive.has_value());
    const DriveKey key = LogicalDriveKey(drive->letter);
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(), false, 0, 0));
    DriveScan& scan = *list.FindDriveScan(key);
    std::vector<FileRecord> files;
    for (const FileRecord& r : scan)
        if (r.isDeletedFile()) files.push_back(r);
    ASSERT_GE(files.size(), 4u);
    DriveScan many;
    many.Get(RootRecordId) = scan.Get(RootRecordId);
    many.Get(RootRecordId).children.clear();
    RecordId id = 1000;
    for (int copy = 0; copy < 20; ++copy)
        for (const FileRecord& f : files) {
            FileRecord& r = many.Get(id);
            r = f;
            r.id = id;
            r.parentId = RootRecordId;
            many.Get(RootRecordId).children.push_back(id++);
        }
    for (const SearchCriteria& c : CriteriaFor("search-fat")) {
        const Outcome serial = SearchOn(list, many, c, 1);
        for (unsigned threads : {2u, 8u}) EXPECT_EQ(SearchOn(list, many, c, threads), serial) << threads << " threads";
        for (int32_t at = 1; at <= serial.position; at += 31)
            EXPECT_EQ(SearchOn(list, many, c, 8, at), SearchOn(list, many, c, 1, at)) << "cancelled at " << at;
    }
    const Outcome found = SearchOn(list, many, CriteriaFor("search-fat")[0], 8);
    EXPECT_GT(found.found.size(), ContentJobs::kBatchReaders) << "hits in more than one batch";
}

INSTANTIATE_TEST_SUITE_P(Images, ParallelSearch, ::testing::Values("search-fat", "search-ntfs", "search-encodings"));

// A file whose data cannot be read where the word lies is not found, on any number of threads;
// the others are.
TEST(ParallelSearchFaults, AnUnreadableRegionHidesTheWordOnEveryThreadCount) {
    const std::string image = ImagePath("search-ntfs");
    std::ifstream in(image, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const SearchCriteria c = Text(u"marigold ledger", true);
    // The first occurrence past the MFT (whose records hold the resident values) lies in the
    // data of a file that holds the word once: those bytes are made unreadable.
    const size_t at = bytes.find("marigold ledger", size_t{1} << 20);
    ASSERT_NE(at, std::string::npos);

    // One scan before the fault and one after: devices opened after it meet it.
    const auto scanned = [&](CFileList& list) -> DriveScan* {
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(image));
        if (!drive) return nullptr;
        const DriveKey key = LogicalDriveKey(drive->letter);
        if (!list.BuildFileList(key, TestScanContext(), false, 0, 0)) return nullptr;
        return list.FindDriveScan(key);
    };
    CFileList sound, damaged;
    DriveScan* soundScan = scanned(sound);
    ASSERT_NE(soundScan, nullptr);
    const Outcome whole = SearchOn(sound, *soundScan, c, 1);
    plat::images::SetUnreadableRanges(plat::Utf8ToUtf16(image), {{at + 3, at + 4}});
    DriveScan* scan = scanned(damaged);
    ASSERT_NE(scan, nullptr);
    const Outcome faulty = SearchOn(damaged, *scan, c, 1);
    EXPECT_LT(faulty.found.size(), whole.found.size()) << "the fault hides a file";
    EXPECT_FALSE(faulty.found.empty()) << "the other files are still found";
    for (unsigned threads : {2u, 4u, 8u}) EXPECT_EQ(SearchOn(damaged, *scan, c, threads), faulty) << threads << " threads";
    for (int32_t cancelAt = 1; cancelAt <= faulty.position; ++cancelAt)
        EXPECT_EQ(SearchOn(damaged, *scan, c, 4, cancelAt), SearchOn(damaged, *scan, c, 1, cancelAt)) << "cancelled at " << cancelAt;
    plat::images::SetUnreadableRanges(plat::Utf8ToUtf16(image), {});
}

}  // namespace
