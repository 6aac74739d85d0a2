// The search over the fixture images: a word that the generator wrote into some files (across
// cluster boundaries, in upper case, at the file's end, in the slack, in a resident value, after
// a sparse hole, in compressed data) is found in exactly the files its manifest says; size and
// date bounds against the manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/common/scan_context.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"
#include "reader/data_reader.h"
#include "search/search.h"

namespace {

struct ManifestFile {
    std::string path;   // without the leading "/"
    uint64_t size = 0;
    std::string modified, state, word;
};

std::vector<ManifestFile> ReadManifest(const std::string& name) {
    std::ifstream in(std::string(SOLVANE_FIXTURE_DIR) + "/search/" + name + ".manifest", std::ios::binary);
    std::vector<ManifestFile> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        ManifestFile f;
        std::string size;
        std::getline(ls, f.path, '\t');
        std::getline(ls, size, '\t');
        std::getline(ls, f.modified, '\t');
        std::getline(ls, f.state, '\t');
        std::getline(ls, f.word, '\t');
        f.path.erase(0, 1);
        f.size = std::stoull(size);
        out.push_back(f);
    }
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

// "2025-03-14T09:30:00" as a FILETIME of that local time.
uint64_t LocalTime(const std::string& text) {
    unsigned v[6] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "%u-%u-%uT%u:%u:%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6) << text;
    const auto u16 = [](unsigned x) { return static_cast<uint16_t>(x); };
    const plat::SystemTime st{u16(v[0]), u16(v[1]), 0, u16(v[2]), u16(v[3]), u16(v[4]), u16(v[5]), 0};
    uint64_t t = 0;
    EXPECT_TRUE(plat::SystemTimeToFileTime(st, t));
    return t;
}

class FixtureSearch : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string image = std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/search/" + GetParam() + ".img";
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(image));
        ASSERT_TRUE(drive.has_value()) << image;
        key_ = LogicalDriveKey(drive->letter);
        ASSERT_TRUE(list_.BuildFileList(key_, TestScanContext(), false, 0, 0));
        scan_ = list_.FindDriveScan(key_);
        ASSERT_NE(scan_, nullptr);
        manifest_ = ReadManifest(GetParam());
    }
    // The paths of what the search finds from the root.
    std::set<std::string> Search(const SearchCriteria& c) {
        DriveScan* results = RunSearch(list_, u"Search(1)", *scan_, RootRecordId, c.namePattern, c, nullptr);
        std::set<std::string> out;
        if (!results) return out;
        for (RecordId id : SearchResultRecord(*results)->children) {
            std::string path;
            for (const FileRecord* r = scan_->Find(id); r && r->id != RootRecordId; r = scan_->Find(r->parentId))
                path = path.empty() ? plat::Utf16ToUtf8(r->name) : plat::Utf16ToUtf8(r->name) + "/" + path;
            out.insert(path);
        }
        return out;
    }
    // The deleted files of the manifest that pass `keep`.
    template <class Keep>
    std::set<std::string> Expected(Keep keep) {
        std::set<std::string> out;
        for (const auto& f : manifest_)
            if (f.state == "deleted" && keep(f)) out.insert(f.path);
        return out;
    }
    bool IsFat() const { return std::string(GetParam()).find("fat") != std::string::npos; }

    CFileList list_;
    DriveKey key_;
    DriveScan* scan_ = nullptr;
    std::vector<ManifestFile> manifest_;
};

TEST_P(FixtureSearch, WordInTheFilesTheManifestNames) {
    SearchCriteria c;
    c.contentText = u"Marigold Ledger";
    EXPECT_EQ(Search(c), Expected([](const ManifestFile& f) { return f.word == "exact" || f.word == "upper"; }));
    c.contentMatchCase = true;
    EXPECT_EQ(Search(c), Expected([](const ManifestFile&) { return false; }));
    c.contentText = u"marigold ledger";
    EXPECT_EQ(Search(c), Expected([](const ManifestFile& f) { return f.word == "exact"; }));
    // The same bytes in hexadecimal compare exactly.
    c = SearchCriteria{};
    c.contentIsHex = true;
    c.contentText = u"6d617269676f6c64206c6564676572";
    EXPECT_EQ(Search(c), Expected([](const ManifestFile& f) { return f.word == "exact"; }));
    // Content and name together: only the files that pass both.
    c.namePattern = u"*.TXT";
    EXPECT_EQ(Search(c), Expected([](const ManifestFile& f) { return f.word == "exact"; }));
    c.namePattern = u"[!a-m]*";
    EXPECT_EQ(Search(c), Expected([](const ManifestFile& f) {
                  const std::string name = f.path.substr(f.path.rfind('/') + 1);
                  return f.word == "exact" && !(name[0] >= 'a' && name[0] <= 'm');
              }));
}

TEST_P(FixtureSearch, SizeBoundsAgainstTheManifest) {
    for (uint64_t bytes : {uint64_t{0}, uint64_t{1000}, uint64_t{1039}, uint64_t{6000}, uint64_t{1} << 40}) {
        SearchCriteria c;
        c.sizeEnabled = true;
        c.sizeAtLeast = true;
        EXPECT_EQ((c.sizeBytes = bytes, Search(c)), Expected([&](const ManifestFile& f) { return f.size > bytes; }))
            << "more than " << bytes;
        c.sizeAtLeast = false;
        EXPECT_EQ(Search(c), Expected([&](const ManifestFile& f) { return f.size <= bytes; })) << "at most " << bytes;
    }
}

// FAT keeps the DOS date and time as written (the generator's local time); both bounds count.
TEST_P(FixtureSearch, DateBoundsAgainstTheManifest) {
    if (!IsFat()) GTEST_SKIP() << "the NTFS fixture's files all carry the time they were written";
    const std::pair<const char*, const char*> ranges[] = {
        {"2025-03-14T09:30:00", "2025-03-17T00:00:00"},
        {"2025-03-14T09:30:02", "2025-03-16T23:59:58"},
        {"2019-01-01T00:00:00", "2019-12-31T23:59:58"},
        {"2025-03-19T00:00:00", "2025-04-01T08:00:00"},
    };
    for (const auto& range : ranges) {
        const std::string from = range.first, to = range.second;
        SearchCriteria c;
        c.dateEnabled = true;
        c.dateFrom = LocalTime(from);
        c.dateTo = LocalTime(to);
        EXPECT_EQ(Search(c), Expected([&](const ManifestFile& f) { return f.modified >= from && f.modified <= to; }))
            << from << " ... " << to;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FixtureSearch, ::testing::Values("search-fat", "search-ntfs"));

}  // namespace

// What the search's reader policy leaves out: sparse runs and runs of more than 1,000,000
// clusters (or whose length needs more than 32 bits).
TEST(SearchPolicy, LeavesOutSparseAndOverLongRuns) {
    FileRecord r;
    recovery::RecordDataReader reader(r, recovery::kSearchPolicy);
    EXPECT_TRUE(reader.WillRead({0, 100, 1000000, false}));
    EXPECT_FALSE(reader.WillRead({0, 100, 1000001, false}));
    EXPECT_FALSE(reader.WillRead({0, 100, uint64_t{1} << 32, false}));
    EXPECT_FALSE(reader.WillRead({0, 0, 10, true}));
    EXPECT_TRUE(recovery::RecordDataReader(r, recovery::kUndeletePolicy).WillRead({0, 100, 1000001, false}));
}
