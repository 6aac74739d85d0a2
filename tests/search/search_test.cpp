// RunSearch over a small scan of FAT records: order, the tests for one file, progress and cancel,
// the result set and its name.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "scan/file_list.h"
#include "tests/common/recording_prompter.h"
#include "tests/common/scripted_progress.h"
#include "search/search.h"

namespace {

// Packs a date the FAT way: years since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to
// 4. 2025-03-14 becomes 45 << 9 | 3 << 5 | 14 = 0x5A6E.
uint16_t DosDate(int y, int m, int d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); }
// Seconds are stored halved in 5 bits, so an odd second would be rounded down; the times used here
// are all even and survive exactly, as 58 is kept as 29.
uint16_t DosTime(int h, int m, int s) { return static_cast<uint16_t>(h << 11 | m << 5 | s / 2); }

// A local time as a FILETIME of that time, as SearchCriteria holds its bounds.
uint64_t Local(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
    const plat::SystemTime st{y, mo, 0, d, h, mi, s, 0};
    uint64_t t = 0;
    EXPECT_TRUE(plat::SystemTimeToFileTime(st, t));
    return t;
}

// Holds a small tree: the root has Docs (10), 15 and 16; Docs has 11, 12 and Old (13); Old has 14
// and Loop (17). Children are kept in the order of the Add calls, and the expected id lists depend
// on that order.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Add(RootRecordId, 0, u"", true);
        Add(10, RootRecordId, u"Docs", true);
        Add(11, 10, u"report.DOC", false, 5000, DosDate(2025, 3, 14), DosTime(9, 30, 0));
        Add(12, 10, u"notes.txt", false, 1024, DosDate(2025, 3, 15), DosTime(23, 59, 58));
        Add(13, 10, u"Old", true);
        Add(14, 13, u"report-2019.doc", false, 1025, DosDate(2019, 1, 2), DosTime(0, 0, 0));
        Add(15, RootRecordId, u"photo.jpg", false, 0, DosDate(2025, 3, 16), DosTime(12, 0, 0));
        Add(16, RootRecordId, u"[data].bin", false, 2048, DosDate(2025, 4, 1), DosTime(8, 0, 0));
        // A folder whose children name the root and an ancestor: neither is entered again.
        Add(17, 13, u"Loop", true);
        // Linked by hand because Add would also overwrite the name and parent of the record it is
        // given.
        scan_.Get(17).children.push_back(RootRecordId);
        scan_.Get(17).children.push_back(13);
        scan_.Get(17).children.push_back(99);   // nothing was inserted under 99
    }
    void Add(RecordId id, RecordId parent, const std::u16string& name, bool folder, uint64_t size = 0,
             uint16_t date = 0, uint16_t time = 0) {
        FileRecord& r = scan_.Get(id);
        r.id = id;
        r.parentId = parent;
        r.name = name;
        r.isFolder = folder;
        // Only 12 is an existing file, so its presence in a result shows that the search does not
        // skip files that were never deleted.
        r.isDeleted = id != 12;
        r.size = size;
        r.dosDate = date;
        r.dosTime = time;
        r.kind = RecordKind::Fat;
        if (id != RootRecordId) scan_.Get(parent).children.push_back(id);
    }
    // Runs a search and returns the ids found, which are the children of a single result record
    // made from the scope's record. Each call uses the same result name, and the returned scan
    // must be the one the list holds under it.
    std::vector<RecordId> Run(const SearchCriteria& c, RecordId scope = RootRecordId, ProgressSink* p = nullptr) {
        DriveScan* results = RunSearch(list_, u"Search(1)", scan_, scope, c.namePattern, c, p);
        EXPECT_EQ(results, list_.FindDriveScan(u"Search(1)"));
        if (!results) return {};
        const FileRecord* r = SearchResultRecord(*results);
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(r->id, scope);
        EXPECT_EQ(r->name, scan_.Get(scope).name);
        // The flag follows whether anything was found, even though the children are files and not
        // folders.
        EXPECT_EQ(r->hasSubfolders, !r->children.empty());
        return r->children;
    }
    DriveScan scan_;
    CFileList list_;
};

