// The undelete over the fixture images and crafted volumes: what comes back, what the log
// says, the overwrite question, cancelling, and bad input.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/string_ids.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
#include "disk/fat.h"
#include "disk/log.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "recovery/undelete.h"
#include "scan/file_list.h"
#include "reader/data_reader.h"
#include "scan/ntfs_scan.h"
#include "scan/scan_context.h"
#include "tests/recovery/recovery_test_util.h"
#include "tests/scan/synthetic_fat.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace recovery;
using namespace recoverytest;

namespace {

// Answers the overwrite question from a script and records every message.
class ScriptedPrompter : public engine::Prompter {
public:
    // Keeps the text and the type in step, so messages[i] goes with types[i]. The call returns at
    // once with OK, and a test reads afterwards what a user would have seen.
    int Message(const std::u16string& text, uint32_t type) override {
        messages.push_back(text);
        types.push_back(type);
        return engine::kAnswerOk;
    }
    // Takes the answers from the front of the script. A question beyond its end is answered No, so
    // an unscripted question leaves the existing file alone and still shows up in questions.
    int AskOverwrite(const std::u16string& text) override {
        questions.push_back(text);
        if (answers.empty()) return engine::kOverwriteNo;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    // Kept apart from messages, so that a test can tell a log shown at the end of a batch from a
    // message box for one file.
    void ShowUndeleteLog(const std::u16string& log) override { shownLogs.push_back(log); }
    std::deque<int> answers;
    std::vector<std::u16string> messages, questions, shownLogs;
    std::vector<uint32_t> types;
};

// Records what the undelete reports and can ask for a cancel at a chosen point. The flag is raised
// only in RunPendingMessages, as a click on Cancel would be while the window's messages are
// pumped, and it stays raised from then on.
class CountingProgress : public ProgressSink {
public:
    // A negative count means no cancel at all, 0 cancels at the first pump and 2 at the third.
    explicit CountingProgress(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
    void SetRange(int32_t low, int32_t high) override { range = {low, high}; }
    void SetPosition(int32_t p) override { last = p; }
    void Step() override {}
    void SetMessage(const std::u16string& t) override { texts.push_back(t); }
    void RunPendingMessages(Pending) override {
        // The count goes up before the comparison: with cancelAfter_ 0 the first call makes pumps
        // 1, and 1 > 0 cancels. With a negative cancelAfter_ the condition ends early and pumps
        // stays 0.
        if (cancelAfter_ >= 0 && ++pumps > cancelAfter_) cancel_ = true;
    }
    bool cancelRequested() const override { return cancel_; }
    // The -1 values tell "was not called" from a genuine range or position of 0.
    std::pair<int32_t, int32_t> range{-1, -1};
    int32_t last = -1;
    int pumps = 0;
    std::vector<std::u16string> texts;

private:
    int cancelAfter_;
    bool cancel_ = false;
};

// A scanned image: the file list that holds its DriveScan.
struct Scanned {
    // Registers the image as a drive, scans it and looks up the result. A constructor cannot use
    // the ASSERT macros, which return from the function, so a failure is noted with EXPECT and
    // scan stays null. That is why each test asserts scan before it uses it.
    explicit Scanned(const std::string& imagePath) {
        auto d = plat::RegisterImage(U(imagePath));
        EXPECT_TRUE(d.has_value()) << imagePath;
        if (!d) return;
        key = LogicalDriveKey(d->letter);
        // Takes whatever the scan itself might say, so that it does not mix with the messages a
        // test counts for the undelete.
        ScriptedPrompter quiet;
        EXPECT_TRUE(list.BuildFileList(key, ScanContext(nullptr, quiet, AppSettings(), TheTypeCatalogue()), false, 0, 0));
        scan = list.FindDriveScan(key);
    }
    // Returns the first record whose stored name matches, or null. Names are compared as scanned,
    // so a deleted FAT short name is looked up with its lost first character as '?', such as
    // "?IG.BIN". It dereferences scan, so the caller must have asserted that first.
    const FileRecord* ByName(const std::string& name) const {
        for (const FileRecord& r : *scan)
            if (N(r.name) == name) return &r;
        return nullptr;
    }
    CFileList list;
    DriveKey key;
    // Points at the scan held by list, so the record pointers that tests take from it must not be
    // used after this object is gone.
    DriveScan* scan = nullptr;
};

// The context keeps the address of the list, so the list must outlive every undelete run with it.
// Without a progress sink the pointer stays null and the undelete runs without one.
UndeleteContext Context(ScriptedPrompter& prompter, const CFileList& list, ProgressSink* progress = nullptr) {
    UndeleteContext c(prompter);
    c.files = &list;
    c.progress = progress;
    return c;
}

// The two ratings for which the tests demand the exact contents. Files with another rating are
// left out of the hash comparisons, since their clusters may hold other data by now.
bool RatedGood(const FileRecord& r) {
    return r.chance == RecoveryChance::Good || r.chance == RecoveryChance::Excellent;
}

// ---------------------------------------------------------------------------------------------
// Every deleted file that the scan rates good comes back with the manifest's hash.

struct NtfsCase {
    const char* image;      // under the build's fixture folder
    const char* manifest;   // under tests/fixtures
};

class NtfsUndelete : public ::testing::TestWithParam<NtfsCase> {};

// Restores each file by a command of its own, into a folder of its own. Files of the same name
// from different folders therefore cannot meet and raise the overwrite question, and a failure
// would appear in prompter.messages.
TEST_P(NtfsUndelete, DeletedFilesRatedGoodComeBackExactly) {
    Scanned s(Fixture(GetParam().image));
    ASSERT_NE(s.scan, nullptr);
    // Counts the files really compared. Without the check at the end, a scan that rated nothing
    // good would skip every entry and pass.
    int checked = 0;
    for (const auto& mf : ReadManifest(Source(GetParam().manifest))) {
        // Empty files are left out because a file of size 0 has no data to restore and is reported
        // as a failure.
        if (!mf.deleted || mf.size == 0) continue;
        SCOPED_TRACE(mf.path);
        // A named stream ("file:stream") is a record of its own beside the file.
        FileRecord* rec = s.scan->Find(mf.record);
        if (mf.path.find(':') != std::string::npos) {
            // Drops the file's own record first, so that a stream the scan did not find fails the
            // assertion below instead of the main file being compared in its place.
            rec = nullptr;
            // The last path component including the stream: "dir/a.txt:s" gives "a.txt:s". Without
            // a slash rfind gives npos, and npos + 1 wraps to 0, which takes the whole path.
            const std::string name = mf.path.substr(mf.path.rfind('/') + 1);
            for (FileRecord& r : *s.scan)
                if (IsStreamId(r.id) && MftNumberOf(r.id) == mf.record && N(r.name) == name) rec = &r;
        }
        ASSERT_NE(rec, nullptr);
        // Rates the record here and stores the result in the scan's own record, which is why rec
        // is not const. The skip on the next line depends on it.
        rec->chance = RateNtfsRecord(*rec);
        if (!RatedGood(*rec)) continue;
        Scratch out("ntfs");
        ScriptedPrompter prompter;
        std::vector<FileReport> reports;
        UndeleteContext ctx = Context(prompter, s.list);
        ctx.onFile = [&](const FileReport& r) { reports.push_back(r); };
        const UndeleteResult result = UndeleteRecords({rec}, nullptr, out.wide(), ctx);
        // Must hold before reports[0] is read below. It also shows that one record gives exactly
        // one report.
        ASSERT_EQ(reports.size(), 1u);
        // Sparse ranges come back as zeros, the extents of an attribute list whole.
        const std::string written = testfs::ReadAll(out / N(RestoredName(*rec)));
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(reports[0].outcome, FileOutcome::Succeeded);
        EXPECT_EQ(written.size(), mf.size);
        EXPECT_EQ(Sha(written), mf.sha256);
        EXPECT_TRUE(prompter.messages.empty());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsUndelete,
                         ::testing::Values(NtfsCase{"ntfs/ntfs-512.img", "ntfs/ntfs-512.manifest"},
                                           NtfsCase{"ntfs/ntfs-1k.img", "ntfs/ntfs-1k.manifest"},
                                           NtfsCase{"ntfs/ntfs-4k.img", "ntfs/ntfs-4k.manifest"},
                                           NtfsCase{"ntfs/ntfs-mftlist.img", "ntfs/ntfs-mftlist.manifest"},
                                           NtfsCase{"recovery/ntfs-deleted.img", "recovery/ntfs-deleted.manifest"},
                                           NtfsCase{"ntfs/ntfs-attrlist.img", "ntfs/ntfs-attrlist.manifest"}));

class FatUndelete : public ::testing::TestWithParam<const char*> {};

// Restores the tree in one command and then joins two views of it: onFile gives output path to
// record, and the walk gives record to path in the image. Through both, a line of the .files list
// finds the file written for it.
TEST_P(FatUndelete, TheWholeTreeComesBackWithTheImagesHashes) {
    const std::string name = GetParam();
    Scanned s(Fixture("fat/" + name + ".img"));
    ASSERT_NE(s.scan, nullptr);
    // Everything below the root in one command: folders bring their files.
    std::vector<const FileRecord*> selection;
    for (RecordId id : s.scan->Get(RootRecordId).children) selection.push_back(s.scan->Find(id));
    Scratch out("fat");
    ScriptedPrompter prompter;
    // Keyed by the output path because two deleted records can have the same path on the image,
    // while each written file has its own.
    std::map<std::string, const FileRecord*> byOutput;
    UndeleteContext ctx = Context(prompter, s.list);
    ctx.onFile = [&](const FileReport& r) {
        if (r.outcome == FileOutcome::Succeeded) byOutput[N(r.path)] = r.record;
    };
    UndeleteRecords(selection, nullptr, out.wide(), ctx);
    EXPECT_TRUE(prompter.messages.empty());

    // The scan's path of each restored record, against the .files list of the image.
    std::map<RecordId, std::string> paths;
    // A std::function rather than auto, because the lambda calls itself and needs a type that is
    // known inside its own body. Starting from "" at the root, paths come out as "/DIR/FILE".
    std::function<void(RecordId, const std::string&)> walk = [&](RecordId id, const std::string& p) {
        for (RecordId c : s.scan->Get(id).children) {
            const FileRecord* r = s.scan->Find(c);
            const std::string cp = p + "/" + N(r->name);
            paths[c] = cp;
            if (r->isFolder) walk(c, cp);
        }
    };
    walk(RootRecordId, "");
    std::ifstream in(Source("fat/" + name + ".files"));
    int compared = 0;
    for (std::string line; std::getline(in, line);) {
        auto cols = ntfstest::Split(line, '\t');
        // The column count is tested before cols[3] is read, so short lines are skipped. Column 0
        // is the path, 2 the hash and 3 the state.
        if (line.empty() || line[0] == '#' || cols.size() < 4 || cols[3] != "deleted") continue;
        // Goes through all outputs rather than looking one up, since SameFatPath decides whether
        // two paths match and not plain equality. Several outputs may match one line, and each one
        // rated good must have the hash.
        for (const auto& [output, rec] : byOutput) {
            if (!SameFatPath(paths[rec->id], cols[0]) || !RatedGood(*rec)) continue;
            SCOPED_TRACE(cols[0]);
            EXPECT_EQ(Sha(testfs::ReadAll(output)), cols[2]);
            ++compared;
        }
    }
    // Guards against an empty comparison, for example when no path matched or the list could not
    // be opened.
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, FatUndelete, ::testing::Values("fat12", "fat16", "fat32"));

// A deleted file of 110000 clusters on a volume of 129022 (tools/fixtures/fat/make-fat-large.sh)
// is rated and restored whole; the short entry beside it whose first cluster and size cannot be
// a file's is not listed at all.
TEST(FatUndeleteLarge, MoreClustersThanAFixedLimitAndAnImpossibleEntry) {
    Scanned s(Fixture("fat/fat32-large.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* big = s.ByName("?IG.BIN");
    ASSERT_NE(big, nullptr);
    // The rating made by the scan is used as it is here.
    EXPECT_EQ(big->chance, RecoveryChance::Good);
    EXPECT_EQ(s.ByName("?F"), nullptr);
    // One child only: the impossible entry is not kept under some other name either.
    EXPECT_EQ(s.scan->Get(RootRecordId).children.size(), 1u);
    const auto manifest = ntfstest::Split(testfs::ReadAll(Source("fat/fat32-large.manifest")), '\n');
    // The second line of the manifest describes the file: column 1 is its size, column 2 its hash.
    // at() throws on a short manifest, which fails the test instead of reading past the end.
    const auto line = ntfstest::Split(manifest.at(1), '\t');
    Scratch out("fat-large");
    ScriptedPrompter prompter;
    const UndeleteResult result = UndeleteRecords({big}, nullptr, out.wide(), Context(prompter, s.list));
    EXPECT_FALSE(result.failed);
    const std::string written = testfs::ReadAll(out / "_IG.BIN");
    EXPECT_EQ(written.size(), std::stoull(line.at(1)));
    EXPECT_EQ(Sha(written), line.at(2));
}

// ---------------------------------------------------------------------------------------------
// Names, paths and the small rules.

TEST(RestoredNames, NamesFromTheDiskCannotLeaveTheFolderOrMeanSomethingElse) {
    struct Case { std::u16string stored; RecordKind kind; std::u16string restored; };
    // Each forbidden character becomes one '_', so the length stays: "a/b\c" gives "a_b_c". Dots
    // inside a name stay once the separators are gone, but trailing dots and spaces are replaced,
    // which turns ".." into "__". A device name is recognised by the part before the first dot in
    // any case, so "Com1.tar.gz" gets a leading '_', while "CONSOLE.txt" and "COM10" are ordinary
    // names.
    const Case cases[] = {
        {u"?ELETED.TXT", RecordKind::Fat, u"_ELETED.TXT"},
        {u"report.doc", RecordKind::Ntfs, u"report.doc"},
        {u"..", RecordKind::Ntfs, u"__"},
        {u".", RecordKind::Ntfs, u"_"},
        {u"a/b\\c", RecordKind::Ntfs, u"a_b_c"},
        {u"..\\..\\evil.txt", RecordKind::Ntfs, u".._.._evil.txt"},
        {u"file:stream", RecordKind::Ntfs, u"file_stream"},
        {u"a*b?c\"d<e>f|g", RecordKind::Ntfs, u"a_b_c_d_e_f_g"},
        {u"tab\tnew\nline", RecordKind::Fat, u"tab_new_line"},
        {u"trailing. ", RecordKind::Ntfs, u"trailing__"},
        {u"CON", RecordKind::Ntfs, u"_CON"},
        {u"nul.txt", RecordKind::Fat, u"_nul.txt"},
        {u"Com1.tar.gz", RecordKind::Ntfs, u"_Com1.tar.gz"},
        {u"LPT9", RecordKind::Ntfs, u"_LPT9"},
        {u"CONSOLE.txt", RecordKind::Ntfs, u"CONSOLE.txt"},
        {u"COM10", RecordKind::Ntfs, u"COM10"},
        {u"年度报告.txt", RecordKind::Fat, u"年度报告.txt"},
        {u"", RecordKind::Ntfs, u"unnamed-42"},
    };
    for (const Case& c : cases) {
        FileRecord r;
        r.name = c.stored;
        r.kind = c.kind;
        // Shows up in the result only for the empty name, which becomes "unnamed-" and the record
        // id.
        r.id = 42;
        EXPECT_EQ(RestoredName(r), c.restored) << N(c.stored);
    }
}

TEST(UndeleteRules, PathsDrivesAndTheProgressShift) {
    const std::u16string sep(1, plat::PathSeparator());
    EXPECT_EQ(OutputPath(u"D:\\", u"a.txt"), u"D:\\a.txt");      // a root gets no second separator
    EXPECT_EQ(OutputPath(u"/tmp/x/", u"a.txt"), u"/tmp/x/a.txt");
    EXPECT_EQ(OutputPath(u"dir", u"a.txt"), u"dir" + sep + u"a.txt");

    // The letters are compared without regard to case, and the "\\?\" prefix is stepped over to
    // reach the letter. A path without a drive letter is on no drive.
    EXPECT_TRUE(DestinationOnDrive(u"d:\\Restored", u'D'));
    EXPECT_TRUE(DestinationOnDrive(u"D:", u'd'));
    EXPECT_TRUE(DestinationOnDrive(u"\\\\?\\D:\\x", u'd'));
    EXPECT_FALSE(DestinationOnDrive(u"E:\\Restored", u'd'));
    EXPECT_FALSE(DestinationOnDrive(u"/home/user", u'd'));
    // The key of a physical disk is not a letter and must not match one.
    EXPECT_FALSE(DestinationOnDrive(u"d:\\x", static_cast<char16_t>(kPhysicalKeyBase)));

    struct Shift { uint64_t total; uint32_t shift; };
    // The shift is the smallest that brings the total down to 32767 or less. 65535 >> 1 is 32767
    // and fits, but 65536 >> 1 is 32768 and does not, so 65536 needs 2. The largest 64-bit total
    // keeps its top 15 bits, 64 - 49, and gives 32767 again.
    for (const Shift& s : {Shift{0, 0}, Shift{32767, 0}, Shift{32768, 1}, Shift{65535, 1}, Shift{65536, 2},
                           Shift{~uint64_t{0}, 49}})
        EXPECT_EQ(ProgressShift(s.total), s.shift) << s.total;
}

TEST(UndeleteRules, TotalsCountDeletedFilesBelowDeletedFolders) {
    Scanned s(Fixture("fat/fat32.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* folder = s.ByName("?LDDIR");
    ASSERT_NE(folder, nullptr);
    // The sizes of the two deleted files below the folder, one of them in a subfolder, so the sum
    // has to descend.
    EXPECT_EQ(TotalRecoverableSize(*folder, s.list), 444u + 555u);
    // The root is not deleted itself, so the sum is 0 although deleted files lie below it.
    EXPECT_EQ(TotalRecoverableSize(s.scan->Get(RootRecordId), s.list), 0u);   // not deleted
    const FileRecord* file = s.ByName("?ELSHORT.TXT");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(TotalRecoverableSize(*file, s.list), 3333u);
}

// ---------------------------------------------------------------------------------------------
// The overwrite question, single-file against batch mode, the log.

TEST(UndeleteOverwrite, YesYesToAllAndNo) {
    Scanned s(Fixture("fat/fat32.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* a = s.ByName("?ELSHORT.TXT");
    const FileRecord* b = s.ByName("Deleted long name.txt");
    ASSERT_TRUE(a && b);
    Scratch out("overwrite");
    const std::string pa = out / "_ELSHORT.TXT", pb = out / "Deleted long name.txt";
    // Puts both files back before each block, because a block may have replaced them. The 5 bytes
    // of "stale" cannot be mistaken for the restored sizes, 3333 and 2222.
    auto stale = [&] {
        testfs::WriteAll(pa, "stale");
        testfs::WriteAll(pb, "stale");
    };

    {   // No keeps the file, logs "Failed", and does not count as a failure.
        stale();
        // No answers are scripted, so both questions get the prompter's default, No.
        ScriptedPrompter p;
        UndeleteResult r = UndeleteRecords({a, b}, nullptr, out.wide(), Context(p, s.list));
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(p.questions.size(), 2u);
        // The question and the log name the file as stored on the disk, "?ELSHORT.TXT", although
        // the file it is about is "_ELSHORT.TXT".
        EXPECT_EQ(p.questions[0], FormatText(LoadStringText(IDS_FILE_EXISTS), a->name));
        EXPECT_EQ(testfs::ReadAll(pa), "stale");
        EXPECT_EQ(N(r.log), "File ?ELSHORT.TXT: Failed\r\nFile Deleted long name.txt: Failed\r\n");
        // Two files make a batch, but a No is no failure, so there is nothing to show the log for.
        EXPECT_TRUE(p.shownLogs.empty());
    }
    {   // Yes replaces this file only: the next one is asked again.
        stale();
        ScriptedPrompter p;
        // The second answer has to be taken from the script: had Yes carried over, only one
        // question would have been asked and the second file replaced.
        p.answers = {engine::kOverwriteYes, engine::kOverwriteNo};
        UndeleteResult r = UndeleteRecords({a, b}, nullptr, out.wide(), Context(p, s.list));
        EXPECT_EQ(p.questions.size(), 2u);
        EXPECT_EQ(testfs::ReadAll(pa).size(), 3333u);
        EXPECT_EQ(testfs::ReadAll(pb), "stale");
        EXPECT_EQ(N(r.log), "File ?ELSHORT.TXT: Succeeded\r\nFile Deleted long name.txt: Failed\r\n");
    }
    {   // Yes to all replaces the rest of the command without asking; the next command asks.
        stale();
        ScriptedPrompter p;
        // One answer only. A second question would get the default No and leave pb at "stale", so
        // the 2222 bytes below show that the answer covered the rest of the command.
        p.answers = {engine::kOverwriteAll};
        UndeleteRecords({a, b}, nullptr, out.wide(), Context(p, s.list));
        EXPECT_EQ(p.questions.size(), 1u);
        EXPECT_EQ(testfs::ReadAll(pb).size(), 2222u);
        // A new prompter with an empty script: being asked once more shows that "to all" ended
        // with the command before.
        ScriptedPrompter again;
        UndeleteRecords({a}, nullptr, out.wide(), Context(again, s.list));
        EXPECT_EQ(again.questions.size(), 1u);
    }
}

// The same failure is reported in two ways: for a single file as a message at once, for a batch as
// a log entry with the log shown at the end. The empty file is a copy of a good record with only
// its size and name changed, so the size alone makes it fail.
TEST(UndeleteModes, SingleFileShowsMessagesBatchCollectsThemAndShowsTheLog) {
    Scanned s(Fixture("fat/fat32.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* good = s.ByName("Deleted long name.txt");
    ASSERT_NE(good, nullptr);
    FileRecord empty = *good;   // size 0: nothing to restore
    empty.size = 0;
    empty.name = u"EMPTY.DAT";
    Scratch out("modes");

    ScriptedPrompter single;
    UndeleteResult r1 = UndeleteRecords({&empty}, nullptr, out.wide(), Context(single, s.list));
    EXPECT_FALSE(r1.batchMode);
    EXPECT_TRUE(r1.failed);
    EXPECT_EQ(single.messages, std::vector<std::u16string>{LoadStringText(IDS_NO_DATA)});
    EXPECT_TRUE(single.shownLogs.empty());
    // The failure comes without leaving an empty output file behind.
    EXPECT_FALSE(testfs::Exists(out / "EMPTY.DAT"));

    ScriptedPrompter batch;
    FileRecord existing = *good;   // neither deleted nor a folder: passed over without an entry
    existing.isDeleted = false;
    UndeleteResult r2 = UndeleteRecords({&empty, &existing, good}, nullptr, out.wide(), Context(batch, s.list));
    EXPECT_TRUE(r2.batchMode);
    EXPECT_TRUE(batch.messages.empty());
    // The entry of a failed file quotes the text that single-file mode gives as a message. The
    // existing file has no entry, and the file after the failure is still restored.
    EXPECT_EQ(N(r2.log), "File EMPTY.DAT: 失败于错误 \"" + N(LoadStringText(IDS_NO_DATA)) +
                             "\"\r\nFile Deleted long name.txt: Succeeded\r\n");
    EXPECT_EQ(batch.shownLogs, std::vector<std::u16string>{r2.log});
}

// The destination names a folder that does not exist, so creating "_LDDIR" below it fails. The
// second half restores into a destination where "_LDDIR" is already there, which must not count as
// a failure.
TEST(UndeleteFolders, AFolderThatCannotBeCreatedFailsAndItsFilesAreNotTried) {
    Scanned s(Fixture("fat/fat32.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* folder = s.ByName("?LDDIR");
    ASSERT_NE(folder, nullptr);
    Scratch out("folders");
    ScriptedPrompter p;
    CountingProgress progress;
    UndeleteResult r = UndeleteRecords({folder}, nullptr, out.wide() + plat::PathSeparator() + u"missing",
                                       Context(p, s.list, &progress));
    EXPECT_TRUE(r.failed);
    // 444 + 555 bytes, set before the folder fails. 999 is below 32768, so the progress shift is 0
    // and the range is the plain byte count.
    EXPECT_EQ(progress.range, std::make_pair(0, 999));   // the folder's size still counts
    // rfind with position 0 can only match at the start, so a result of 0 means the log begins
    // with this text.
    EXPECT_EQ(r.log.rfind(u"Failed to create directory ", 0), 0u);
    EXPECT_EQ(r.log.substr(r.log.size() - 3), u"\"\r\n");
    // An entry for a file would begin with "File ", so its absence shows that none was tried.
    EXPECT_EQ(r.log.find(u"File "), std::u16string::npos);
    // The log is shown although one record only was selected.
    EXPECT_EQ(p.shownLogs.size(), 1u);

    // Into the folder's existing namesake (a folder): its files go there.
    Scratch out2("folders2");
    // Made under the restored name, '_' for the lost first character, since that is the name the
    // undelete will look for.
    ASSERT_TRUE(plat::CreateDirectory(U(out2 / "_LDDIR")));
    ScriptedPrompter p2;
    UndeleteResult r2 = UndeleteRecords({folder}, nullptr, out2.wide(), Context(p2, s.list));
    EXPECT_FALSE(r2.failed);
    auto files = out2.Files();
    EXPECT_EQ(files.count("_LDDIR/_.TXT"), 1u);
    EXPECT_EQ(files.count("_LDDIR/Sub Folder/b file.txt"), 1u);
}

// The first file is cancelled midway and the second must not be started. Cancelling is an outcome
// of its own: it sets cancelled but not failed, and neither a message nor the log follows.
TEST(UndeleteCancel, CancellingInsideALargeFileRemovesItAndStopsBeforeTheNext) {
    Scanned s(Fixture("recovery/ntfs-deleted.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* big = s.ByName("many-runs.bin");
    const FileRecord* next = s.ByName("exact.txt");
    ASSERT_TRUE(big && next);
    Scratch out("cancel");
    ScriptedPrompter p;
    CountingProgress progress(0);   // cancel after its first piece
    std::vector<FileReport> reports;
    UndeleteContext ctx = Context(p, s.list, &progress);
    ctx.onFile = [&](const FileReport& r) { reports.push_back(r); };
    UndeleteResult r = UndeleteRecords({big, next}, nullptr, out.wide(), ctx);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(out.Files().empty());
    // One report only: the second file was not even begun.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, FileOutcome::Cancelled);
    EXPECT_EQ(N(r.log), "File many-runs.bin: ");   // the entry has no outcome
    EXPECT_TRUE(p.shownLogs.empty());
    EXPECT_EQ(progress.texts.front(), kUndeleteProgressText);
    // The last text names the first file, so the window was not moved on to the next.
    EXPECT_EQ(progress.texts.back(), FormatText(kUndeleteFileText, big->name));
}

// Uses Undelete directly, as the selection here names single clusters of one file, and compares
// the chosen clusters with the same ones of a full restore.
TEST(UndeleteSelection, OnlyTheChosenUnitsAreWrittenAndTheFileIsNotCut) {
    Scanned s(Fixture("recovery/ntfs-deleted.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* f = s.ByName("one-less.txt");   // 7 clusters less one byte, one run
    ASSERT_NE(f, nullptr);
    RecordDataReader reader(*f, kUndeletePolicy);
    ASSERT_TRUE(reader.Open());
    // With a single run, cluster i of the file is unit first + i of the volume, and the arithmetic
    // below relies on that.
    ASSERT_EQ(reader.extents().size(), 1u);
    const uint64_t first = reader.extents()[0].unit;
    Scratch out("selection");
    ScriptedPrompter p;
    Undelete u(Context(p, s.list), false);
    // A list of two units, not a range: the unit between them, first + 2, is not written.
    const ClusterSelection chosen{first + 1, first + 3};
    EXPECT_TRUE(u.RecoverRecord(*f, &chosen, out.wide()));
    const std::string written = testfs::ReadAll(out / "one-less.txt");
    // Chosen clusters are written whole and one after the other, without a gap for those left out:
    // 2 * 4096 = 8192 bytes.
    EXPECT_EQ(written.size(), 2u * 4096);
    // Without a selection the slack of the last cluster is cut away.
    Scratch out2("selection2");
    Undelete whole(Context(p, s.list), false);
    EXPECT_TRUE(whole.RecoverRecord(*f, nullptr, out2.wide()));
    const std::string all = testfs::ReadAll(out2 / "one-less.txt");
    // 7 * 4096 - 1 = 28671, the size stored in the record.
    EXPECT_EQ(all.size(), 7u * 4096 - 1);
    EXPECT_EQ(written.substr(0, 4096), all.substr(4096, 4096));
    // The second cluster written is cluster 3 of the file, which shows that unit first + 2 was
    // skipped and not filled with zeros.
    EXPECT_EQ(written.substr(4096), all.substr(3 * 4096, 4096));
}

// ---------------------------------------------------------------------------------------------
// Crafted and damaged volumes.

using S = SyntheticFat16;

TEST(UndeleteCrafted, NamesFromACraftedVolumeStayInsideTheDestination) {
    S img;
    std::vector<S::Slot> root;
    // Separators, device names, a stream, a control character, a trailing dot, wildcards, and two
    // names that differ only in case.
    const char* names[] = {"a/b.txt", "x\\..\\..\\up.txt", "CON", "nul.txt", "c:stream", "tab\tname",
                           "trailing.", "wild*?.txt", "Same.txt", "same.txt"};
    // Each file gets a cluster of its own, so none overwrites another's data.
    uint32_t cluster = 10;
    int n = 0;
    for (const char* name : names) {
        // The slots of a long name have to lie directly before the short entry they belong to, so
        // they are pushed first.
        for (auto& s : S::LongName(name, true)) root.push_back(s);
        char shortName[12];
        // Exactly 11 characters, 4 + 4 + 3, and the terminator fill the array. 0xE5 as the first
        // byte marks the entry deleted. The literal is split because "\xE5AME" would take the A as
        // another hex digit.
        std::snprintf(shortName, sizeof shortName, "\xE5" "AME%04dTXT", n++);
        root.push_back(S::File(shortName, cluster, 5));
        img.WriteData(cluster, std::string(name).substr(0, 5));
        ++cluster;
    }
    img.WriteRoot(root);
    Scratch where("crafted-img");
    const std::string image = where / "crafted.img";
    ASSERT_TRUE(img.Save(image));
    Scanned s(image);
    ASSERT_NE(s.scan, nullptr);
    std::vector<const FileRecord*> selection;
    for (RecordId id : s.scan->Get(RootRecordId).children)
        if (s.scan->Find(id)->isDeletedFile()) selection.push_back(s.scan->Find(id));
    // Each crafted name must arrive as a deleted file. Otherwise a name dropped by the scan would
    // go untested here.
    ASSERT_EQ(selection.size(), std::size(names));

    Scratch out("crafted");
    ScriptedPrompter p;   // nothing is asked: no file was there before
    UndeleteResult r = UndeleteRecords(selection, nullptr, out.wide(), Context(p, s.list));
    EXPECT_FALSE(r.failed);
    std::set<std::string> got;
    for (const auto& [path, data] : out.Files()) got.insert(path);
    EXPECT_TRUE(p.questions.empty());
#ifdef _WIN32
    // Names that differ only in case meet on Windows: the second one takes a distinct form.
    const std::set<std::string> expected = {"a_b.txt", "x_.._.._up.txt", "_CON", "_nul.txt", "c_stream",
                                            "tab_name", "trailing_", "wild__.txt", "Same.txt", "same (2).txt"};
#else
    const std::set<std::string> expected = {"a_b.txt", "x_.._.._up.txt", "_CON", "_nul.txt", "c_stream",
                                            "tab_name", "trailing_", "wild__.txt", "Same.txt", "same.txt"};
#endif
    EXPECT_EQ(got, expected);
    // Nothing beside the destination.
    std::vector<plat::DirEntry> beside;
    ASSERT_TRUE(plat::ListDirectory(where.wide(), beside));
    // The image is the one entry in its folder, so no name with ".." or a separator has put a file
    // there.
    EXPECT_EQ(beside.size(), 1u);
}

// A copy of an NTFS fixture with one deleted file's run pointed elsewhere.
std::string PatchedNtfs(const Scratch& dir, const std::string& name, uint64_t record,
                        const std::function<void(std::vector<uint8_t>& rec, size_t dataAttr)>& patch) {
    // Works on a copy in memory, so the fixture itself stays unchanged. The caller's patch gets
    // the record with its fixups undone and the offset of its data attribute.
    std::string bytes = testfs::ReadAll(Fixture("ntfs/ntfs-4k.img"));
    // Records of 1024 bytes from the MFT's first cluster (4); the fixtures' low records lie in
    // its first run.
    const size_t at = 4 * 4096 + record * 1024;
    std::vector<uint8_t> rec(bytes.begin() + at, bytes.begin() + at + 1024);
    // Undo the fixups, patch, redo them.
    const uint16_t usa = rec[4] | (rec[5] << 8);
    // Two sectors make up the 1024 bytes. The real bytes go back to the sector ends, so that a
    // patch near offsets 510 or 1022 sees and changes the data and not the sequence number.
    for (int i = 1; i < 3; ++i) {
        rec[i * 512 - 2] = rec[usa + 2 * i];
        rec[i * 512 - 1] = rec[usa + 2 * i + 1];
    }
    // Bytes 20 and 21 give the first attribute. The loop then steps from one to the next by the
    // length at offset 4 until it meets type 0x80, the data attribute.
    size_t pos = rec[20] | (rec[21] << 8);
    while (pos + 8 < rec.size() && NtfsLe32(&rec[pos]) != 0x80) pos += NtfsLe32(&rec[pos + 4]);
    patch(rec, pos);
    // The order matters: the sector ends, perhaps patched, are saved into the array before the
    // sequence number is stamped over them. Without the stamp a reader would take the record for a
    // torn write.
    for (int i = 1; i < 3; ++i) {
        rec[usa + 2 * i] = rec[i * 512 - 2];
        rec[usa + 2 * i + 1] = rec[i * 512 - 1];
        rec[i * 512 - 2] = rec[usa];
        rec[i * 512 - 1] = rec[usa + 1];
    }
    std::copy(rec.begin(), rec.end(), bytes.begin() + at);
    const std::string path = dir / name;
    testfs::WriteAll(path, bytes);
    return path;
}

TEST(UndeleteBadInput, RunsPastTheVolumeAndATruncatedImageGiveAClearOutcome) {
    Scratch dir("bad");
    // del-rand.bin (record 68, one run 2578+3): its run moved past the end of the 16 MB volume.
    const std::string past = PatchedNtfs(dir, "past.img", 68, [](std::vector<uint8_t>& rec, size_t a) {
        // A non-resident attribute keeps the offset of its run list in the two bytes at 32.
        const size_t pairs = a + (rec[a + 32] | (rec[a + 33] << 8));
        // Header 0x31: one length byte, three offset bytes.
        rec[pairs] = 0x31;
        // Three clusters, as in the run it replaces, so the length still agrees with the file's
        // size.
        rec[pairs + 1] = 3;
        rec[pairs + 2] = 0x00;
        rec[pairs + 3] = 0x00;
        // The offset is signed and little-endian. With 0x40 as its top byte it stays positive,
        // 4194304, while 16 MB hold only 4096 clusters of 4096 bytes.
        rec[pairs + 4] = 0x40;   // cluster 0x400000
        // A zero header ends the run list, so nothing left of the old one is read as a further
        // run.
        rec[pairs + 5] = 0;
    });
    {
        Scanned s(past);
        ASSERT_NE(s.scan, nullptr);
        const FileRecord* f = s.scan->Find(68);
        ASSERT_NE(f, nullptr);
        Scratch out("bad-out");
        ScriptedPrompter p;
        UndeleteResult r = UndeleteRecords({f}, nullptr, out.wide(), Context(p, s.list));
        EXPECT_TRUE(r.failed);
        // The message names the first cluster that could not be read, which is the start of the
        // moved run.
        EXPECT_EQ(p.messages, std::vector<std::u16string>{FormatText(LoadStringText(IDS_CLUSTER_READ_FAILED), 0x400000)});
        EXPECT_TRUE(out.Files().empty());   // the partial output is removed
    }
    // The image cut after the MFT: every non-resident file fails, the resident one comes back.
    std::string bytes = testfs::ReadAll(Fixture("ntfs/ntfs-4k.img"));
    // Keeps clusters 0 to 609. The run of record 68 begins at 2578 and is gone, while a resident
    // file has its data inside its MFT record and needs no cluster.
    bytes.resize(610 * 4096);
    const std::string cut = dir / "cut.img";
    ASSERT_TRUE(testfs::WriteAll(cut, bytes));
    Scanned s(cut);
    ASSERT_NE(s.scan, nullptr);
    std::vector<const FileRecord*> files;
    for (RecordId id : {65, 68, 73, 80}) files.push_back(s.scan->Find(id));
    for (const FileRecord* f : files) ASSERT_NE(f, nullptr);
    Scratch out("cut-out");
    ScriptedPrompter p;
    std::map<RecordId, FileOutcome> outcomes;
    UndeleteContext ctx = Context(p, s.list);
    // Collected by record id, so the check does not depend on the order in which the files are
    // restored.
    ctx.onFile = [&](const FileReport& r) { outcomes[r.record->id] = r.outcome; };
    UndeleteResult r = UndeleteRecords(files, nullptr, out.wide(), ctx);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(outcomes[65], FileOutcome::Succeeded);   // del-small.txt, resident
    EXPECT_EQ(outcomes[68], FileOutcome::Error);
    EXPECT_EQ(outcomes[73], FileOutcome::Error);
    EXPECT_EQ(outcomes[80], FileOutcome::Error);
    // The three failed files left nothing behind, neither empty nor partial.
    EXPECT_EQ(out.Files().size(), 1u);
}

TEST(UndeleteBadInput, ACompressedFileClaimingAHugeSizeEndsWhereItsRunsDo) {
    Scratch dir("huge");
    // comp/del-text.txt (record 73): compressed, its runs mapping 33 clusters.
    const std::string huge = PatchedNtfs(dir, "huge.img", 73, [](std::vector<uint8_t>& rec, size_t a) {
        // Offset 48 holds the 8-byte data size, little-endian. Only byte 6 is set, and 4 * 2^48 is
        // 2^50. The run list is left as it was, so size and runs now contradict each other.
        for (int i = 0; i < 8; ++i) rec[a + 48 + i] = i == 6 ? 0x04 : 0;   // 2^50 bytes
    });
    Scanned s(huge);
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* f = s.scan->Find(73);
    ASSERT_NE(f, nullptr);
    Scratch out("huge-out");
    ScriptedPrompter p;
    UndeleteResult r = UndeleteRecords({f}, nullptr, out.wide(), Context(p, s.list));
    EXPECT_TRUE(r.failed);
    // The contradiction is found by comparing size and runs. The test ends at all only because the
    // output stops with the runs and is not filled up to 2^50 bytes.
    EXPECT_EQ(p.messages, std::vector<std::u16string>{LoadStringText(IDS_INTEGRITY_FAILED)});
    const std::string written = testfs::ReadAll(out / "del-text.txt");
    // A unit is 16 clusters, and 33 clusters reach into the third one: 3 * 16 = 48 clusters, or
    // 196608 bytes. Unlike after a cluster that cannot be read, the output is kept.
    EXPECT_EQ(written.size(), 48u * 4096);   // three compression units: all the runs map
}

TEST(UndeleteBadInput, AnUnwritableDestinationIsReportedWithTheSystemsText) {
    Scanned s(Fixture("fat/fat32.img"));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* f = s.ByName("Deleted long name.txt");
    ASSERT_NE(f, nullptr);
    Scratch out("unwritable");
    ScriptedPrompter p;
    // Two levels that do not exist, so the output file cannot be created, and the undelete must
    // not make the folders for it.
    const std::u16string missing = out.wide() + plat::PathSeparator() + u"no" + plat::PathSeparator() + u"such";
    UndeleteResult r = UndeleteRecords({f}, nullptr, missing, Context(p, s.list));
    EXPECT_TRUE(r.failed);
    ASSERT_EQ(p.messages.size(), 1u);
    // The wording comes from the system and differs between platforms and languages, so the test
    // asks only for some text.
    EXPECT_FALSE(p.messages[0].empty());
    EXPECT_TRUE(out.Files().empty());
}

#ifndef _WIN32
// A destination that fills up: the file-size limit of a child process stands for a full disk.
// The file that does not fit fails and is removed, whether its data went out in several pieces
// or in one, with the system's error of the write that failed (though the progress window's
// messages, pumped in between, leave errors of their own), and the next file still fits.
TEST(UndeleteBadInput, AFullDestinationFailsTheFileAndRemovesIt) {
    // Scanned once in the parent, and each child inherits the finished list through fork.
    Scanned s(Fixture("recovery/ntfs-deleted.img"));
    ASSERT_NE(s.scan, nullptr);
    const struct {
        // In bytes, and it applies to each file by itself: "exact.txt" fits under 100000 but not
        // under 16384.
        rlim_t limit;
        const char* fails;
        const char* fits;
    } cases[] = {
        {100000, "many-runs.bin", "exact.txt"},
        {16384, "exact.txt", "small0"},   // one run, written in one piece
    };
    for (const auto& c : cases) {
        const FileRecord* big = s.ByName(c.fails);
        const FileRecord* small = s.ByName(c.fits);
        ASSERT_TRUE(big && small);
        Scratch out("full");
        // The limit holds for the whole process, and lowering the hard limit cannot be undone
        // without privileges, so it is set in a child and the test process stays as it was.
        const pid_t child = ::fork();
        if (child == 0) {
            // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored,
            // it lets the write fail with an error, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The error that a write past the limit gets.
            const std::u16string probe = out.wide() + plat::PathSeparator() + u"probe";
            // Stays 0 if the probe could not be opened or its write did not fail. The verdict
            // below demands a value other than 0, so such a run does not pass as a match of 0 with
            // 0.
            uint32_t expected = 0;
            if (auto f = plat::OpenFile(probe, plat::CreateMode::CreateNew, true)) {
                // One byte more than the limit lets through.
                const std::string past(c.limit + 1, 'x');
                if (!f->Write(past.data(), past.size())) expected = plat::LastError();
            }
            // Removed so that the folder holds only what the undelete writes.
            plat::DeleteFile(probe);
            // Clears the last error at each position update and each pump. The undelete therefore
            // has to take the error directly after the failing write, or it would report 0.
            struct Pumping : ProgressSink {
                void SetRange(int32_t, int32_t) override {}
                void SetPosition(int32_t) override { plat::SetLastError(0); }
                void Step() override {}
                void RunPendingMessages(Pending) override { plat::SetLastError(0); }
                bool cancelRequested() const override { return false; }
            } progress;
            ScriptedPrompter p;
            UndeleteContext ctx = Context(p, s.list, &progress);
            uint32_t got = 0;
            ctx.onFile = [&](const FileReport& f) {
                if (f.outcome == FileOutcome::Error) got = f.systemError;
            };
            UndeleteResult r = UndeleteRecords({big, small}, nullptr, out.wide(), ctx);
            // A failed EXPECT in the child would not reach the parent, so the verdict goes out as
            // the exit code. Leaving by _exit also skips destructors and exit handlers, so the
            // objects copied by fork, the Scratch folder among them, are torn down only in the
            // parent.
            const bool ok = r.failed && r.log.find(LoadStringText(IDS_WRITE_FAILED)) != std::u16string::npos &&
                            expected != 0 && got == expected;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFEXITED comes first because the exit code means nothing if a signal ended the child.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.limit;
        // The folder is shared with the child, so the parent can look at what was left there after
        // the child has ended.
        auto files = out.Files();
        EXPECT_EQ(files.count(c.fails), 0u) << c.limit;   // removed
        EXPECT_EQ(files.count(c.fits), 1u) << c.limit;
    }
}
#endif

}  // namespace
