// The Recycle Bin listing over INFO2 files written byte by byte into a scratch folder that is
// mapped as the root of a drive letter.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "platform/platform.h"
#include "platform/text.h"
#include "scan/recycle.h"
#include "tests/recycle/recycle_bytes.h"

namespace {

// Builds Recycle Bins on disk, runs AddRecycleBins over them and compares the records it adds to a
// small hand-made scan. The fixture gives each of its tests a new folder mapped as q: and a scan
// of two folders and one file. Folder extends that scan, while Mkdir, Write and Info2 lay down the
// bins. Both sides must be in place before AddRecycleBins runs, and Listed then picks out the
// added records by their ids, which start at RecycleIdBase. Two tests work without the fixture:
// one reads the system drive on Windows, the other checks FindFolderByPath on a scan of its own.
std::u16string U(const std::string& s) { return plat::Utf8ToUtf16(s); }

// Owns the drive mapping and the scan for one test. Ids 20 to 22 are taken by SetUp, so a test
// that needs more folders picks other ids below RecycleIdBase, or Listed would count them as
// recycled entries.
class RecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A fresh folder per run, so that nothing of an earlier run is listed.
        root_ = U(std::string(RECYCLE_SCRATCH) + "/" + info->name() + "-" +
                  std::to_string(plat::CurrentFileTime()));
        // The result is ignored because an earlier test may already have made the shared scratch
        // folder.
        plat::CreateDirectory(U(RECYCLE_SCRATCH));
        plat::CreateDirectory(root_);
        // From here on q: means this folder, so it has to exist before a test writes into it.
        MapDriveFolder(u'q', root_);
        // The scan: root, Docs (an existing folder), Docs/Old (deleted), a file named Notes.
        FileRecord& r = scan_.Get(RootRecordId);
        r.isFolder = true;
        r.driveLetter = u'q';
        Folder(20, RootRecordId, u"Docs");
        Folder(21, 20, u"Old");
        // A plain file under the root: a path that goes through it must not resolve to a folder.
        FileRecord& f = scan_.Get(22);
        f.name = u"Notes";
        f.parentId = RootRecordId;
        scan_.Get(RootRecordId).children.push_back(22);
    }
    // The mapping is not part of the fixture object, so it has to be taken back here. An empty
    // path removes it.
    void TearDown() override { MapDriveFolder(u'q', u""); }

    // Links both ways, parentId in the child and children in the parent. The parent record should
    // already be set up, because only its child list is touched here.
    void Folder(RecordId id, RecordId parent, const std::u16string& name) {
        FileRecord& f = scan_.Get(id);
        f.name = name;
        f.isFolder = true;
        f.parentId = parent;
        f.driveLetter = u'q';
        scan_.Get(parent).children.push_back(id);
    }
    // Turns a path with '/' into one below root_, joining part by part so that JoinPath puts in
    // the separators. "Recycled/INFO2" becomes root_ joined with Recycled, then with INFO2. A
    // trailing '/' would join an empty last part.
    std::u16string Path(const std::string& rel) {
        std::u16string p = root_;
        size_t start = 0;
        for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1)
            p = plat::JoinPath(p, U(rel.substr(start, slash - start)));
        return plat::JoinPath(p, U(rel.substr(start)));
    }
    void Mkdir(const std::string& rel) {
        // An existing folder is accepted, which lets a loop call this on each pass. A failed
        // ASSERT here leaves this helper but not the calling test.
        if (!plat::CreateDirectory(Path(rel))) {
            ASSERT_NE(plat::GetFileAttributes(Path(rel)) & plat::kAttrDirectory, 0u) << plat::Utf16ToUtf8(Path(rel));
        }
    }
    void Write(const std::string& rel, const std::string& bytes) {
        // CreateAlways replaces the earlier content, so one test can write the same INFO2 several
        // times.
        auto f = plat::OpenFile(Path(rel), plat::CreateMode::CreateAlways, true);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->Write(bytes.data(), bytes.size()));
    }

    // One INFO2 record. `number` and `drive` together give the stored file's name: 3 and 16 lead
    // to Dq3 with the original extension, as drive 0 is a, 2 is c and 16 is q.
    struct Entry {
        std::string ansiPath;       // bytes of the ANSI path
        std::u16string widePath;    // the UTF-16 path (800-byte records)
        uint32_t number, drive;
    };
    // Builds a 20-byte header with the record size at offset 12, low byte first, followed by the
    // records back to back. 800 is 0x320, so bytes 12 and 13 become 0x20 and 0x03.
    static std::string Info2(uint32_t recordSize, const std::vector<Entry>& entries) {
        std::string out(20, '\0');
        out[12] = char(recordSize & 0xFF);
        out[13] = char(recordSize >> 8);
        for (const Entry& e : entries) {
            // recordSize must be at least 268, since the drive number below ends at byte 267. What
            // is not filled in stays zero, including the twelve bytes after the drive number.
            std::string rec(recordSize, '\0');
            // At most 259 bytes are copied, so the 260-byte field keeps a terminating zero.
            std::memcpy(&rec[0], e.ansiPath.data(), std::min<size_t>(e.ansiPath.size(), 259));
            for (int i = 0; i < 4; ++i) rec[260 + i] = char(e.number >> (8 * i));
            for (int i = 0; i < 4; ++i) rec[264 + i] = char(e.drive >> (8 * i));
            // The 800-byte record adds a UTF-16 path at 280. With at most 259 units the last byte
            // written is 797, which leaves 798 and 799 as the terminator.
            if (recordSize == 800)
                for (size_t i = 0; i < e.widePath.size() && i < 259; ++i) {
                    rec[280 + 2 * i] = char(e.widePath[i] & 0xFF);
                    rec[281 + 2 * i] = char(e.widePath[i] >> 8);
                }
            out += rec;
        }
        return out;
    }

    // The Recycle Bin records under `folder`, by name.
    std::map<std::u16string, const FileRecord*> Listed(RecordId folder) {
        std::map<std::u16string, const FileRecord*> out;
        // The id filter leaves out ordinary children, such as Old in Docs. Entries of the same
        // name would fall together in the map, so tests that count entries give them different
        // names.
        for (RecordId c : scan_.Get(folder).children)
            if (c >= RecycleIdBase) out[scan_.Get(c).name] = &scan_.Get(c);
        return out;
    }

    std::u16string root_;
    DriveScan scan_;
};

