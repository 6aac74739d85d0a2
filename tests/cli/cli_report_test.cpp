// What undelete hands an examiner: each restored file's digests, and DIR/solvane-report.json.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "platform/text.h"
#include "tests/cli/cli_test_util.h"
#include "tests/recovery/recovery_test_util.h"

using namespace clitest;
using recoverytest::Scratch;

namespace {

#ifndef _WIN32
// What a tool of the system prints for a file ("md5sum", "sha256sum").
std::string SystemDigest(const char* tool, const std::string& path) {
    // The single quotes keep a path with spaces, such as "partition 2/_one.bin", in one argument;
    // the path itself must not hold a single quote.
    const std::string command = std::string(tool) + " '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    char buf[256] = {};
    // If the tool cannot be started or prints nothing, the result is an empty string, which fails
    // the caller's comparison instead of crashing here.
    const bool got = p && std::fgets(buf, sizeof buf, p) != nullptr;
    if (p) pclose(p);
    std::string line = got ? buf : "";
    return line.substr(0, line.find(' '));
}
#endif

// Follows one restored file through three places that must agree: the JSON output, the bytes on
// disk hashed again, and the report. The digest names are given in mixed case, and the report
// lists them in lower case.
TEST(CliReport, HashesAndTheReportOfAnUndelete) {
    Scratch out("cli-report");
    const std::string disk = Fixture("raw/two-part-disk.img");
    const testcli::Run r = Cli("undelete", {disk, "--all", "--hash", "md5,SHA256", "--json", "--to", out.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    size_t files = 0;
    for (const auto& j : lines) {
        // The summary is a JSON line too, but it has no path or digests.
        if (j.contains("summary")) continue;
        ++files;
        const std::string path = j["path"];
        EXPECT_EQ(j["sha256"], recoverytest::Sha(testfs::ReadAll(path))) << path;
        // gone.bin of the manifest, as md5sum and sha256sum give them.
        EXPECT_EQ(j["md5"], "1ad335666c793f1e19a66ab112fe766b") << path;
        EXPECT_EQ(j["sha256"], "f9a2333ca2aba7db7c11a16652a65bbf4f9b40ba9c75f69099a2fcd8f2502105") << path;
#ifndef _WIN32
        EXPECT_EQ(j["md5"], SystemDigest("md5sum", path)) << path;
        EXPECT_EQ(j["sha256"], SystemDigest("sha256sum", path)) << path;
#endif
    }
    EXPECT_EQ(files, 1u);

    const auto report = nlohmann::json::parse(testfs::ReadAll(out / "solvane-report.json"));
    EXPECT_EQ(report["source"], disk);
    EXPECT_EQ(report["source_size"], 8388608);
    // Null stands for the whole disk; the second run below, limited to partition 2, must give the
    // number instead.
    EXPECT_TRUE(report["partition"].is_null());
    EXPECT_EQ(report["offset"], 0);
    EXPECT_EQ(report["hashes"], nlohmann::json({"md5", "sha256"}));
    ASSERT_EQ(report["files"].size(), 1u);
    const auto& f = report["files"][0];
    EXPECT_EQ(f["id"], "2:7");
    EXPECT_EQ(f["size"], 20000);
    EXPECT_EQ(f["outcome"], "succeeded");
    // Relies on the file's line coming before the summary in the output.
    EXPECT_EQ(f["md5"], lines[0]["md5"]);
    EXPECT_EQ(report["summary"]["restored"], 1);
    // The text names the digests after the size, and a second run keeps the first report.
    const testcli::Run text = Cli("undelete", {disk, "--partition", "2", "--offset", "0", "--id", "7", "--hash", "sha256",
                                               "--overwrite", "all", "--to", out.path()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  20000  sha256 " + f["sha256"].get<std::string>() + "\n"), std::string::npos) << text.out;
    const auto second = nlohmann::json::parse(testfs::ReadAll(out / "solvane-report-2.json"));
    EXPECT_EQ(second["partition"], 2);
    // The file was asked for as plain 7, yet the report gives the id with its partition, so it can
    // be used on the whole disk.
    EXPECT_EQ(second["files"][0]["id"], "2:7");

    const testcli::Run bad = Cli("undelete", {disk, "--all", "--hash", "crc32", "--to", out / "never"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--hash: unknown digest \"crc32\""), std::string::npos) << bad.err;
    // An unknown digest must be refused before the destination is created.
    EXPECT_FALSE(testfs::Exists(out / "never"));
}

#ifndef _WIN32
TEST(CliReport, AFullDestinationSaysSoAndLeavesNoEmptyFiles) {
    // A destination of 8 KiB (tmpfs) holds two of the five deleted files of the FAT32 image:
    // the others fail saying that the disk is full, and the log and the report, when they do
    // not fit, are not left behind empty.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (mount)";
    Scratch dir("cli-full");
    const std::string mnt = dir / "small";
    ASSERT_TRUE(plat::CreateDirectory(plat::Utf8ToUtf16(mnt)));
    if (std::system(("mount -t tmpfs -o size=8k tmpfs '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    // Unmounts on every way out of the test, a failed ASSERT included. It is declared after the
    // Scratch folder and so destroyed before it: the mount is gone by the time the folder is
    // cleaned up.
    struct Unmount {
        std::string at;
        ~Unmount() { std::system(("umount '" + at + "'").c_str()); }
    } unmount{mnt};
    const std::string out = mnt + "/out";
    const testcli::Run r = Cli("undelete", {Fixture("fat/fat32.img"), "--all", "--to", out});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    size_t full = 0;
    // Finds each "failed " in the output and cuts the line from there. The lines of single files
    // pad the word to a column, and the four spaces tell them from other uses of it.
    for (size_t at = r.out.find("failed "); at != std::string::npos; at = r.out.find("failed ", at + 1)) {
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        if (line.rfind("failed    ", 0) != 0) continue;   // the summary line
        EXPECT_NE(line.find(": writing the data failed: the disk is full"), std::string::npos) << line;
        ++full;
    }
    // Two of the five files fit, so at least three must fail; the summary has to give the same
    // count as the lines.
    EXPECT_GE(full, 3u) << r.out;
    EXPECT_NE(r.out.find(", " + std::to_string(full) + " failed"), std::string::npos) << r.out;
    struct Written { const char* name; const char* what; } written[] = {
        {"solvane-undelete.log", "undelete log"}, {"solvane-report.json", "report"}};
    for (const Written& w : written) {
        const std::string path = out + "/" + w.name;
        const bool said = r.err.find(std::string("cannot write the ") + w.what + " " + path + ": the disk is full") !=
                          std::string::npos;
        // Exactly one of the two must hold: either the file exists or stderr says that it could
        // not be written. Both together, or neither, fails.
        EXPECT_NE(said, testfs::Exists(path)) << w.name << ": " << r.err;
        if (testfs::Exists(path)) {
            EXPECT_FALSE(testfs::ReadAll(path).empty()) << w.name;
        }
    }
}
#endif

}  // namespace
