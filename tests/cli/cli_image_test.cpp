// Reaching the data: --offset and --sector-size, split raw images and Expert Witness (E01)
// images, each read as the raw image it holds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cli/cli_test_util.h"
#include "tests/recovery/recovery_test_util.h"

using namespace clitest;
using recoverytest::Scratch;

namespace {

const std::string kDisk = Fixture("raw/two-part-disk.img");

// What a scan lists, without the source's name (stderr names it).
std::string Listing(const std::vector<std::string>& args) {
    const testcli::Run r = Cli("scan", args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
}

TEST(CliImages, OffsetsReachAVolumeInsideADisk) {
    // Partition 2 of the disk starts at sector 8192: the volume read on its own.
    const std::string volume = Listing({kDisk, "--partition", "2", "--json"});
    std::string atSectors = Listing({kDisk, "--offset", "8192", "--json"});
    const std::string atBytes = Listing({kDisk, "--offset", "4M", "--json"});
    const std::string at4k = Listing({kDisk, "--offset", "1024", "--sector-size", "4096", "--json"});
    EXPECT_EQ(atSectors, atBytes);
    EXPECT_EQ(atSectors, at4k);
    // The same records, with the ids of a volume.
    ASSERT_FALSE(JsonLines(volume).empty());
    const auto a = JsonLines(volume), b = JsonLines(atSectors);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]["path"], b[i]["path"]);
        EXPECT_EQ(a[i]["id"].get<std::string>(), "2:" + std::to_string(b[i]["id"].get<uint64_t>()));
    }
    const testcli::Run info = Cli("info", {kDisk, "--offset", "8192", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto j = nlohmann::json::parse(info.out);
    EXPECT_EQ(j["type"], "volume");
    EXPECT_EQ(j["filesystem"], "FAT16");
    EXPECT_EQ(j["offset"], 4194304);
    // The disk's partitions give their first sectors too.
    const auto disk = nlohmann::json::parse(Cli("info", {kDisk, "--json"}).out);
    EXPECT_EQ(disk["partitions"][1]["start_sector"], 8192);
    EXPECT_NE(Cli("info", {kDisk}).out.find("Partition 2: type 0x06, start sector 8192 (offset 4194304)"),
              std::string::npos);
    Scratch out("cli-offset");
    const testcli::Run r = Cli("undelete", {kDisk, "--offset", "8192", "--id", "7", "--to", out.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testfs::ReadAll(out / "_one.bin").size(), 20000u);

    struct Bad { std::vector<std::string> args; const char* err; } bad[] = {
        {{kDisk, "--offset", "99G"}, "--offset: the file ends before byte 106300440576"},
        {{kDisk, "--offset", "1.5"}, "--offset: \"1.5\" is not a number of sectors"},
        {{kDisk, "--offset", "8192", "--sector-size", "700"}, "--sector-size"},
    };
    for (const Bad& c : bad) {
        const testcli::Run b = Cli("scan", c.args);
        EXPECT_EQ(b.status, 2) << c.args[2];
        EXPECT_NE(b.err.find(c.err), std::string::npos) << b.err;
    }
}

// The pieces of `image` as `split` makes them, in a scratch folder: name.001, ... or name.aa, ...
std::string Split(const Scratch& dir, const std::string& image, bool digits) {
#ifdef _WIN32
    // No split under Wine: the same pieces, written here.
    const std::string data = testfs::ReadAll(image);
    const size_t piece = digits ? 1000000 : 3 << 20;
    for (size_t i = 0, n = 0; i < data.size(); i += piece, ++n) {
        char suffix[8];
        if (digits) std::snprintf(suffix, sizeof suffix, "%03zu", n + 1);
        else std::snprintf(suffix, sizeof suffix, "a%c", char('a' + n));
        EXPECT_TRUE(testfs::WriteAll(dir / (std::string("disk.img.") + suffix), data.substr(i, piece)));
    }
#else
    const std::string command = digits ? "split -b 1000000 -d -a 3 --numeric-suffixes=1 '" + image + "' '" + (dir / "disk.img.") + "'"
                                       : "split -b 3M '" + image + "' '" + (dir / "disk.img.") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
    return dir / (digits ? "disk.img.001" : "disk.img.aa");
}

TEST(CliImages, SplitAndExpertWitnessImagesReadAsTheRawImage) {
    const std::string raw = Listing({kDisk, "--json"});
    Scratch rawOut("cli-split-raw");
    ASSERT_EQ(Cli("undelete", {kDisk, "--id", "2:7", "--to", rawOut.path()}).status, 0);
    const std::string restored = testfs::ReadAll(rawOut / "partition 2/_one.bin");
    ASSERT_EQ(restored.size(), 20000u);
    Scratch pieces("cli-split");
    std::vector<std::string> images = {Split(pieces, kDisk, true), Split(pieces, kDisk, false)};
#ifndef _WIN32
    images.push_back(Fixture("cli/two-part-disk.E01"));
#endif
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        EXPECT_EQ(Listing({image, "--json"}), raw);
        const auto info = nlohmann::json::parse(Cli("info", {image, "--json"}).out);
        EXPECT_EQ(info["size"], 8388608);
        Scratch out("cli-split-out");
        const testcli::Run r = Cli("undelete", {image, "--id", "2:7", "--to", out.path()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(testfs::ReadAll(out / "partition 2/_one.bin") == restored);
    }
    // A piece that is not the first is an image of its own.
    EXPECT_EQ(nlohmann::json::parse(Cli("info", {pieces / "disk.img.002", "--json"}).out)["size"], 1000000);
#ifdef _WIN32
    const testcli::Run e01 = Cli("scan", {Fixture("cli/two-part-disk.E01")});
    EXPECT_EQ(e01.status, 2);
    EXPECT_NE(e01.err.find("not supported by this build"), std::string::npos) << e01.err;
#endif
}

#ifndef _WIN32
TEST(CliImages, AnIncompleteExpertWitnessImageIsRefusedWithWhatIsWrong) {
    // Copies of the E01 that stop inside its file header, its first sections, its chunks and
    // just before its closing sections, and a segmented image whose later segments are missing
    // (only disk.E01 and disk.E02 of nine): never a disk of zeros with "0 partitions".
    const std::string whole = testfs::ReadAll(Fixture("cli/two-part-disk.E01"));
    ASSERT_GT(whole.size(), 20000u);
    Scratch dir("cli-e01-cut");
    std::vector<std::string> images;
    for (size_t length : {size_t{13}, size_t{2000}, size_t{20000}, whole.size() - 100}) {
        const std::string path = dir / ("cut-" + std::to_string(length) + ".E01");
        ASSERT_TRUE(testfs::WriteAll(path, whole.substr(0, length)));
        images.push_back(path);
    }
    images.push_back(Fixture("cli/segments/disk.E01"));
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        const std::string dest = dir / "dest";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", image}, {"scan", image, "--json"}, {"scan", image, "--physical"},
              {"undelete", image, "--all", "--to", dest}}) {
            const testcli::Run r = Cli(args[0].c_str(), {args.begin() + 1, args.end()});
            EXPECT_EQ(r.status, 2) << args[0];
            EXPECT_EQ(r.err, "solvane-cli: " + image +
                                 ": an Expert Witness (E01) image that is incomplete or damaged: a segment file is "
                                 "cut short (a copy that did not finish) or missing, so part of the disk it holds is "
                                 "not there\n")
                << args[0];
            EXPECT_TRUE(r.out.empty()) << args[0] << ": " << r.out;
        }
        EXPECT_FALSE(testfs::Exists(dest));
    }
}
#endif

}  // namespace