TEST_F(RecycleTest, UnicodeRecordsOfTheNtRecycler) {
    Mkdir("Recycler");
    Mkdir("Recycler/S-1-5-21-1");
    Write("Recycler/S-1-5-21-1/INFO2",
          Info2(800, {{"C:\\DOCS\\A.TXT", u"C:\\docs\\a.txt", 3, 16},        // Docs found ignoring case
                      {"C:\\DOCS\\OLD\\R.DOC", u"C:\\Docs\\Old\\报告.doc", 4, 16},
                      {"C:\\TOP.BIN", u"C:\\top.bin", 5, 16},               // in the root
                      {"C:\\GONE.TXT", u"C:\\gone.txt", 6, 16},             // stored file is gone
                      {"C:\\NOPE\\X.TXT", u"C:\\Nope\\x.txt", 7, 16},       // folder not in the scan
                      {"C:\\NOTES\\Y.TXT", u"C:\\Notes\\y.txt", 8, 16},     // a file is no folder
                      {"C:\\BAD.TXT", u"C:\\bad.txt", 9, 26}}));            // drive number past z
    Write("Recycler/S-1-5-21-1/Dq3.txt", "hello");
    Write("Recycler/S-1-5-21-1/Dq4.doc", std::string(1000, 'x'));
    Write("Recycler/S-1-5-21-1/Dq5.bin", "");
    // Dq7 and Dq8 do exist, so it is their former folders that keep them out: Nope is not in the
    // scan and Notes is a file. The scan has no Recycler folder that could take them instead.
    Write("Recycler/S-1-5-21-1/Dq7.txt", "x");
    Write("Recycler/S-1-5-21-1/Dq8.txt", "y");
    AddRecycleBins(u"q:", scan_);

    auto docs = Listed(20);
    ASSERT_EQ(docs.size(), 1u);
    // The ANSI path says A.TXT and the wide one a.txt: in an 800-byte record the wide path gives
    // the name.
    const FileRecord& a = *docs[u"a.txt"];
    EXPECT_EQ(a.kind, RecordKind::RecycleBin);
    EXPECT_EQ(a.chance, RecoveryChance::Excellent);
    EXPECT_TRUE(a.isDeleted);
    EXPECT_FALSE(a.isFolder);
    // Info2 writes no size into the record, so the 5 is the length of the stored "hello".
    EXPECT_EQ(a.size, 5u);
    // An entry read through a folder has no place on a volume. Its bytes are reached by
    // recyclePath, whereas entries found inside an image carry a nonzero firstUnit.
    EXPECT_EQ(a.device, 0u);
    EXPECT_EQ(a.firstUnit, 0u);
    EXPECT_EQ(a.parentId, 20u);
    EXPECT_EQ(a.driveLetter, u'q');
    EXPECT_EQ(a.recyclePath.str(), Path("Recycler/S-1-5-21-1/Dq3.txt"));
    // Info2 writes no deletion time either, yet the entry must still get a date.
    EXPECT_NE(a.dosDate, 0u);
    EXPECT_TRUE(scan_.Get(20).hasSubfolders) << "any entry sets it";
    ASSERT_EQ(Listed(21).size(), 1u);
    EXPECT_EQ(Listed(21).begin()->first, u"报告.doc");
    EXPECT_EQ(Listed(21).begin()->second->size, 1000u);
    auto top = Listed(RootRecordId);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(top.count(u"top.bin"));
    // An empty stored file is still an entry; only a missing one is dropped.
    EXPECT_EQ(top[u"top.bin"]->size, 0u);
    EXPECT_TRUE(scan_.Get(22).children.empty());
}