using Ids = std::vector<RecordId>;

TEST_F(SearchTest, NameTestInDepthFirstOrderFromTheScope) {
    SearchCriteria c;
    EXPECT_EQ(Run(c), (Ids{11, 12, 14, 15, 16}));          // existing files too, never folders
    c.namePattern = u"*.doc";
    EXPECT_EQ(Run(c), (Ids{11, 14}));                       // both sides lower-cased
    c.namePattern = u"[!n-z]*";
    // The names starting with r, n and p fall inside n-z; only the one starting with "[" is left.
    EXPECT_EQ(Run(c), (Ids{16}));
    // "[[]" is a set with "[" as its one member; the later "]" is then an ordinary character.
    c.namePattern = u"[[]data].BIN";
    EXPECT_EQ(Run(c), (Ids{16}));
    c.namePattern = u"*";
    // Loop, inside this scope, lists the root as a child; 15 and 16 would turn up here if the
    // search followed that link out of the scope.
    EXPECT_EQ(Run(c, 13), (Ids{14}));
    c.namePattern = u"";
    EXPECT_EQ(Run(c), Ids{});
    // The scope's record is copied; the drive's own records are not touched.
    EXPECT_EQ(scan_.Get(RootRecordId).children.size(), 3u);
    // Following the dangling child id must look the record up without creating it.
    EXPECT_EQ(scan_.Find(99), nullptr);
    // A scope id with no record gives null.
    EXPECT_EQ(RunSearch(list_, u"Search(2)", scan_, 1234, u"*", c, nullptr), nullptr);
}

TEST_F(SearchTest, SizeBounds) {
    struct Case {
        bool atLeast;
        uint64_t bytes;
        Ids found;
    };
    const Case cases[] = {
        {true, 0, {11, 12, 14, 16}},      // "at least 0 KB": every file that is not empty
        {false, 0, {15}},                 // "at most 0 KB": only empty files
        {true, 1024, {11, 14, 16}},       // exactly 1024 fails "at least" ...
        {false, 1024, {12, 15}},          // ... and passes "at most"
        {false, 2048, {12, 14, 15, 16}},
    };
    for (const Case& k : cases) {
        SearchCriteria c;
        c.sizeEnabled = true;
        c.sizeAtLeast = k.atLeast;
        c.sizeBytes = k.bytes;
        EXPECT_EQ(Run(c), k.found) << k.atLeast << " " << k.bytes;
    }
}

TEST_F(SearchTest, DateBoundsAreInclusiveLocalTimes) {
    SearchCriteria c;
    c.dateEnabled = true;
    // The bounds are exactly the times of 11 and 12, so moving each inward by one 100 ns tick
    // below loses both files.
    c.dateFrom = Local(2025, 3, 14, 9, 30, 0);
    c.dateTo = Local(2025, 3, 15, 23, 59, 58);
    EXPECT_EQ(Run(c), (Ids{11, 12}));
    c.dateFrom += 1;
    c.dateTo -= 1;
    EXPECT_EQ(Run(c), Ids{});
    // Both bounds have to be replaced: the old upper bound in March would still shut out 16, dated
    // 1 April.
    SetLastTwoDays(c, Local(2025, 4, 2, 8, 0, 0));
    EXPECT_EQ(c.dateFrom, Local(2025, 3, 31, 8, 0, 0));
    EXPECT_EQ(Run(c), (Ids{16}));
    // A record without a valid DOS date has no time and fails a date condition.
    scan_.Get(16).dosDate = 0;
    EXPECT_EQ(Run(c), Ids{});
    // Date and size together: each must hold.
    c.dateFrom = Local(2019, 1, 1);
    c.dateTo = Local(2025, 12, 31);
    c.sizeEnabled = true;
    // The dates admit 11, 12, 14 and 15; the size limit then drops 11 (5000 bytes) and 14 (1025).
    c.sizeAtLeast = false;
    c.sizeBytes = 1024;
    EXPECT_EQ(Run(c), (Ids{12, 15}));
}

