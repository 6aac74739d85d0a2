// solvane-cli scan, run in this process: the JSON Lines keys and values, the tree text, the exit
// statuses and --partition.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <cstdlib>

#include "cli/command.h"
#include "cli_test_util.h"
#include "dispatch_test_util.h"
#include "tests/common/test_files.h"

using namespace dispatch_test;
using namespace cli_test;

namespace {

TEST(CliScan, JsonLinesHaveExactlyTheKeysAndTheRecordsOfTheScan) {
    CliRun r = Scan({FixtureImage("fat/fat16.img"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    const std::set<std::string> keys = {"id", "parent", "path", "name", "folder", "deleted", "size",
                                        "chance", "kind", "first_unit", "modified"};
    std::map<std::string, nlohmann::json> byPath;
    std::map<uint64_t, std::string> pathOfId;
    for (const auto& j : lines) {
        std::set<std::string> have;
        for (auto it = j.begin(); it != j.end(); ++it) have.insert(it.key());
        EXPECT_EQ(have, keys) << j.dump();
        EXPECT_NE(j["id"].get<uint64_t>(), RootRecordId) << "the root is not printed";
        byPath[j["path"]] = j;
        pathOfId[j["id"]] = j["path"];
        // A record's path is its parent's path and its name.
        const uint64_t parent = j["parent"];
        const std::string want = parent == RootRecordId ? j["name"].get<std::string>()
                                                        : pathOfId[parent] + "/" + j["name"].get<std::string>();
        EXPECT_EQ(j["path"], want);
    }
    struct Want { const char* path; bool folder, deleted; uint64_t size; const char* chance; } wants[] = {
        {"DOCS", true, false, 0, ""},
        {"?LDDIR", true, true, 0, ""},
        {"?LDDIR/Sub Folder/b file.txt", false, true, 555, "good"},
        {"Deleted long name.txt", false, true, 2222, "good"},
        {"?AP.BIN", false, true, 4096, "unrecoverable"},
    };
    for (const Want& w : wants) {
        ASSERT_TRUE(byPath.count(w.path)) << w.path;
        const auto& j = byPath[w.path];
        EXPECT_EQ(j["folder"], w.folder) << w.path;
        EXPECT_EQ(j["deleted"], w.deleted) << w.path;
        EXPECT_EQ(j["size"], w.size) << w.path;
        EXPECT_EQ(j["chance"], w.chance) << w.path;
        EXPECT_EQ(j["kind"], "fat");
        EXPECT_TRUE(j["modified"].is_string());
        EXPECT_EQ(j["modified"].get<std::string>().size(), 19u);
    }
    EXPECT_GT(byPath["?LDDIR/Sub Folder/b file.txt"]["first_unit"].get<uint64_t>(), 0u);
}

TEST(CliScan, NtfsFilesAreRatedAndDated) {
    CliRun r = Scan({FixtureImage("ntfs/ntfs-1k.img"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    bool found = false;
    for (const auto& j : Lines(r.out)) {
        EXPECT_EQ(j["kind"], "ntfs");
        if (j["path"] == "del-small.txt") {
            found = true;
            EXPECT_EQ(j["size"], 200);
            EXPECT_EQ(j["chance"], "good");
            EXPECT_EQ(j["first_unit"], 0);
            EXPECT_TRUE(j["modified"].is_string());
        }
    }
    EXPECT_TRUE(found);
}

TEST(CliScan, TreeTextShowsSizeDateAndStatus) {
    CliRun r = Scan({FixtureImage("fat/fat16.img")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("?LDDIR/  (deleted)\n  Sub Folder/  (deleted)\n    b file.txt  555  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("?AP.BIN  4096  "), std::string::npos);
    EXPECT_NE(r.out.find("不可恢复"), std::string::npos);
    EXPECT_NE(r.out.find("5 deleted file(s), 3 deleted folder(s)"), std::string::npos);
}

struct CliCase {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
};

void RunCases(const std::vector<CliCase>& cases) {
    for (const CliCase& c : cases) {
        CliRun r = Scan(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
        if (c.out) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("solvane-cli: "), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        }
    }
}

TEST(CliScan, ExitStatusesAndPartitions) {
    const std::vector<CliCase> cases = {
        {{FixtureImage("raw/two-part-disk.img"), "--partition", "2", "--json"}, 0, "\"path\":\"?one.bin\"", nullptr},
        {{FixtureImage("raw/two-part-disk.img"), "--partition", "3"}, 2, nullptr, "there is no partition 3"},
        {{FixtureImage("fat/fat12.img"), "--partition", "1"}, 2, nullptr, "this is a volume"},
        {{ScratchPath("no-such-image.img")}, 2, nullptr, "no-such-image.img: cannot open"},
        {{ScratchPath("blank.img")}, 2, nullptr, "无法打开驱动器"},
    };
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("blank.img"), std::string(64 * 1024, '\0')));
    RunCases(cases);
}

TEST(CliScan, PartitionsOfGptAndExtendedTables) {
    // These disks take many drive letters: start and end with none registered.
    plat::UnregisterAllImages();
    std::string gpt = testfs::ReadAll(FixtureImage("partitions/gpt-fat-ntfs.img"));
    ASSERT_EQ(gpt.size(), 16u << 20);
    gpt[512 + 40] ^= 0x5A;   // the primary header's first usable LBA: its CRC no longer matches
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("gpt-backup.img"), gpt));
    const std::vector<CliCase> cases = {
        // GPT (sgdisk): a FAT and an NTFS partition, each with deleted files; then the same disk
        // with its primary header damaged, read through the backup.
        {{FixtureImage("partitions/gpt-fat-ntfs.img"), "--partition", "1", "--json"}, 0, "\"path\":\"?one.bin\"", nullptr},
        {{FixtureImage("partitions/gpt-fat-ntfs.img"), "--partition", "2", "--json"}, 0, "\"path\":\"del-small.txt\"", nullptr},
        {{ScratchPath("gpt-backup.img"), "--partition", "1", "--json"}, 0, "\"path\":\"?one.bin\"", nullptr},
        // An MBR with six logical drives (sfdisk): the last of them is partition 7.
        {{FixtureImage("partitions/six-logical.img"), "--partition", "7"}, 0, "0 deleted file(s)", nullptr},
        {{FixtureImage("partitions/six-logical.img"), "--partition", "8"}, 2, nullptr, "there is no partition 8"},
        // FAT32 of 507 clusters.
        {{FixtureImage("partitions/fat32-small.img"), "--json"}, 0, "\"path\":\"?ONE.BIN\"", nullptr},
    };
    RunCases(cases);
    plat::UnregisterAllImages();
}

// Times in the zone the test runs in (ctest runs this case again with TZ set east and west of
// UTC, and SOLVANE_TEST_UTC_OFFSET the offset it means, in minutes): FAT times are local times
// already and show as stored; NTFS times are UTC and show converted.
TEST(CliTimes, FatTimesAsStoredNtfsTimesInTheLocalZone) {
    plat::SystemTime ntfsUtc;
    ntfsUtc.year = 2021, ntfsUtc.month = 3, ntfsUtc.day = 4, ntfsUtc.hour = 5, ntfsUtc.minute = 6, ntfsUtc.second = 7;
    uint64_t utc = 0, local = 0;
    ASSERT_TRUE(plat::SystemTimeToFileTime(ntfsUtc, utc));
    ASSERT_TRUE(plat::FileTimeToLocalFileTime(utc, local));
    if (const char* offset = std::getenv("SOLVANE_TEST_UTC_OFFSET"))
        ASSERT_EQ((int64_t(local) - int64_t(utc)) / 600000000, std::atoi(offset)) << "the zone is not in force";
    plat::SystemTime shown;
    ASSERT_TRUE(plat::FileTimeToSystemTime(local, shown));
    char ntfsWant[32];
    std::snprintf(ntfsWant, sizeof ntfsWant, "%04u-%02u-%02uT%02u:%02u:%02u", shown.year, shown.month, shown.day,
                  shown.hour, shown.minute, shown.second);

    struct Case { const char* image; const char* name; std::string modified; } cases[] = {
        {"fat/fat16-cases.img", ".hidden-notes.txt", "2023-01-02T03:04:06"},
        {"ntfs/ntfs-cases.img", "dated.txt", ntfsWant},
    };
    for (const Case& c : cases) {
        CliRun r = Scan({FixtureImage(c.image), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        bool found = false;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line);
            if (j["name"] != c.name) continue;
            found = true;
            EXPECT_EQ(j["modified"], c.modified) << c.image;
        }
        EXPECT_TRUE(found) << c.name;
    }
}

}  // namespace