TEST_F(RecycleTest, AnsiRecordsOfTheWindows9xRecycled) {
    Mkdir("Recycled");
    // Drive 2 makes the stored name Dc0 although the bin lies on q:. The drive number names the
    // file and need not match the drive being scanned.
    Write("Recycled/INFO2", Info2(280, {{"C:\\DOCS\\OLD.TXT", u"", 0, 2}}));
    Write("Recycled/Dc0.TXT", "abc");
    AddRecycleBins(u"q:", scan_);
    auto docs = Listed(20);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs.begin()->first, u"OLD.TXT");
    EXPECT_EQ(docs.begin()->second->size, 3u);
    EXPECT_EQ(docs.begin()->second->id, RecycleIdBase);
}

TEST_F(RecycleTest, OtherRecordSizesAreIgnored) {
    // The size must match exactly: 279 and 281 lie on either side of 280, and 799 is just below
    // 800.
    for (uint32_t size : {0u, 279u, 281u, 799u, 1024u}) {
        Mkdir("Recycled");
        // The body is a valid 280-byte record with its stored file present, so the changed size
        // field is the one reason to reject it. 1024 is 0x400 and gives the bytes 0 and 4.
        std::string info = Info2(280, {{"C:\\DOCS\\OLD.TXT", u"", 0, 2}});
        info[12] = char(size & 0xFF);
        info[13] = char(size >> 8);
        Write("Recycled/INFO2", info);
        Write("Recycled/Dc0.TXT", "abc");
        AddRecycleBins(u"q:", scan_);
        EXPECT_TRUE(Listed(20).empty()) << size;
    }
    Write("Recycled/INFO2", std::string(14, '\0'));   // too short for the field
    AddRecycleBins(u"q:", scan_);
    EXPECT_TRUE(Listed(20).empty());
    // A header that ends before the first record, with a valid record size.
    for (size_t length : {16u, 19u}) {
        // With no entries Info2 returns just the 20-byte header. Cut to 16 it ends four bytes
        // after the start of the size field, and cut to 19 it is one byte short of complete.
        std::string info = Info2(800, {}).substr(0, length);
        Write("Recycled/INFO2", info);
        AddRecycleBins(u"q:", scan_);
        EXPECT_TRUE(Listed(20).empty()) << length;
    }
}

