// Times for examiners: every time a format stores, in UTC with its precision, in the JSON; the
// text listing with --utc; the body file that mactime reads; NTFS record numbers and clusters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "tests/cli/cli_test_util.h"
#include "tests/common/test_files.h"

using namespace clitest;

namespace {

nlohmann::json Record(const std::string& image, const std::string& path) {
    for (const auto& j : JsonLines(Cli("scan", {image, "--json"}).out))
        if (j["path"] == path) return j;
    return {};
}

TEST(CliTimes, JsonGivesTheStoredTimesInUtc) {
    // NTFS: the four times of $STANDARD_INFORMATION to 100 ns; the MFT record and the first
    // cluster (as istat gives them).
    const auto ntfs = Record(Fixture("ntfs/ntfs-4k.img"), "del-rand.bin");
    ASSERT_FALSE(ntfs.is_null());
    EXPECT_EQ(ntfs["mft_record"], 68);
    EXPECT_EQ(ntfs["first_unit"], 2578);
    const std::regex hundredNs(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z)");
    for (const char* key : {"created", "modified", "accessed", "mft_changed"}) {
        ASSERT_TRUE(ntfs["times"].contains(key)) << key;
        EXPECT_TRUE(std::regex_match(ntfs["times"][key].get<std::string>(), hundredNs)) << ntfs["times"][key];
    }
    EXPECT_EQ(ntfs["times"]["modified"], "2026-12-20T06:07:44.7071873Z");
    // A resident file has no cluster.
    EXPECT_EQ(Record(Fixture("ntfs/ntfs-4k.img"), "del-small.txt")["first_unit"], 0);
    // FAT: the modification time alone, to the second.
    const auto fat = Record(Fixture("fat/fat32.img"), "Deleted long name.txt");
    ASSERT_FALSE(fat.is_null());
    EXPECT_EQ(fat["times"].size(), 1u) << fat.dump();
    EXPECT_TRUE(std::regex_match(fat["times"]["modified"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_FALSE(fat.contains("mft_record"));
    // --utc: the text listing in UTC.
    const testcli::Run utc = Cli("scan", {Fixture("ntfs/ntfs-4k.img"), "--utc"});
    EXPECT_NE(utc.out.find("del-rand.bin  12000  2026-12-20 06:07:44Z  "), std::string::npos) << utc.out;
}

TEST(CliTimes, TheBodyFileBuildsATimeline) {
    const std::string image = Fixture("ntfs/ntfs-4k.img");
    const testcli::Run r = Cli("scan", {image, "--bodyfile"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string want = "0|/del-rand.bin (deleted)|68|r/rrwxrwxrwx|0|0|12000|";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("deleted file(s)"), std::string::npos) << "nothing but body lines";
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 10) << line;
    }
    EXPECT_EQ(Cli("scan", {image, "--bodyfile", "--json"}).status, 2);
#ifndef _WIN32
    // mactime (The Sleuth Kit) reads it, where the machine has it.
    if (std::system("command -v mactime >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mactime";
    const std::string body = testfs::TempPath("cli.body");
    ASSERT_TRUE(testfs::WriteAll(body, r.out));
    const std::string command = "mactime -b '" + body + "' -d -z UTC";
    FILE* p = popen(command.c_str(), "r");
    std::string timeline;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) timeline += buf;
    ASSERT_TRUE(p);
    EXPECT_EQ(pclose(p), 0);
    testfs::Remove(body);
    EXPECT_NE(timeline.find("Sun Dec 20 2026 06:07:44,12000,macb,r/rrwxrwxrwx,0,0,68,\"/del-rand.bin (deleted)\""),
              std::string::npos)
        << timeline;
#endif
}

}  // namespace
