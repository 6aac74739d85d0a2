// solvane-cli undelete, run in this process: what it restores and where, its lines and JSON
// objects, the log it leaves, the overwrite modes, and its exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstring>
#include <iostream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "cli/command.h"
#include "cli/texts.h"
#include "cli/undelete.h"
#include "core/string_ids.h"
#include "core/strings.h"
#include "scan/record_view.h"
#include "tests/common/cli_run.h"
#include "tests/recovery/recovery_test_util.h"

using namespace recoverytest;

namespace {

// Most tests here run the command through Undelete with a fixture image as source and a Scratch
// folder as destination, then check the exit status, the printed text or JSON and the files left
// behind. JsonLines turns --json output into objects that can be checked by key. Two tests first
// prepare their source, one by patching bytes of an NTFS image and one by placing a copy of the
// image where a restored file would go. The last test skips the command and compares the
// hand-written JSON of single entries with the library's.
testcli::Run Undelete(std::vector<std::string> args, cli::Language language = cli::Language::English) {
    return testcli::Command("undelete", cli::SetupUndelete, args, language);
}

// Blank lines are passed over, and parse throws on a line that isn't JSON, so stray text in --json
// output fails the calling test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

const std::string kFat32 = Fixture("fat/fat32.img");

// FAT deletion overwrites the first byte of the short name, so entries known by their short name
// come back with "_" there, and a one-letter name becomes just "_". A long name is stored apart
// and survives whole. A missing file makes at() throw, which fails the test before any hash is
// compared.
TEST(CliUndelete, AllRestoresTheTreeAsTheScanShowsIt) {
    Scratch out("cli-all");
    const testcli::Run r = Undelete({kFat32, "--to", out.path(), "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto files = out.Files();
    EXPECT_EQ(Sha(files.at("_ELSHORT.TXT")), "4095bc65676fa444855def79de3ed4863cb99d8f1ea4bbdbd26ced56bc478e46");
    EXPECT_EQ(Sha(files.at("Deleted long name.txt")), "1a4339c00382f27fce9c42196c5e7bf0a40294942892564934ba7031ca5f1a6e");
    EXPECT_EQ(Sha(files.at("_LDDIR/_.TXT")), "e9c98585959b75f0c18dc90a23a5f6326ebcd005bdd51614e667d11968a4de8f");
    EXPECT_EQ(Sha(files.at("_LDDIR/Sub Folder/b file.txt")), "26c470bbbd7858a745882d324429b536283e485d6480041f2199f8f8f6ff1c13");
    EXPECT_NE(r.out.find("restored  "), std::string::npos);
    EXPECT_NE(r.out.find(" file(s) restored, 0 failed, 0 skipped\n"), std::string::npos);
}

TEST(CliUndelete, IdsAndPathPatternsChooseRecords) {
    struct Case { std::vector<std::string> choice; std::vector<std::string> files; int status; };
    // Choosing a folder brings its contents with it: "?LDDIR" yields both files below it. The
    // fourth row gives two patterns, and the result is their union with each file once. A pattern
    // that matches no record restores nothing and exits 1.
    const Case cases[] = {
        {{"--path", "?LDDIR"}, {"_LDDIR/Sub Folder/b file.txt", "_LDDIR/_.TXT"}, 0},
        {{"--path", "*/Sub Folder/*"}, {"_LDDIR/Sub Folder/b file.txt"}, 0},
        {{"--path", "[D]eleted*"}, {"Deleted long name.txt"}, 0},
        {{"--path", "*.TXT", "--path", "?LDDIR"}, {"_ELSHORT.TXT", "_LDDIR/Sub Folder/b file.txt", "_LDDIR/_.TXT"}, 0},
        {{"--path", "no such file"}, {}, 1},
    };
    for (const Case& c : cases) {
        // The whole destination is compared below, so each case needs a folder of its own; files
        // from an earlier case would count as wrongly restored.
        Scratch out("cli-choose");
        std::vector<std::string> args{kFat32, "--to", out.path()};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        const testcli::Run r = Undelete(args);
        EXPECT_EQ(r.status, c.status) << c.choice[1] << r.err;
        std::vector<std::string> got;
        // With a start position of 0, rfind can match only at the beginning, so this drops
        // top-level names with the report's prefix and keeps everything else.
        for (const auto& [path, data] : out.Files())
            if (path.rfind("solvane-report", 0) != 0) got.push_back(path);   // beside every undelete
        std::sort(got.begin(), got.end());
        // Both sides are sorted, so neither the order of the table nor that of the folder listing
        // matters.
        std::vector<std::string> want = c.files;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.choice[1];
    }
    // --id takes the ids that scan --json prints.
    Scratch out("cli-id");
    testcli::Run scan = testcli::Command("scan", cli::SetupScan, {kFat32, "--json"});
    // 0 stands for "not found"; the assertion after the loop stops the test before a meaningless
    // id is passed to --id.
    uint64_t id = 0;
    for (const auto& j : JsonLines(scan.out))
        if (j["name"] == "Deleted long name.txt") id = j["id"];
    ASSERT_NE(id, 0u);
    const testcli::Run r = Undelete({kFat32, "--to", out.path(), "--id", std::to_string(id), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    // One object for the chosen record, then the summary. This is an ASSERT because the checks
    // below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["outcome"], "succeeded");
    EXPECT_EQ(lines[0]["size"], 2222);
    EXPECT_EQ(lines[0]["id"], id);
    EXPECT_EQ(lines[0]["path"], out / "Deleted long name.txt");
    EXPECT_EQ(lines[1]["summary"]["restored"], 1);
}

TEST(CliUndelete, OverwriteNeverSkipsAllReplaces) {
    Scratch out("cli-overwrite");
    const std::string target = out / "Deleted long name.txt";
    // The four bytes of "mine" can't be confused with the 2222 bytes of the restored file, so
    // content or size alone tells which one is in place.
    ASSERT_TRUE(testfs::WriteAll(target, "mine"));
    testcli::Run r = Undelete({kFat32, "--to", out.path(), "--path", "Deleted*", "--overwrite", "never", "--json"});
    EXPECT_EQ(r.status, 1);   // kept, so not restored
    auto lines = JsonLines(r.out);
    EXPECT_EQ(lines[0]["outcome"], "skipped");
    EXPECT_EQ(testfs::ReadAll(target), "mine");
    r = Undelete({kFat32, "--to", out.path(), "--path", "Deleted*", "--overwrite", "all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testfs::ReadAll(target).size(), 2222u);
    // Not on a terminal, "ask" keeps the file.
    ASSERT_TRUE(testfs::WriteAll(target, "mine"));
    // No --overwrite is given here, so this also checks that "ask" is the default.
    r = Undelete({kFat32, "--to", out.path(), "--path", "Deleted*"});
    EXPECT_EQ(testfs::ReadAll(target), "mine");
    EXPECT_NE(r.out.find("skipped"), std::string::npos);
}

#ifndef _WIN32
// On a terminal, "ask" asks in the user's language and takes the answer typed.
TEST(CliUndelete, TheOverwriteQuestionOnATerminal) {
    // "maybe" is no valid answer, so that case needs a second line: the question must be put again
    // and "y" then taken. Its expected text is just the tail of the question, while the other two
    // rows hold it whole.
    const struct {
        cli::Language language;
        const char* answer;
        const char* question;
        bool replaced;
    } cases[] = {
        {cli::Language::English, "n\n", "The file \"Deleted long name.txt\" exists already. Replace it? [y]es / [a]ll / [n]o: ",
         false},
        {cli::Language::English, "maybe\ny\n", "Replace it? [y]es / [a]ll / [n]o: ", true},
        {cli::Language::Chinese, "a\n", "文件“Deleted long name.txt”已经存在。是否覆盖？ [y] 是 / [a] 全部是 / [n] 否：", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        // A pseudo-terminal pair stands in for the user's terminal: what is written to the master
        // arrives as typed input on the other end. O_NOCTTY keeps it from becoming the controlling
        // terminal of the test process.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        // The other end can be opened only after grantpt and unlockpt have succeeded.
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        // What the user types, waiting in the terminal's input.
        ASSERT_EQ(::write(master, c.answer, std::strlen(c.answer)), ssize_t(std::strlen(c.answer)));
        // The command runs in this process and reads the real descriptor 0, so the original is
        // saved here and put back after the run.
        const int savedIn = ::dup(0);
        ::dup2(terminal, 0);
        // An earlier read may have left std::cin at end of file or failed; in that state it would
        // refuse to read the new terminal.
        std::cin.clear();
        Scratch out("cli-question");
        const std::string target = out / "Deleted long name.txt";
        ASSERT_TRUE(testfs::WriteAll(target, "mine"));
        const testcli::Run r = Undelete({kFat32, "--to", out.path(), "--path", "Deleted*"}, c.language);
        ::dup2(savedIn, 0);
        ::close(savedIn);
        ::close(terminal);
        ::close(master);
        // The question is looked for in the error stream, apart from the result lines on standard
        // output.
        EXPECT_NE(r.err.find(c.question), std::string::npos) << r.err;
        EXPECT_EQ(r.status, c.replaced ? 0 : 1) << r.err;
        // 2222 is the size of the restored file, 4 that of the untouched "mine".
        EXPECT_EQ(testfs::ReadAll(target).size(), c.replaced ? 2222u : 4u);
    }
    plat::UnregisterAllImages();
}
#endif

// A copy of ntfs-4k.img whose del-sparse.bin (MFT record 76) claims 10 clusters more than its
// runs map: its data size check fails.
std::string WithLongerSparseFile(const Scratch& where) {
    std::string img = testfs::ReadAll(Fixture("ntfs/ntfs-4k.img"));
    // Going through uint8_t first keeps bytes of 0x80 and above from being sign-extended when they
    // are combined below.
    const auto b = [&](size_t o) { return uint64_t(uint8_t(img[o])); };
    // Bytes per sector times sectors per cluster, from the NTFS boot sector: 512 and 8 would give
    // 4096.
    const uint64_t cluster = (b(11) | b(12) << 8) * b(13);
    // The table's first cluster is a 64-bit field, of which the low three bytes are read; that is
    // enough for a small image.
    const uint64_t mft = (b(0x30) | b(0x31) << 8 | b(0x32) << 16) * cluster;
    // The record size is a signed byte: positive counts clusters, negative is a power of two in
    // bytes. For example, -10 gives 1 << 10 = 1024.
    const int8_t perRecord = int8_t(img[0x40]);
    const uint64_t recordSize = perRecord < 0 ? uint64_t(1) << -perRecord : perRecord * cluster;
    // Records are taken to lie in one piece from the start of the table up to number 76; the
    // table's own runs aren't consulted.
    const size_t rec = size_t(mft + 76 * recordSize);
    // The 16-bit value at offset 20 of the record locates its first attribute. The bound of 64
    // bytes keeps the size field, bytes 48 to 55 of an attribute, inside the record.
    for (size_t a = rec + (b(rec + 20) | b(rec + 21) << 8); a + 64 < rec + recordSize;) {
        const uint32_t type = uint32_t(b(a) | b(a + 1) << 8), length = uint32_t(b(a + 4) | b(a + 5) << 8);
        // Only the low 16 bits of the type are read, so the end marker 0xFFFFFFFF shows up as
        // 0xFFFF. A zero length would keep the loop on the same attribute forever.
        if (type == 0xFFFF || length == 0) break;
        // 0x80 is the data attribute, and a nonzero byte at offset 8 marks it non-resident. The
        // size sits at offset 48 only in that form; in a resident attribute these bytes mean
        // something else.
        if (type == 0x80 && img[a + 8]) {
            uint64_t size = 0;
            // The field is little-endian, so reading starts from its highest byte; the loop after
            // the addition writes it back lowest byte first.
            for (int i = 7; i >= 0; --i) size = size << 8 | b(a + 48 + i);
            size += 10 * cluster;
            for (int i = 0; i < 8; ++i) img[a + 48 + i] = char(size >> (8 * i));
            break;
        }
        a += length;
    }
    const std::string path = where / "longer.img";
    // An ASSERT can't be used here, since it returns without a value and this function returns a
    // string.
    EXPECT_TRUE(testfs::WriteAll(path, img));
    return path;
}

// The log is in the user's language: in Chinese the Windows program's own lines, otherwise the
// reasons the output gives.
TEST(CliUndelete, FailuresExitOneAndLeaveTheLogInTheDestination) {
    Scratch source("cli-fail-source");
    // The patched image has a folder of its own that outlives both cases, so it serves as source
    // for each and stays out of the destinations.
    const std::string image = WithLongerSparseFile(source);
    const struct {
        cli::Language language;
        const char* failedLine;
    } cases[] = {
        {cli::Language::English,
         "File del-sparse.bin: Failed with error \"the data size check failed: the restored file (kept) may hold wrong "
         "data\"\r\n"},
        {cli::Language::Chinese, "File del-sparse.bin: 失败于错误 \"数据完整性检查失败。恢复的文件可能包含错误的数据\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failedLine);
        Scratch out("cli-fail");
        // del-sparse.bin fails the data size check; the others come back.
        const testcli::Run r = Undelete({image, "--to", out.path(), "--all", "--json"}, c.language);
        // One failed file is enough for status 1, even though others, such as del-rand.bin, are
        // restored.
        EXPECT_EQ(r.status, 1);
        bool sawFailure = false;
        // The summary object has no "outcome" key and is passed over.
        for (const auto& j : JsonLines(r.out))
            if (j.contains("outcome") && j["outcome"] == "failed") {
                sawFailure = true;
                EXPECT_EQ(j["path"], out / "del-sparse.bin");
                // Say takes no language, so this counts on the run having left its own language
                // set.
                EXPECT_EQ(j["message"], cli::Say(cli::Text::UndeleteIntegrity));
            }
        EXPECT_TRUE(sawFailure);
        const std::string log = testfs::ReadAll(out / "solvane-undelete.log");
        EXPECT_NE(log.find(c.failedLine), std::string::npos) << log;
        EXPECT_NE(log.find("File del-rand.bin: Succeeded\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.back(), '\n');
    }
    plat::UnregisterAllImages();
}

// A deleted file of size 0 has nothing to restore: skipped, and a run whose only miss it is
// exits 0 (ntfs-512.img: many/e45 is empty, its other deleted files come back).
TEST(CliUndelete, AnEmptyFileIsSkippedNotFailed) {
    Scratch out("cli-empty");
    const testcli::Run r = Undelete({Fixture("ntfs/ntfs-512.img"), "--to", out.path(), "--all", "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    bool sawEmpty = false;
    // Testing for "outcome" first matters: the summary lacks "size", and reading a missing key of
    // a const object is not allowed. Folders can also have size 0, so objects with a "folder" key
    // are left out.
    for (const auto& j : lines)
        if (j.contains("outcome") && j["size"] == 0 && !j.contains("folder")) {
            sawEmpty = true;
            EXPECT_EQ(j["outcome"], "skipped");
            EXPECT_EQ(j["message"], cli::Say(cli::Text::UndeleteEmpty));
        }
    EXPECT_TRUE(sawEmpty);
    EXPECT_EQ(lines.back()["summary"]["failed"], 0);
    EXPECT_GE(lines.back()["summary"]["skipped"], 1);
    // Chosen alone, the empty file still exits 0, unlike a file skipped because its target exists,
    // which exits 1.
    const testcli::Run text = Undelete({Fixture("ntfs/ntfs-512.img"), "--to", out.path(), "--path", "many/e45"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(": the file is empty, there is nothing to restore\n"), std::string::npos) << text.out;
}

TEST(CliUndelete, TheSourceIsNeverWritten) {
    // The image itself sits where a restored file would go, and --overwrite all is given.
    Scratch out("cli-source");
    const std::string image = out / "Deleted long name.txt";
    const std::string bytes = testfs::ReadAll(kFat32);
    ASSERT_TRUE(testfs::WriteAll(image, bytes));
    const testcli::Run r = Undelete({image, "--to", out.path(), "--path", "Deleted*", "--overwrite", "all"});
    // Even --overwrite all doesn't allow the target to be replaced when it is the image being
    // read; the file counts as not restored.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testfs::ReadAll(image), bytes);
    plat::UnregisterAllImages();
}

TEST(CliUndelete, UnusableInputsExitTwo) {
    Scratch out("cli-bad");
    // This one-byte file serves below as a destination, as the parent of a destination and as a
    // source.
    ASSERT_TRUE(testfs::WriteAll(out / "file", "x"));
    // Status 2 marks input the command can't work with, as opposed to 1 for a run that left a
    // chosen file unrestored.
    EXPECT_EQ(Undelete({kFat32, "--to", out / "file", "--all"}).status, 2);                 // not a folder
    EXPECT_EQ(Undelete({kFat32, "--to", out / "file/below", "--all"}).status, 2);           // cannot be made
    EXPECT_EQ(Undelete({kFat32, "--to", out.path()}).status, 2);                            // nothing chosen
    EXPECT_EQ(Undelete({out / "file", "--to", out.path(), "--all"}).status, 2);             // not a disk
    EXPECT_EQ(Undelete({kFat32, "--to", out.path(), "--all", "--overwrite", "maybe"}).status, 2);
}

TEST(CliUndelete, KeepTimesGivesTheRecordsTime) {
    Scratch out("cli-times");
    ASSERT_EQ(Undelete({kFat32, "--to", out.path(), "--path", "Deleted*", "--keep-times"}).status, 0);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(out.wide(), entries));
    // The restored file, and the report beside it.
    std::erase_if(entries, [](const plat::DirEntry& e) { return e.name == u"solvane-report.json"; });
    ASSERT_EQ(entries.size(), 1u);
    // The manifest's time and date of the entry: 6275 and 22050 (DOS), local time.
    uint64_t local = 0, utc = 0;
    // DOS time packs hours, minutes and two-second units: 6275 is 3 * 2048 + 4 * 32 + 3, which is
    // 03:04:06. FAT keeps local time, hence the conversion to UTC before comparing.
    ASSERT_TRUE(plat::DosDateTimeToFileTime(22050, 6275, local));
    ASSERT_TRUE(plat::LocalFileTimeToFileTime(local, utc));
    // File times count units of 100 ns, so dividing by 10000000 compares whole seconds.
    EXPECT_EQ(entries[0].lastWrite / 10000000, utc / 10000000);
}

}  // namespace

namespace {

// The entries of the output and the report, made without nlohmann::json's objects, against
// what its dump writes for the same object, as the report was made before.
TEST(CliUndelete, EntriesAreWhatTheJsonLibraryWrites) {
    using plat::HashKind;
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const std::string sha = std::string(64, 'e');
    // The rows cover ids that are null, text or the largest 64-bit number, each optional key
    // present and absent, and text that needs escaping.
    std::vector<cli::RestoreEntry> cases(9);
    cases[0] = {"/out/a.txt", 66, 1088, 1088, "succeeded", false, false, false, "", {}};
    cases[1] = {"/out/sub", nullptr, 0, 0, "error", true, false, true, "Failed to create directory /out/sub", {}};
    cases[2] = {"/out/dup (2).txt", "1:8", 5, 5, "succeeded", false, true, false, "", {{HashKind::Md5, md5}}};
    // Quotes, backslashes and control characters need care here, as does 0x7f, which JSON lets
    // stand unescaped. SHA-256 comes before MD5 in the list, yet the library sorts keys, so "md5"
    // must still be written first.
    cases[3] = {"/out/q\"uote\\back\x01\x1f\x7f\n\t.txt", "c12", UINT64_MAX, 0, "skipped", false, false, true,
                "said \"no\"\r\n", {{HashKind::Sha256, sha}, {HashKind::Md5, md5}}};
    cases[4] = {"/out/\xe4\xb8\xad\xe6\x96\x87.txt", 7, 1, 1, "succeeded", false, true, false, "", {{HashKind::Sha256, sha}}};
    // Stray bytes, a cut-off sequence and an encoded surrogate are all invalid UTF-8, in both the
    // path and the message.
    cases[5] = {"/out/bad\xff\xfe utf8\xc3.txt", 9, 2, 2, "failed", false, false, true, "\xed\xa0\x80 surrogate", {}};
    // The message is empty but hasMessage is set, so the key must still be written; the flag
    // decides, not the text.
    cases[6] = {"", 0, 0, 0, "declined", false, false, true, "", {}};
    cases[7] = {"/out/x", nullptr, 3, 0, "cancelled", true, true, true, "\b\f", {}};
    cases[8] = {"/out/y", 18446744073709551615ull, 0, 1, "succeeded", false, false, false, "", {{HashKind::Md5, ""}}};
    for (const cli::RestoreEntry& e : cases) {
        nlohmann::json j;
        j["path"] = e.path;
        j["id"] = e.id;
        j["size"] = e.size;
        j["written"] = e.written;
        j["outcome"] = e.outcome;
        // folder and renamed appear only when true; a false value leaves the key out altogether.
        if (e.folder) j["folder"] = true;
        if (e.renamed) j["renamed"] = true;
        if (e.hasMessage) j["message"] = e.message;
        for (const auto& [kind, hex] : e.digests) j[kind == HashKind::Md5 ? "md5" : "sha256"] = hex;
        // Indent 2 gives the multi-line form and -1 a single line. With the replace handler, dump
        // puts U+FFFD for invalid UTF-8 where it would otherwise throw, and the false argument
        // leaves valid non-ASCII text unescaped.
        for (int indent : {2, -1})
            EXPECT_EQ(cli::RestoreEntryJson(e, indent), j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace))
                << e.path << " " << indent;
    }
}

}  // namespace