TEST_F(RecycleTest, ARecycledFolderIsListedWithItsContents) {
    Mkdir("Recycler");
    Mkdir("Recycler/U1");
    Mkdir("Recycler/U2");
    Mkdir("Recycler/.hidden");
    Write("Recycler/U1/INFO2", Info2(800, {{"", u"C:\\Docs\\Project", 1, 16}}));
    Mkdir("Recycler/U1/Dq1");
    Write("Recycler/U1/Dq1/plan.txt", "12345678");
    Mkdir("Recycler/U1/Dq1/sub");
    Write("Recycler/U1/Dq1/sub/deep.bin", "z");
    // Names starting with a dot are passed over inside a recycled folder too, which is why two
    // items and not three are expected in Project.
    Write("Recycler/U1/Dq1/.dot", "skipped");
    // Number 1 on drive 16 again, as in U1: stored names are unique only within one user's folder,
    // so each INFO2 must be matched with the files beside it.
    Write("Recycler/U2/INFO2", Info2(800, {{"", u"C:\\Docs\\b.txt", 1, 16}}));
    Write("Recycler/U2/Dq1.txt", "bb");
    // A complete entry whose folder Docs is in the scan, so c.txt would show up as a third item if
    // the dot folder were read.
    Write("Recycler/.hidden/INFO2", Info2(800, {{"", u"C:\\Docs\\c.txt", 1, 16}}));
    Write("Recycler/.hidden/Dq1.txt", "cc");
    AddRecycleBins(u"q:", scan_);

    auto docs = Listed(20);
    ASSERT_EQ(docs.size(), 2u) << "two user folders; the dot folder is not read";
    ASSERT_TRUE(docs.count(u"Project"));
    ASSERT_TRUE(docs.count(u"b.txt"));
    EXPECT_NE(docs[u"Project"]->id, docs[u"b.txt"]->id);
    const FileRecord& project = *docs[u"Project"];
    EXPECT_TRUE(project.isFolder);
    EXPECT_EQ(project.size, 0u);
    EXPECT_TRUE(project.hasSubfolders);
    auto inside = Listed(project.id);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[u"plan.txt"]->size, 8u);
    EXPECT_EQ(inside[u"plan.txt"]->recyclePath.str(), Path("Recycler/U1/Dq1/plan.txt"));
    ASSERT_TRUE(inside[u"sub"]->isFolder);
    auto deep = Listed(inside[u"sub"]->id);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[u"deep.bin"]->kind, RecordKind::RecycleBin);
    // Every id came from one counter.
    std::set<RecordId> ids;
    for (const auto& r : scan_)
        if (r.id >= RecycleIdBase) ids.insert(r.id);
    // Project, plan.txt, sub, deep.bin and b.txt make five. Five different ids from RecycleIdBase
    // to RecycleIdBase + 4 leave no gap, so the skipped items used up none.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(*ids.begin(), RecycleIdBase);
    EXPECT_EQ(*ids.rbegin(), RecycleIdBase + 4);
}

TEST_F(RecycleTest, NoFolderMappedNoListing) {
    Mkdir("Recycled");
    Write("Recycled/INFO2", Info2(280, {{"C:\\DOCS\\OLD.TXT", u"", 0, 2}}));
    Write("Recycled/Dc0.TXT", "abc");
    MapDriveFolder(u'q', u"");
#ifndef _WIN32
    // Checked off Windows only: there an unmapped letter may be a drive the system has mounted,
    // and the result would depend on the machine.
    AddRecycleBins(u"q:", scan_);
    EXPECT_TRUE(Listed(20).empty());
#endif
    // Dereferencing the temporary unique_ptr gives a modifiable id counter without a named
    // variable. It lives until the end of the full expression, long enough for the call.
    EXPECT_FALSE(ReadInfo2(Path("Missing"), scan_, *std::make_unique<RecordId>(RecycleIdBase)));
}