TEST_F(SearchTest, ProgressAndCancel) {
    SearchCriteria c;
    ScriptedProgress all;
    EXPECT_EQ(Run(c, RootRecordId, &all), (Ids{11, 12, 14, 15, 16}));
    EXPECT_EQ(all.rangeHigh, static_cast<int32_t>(scan_.size()));
    EXPECT_EQ(all.position, 9);   // every record once: the root, 10, 11, 12, 13, 14, 17, 15, 16
    EXPECT_EQ(all.allPumps, 0u);   // one pending message at a time
    // Cancelled on the 5th record (folder 13): what was found before it is the result.
    ScriptedProgress cancel;
    cancel.cancelAtPosition = 5;
    EXPECT_EQ(Run(c, RootRecordId, &cancel), (Ids{11, 12}));
    EXPECT_EQ(cancel.allPumps, 0u);
}

TEST_F(SearchTest, ScopeChecksOfTheCommand) {
    list_.StoreDriveScan(u"D:", std::make_unique<DriveScan>());
    DriveScan& d = *list_.FindDriveScan(u"D:");
    d.Get(RootRecordId) = scan_.Get(RootRecordId);
    d.Get(10) = scan_.Get(10);
    d.Get(13) = scan_.Get(13);
    struct Case {
        const char16_t* key;
        const char16_t* path;
        bool ok;
        RecordId scope;
        std::u16string message;
    } cases[] = {
        {u"D:", u"D:\\", true, RootRecordId, u""},
        {u"D:", u"D:", true, RootRecordId, u""},
        {u"D:", u"x:\\docs", true, 10, u""},             // the typed drive is not consulted; any case
        {u"D:", u"D:\\Docs\\Old\\", true, 13, u""},
        {u"D:", u"D:\\Docs\\Gone", false, 0, u"路径无效"},
        {u"D:", u"", false, 0, u""},                       // silently
        {u"E:", u"E:\\", false, 0, u"驱动器无效"},
    };
    for (const Case& c : cases) {
        RecordingPrompter prompter;
        DriveScan* scan = nullptr;
        RecordId scope = 0;
        EXPECT_EQ(ResolveSearchScope(list_, c.key, c.path, prompter, scan, scope), c.ok);
        if (c.ok) {
            EXPECT_EQ(scan, &d);
            EXPECT_EQ(scope, c.scope);
        }
        EXPECT_EQ(prompter.texts, c.message.empty() ? std::vector<std::u16string>{}
                                                    : std::vector<std::u16string>{c.message});
        for (uint32_t type : prompter.types) EXPECT_EQ(type, engine::kMsgOk | engine::kMsgIconWarning);
    }
}

TEST(NextSearchName, SmallestFreeNumberWithoutRegardToCase) {
    using Labels = std::vector<std::u16string>;
    EXPECT_EQ(NextSearchName(Labels{u"Logical drives", u"Physical drives"}), u"Search(1)");
    EXPECT_EQ(NextSearchName(Labels{u"a", u"b", u"Search(1)"}), u"Search(2)");
    EXPECT_EQ(NextSearchName(Labels{u"a", u"b", u"Search(2)"}), u"Search(1)");   // node 1 was closed
    // 1 and 2 are taken in other letter cases, and the gap at 3 is used before going past 4.
    EXPECT_EQ(NextSearchName(Labels{u"SEARCH(1)", u"search(2)", u"Search(4)"}), u"Search(3)");
    // Labels are compared as text, not by the number inside: "01" and " 1" do not occupy 1.
    EXPECT_EQ(NextSearchName(Labels{u"Search(01)", u"Search( 1)"}), u"Search(1)");
}

}  // namespace
