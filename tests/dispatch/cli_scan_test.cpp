// solvane-cli scan, run in this process: the JSON Lines keys and values, the tree text, the exit
// statuses and --partition.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <cstdlib>

#include "cli/command.h"
#include "cli/record_output.h"
#include "cli/texts.h"
#include "cli_test_util.h"
#include "dispatch_test_util.h"
#include "tests/common/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace dispatch_test;
using namespace cli_test;

namespace {

TEST(CliScan, JsonLinesHaveExactlyTheKeysAndTheRecordsOfTheScan) {
    CliRun r = Scan({FixtureImage("fat/fat16.img"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    const std::set<std::string> keys = {"id", "parent", "path", "name", "folder", "deleted", "size",
                                        "chance", "kind", "first_unit", "modified", "times"};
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

TEST(CliScan, JsonStringsAreWrittenAsTheJsonLibraryWritesThem) {
    // The record lines are written without the library; their strings must read back the same.
    const std::string cases[] = {
        "", "plain.txt", "quote\" and \\ back", std::string("nul\0in", 6), "\b\f\n\r\t\x01\x1f\x7f",
        "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "/slash/", "bad \xff byte", "cut \xe4\xb8", "\xed\xa0\x80 surrogate",
        "over \xc0\xaf long"};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        std::string ours;
        cli::AppendJsonString(ours, c);
        EXPECT_EQ(ours, nlohmann::json(c).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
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
    EXPECT_NE(r.out.find("  unrecoverable\n"), std::string::npos);
    EXPECT_NE(r.out.find("5 deleted file(s), 3 deleted folder(s)"), std::string::npos);
    // Folders with no deleted file below them are left out, unless --all.
    EXPECT_EQ(r.out.find("\nL1/"), std::string::npos) << r.out;
    CliRun all = Scan({FixtureImage("fat/fat16.img"), "--all"});
    EXPECT_NE(all.out.find("\nL1/\n  L2/\n"), std::string::npos) << all.out;
    // One language for the whole text: the chance names, the marks and the summary too.
    CliRun zh = Scan({FixtureImage("fat/fat16.img")}, cli::Language::Chinese);
    EXPECT_NE(zh.out.find("?LDDIR/  （已删除）"), std::string::npos) << zh.out;
    EXPECT_NE(zh.out.find("  不可恢复\n"), std::string::npos);
    EXPECT_NE(zh.out.find("5 个已删除的文件，3 个已删除的文件夹"), std::string::npos);
    EXPECT_EQ(zh.out.find("deleted"), std::string::npos) << zh.out;
}

TEST(CliScan, ExitStatusesAndPartitions) {
    struct Case { std::vector<std::string> args; int status; const char* out; const char* err; } cases[] = {
        {{FixtureImage("raw/two-part-disk.img"), "--partition", "2", "--json"}, 0, "\"path\":\"?one.bin\"", nullptr},
        {{FixtureImage("raw/two-part-disk.img"), "--partition", "3"}, 2, nullptr, "there is no partition 3"},
        {{FixtureImage("fat/fat12.img"), "--partition", "1"}, 2, nullptr, "this is a volume"},
        {{ScratchPath("no-such-image.img")}, 2, nullptr, "no-such-image.img: cannot open"},
        // No file system and no partition table: a whole disk without partitions, scanned whole.
        {{ScratchPath("blank.img")}, 0, "0 deleted file(s)", nullptr},
    };
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("blank.img"), std::string(64 * 1024, '\0')));
    for (const Case& c : cases) {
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
    // A wrong option value is refused while the command line is read: the option and why.
    for (const char* n : {"0", "-1", "x"}) {
        CliRun r = Scan({FixtureImage("raw/two-part-disk.img"), "--partition", n});
        EXPECT_EQ(r.status, 2) << n;
        EXPECT_NE(r.err.find("--partition: partitions are numbered from 1"), std::string::npos) << r.err;
    }
}

// NTFS files whose attributes are spread over extension records (tools/fixtures/ntfs/
// make-ntfs-attrlist.sh): a deleted folder named only in an extension record holds its deleted
// file, named streams are records of their own, a $DATA of three extents has the first's size.
TEST(CliScan, AttributeListsAndStreams) {
    CliRun r = Scan({FixtureImage("ntfs/ntfs-attrlist.img"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, nlohmann::json> byPath;
    for (const auto& j : Lines(r.out)) byPath[j["path"]] = j;
    struct Want { const char* path; uint64_t size; bool folder; } wants[] = {
        {"gone", 0, true},
        {"gone/inner.txt", 3000, false},
        {"streams.txt", 1200, false},
        {"streams.txt:ADS", 5000, false},
        {"streams.txt:tiny", 23, false},
        {"frag.bin", 102400, false},
    };
    for (const Want& w : wants) {
        ASSERT_TRUE(byPath.count(w.path)) << w.path;
        EXPECT_EQ(byPath[w.path]["size"], w.size) << w.path;
        EXPECT_EQ(byPath[w.path]["folder"], w.folder) << w.path;
        EXPECT_EQ(byPath[w.path]["deleted"], true) << w.path;
        EXPECT_EQ(byPath[w.path]["chance"], w.folder ? "" : "good") << w.path;
    }
    EXPECT_EQ(byPath.count("ORPHAN"), 0u);
    EXPECT_EQ(byPath["streams.txt:ADS"]["parent"], byPath["streams.txt"]["parent"]);
    plat::UnregisterAllImages();
}

// What `info` says of a disk's table: the sector size it was read in (decided from an image of
// 4096-byte sectors itself), every logical drive of an EBR that holds two, GPT type and partition
// names.
TEST(CliInfo, PartitionTables) {
    plat::UnregisterAllImages();
    struct Case { const char* image; std::vector<const char*> lines; } cases[] = {
        {"partitions/mbr-4096-p1e1.img",
         {"sector size 4096, 2 partition(s)", "Partition table: MBR, read in 4096-byte sectors",
          "Partition 1: type 0x06, start sector 1 (offset 4096), 512000 bytes, FAT12",
          "Partition 2: type 0x06, start sector 127 (offset 520192), 507904 bytes, FAT12", "Sector size:    4096 bytes"}},
        {"partitions/ebr-two.img",
         {"Partition table: MBR, read in 512-byte sectors", "Partition 3: type 0x06, start sector 12288 (offset 6291456), 1048576 bytes, FAT12",
          "Partition 4: type 0x01, start sector 16384 (offset 8388608), 1048576 bytes, FAT12"}},
        {"partitions/gpt-fat-ntfs.img",
         {"Partition table: GPT, read in 512-byte sectors",
          "Partition 1: Microsoft basic data \"fat-part\", start sector 2048 (offset 1048576), 4194304 bytes, FAT16",
          "Partition 2: Microsoft basic data \"ntfs-part\", start sector 10240 (offset 5242880), 8388608 bytes, NTFS"}},
    };
    for (const Case& c : cases) {
        CliRun r = Info({FixtureImage(c.image)});
        EXPECT_EQ(r.status, 0) << c.image << r.err;
        for (const char* line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.image << ": " << line << "\n" << r.out;
    }
    const nlohmann::json j = nlohmann::json::parse(Info({FixtureImage("partitions/gpt-fat-ntfs.img"), "--json"}).out);
    EXPECT_EQ(j["table"], "gpt");
    EXPECT_EQ(j["table_sector_size"], 512);
    EXPECT_EQ(j["partitions"][1]["type_name"], "Microsoft basic data");
    EXPECT_EQ(j["partitions"][1]["type_guid"], "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    EXPECT_EQ(j["partitions"][1]["name"], "ntfs-part");
    plat::UnregisterAllImages();
}

// Partitions of GPT disks (sgdisk) and of an extended partition (sfdisk), and a FAT32 volume of
// a few hundred clusters.
TEST(CliScan, PartitionsOfGptAndExtendedTables) {
    // These disks take many drive letters: start and end with none registered.
    plat::UnregisterAllImages();
    std::string gpt = testfs::ReadAll(FixtureImage("partitions/gpt-fat-ntfs.img"));
    ASSERT_EQ(gpt.size(), 16u << 20);
    gpt[512 + 40] ^= 0x5A;   // the primary header's first usable LBA: its CRC no longer matches
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("gpt-backup.img"), gpt));
    struct Case { std::vector<std::string> args; int status; const char* out; const char* err; } cases[] = {
        // A FAT and an NTFS partition, each with deleted files; then the same disk with its
        // primary header damaged, read through the backup.
        {{FixtureImage("partitions/gpt-fat-ntfs.img"), "--partition", "1", "--json"}, 0, "\"path\":\"?one.bin\"", nullptr},
        {{FixtureImage("partitions/gpt-fat-ntfs.img"), "--partition", "2", "--json"}, 0, "\"path\":\"del-small.txt\"", nullptr},
        {{ScratchPath("gpt-backup.img"), "--partition", "1", "--json"}, 0, "\"path\":\"?one.bin\"", nullptr},
        // Six logical drives after one primary partition: the last of them is partition 7.
        {{FixtureImage("partitions/six-logical.img"), "--partition", "7"}, 0, "0 deleted file(s)", nullptr},
        {{FixtureImage("partitions/six-logical.img"), "--partition", "8"}, 2, nullptr, "there is no partition 8"},
        {{FixtureImage("partitions/fat32-small.img"), "--json"}, 0, "\"path\":\"?ONE.BIN\"", nullptr},
    };
    for (const Case& c : cases) {
        CliRun r = Scan(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
        if (c.out) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[0] << ": " << r.out;
        }
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
    plat::UnregisterAllImages();
}

// Recycle Bin entries: kind "recycle", at their original path, with where they are stored and
// whose bin it is.
TEST(CliScan, RecycleBinEntriesSayWhereTheyAreStored) {
    CliRun r = Scan({FixtureImage("recycle/ntfs-recycle.img"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, nlohmann::json> recycled;
    for (const auto& j : Lines(r.out)) {
        if (j["kind"] != "recycle") {
            EXPECT_FALSE(j.contains("stored"));
            continue;
        }
        recycled[j["path"].get<std::string>()] = j;
    }
    ASSERT_TRUE(recycled.count("Users/me/Docs/report.txt"));
    const auto& report = recycled["Users/me/Docs/report.txt"];
    EXPECT_EQ(report["owner"], "S-1-5-21-1111111111-2222222222-3333333333-1001");
    const std::string stored = report["stored"];
    EXPECT_NE(stored.find(":\\$Recycle.Bin\\S-1-5-21-1111111111-2222222222-3333333333-1001\\$RA1B2C3.txt"),
              std::string::npos) << stored;
    EXPECT_TRUE(report["modified"].is_string()) << "dated by its deletion time";
    EXPECT_EQ(recycled["Users/me/Docs/old.doc"]["owner"], "S-1-5-21-1111111111-2222222222-3333333333-1003");
    EXPECT_TRUE(recycled.count("Users/me/Docs/Project/notes/todo.txt"));
    // Letters are few under Wine: give back the ones the images of this program took.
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
    if (const char* offset = std::getenv("SOLVANE_TEST_UTC_OFFSET")) {
        ASSERT_EQ((int64_t(local) - int64_t(utc)) / 600000000, std::atoi(offset)) << "the zone is not in force";
    }
    plat::SystemTime shown;
    ASSERT_TRUE(plat::FileTimeToSystemTime(local, shown));
    char ntfsWant[64];   // room for every field at its widest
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

// Sources that are not volumes, or not sound ones: one line on stderr that names the source as
// the user gave it (never a drive key), the same from `info` and from `scan`.
TEST(CliSources, BadSourcesGetOneClearLineFromInfoAndScan) {
    std::string image = testfs::ReadAll(FixtureImage("ntfs/ntfs-512.img"));
    ASSERT_GT(image.size(), 0x40u);
    std::string badMft = image;
    badMft[0x30] = 100;   // the MFT's first cluster: where no MFT is
    for (int i = 0x31; i < 0x38; ++i) badMft[i] = 0;
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("bad-mft.img"), badMft));
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("empty.img"), ""));
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("one-byte.img"), "x"));
    plat::CreateDirectory(plat::Utf8ToUtf16(ScratchPath("a-folder")));
    struct Case { std::string source; const char* message; } cases[] = {
        {ScratchPath("bad-mft.img"), "the volume's metadata is damaged (its MFT cannot be read)"},
        {ScratchPath("empty.img"), "the file is empty"},
        {ScratchPath("one-byte.img"), "the file holds only 1 byte(s)"},
        {ScratchPath("a-folder"), "this is a folder"},
        {ScratchPath("no-such.img"), "cannot open: no such file or device"},
    };
    for (const Case& c : cases) {
        CliRun scan = Scan({c.source});
        CliRun info = Info({c.source});
        EXPECT_EQ(scan.status, 2) << c.source;
        EXPECT_EQ(info.status, 2) << c.source;
        EXPECT_EQ(scan.err.find("solvane-cli: " + c.source + ": " + c.message), 0u) << scan.err;
        EXPECT_EQ(std::count(scan.err.begin(), scan.err.end(), '\n'), 1) << "one line: " << scan.err;
        EXPECT_EQ(scan.err, info.err);
    }
#ifndef _WIN32
    // A named pipe without a writer: refused at once, not waited on.
    const std::string fifo = ScratchPath("pipe");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CliRun pipe = Scan({fifo});
    EXPECT_EQ(pipe.status, 2);
    EXPECT_NE(pipe.err.find("neither a file nor a block device"), std::string::npos) << pipe.err;
#endif
    // Each image registered takes a drive letter of the 26: give them back for the tests after.
    plat::UnregisterAllImages();
}

// A truncated image: the scan goes on with what it can read, says how many MFT records it could
// not, and exits 0; `info` and `scan` both say that the image is shorter than its volume.
TEST(CliSources, ATruncatedImageIsScannedAndSaysWhatItMissed) {
    std::string image = testfs::ReadAll(FixtureImage("ntfs/ntfs-512.img"));
    const uint64_t mft = uint64_t(uint8_t(image[0x30])) * 512 + uint64_t(uint8_t(image[0x31])) * 512 * 256;
    ASSERT_TRUE(testfs::WriteAll(ScratchPath("truncated.img"), image.substr(0, mft + 70 * 1024)));
    CliRun r = Scan({ScratchPath("truncated.img"), "--json", "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the image is shorter than the volume"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MFT record(s) could not be read"), std::string::npos) << r.err;
    auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    const auto& summary = lines.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_GT(summary["unreadable_records"].get<uint64_t>(), 0u);
    EXPECT_FALSE(summary["cancelled"].get<bool>());
    // Without --summary the JSON Lines are records only.
    for (const auto& j : Lines(Scan({ScratchPath("truncated.img"), "--json"}).out)) EXPECT_FALSE(j.contains("type"));
    CliRun info = Info({ScratchPath("truncated.img")});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.err.find("the image is shorter than the volume"), std::string::npos) << info.err;
    // A sound image reads every record.
    CliRun sound = Scan({FixtureImage("ntfs/ntfs-512.img"), "--json", "--summary"});
    EXPECT_EQ(Lines(sound.out).back()["unreadable_records"], 0);
    EXPECT_TRUE(sound.err.empty()) << sound.err;
    plat::UnregisterAllImages();
}

// Two records of one folder with one name (two deleted 8.3 names that differ only in the lost
// first byte) print two paths; a source that starts with "/" is a path on every system.
TEST(CliScan, PathsTellRecordsApartAndSlashesBeginPaths) {
    const std::string dir = ScratchPath("dup");
    plat::CreateDirectory(plat::Utf8ToUtf16(dir));
    CliRun r = Scan({FixtureImage("fat/fat16-cases.img"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> paths;
    for (const auto& j : Lines(r.out)) EXPECT_TRUE(paths.insert(j["path"]).second) << j["path"];
    EXPECT_TRUE(paths.count("4/?N4.TXT"));
    EXPECT_TRUE(paths.count("4 0/?N40.TXT"));
#ifdef _WIN32
    // Under Wine the Unix root is drive Z:, and "/..." names the same file.
    std::string slash = FixtureImage("fat/fat16.img");
    if (slash.rfind("Z:", 0) == 0) slash = slash.substr(2);
    for (char& c : slash)
        if (c == '\\') c = '/';
    ASSERT_EQ(slash[0], '/');
    CliRun s = Scan({slash, "--json"});
    EXPECT_EQ(s.status, 0) << s.err;
#endif
}

}  // namespace
