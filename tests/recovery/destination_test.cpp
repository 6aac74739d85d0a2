// What a restore may and may not do to its destination: names that collide within one run,
// links standing in the destination, destinations that cannot be used and the messages that
// say why, and (as root, with loop devices) a destination on the mounted volume being read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/command.h"
#include "cli/texts.h"
#include "recovery/destination.h"
#include "tests/common/cli_run.h"
#include "tests/recovery/recovery_test_util.h"
#include "tests/scan/synthetic_fat.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace recoverytest;

namespace {

testcli::Run Undelete(std::vector<std::string> args) {
    return testcli::Command("undelete", cli::SetupUndelete, args);
}

// The SHA-256 of every deleted file of a manifest (path, size, sha256, state).
std::multiset<std::string> DeletedHashes(const std::string& manifest) {
    std::multiset<std::string> out;
    std::ifstream in(manifest);
    for (std::string line; std::getline(in, line);) {
        const auto f = ntfstest::Split(line, '\t');
        if (line.empty() || line[0] == '#' || f.size() < 4) continue;
        if (f[3] == "deleted") out.insert(f[2]);
    }
    EXPECT_FALSE(out.empty()) << manifest;
    return out;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct CollisionFixture {
    std::string image, manifest;
    std::string taken;   // a restored name that collides, as the restore writes it
    size_t files;        // deleted files
};

const CollisionFixture kCollisions[] = {
    {"recovery/collide-fat16.img", "recovery/collide-fat16.manifest", "_up.txt", 4},
    {"recovery/collide-ntfs.img", "recovery/collide-ntfs.manifest", "dup.txt", 8},
};

// Every deleted file of a run comes back exactly once, whatever the mode, when nothing stood
// in the destination before; a file that stood there before is what the mode decides about,
// and only for the records of its own name.
TEST(RestoreCollisions, NoFileOfARunOverwritesAnotherInAnyMode) {
    for (const CollisionFixture& fx : kCollisions) {
        const std::multiset<std::string> deleted = DeletedHashes(Source(fx.manifest));
        for (const std::string mode : {"ask", "never", "all"}) {
            SCOPED_TRACE(fx.image + " --overwrite " + mode);
            Scratch out("collide");
            testcli::Run r = Undelete({Fixture(fx.image), "--to", out.path(), "--all", "--overwrite", mode});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            std::multiset<std::string> got;
            for (const auto& [path, data] : out.Files()) got.insert(Sha(data));
            EXPECT_EQ(got, deleted);
            EXPECT_EQ(Count(r.out, "restored  "), fx.files) << r.out;
            EXPECT_NE(r.out.find(std::to_string(fx.files) + " file(s) restored, 0 failed, 0 skipped"), std::string::npos);
            EXPECT_NE(r.out.find("(renamed: \""), std::string::npos) << r.out;
        }
        // A file of a colliding name was there before.
        struct Case { std::string mode; int status; size_t skipped; bool mineKept; };
        for (const Case& c : {Case{"ask", 1, 2, true}, Case{"never", 1, 2, true}, Case{"all", 0, 0, false}}) {
            SCOPED_TRACE(fx.image + " with a file there, --overwrite " + c.mode);
            Scratch out("collide-there");
            ASSERT_TRUE(testfs::WriteAll(out / fx.taken, "mine"));
            testcli::Run r = Undelete({Fixture(fx.image), "--to", out.path(), "--all", "--overwrite", c.mode, "--json"});
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_EQ(testfs::ReadAll(out / fx.taken) == "mine", c.mineKept);
            std::multiset<std::string> got;
            size_t skipped = 0, restored = 0;
            for (const auto& [path, data] : out.Files())
                if (data != "mine" && path.find("solvane-undelete") == std::string::npos) got.insert(Sha(data));
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);) {
                const nlohmann::json j = nlohmann::json::parse(line);
                if (!j.contains("outcome")) continue;
                if (j["outcome"] == "skipped") ++skipped;
                if (j["outcome"] == "succeeded") ++restored;
            }
            EXPECT_EQ(skipped, c.skipped);
            EXPECT_EQ(restored, fx.files - c.skipped);
            EXPECT_EQ(got.size(), fx.files - c.skipped);
            for (const std::string& h : got) EXPECT_EQ(deleted.count(h), got.count(h)) << h;
            // The log says of every file what the lines say: kept ones are not successes.
            const std::string log = testfs::ReadAll(out / "solvane-undelete.log");
            EXPECT_EQ(Count(log, ": Failed\r\n"), c.skipped);
            if (c.skipped) {
                EXPECT_EQ(Count(log, ": Succeeded\r\n"), fx.files - c.skipped);
            }
        }
    }
}