TEST_F(RecycleTest, PairsOfTheVistaRecycleBin) {
    using recycle_bytes::InfoV1;
    using recycle_bytes::InfoV2;
    const std::string sid = "$Recycle.Bin/S-1-5-21-3623811015-3361044348-30300820-1001/";
    const uint64_t deleted = 0x01D9A0B0C0D0E0F0ull;   // 2023
    Mkdir("$Recycle.Bin");
    // The trailing '/' that suits the file names below is cut off, as Path would take it for one
    // more, empty part.
    Mkdir(sid.substr(0, sid.size() - 1));
    Mkdir("$Recycle.Bin/S-1-5-18");                    // a second user, with one entry
    Mkdir("$Recycle.Bin/.skip");
    Write(sid + "$IA1B2C3.txt", InfoV2(5, deleted, u"C:\\Docs\\a.txt"));
    Write(sid + "$RA1B2C3.txt", "hello");
    // The size of 9 is the sum of the files inside, 8 and 1, yet the folder is expected to be
    // listed with size 0.
    Write(sid + "$ID4E5F6", InfoV1(9, deleted, U("C:\\docs\\old\\项目")));     // a folder, version 1
    Mkdir(sid + "$RD4E5F6");
    Write(sid + "$RD4E5F6/plan.txt", "12345678");
    Mkdir(sid + "$RD4E5F6/sub");
    Write(sid + "$RD4E5F6/sub/x.bin", "z");
    Write(sid + "$IGONE00.txt", InfoV2(3, deleted, u"C:\\Docs\\gone.txt"));     // $R emptied
    Write(sid + "$INOPE00.txt", InfoV2(3, deleted, u"C:\\Nope\\x.txt"));        // folder not in the scan
    Write(sid + "$RNOPE00.txt", "x");
    // The path has 15 units, 16 with its zero, so the whole index would be 28 + 32 = 60 bytes. Cut
    // to 40 it keeps 6 units, "C:\Doc", while its length field still says 16.
    Write(sid + "$IBAD000.txt", InfoV2(3, deleted, u"C:\\Docs\\bad.txt").substr(0, 40));   // truncated
    Write(sid + "$RBAD000.txt", "bad");
    Write(sid + "desktop.ini", "[.ShellClassInfo]");
    Write("$Recycle.Bin/S-1-5-18/$I000001.bin", InfoV2(2, deleted, u"C:\\top.bin"));
    Write("$Recycle.Bin/S-1-5-18/$R000001.bin", "tt");
    Write("$Recycle.Bin/.skip/$I000002.bin", InfoV2(2, deleted, u"C:\\hidden.bin"));
    Write("$Recycle.Bin/.skip/$R000002.bin", "hh");
    // INFO2 of the same drive is read as well, first.
    Mkdir("Recycled");
    Write("Recycled/INFO2", Info2(280, {{"C:\\DOCS\\OLD.TXT", u"", 0, 2}}));
    Write("Recycled/Dc0.TXT", "abc");
    AddRecycleBins(u"q:", scan_);

    auto docs = Listed(20);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[u"OLD.TXT"]->id, RecycleIdBase);
    ASSERT_TRUE(docs.count(u"a.txt"));
    const FileRecord& a = *docs[u"a.txt"];
    EXPECT_EQ(a.kind, RecordKind::RecycleBin);
    EXPECT_EQ(a.chance, RecoveryChance::Excellent);
    EXPECT_TRUE(a.isDeleted);
    EXPECT_FALSE(a.isFolder);
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(a.recyclePath.str(), Path(sid + "$RA1B2C3.txt"));
    EXPECT_EQ(RecycleOwner(a), u"S-1-5-21-3623811015-3361044348-30300820-1001");
    EXPECT_EQ(RecycleOwner(*docs[u"OLD.TXT"]), u"") << "the shared bin of Windows 9x has no owner";
    uint16_t date = 0, time = 0;
    ASSERT_TRUE(plat::FileTimeToDosDateTime(deleted, date, time));
    EXPECT_EQ(a.dosDate, date) << "dated by its deletion time";
    EXPECT_EQ(a.dosTime, time);

    auto old = Listed(21);
    ASSERT_EQ(old.size(), 1u);
    const FileRecord& project = *old.begin()->second;
    EXPECT_EQ(project.name, U("项目"));
    EXPECT_TRUE(project.isFolder);
    EXPECT_EQ(project.size, 0u);
    auto inside = Listed(project.id);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[u"plan.txt"]->size, 8u);
    EXPECT_EQ(inside[u"plan.txt"]->recyclePath.str(), Path(sid + "$RD4E5F6/plan.txt"));
    // The inner files were written during this run, so their date cannot be the one in 2023 that
    // the index gives for the folder.
    EXPECT_NE(inside[u"plan.txt"]->dosDate, date) << "items inside are dated by their own last write";
    ASSERT_EQ(Listed(inside[u"sub"]->id).size(), 1u);

    auto top = Listed(RootRecordId);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(top.count(u"top.bin"));
    // Everything took its id from one counter.
    std::set<RecordId> ids;
    for (const auto& r : scan_)
        if (r.id >= RecycleIdBase) ids.insert(r.id);
    // OLD.TXT, a.txt, the folder with plan.txt, sub and x.bin in it, and top.bin make seven. The
    // largest id, RecycleIdBase + 6, shows that both kinds of bin draw on the same counter without
    // gaps.
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(*ids.rbegin(), RecycleIdBase + 6);
}

