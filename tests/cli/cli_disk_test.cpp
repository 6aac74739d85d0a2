// A partitioned disk from the command line: the default scan lists every partition with a known
// file system, and an id printed by one command names the same file in every other one.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "tests/cli/cli_test_util.h"
#include "tests/recovery/recovery_test_util.h"

using namespace clitest;
using recoverytest::Scratch;

namespace {

// Drives scan, search and undelete over a disk image with two FAT partitions and checks exit
// status, listing and messages. Ids link the tests: scan prints them as partition:number, and
// undelete must then restore the file they name or refuse without creating its destination. In
// these tests status 1 means that the choice matched no record, and 2 that the request or the disk
// itself was refused. The fixture is only read; the damaged disks of the last test are built in
// memory and written to a scratch folder.
const std::string kDisk = Fixture("raw/two-part-disk.img");

// Scans twice, as text and as JSON, because the two name a file differently: the text prints the
// folder as a heading with the names indented below it, while the JSON gives one full path per
// record.
TEST(CliDisk, TheDefaultScanListsEveryPartitionWithAFileSystem) {
    const testcli::Run text = Cli("scan", {kDisk});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("partition 2/\n  ?one.bin  20000  "), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("scanned partition 1 (FAT12), partition 2 (FAT16)"), std::string::npos) << text.err;
    EXPECT_EQ(text.out.find("  file"), std::string::npos) << "no carved files: " << text.out;