// A deleted name shown twice becomes "name (2)" for the second record, and the engine gives a
// folder of another record its own distinct folder.
TEST(RestoreCollisions, DistinctFormsKeepTheExtension) {
    EXPECT_EQ(N(recovery::DistinctName(u"dup.txt", false, 2)), "dup (2).txt");
    EXPECT_EQ(N(recovery::DistinctName(u"archive.tar.gz", false, 3)), "archive.tar (3).gz");
    EXPECT_EQ(N(recovery::DistinctName(u".profile", false, 2)), ".profile (2)");
    EXPECT_EQ(N(recovery::DistinctName(u"sub.d", true, 2)), "sub.d (2)");
    Scratch out("collide-folders");
    ASSERT_EQ(Undelete({Fixture("recovery/collide-ntfs.img"), "--to", out.path(), "--path", "sub*"}).status, 0);
    const auto files = out.Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.count("sub/x.txt"));
    EXPECT_TRUE(files.count("sub (2)/x.txt"));
}

// Links standing in the destination are never followed: the restore takes a distinct name
// beside them and what they point at stays as it was, even with --overwrite all.
TEST(RestoreLinks, ALinkedFolderAndALinkedFileAreNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "links are made by the POSIX side of this test";
#else
    Scratch outside("outside");
    Scratch out("links");
    const std::string outsideFile = outside / "victim.txt";
    ASSERT_TRUE(testfs::WriteAll(outsideFile, "outside"));
    ASSERT_EQ(::symlink(outside.path().c_str(), (out / "comp").c_str()), 0);
    ASSERT_EQ(::symlink(outsideFile.c_str(), (out / "del-small.txt").c_str()), 0);
    const testcli::Run r = Undelete({Fixture("ntfs/ntfs-4k.img"), "--to", out.path(), "--path", "comp/*", "--path",
                                     "del-small.txt", "--overwrite", "all"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(testfs::ReadAll(outsideFile), "outside");
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(outside.wide(), entries));
    EXPECT_EQ(entries.size(), 1u);   // victim.txt alone
    struct stat st;
    ASSERT_EQ(::lstat((out / "comp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat((out / "del-small.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testfs::ReadAll(out / "del-small (2).txt").size(), 200u);
    EXPECT_EQ(testfs::ReadAll(out / "comp (2)/del-text.txt").size(), 131849u);
#endif
}

// Destinations that cannot be used: one line that says what is wrong and where, exit 2, and
// nothing created.
TEST(RestoreDestination, UnusableDestinationsSayWhy) {
    const std::string image = Fixture("fat/fat32.img");
    Scratch out("dest");
    ASSERT_TRUE(testfs::WriteAll(out / "file", "x"));
    const std::string longName(300, 'n');
    struct Case { std::string to, says; };
    const Case cases[] = {
        {out / "file", "is a file, not a folder"},
        {out / "file" + std::string(1, static_cast<char>(plat::PathSeparator())) + "below", "is a file, not a folder"},
        {image, "is the source being read"},
        {out / longName, "is longer than the system allows"},
        {out / "new" + std::string(1, static_cast<char>(plat::PathSeparator())) + longName,
         "is longer than the system allows"},
    };
    for (const Case& c : cases) {
        const testcli::Run r = Undelete({image, "--to", c.to, "--all"});
        EXPECT_EQ(r.status, 2) << c.to;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(r.err.find("system error 0"), std::string::npos) << r.err;
    }
    EXPECT_EQ(out.Files().size(), 1u);   // "file" alone: no folder was made
    EXPECT_FALSE(testfs::Exists(out / "new"));
    // A missing chain of folders is made, and removed again when nothing came into it.
    const std::string deep = out / "a" + std::string(1, static_cast<char>(plat::PathSeparator())) + "b";
    EXPECT_EQ(Undelete({image, "--to", deep, "--path", "no such file"}).status, 1);
    EXPECT_FALSE(testfs::Exists(out / "a"));
    EXPECT_EQ(Undelete({image, "--to", deep, "--path", "Deleted*"}).status, 0);
    EXPECT_TRUE(testfs::Exists(deep + std::string(1, static_cast<char>(plat::PathSeparator())) + "Deleted long name.txt"));
}

// Names with a line break and a terminal escape sequence: `scan` and `undelete` print them with
// the control characters written out, one line per record.
TEST(RestoreNames, ControlCharactersInNamesCannotSplitALineOrReachTheTerminal) {
    SyntheticFat16 img;
    std::vector<SyntheticFat16::Slot> root;
    const char* names[] = {"two\nlines.txt", "\x1b[2Jred\x1b[0m.txt"};
    uint32_t cluster = 10;
    int n = 0;
    for (const char* name : names) {
        for (auto& slot : SyntheticFat16::LongName(name, true)) root.push_back(slot);
        char shortName[12];
        std::snprintf(shortName, sizeof shortName, "\xE5" "AME%04dTXT", n++);
        root.push_back(SyntheticFat16::File(shortName, cluster, 5));
        img.WriteData(cluster++, "data!");
    }
    img.WriteRoot(root);
    Scratch out("names");
    Scratch where("names-img");
    const std::string image = where / "names.img";
    ASSERT_TRUE(img.Save(image));
    const testcli::Run scan = testcli::Command("scan", cli::SetupScan, {image});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("two\\x0alines.txt  5  "), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("\\x1b[2Jred\\x1b[0m.txt  5  "), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(Count(scan.out, "\n"), 3u) << scan.out;   // two records and the summary
    const testcli::Run restore = Undelete({image, "--to", out.path(), "--all"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(restore.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(Count(restore.out, "\n"), 3u) << restore.out;
    EXPECT_NE(restore.out.find("two_lines.txt"), std::string::npos) << restore.out;
    plat::UnregisterAllImages();
}

// A name the destination's file system cannot hold (94 characters, 274 bytes in UTF-8 where
// the limit is 255): the file fails with that reason, and the folder made for it goes again.
TEST(RestoreNames, ANameTooLongForTheDestinationFailsAndLeavesNoEmptyFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "94 characters fit a Windows name";
#endif
    SyntheticFat16 img;
    std::string longName;
    for (int i = 0; i < 90; ++i) longName += "\u6587";
    longName += ".txt";
    std::vector<SyntheticFat16::Slot> folder;
    for (auto& slot : SyntheticFat16::LongName(longName, true)) folder.push_back(slot);
    folder.push_back(SyntheticFat16::File("\xE5" "ONG    TXT", 11, 5));
    img.WriteDeletedFolder(10, 0, folder);
    img.WriteData(11, "data!");
    img.WriteRoot({SyntheticFat16::Entry("\xE5" "AY        ", 0x10, 10)});
    Scratch where("long-img");
    const std::string image = where / "long.img";
    ASSERT_TRUE(img.Save(image));
    Scratch out("long");
    const testcli::Run r = Undelete({image, "--to", out.path(), "--all"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("the name or the path is longer than the file system allows"), std::string::npos) << r.out;
    // Only the log stays: the folder made for the file is gone.
    const auto files = out.Files();
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files.begin()->first, "solvane-undelete.log");
    plat::UnregisterAllImages();
}

// With standard input on the null device (which the C library on Windows calls a character
// device) nobody can answer: "ask" keeps the file without printing the question.
TEST(RestoreNames, NoOverwriteQuestionWithoutATerminal) {
#ifdef _WIN32
    const int null = ::_open("NUL", _O_RDONLY);
#else
    const int null = ::open("/dev/null", O_RDONLY);
#endif
    ASSERT_GE(null, 0);
    const int saved = SOLVANE_TEST_DUP(0);
    ASSERT_EQ(SOLVANE_TEST_DUP2(null, 0), 0);
    Scratch out("no-question");
    const std::string target = out / "Deleted long name.txt";
    ASSERT_TRUE(testfs::WriteAll(target, "mine"));
    const testcli::Run r = Undelete({Fixture("fat/fat32.img"), "--to", out.path(), "--path", "Deleted*"});
    SOLVANE_TEST_DUP2(saved, 0);
    SOLVANE_TEST_CLOSE(saved);
    SOLVANE_TEST_CLOSE(null);
    EXPECT_EQ(r.err.find("[y]es"), std::string::npos) << r.err;
    EXPECT_EQ(testfs::ReadAll(target), "mine");
    EXPECT_NE(r.out.find("skipped"), std::string::npos) << r.out;
    plat::UnregisterAllImages();
}

#ifndef _WIN32
// An unwritable folder is called that, not a device that needs root rights.
TEST(RestoreDestination, AnUnwritableFolderIsCalledThat) {
    std::string readOnly;
    Scratch out("dest-ro");
    if (::geteuid() != 0) {
        readOnly = out / "ro";
        ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
    } else {
        // Root writes anywhere but on a read-only file system.
        for (const char* p : {"/proc/sys", "/sys"})
            if (::access(p, W_OK) != 0) readOnly = p;
        if (readOnly.empty()) GTEST_SKIP() << "no read-only folder for root here";
    }
    const testcli::Run r = Undelete({Fixture("fat/fat32.img"), "--to", readOnly, "--all"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write into " + readOnly + ": permission denied, or a read-only file system"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("administrator"), std::string::npos) << r.err;
}

// The volume being read is mounted (a copy of a fixture on a loop device, through ntfs-3g):
// a destination on it is refused, by the device and by the image file behind it, and nothing
// is written there: the next scan lists the same deleted files.
TEST(RestoreDestination, NothingIsWrittenToTheMountedSource) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (losetup, mount)";
    if (std::system("command -v losetup >/dev/null && command -v ntfs-3g >/dev/null && test -e /dev/fuse") != 0)
        GTEST_SKIP() << "needs losetup, ntfs-3g and /dev/fuse";
    Scratch work("loop");
    const std::string image = work / "copy.img", mnt = work / "mnt", device = work / "device";
    ASSERT_TRUE(testfs::WriteAll(image, testfs::ReadAll(Fixture("ntfs/ntfs-4k.img"))));
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    if (std::system(("losetup -f --show '" + image + "' > '" + device + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop device";
    std::string loop = testfs::ReadAll(device);
    testfs::Remove(device);
    while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
    struct Detach {
        std::string loop, mnt;
        bool mounted = false;
        ~Detach() {
            if (mounted) std::system(("umount '" + mnt + "'").c_str());
            std::system(("losetup -d '" + loop + "'").c_str());
        }
    } detach{loop, mnt};
    auto deletedOf = [](const std::string& source) {
        testcli::Run scan = testcli::Command("scan", cli::SetupScan, {source, "--json"});
        std::vector<std::string> names;
        std::istringstream lines(scan.out);
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json j = nlohmann::json::parse(line);
            if (j.value("deleted", false)) names.push_back(j["path"]);
        }
        return names;
    };
    const std::vector<std::string> before = deletedOf(loop);
    ASSERT_FALSE(before.empty());
    if (std::system(("ntfs-3g '" + loop + "' '" + mnt + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no FUSE mount";
    detach.mounted = true;
    for (const std::string& source : {loop, image}) {
        const testcli::Run r = Undelete({source, "--to", mnt + "/restored", "--all"});
        EXPECT_EQ(r.status, 2) << source << r.out << r.err;
        EXPECT_NE(r.err.find("the disk being recovered"), std::string::npos) << r.err;
        EXPECT_FALSE(testfs::Exists(mnt + "/restored"));
        plat::UnregisterAllImages();
    }
    ASSERT_EQ(std::system(("umount '" + mnt + "'").c_str()), 0);
    detach.mounted = false;
    EXPECT_EQ(deletedOf(loop), before);
    plat::UnregisterAllImages();
}
#endif

}  // namespace