// An entry whose former folder the scan does not hold is listed in the bin folder that stores
// it, under its original name (when the scan holds that folder; otherwise there is nowhere to
// put it).
TEST_F(RecycleTest, EntriesOfFoldersNotInTheScanStayInTheirBin) {
    using recycle_bytes::InfoV2;
    const uint64_t deleted = 0x01D9A0B0C0D0E0F0ull;
    Mkdir("$Recycle.Bin");
    Mkdir("$Recycle.Bin/S-1-5-21-1");
    Write("$Recycle.Bin/S-1-5-21-1/$INOPE00.txt", InfoV2(3, deleted, u"C:\\Nope\\x.txt"));
    Write("$Recycle.Bin/S-1-5-21-1/$RNOPE00.txt", "xyz");
    Write("$Recycle.Bin/S-1-5-21-1/$IDOCS00.txt", InfoV2(2, deleted, u"C:\\Docs\\y.txt"));
    Write("$Recycle.Bin/S-1-5-21-1/$RDOCS00.txt", "yy");
    Mkdir("Recycled");
    Write("Recycled/INFO2", Info2(280, {{"C:\\GONE\\OLD.TXT", u"", 0, 2}}));
    Write("Recycled/Dc0.TXT", "abc");
    // The capitals differ from the folder on disk, so finding the bin in the scan has to ignore
    // case.
    Folder(30, RootRecordId, u"$RECYCLE.BIN");   // as the scan lists the live folders
    Folder(31, 30, u"S-1-5-21-1");
    Folder(32, RootRecordId, u"Recycled");
    AddRecycleBins(u"q:", scan_);
    auto bin = Listed(31);
    // A count of one also shows that y.txt, which went to Docs, is not listed here a second time.
    ASSERT_EQ(bin.size(), 1u);
    ASSERT_TRUE(bin.count(u"x.txt"));
    EXPECT_EQ(bin[u"x.txt"]->size, 3u);
    EXPECT_EQ(bin[u"x.txt"]->recyclePath.str(), Path("$Recycle.Bin/S-1-5-21-1/$RNOPE00.txt"));
    EXPECT_EQ(Listed(20).count(u"y.txt"), 1u) << "a former folder in the scan is still the place";
    // The fallback holds for INFO2 entries as well: GONE is not in the scan, so OLD.TXT stays in
    // Recycled.
    auto recycled = Listed(32);
    ASSERT_EQ(recycled.size(), 1u);
    EXPECT_EQ(recycled.begin()->first, u"OLD.TXT");
}

