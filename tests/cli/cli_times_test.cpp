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
    // FAT: the modification to the second, the creation to 10 ms (mtools made them equal, as
    // istat shows), the access as the start of its day, all local times taken to UTC.
    const auto fat = Record(Fixture("fat/fat32.img"), "Deleted long name.txt");
    ASSERT_FALSE(fat.is_null());
    EXPECT_EQ(fat["times"].size(), 3u) << fat.dump();
    const std::string modified = fat["times"]["modified"];
    EXPECT_TRUE(std::regex_match(modified, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(fat["times"]["created"], modified.substr(0, 19) + ".00Z");
    EXPECT_TRUE(std::regex_match(fat["times"]["accessed"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:[03]0:00Z)")));
    EXPECT_FALSE(fat.contains("mft_record"));
    // exFAT: kept in UTC by the entry's offset, so the same in every zone; the creation's 10 ms
    // field (100 here) makes an odd second, and so does the modification's. (istat shows
    // 17:40:12 for all three: it leaves the 10 ms fields out.)
    const auto exfat = Record(Fixture("exfat/exfat-card.img"), "DCIM/100CANON/IMG_0005.JPG");
    ASSERT_FALSE(exfat.is_null());
    EXPECT_EQ(exfat["times"], nlohmann::json({{"accessed", "2026-12-20T17:40:12Z"},
                                              {"created", "2026-12-20T17:40:13.00Z"},
                                              {"modified", "2026-12-20T17:40:13Z"}}));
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
    // exFAT gives atime and crtime too (fls -m gives the same but for crtime's odd second).
    const testcli::Run exfat = Cli("scan", {Fixture("exfat/exfat-card.img"), "--bodyfile"});
    EXPECT_NE(exfat.out.find("|/DCIM/100CANON/IMG_0005.JPG (deleted)|10|r/rrwxrwxrwx|0|0|4096|1797788412|1797788413|0|1797788413\n"),
              std::string::npos)
        << exfat.out;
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