    const testcli::Run json = Cli("scan", {kDisk, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    bool found = false;
    for (const auto& j : JsonLines(json.out)) {
        // rfind from position 0 is a prefix test: it can match only at the start, so it gives 0 or
        // npos.
        EXPECT_EQ(j["path"].get<std::string>().rfind("partition ", 0), 0u) << j.dump();
        EXPECT_TRUE(j["id"].is_string()) << j.dump();
        if (j["path"] == "partition 2/?one.bin") {
            found = true;
            // Both ids carry the partition before the colon: the file is 7 in partition 2 and its
            // parent is 5 in the same partition.
            EXPECT_EQ(j["id"], "2:7");
            EXPECT_EQ(j["parent"], "2:5");
            EXPECT_EQ(j["kind"], "fat");
        }
    }
    // The id checks run only when the path matches, so without this flag a listing that lacks the
    // file would pass.
    EXPECT_TRUE(found) << json.out;
    // The search does the same.
    const testcli::Run search = Cli("search", {kDisk, "--name", "*.bin"});
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_NE(search.out.find("partition 2/?one.bin  20000"), std::string::npos) << search.out;
    // The same pattern matched a file in partition 2 just above, so zero files here shows that
    // --in limits the search.
    const testcli::Run in = Cli("search", {kDisk, "--in", "partition 1", "--name", "*.bin"});
    EXPECT_NE(in.out.find("0 file(s) found"), std::string::npos) << in.out;
}

TEST(CliDisk, IdsNameTheSameFileInEveryCommandOrNone) {
    // Each row sets exactly one of file and err: file for a restore that must succeed, err for a
    // refusal. The loop chooses its checks by whether file is null, so a new row must keep to
    // this.
    struct Case {
        std::vector<std::string> args;
        int status;
        // The restored name has an underscore where the listing shows a question mark. The
        // partition's folder is there only when the whole disk was scanned: --id 2:7 alone gives
        // "partition 2/_one.bin", with --partition 2 it gives "_one.bin".
        const char* file;   // restored, below DIR
        const char* err;
    } cases[] = {
        {{kDisk, "--id", "2:7"}, 0, "partition 2/_one.bin", nullptr},
        {{kDisk, "--partition", "2", "--id", "7"}, 0, "_one.bin", nullptr},
        {{kDisk, "--partition", "2", "--id", "2:7"}, 0, "_one.bin", nullptr},
        {{kDisk, "--path", "partition 2/*.bin"}, 0, "partition 2/_one.bin", nullptr},
        // A plain number on a whole disk, another partition, a carved id without --physical
        // and a basic id in a physical scan name nothing.
        {{kDisk, "--id", "7"}, 2, nullptr, "--id 7: the records of a whole disk carry their partition"},
        {{kDisk, "--partition", "1", "--id", "2:7"}, 2, nullptr, "--id 2:7: partition 2 was not scanned"},
        {{kDisk, "--partition", "2", "--id", "c7"}, 2, nullptr, "--id c7 names a file of a physical scan: add --physical"},
        {{Fixture("fat/fat32.img"), "--physical", "--id", "7"}, 2, nullptr, "--id 7 names a record of the basic scan"},
        {{kDisk, "--id", "-3"}, 2, nullptr, "--id -3: not an id as scan prints them"},
        {{kDisk, "--id", "2:"}, 2, nullptr, "--id 2:: not an id"},
        // Nothing chosen: nothing is created.
        {{kDisk, "--path", "nomatch/*"}, 1, nullptr, "--path nomatch/* names no record of the scan"},
        {{kDisk, "--id", "2:99"}, 1, nullptr, "--id 2:99 names no record of the scan"},
    };
    for (const Case& c : cases) {
        Scratch out("cli-ids");
        // The folder is only named here, not made, so that its existence afterwards tells whether
        // the command created anything.
        const std::string dir = out / "dest";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--to", dir});
        const testcli::Run r = Cli("undelete", args);
        // The label takes the two arguments after the image, so a row needs at least three.
        const std::string what = c.args[1] + " " + c.args[2];
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.file) {
            EXPECT_EQ(testfs::ReadAll(dir + "/" + c.file).size(), 20000u) << what << ": " << r.out;
        } else {
            EXPECT_FALSE(testfs::Exists(dir)) << what << ": nothing is created";
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
            // The message has to open stderr: a warning printed before it would fail this check.
            EXPECT_EQ(r.err.rfind("solvane-cli: ", 0), 0u) << r.err;
        }
    }
}

// Carved files have a "c" before their number. A scan of the whole disk prints it bare, as c
// followed by the number, and a scan of one partition puts the partition first, as 1:c and the
// number.
TEST(CliDisk, PhysicalScansOfADiskAndOfAPartitionHaveIdsOfTheirOwn) {
    const std::string disk = Fixture("carve/carve-disk.img");
    const testcli::Run whole = Cli("scan", {disk, "--physical", "--types", "jpg", "--json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const testcli::Run part = Cli("scan", {disk, "--partition", "1", "--physical", "--types", "jpg", "--json"});
    ASSERT_EQ(part.status, 0) << part.err;
    for (const auto& j : JsonLines(whole.out)) EXPECT_EQ(j["id"].get<std::string>().at(0), 'c') << j.dump();
    for (const auto& j : JsonLines(part.out)) EXPECT_EQ(j["id"].get<std::string>().rfind("1:c", 0), 0u) << j.dump();
}

TEST(CliDisk, TheDefaultScanSaysWhyEachPartitionWasLeft) {
    // Copies of the disk (partition 1 FAT12 from byte 1048576, partition 2 FAT16 from byte
    // 4194304) cut short or with a boot sector wiped: each partition left out is named once,
    // with its own reason, and a partition's own messages name it.
    const std::string disk = testfs::ReadAll(kDisk);
    // The offsets below rest on this size: partition 2 starts at the middle, 4194304. With a
    // shorter fixture, substr or replace could throw for an offset past the end.
    ASSERT_EQ(disk.size(), 8388608u);
    // Takes the data by value, so the original stays intact and calls can be nested. 512 bytes are
    // replaced by as many zeros, which keeps the length and the place of everything after them.
    auto wiped = [](std::string data, size_t offset) { return data.replace(offset, 512, 512, '\0'); };
    // Leaves 1696 bytes of partition 2, three whole sectors and 160 bytes: its boot sector is
    // still there to be recognised as FAT16, but the volume is too short to be listed.
    const std::string cutInside2 = disk.substr(0, 4194304 + 1696);
    struct Case {
        const char* name;
        std::string data;
        // 0 as long as one partition could be scanned, 2 when none could.
        int status;
        std::vector<std::string> lines;   // stderr, after "solvane-cli: IMAGE: "
    } cases[] = {
        {"past-end", disk.substr(0, 4194304), 0,
         {"scanned partition 1 (FAT12); not scanned: partition 2 (past the end of the image); --physical scans "
          "every sector of the disk"}},
        {"wiped", wiped(disk, 4194304), 0,
         {"scanned partition 1 (FAT12); not scanned: partition 2 (no known file system); --physical scans every "
          "sector of the disk"}},
        {"cut-inside", cutInside2, 0,
         {"partition 2: the image is shorter than the volume (1696 of 4194304 bytes): what lies past its end cannot "
          "be read",
          "partition 2: the volume's metadata is damaged (its boot sector or allocation table cannot be used): the "
          "basic scan cannot list its files, but a physical scan, which recognises files by their contents, can "
          "still find them",
          "scanned partition 1 (FAT12); not scanned: partition 2 (FAT16, unusable: see above); --physical scans "
          "every sector of the disk"}},
        {"none-usable", wiped(cutInside2, 1048576), 2,
         {"partition 2: the image is shorter than the volume (1696 of 4194304 bytes): what lies past its end cannot "
          "be read",
          "partition 2: the volume's metadata is damaged (its boot sector or allocation table cannot be used): the "
          "basic scan cannot list its files, but a physical scan, which recognises files by their contents, can "
          "still find them",
          "no partition could be scanned: partition 1 (no known file system), partition 2 (FAT16, unusable: see "
          "above); --physical scans every sector of the disk"}},
        {"none-known", wiped(wiped(disk, 1048576), 4194304), 2,
         {"no partition holds a known file system: --physical scans every sector of the disk"}},
    };
    Scratch dir("cli-partitions-left");
    for (const Case& c : cases) {
        const std::string image = dir / (std::string(c.name) + ".img");
        ASSERT_TRUE(testfs::WriteAll(image, c.data));
        const testcli::Run r = Cli("scan", {image});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        std::string want;
        // Rebuilds the whole of stderr from the row, each line with the program and the image in
        // front. The comparison is for equality, so an extra, repeated or reordered message fails
        // as well as a missing one.
        for (const std::string& line : c.lines) want += "solvane-cli: " + image + ": " + line + "\n";
        EXPECT_EQ(r.err, want) << c.name;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("partition 1/"), std::string::npos) << c.name << ": " << r.out;
        }
        // The copies' partitions take drive letters, which a program gives back when it ends: this
        // one runs on, and the other tests need letters too.
        plat::UnregisterAllImages();
    }
}

}  // namespace