#ifdef _WIN32
// On Windows a drive the system has mounted is read through its own files: C: of the test's
// Wine prefix, with a user folder of its own (named by the process id, so that runs do not meet).
TEST(RecycleMounted, TheSystemDriveIsReadThroughItsFiles) {
    using recycle_bytes::InfoV2;
    std::u16string root;
    ASSERT_TRUE(plat::MountedVolumeRoot(u'c', root));
    EXPECT_EQ(root, u"c:");
    // The tag comes from the clock and has at most ten digits. It goes into both the user folder
    // and the original folder's name, so other entries in the real bin of C: do not land in record
    // 30.
    const std::u16string tag = U(std::to_string(plat::CurrentFileTime() % 1000000007u));
    const std::u16string sid = u"S-1-5-21-7-7-" + tag + u"-1001";
    const std::u16string bin = u"c:\\$Recycle.Bin", user = bin + u"\\" + sid;
    // The bin may exist already, so this result is ignored; the user folder on the next line has
    // to be new.
    plat::CreateDirectory(bin);
    ASSERT_TRUE(plat::CreateDirectory(user));
    const std::string info = InfoV2(4, 0x01D9A0B0C0D0E0F0ull, u"C:\\Work" + tag + u"\\a.txt");
    {
        // The inner block ends the life of both file objects before AddRecycleBins reads the pair.
        auto f = plat::OpenFile(user + u"\\$IX1.txt", plat::CreateMode::CreateAlways, true);
        ASSERT_TRUE(f && f->Write(info.data(), info.size()));
        auto r = plat::OpenFile(user + u"\\$RX1.txt", plat::CreateMode::CreateAlways, true);
        ASSERT_TRUE(r && r->Write("data", 4));
    }
    DriveScan scan;
    scan.Get(RootRecordId).isFolder = true;
    FileRecord& work = scan.Get(30);
    // Lower case here against Work in the index: the match ignores case on a mounted drive as
    // well.
    work.name = u"work" + tag;
    work.isFolder = true;
    work.parentId = RootRecordId;
    scan.Get(RootRecordId).children.push_back(30);
    AddRecycleBins(u"c:", scan);
    // Removed before the checks, because a failing ASSERT leaves the test at once and the pair
    // would stay in the real bin. The checks below need just the records, and recyclePath is
    // compared as text.
    plat::DeleteFile(user + u"\\$IX1.txt");
    plat::DeleteFile(user + u"\\$RX1.txt");

    ASSERT_EQ(scan.Get(30).children.size(), 1u);
    const FileRecord& a = scan.Get(scan.Get(30).children[0]);
    EXPECT_EQ(a.name, u"a.txt");
    EXPECT_EQ(a.size, 4u);
    EXPECT_EQ(a.device, 0u);
    EXPECT_EQ(a.firstUnit, 0u);
    EXPECT_EQ(a.recyclePath.str(), user + u"\\$RX1.txt");
    // An image's letter is the program's alone: nothing is mounted there for the system.
    auto d = plat::RegisterImage(U(std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/recycle/ntfs-recycle.img"));
    ASSERT_TRUE(d);
    EXPECT_FALSE(plat::MountedVolumeRoot(d->letter, root));
    plat::UnregisterAllImages();
}
#endif

TEST(FindFolderByPath, DirectoryPartsResolveToFolders) {
    DriveScan scan;
    scan.Get(RootRecordId).isFolder = true;
    // The parent must be added before its children. The literal 5 used below is the root, so the
    // table holds only while RootRecordId is 5.
    auto add = [&](RecordId id, RecordId parent, const char16_t* name, bool folder) {
        FileRecord& f = scan.Get(id);
        f.name = name;
        f.isFolder = folder;
        f.parentId = parent;
        scan.Get(parent).children.push_back(id);
    };
    add(10, 5, u"Docs", true);
    add(11, 10, u"Work", true);
    add(12, 5, u"file", false);
    // What follows the last separator is dropped and the rest is walked from the root.
    // "C:\Docs\\Work\" thus ends at Work, with the empty part between the doubled separators
    // skipped, and "a.txt" has no folder part and gives the root. An empty path, an unknown folder
    // or a file on the way fails.
    struct Case { const char16_t* path; bool found; RecordId id; } cases[] = {
        {u"C:\\a.txt", true, 5},        {u"C:\\DOCS\\a.txt", true, 10}, {u"c:/docs/work/a", true, 11},
        {u"C:\\Docs\\\\Work\\", true, 11}, {u"C:\\Docs\\Nope\\a", false, 0}, {u"C:\\file\\a", false, 0},
        {u"", false, 0},                {u"a.txt", true, 5},
    };
    for (const Case& c : cases) {
        RecordId id = 0;
        EXPECT_EQ(FindFolderByPath(c.path, scan, id), c.found) << plat::Utf16ToUtf8(c.path);
        // The id is compared only when a folder was found; the table makes no demand on its value
        // after a failure.
        if (c.found) {
            EXPECT_EQ(id, c.id) << plat::Utf16ToUtf8(c.path);
        }
    }
}

}  // namespace
