// The basic scan of the FAT images made with mkfs.fat and mtools, against their manifests:
// IMAGE.manifest lists every directory entry a walk from the root reaches, IMAGE.files every
// file written and what became of it (present, deleted, overwritten).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "scan_test_util.h"

namespace {

struct ManifestEntry {
    std::string path, name;
    uint8_t attr = 0;
    uint32_t size = 0;
    uint16_t time = 0, date = 0;
    uint64_t firstCluster = 0;
    uint32_t chainLength = 0;
    bool deleted = false;
};

std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (!line.empty() && line.back() == '\t') cols.push_back("");
        rows.push_back(cols);
    }
    return rows;
}

std::vector<ManifestEntry> ReadManifest(const std::string& path) {
    std::vector<ManifestEntry> out;
    for (auto& c : ReadTable(path)) {
        if (c.size() < 12) continue;
        ManifestEntry e;
        e.path = c[0];
        e.name = c[1];
        e.attr = static_cast<uint8_t>(std::stoul(c[4], nullptr, 16));
        e.size = static_cast<uint32_t>(std::stoul(c[5]));
        e.time = static_cast<uint16_t>(std::stoul(c[6]));
        e.date = static_cast<uint16_t>(std::stoul(c[7]));
        e.firstCluster = std::stoull(c[8]);
        e.chainLength = static_cast<uint32_t>(std::stoul(c[10]));
        e.deleted = c[11] == "1";
        out.push_back(e);
    }
    return out;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// What the scan must produce, derived from the manifest walk: the walker's entries in walk
// order, dot names dropped, existing files dropped (their chains counted), entries that repeat
// an ancestor folder's cluster dropped, ids from 7 in that order.
struct Expected {
    RecordId id, parent;
    std::string path;          // with "?" for a lost first character
    std::u16string name;
    bool folder, deleted;
    ManifestEntry entry;
};
struct ExpectedScan {
    std::vector<Expected> records;
    uint32_t clustersSeen = 0;
};

ExpectedScan Derive(const std::vector<ManifestEntry>& manifest) {
    ExpectedScan out;
    struct Folder {
        RecordId id;
        std::vector<uint64_t> ancestorClusters;   // itself and the folders above, root excluded
    };
    std::map<std::string, Folder> folders = {{"", {RootRecordId, {}}}};
    std::map<std::string, std::string> shownPath = {{"", ""}};
    RecordId next = FirstScanId;
    for (const ManifestEntry& e : manifest) {
        auto parent = folders.find(ParentOf(e.path));
        if (parent == folders.end()) continue;   // inside something that was not walked
        std::u16string name = plat::Utf8ToUtf16(e.name);
        if (!name.empty() && name[0] == u'.') continue;
        const bool folder = (e.attr & 0x10) != 0;
        if (!e.deleted && !folder) {
            out.clustersSeen += e.chainLength;
            continue;
        }
        const auto& anc = parent->second.ancestorClusters;
        if (std::find(anc.begin(), anc.end(), e.firstCluster) != anc.end()) continue;
        if (!name.empty() && name[0] == 0xE5) name[0] = u'?';
        const std::string shown = shownPath[ParentOf(e.path)] + "/" + plat::Utf16ToUtf8(name);
        out.records.push_back({next, parent->second.id, shown, name, folder, e.deleted, e});
        if (folder) {
            Folder f{next, anc};
            f.ancestorClusters.push_back(e.firstCluster);
            folders[e.path] = f;
            shownPath[e.path] = shown;
        }
        ++next;
    }
    return out;
}

// A path of the scan ("?" for a lost first character, short names in upper case) matches a
// path written to the image.
bool SamePath(const std::string& scanned, const std::string& written) {
    std::u16string a = plat::Utf8ToUtf16(scanned), b = plat::Utf8ToUtf16(written);
    if (a.size() != b.size()) return false;
    bool start = true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (start && a[i] == u'?') { start = false; continue; }
        start = a[i] == u'/';
        char16_t x = a[i], y = b[i];
        if (x < 128) x = static_cast<char16_t>(std::tolower(x));
        if (y < 128) y = static_cast<char16_t>(std::tolower(y));
        if (x != y) return false;
    }
    return true;
}

// The rating each written file's fate calls for: clusters left free (deleted and nothing
// written since) rate Good, clusters that later files took rate Unrecoverable.
RecoveryChance ChanceOf(const std::vector<std::vector<std::string>>& files, const Expected& e) {
    if (e.entry.size == 0) return RecoveryChance::Unrecoverable;
    for (auto& f : files) {
        if (f.size() < 4 || !SamePath(e.path, f[0])) continue;
        if (f[3] == "deleted") return RecoveryChance::Good;
        if (f[3] == "overwritten") return RecoveryChance::Unrecoverable;
    }
    ADD_FAILURE() << "no written file matches " << e.path;
    return RecoveryChance::NotRated;
}

class FatFixtureScan : public ::testing::TestWithParam<const char*> {
protected:
    std::string Image() const { return std::string(SOLVANE_BUILD_FIXTURE_DIR "/fat/") + GetParam() + ".img"; }
    std::string Committed(const char* ext) const {
        return std::string(SOLVANE_FIXTURE_DIR "/fat/") + GetParam() + ext;
    }
};

TEST_P(FatFixtureScan, MatchesManifest) {
    FatVolume vol(Image());
    ASSERT_TRUE(vol.ok());
    const ExpectedScan want = Derive(ReadManifest(Committed(".manifest")));
    const auto files = ReadTable(Committed(".files"));
    ASSERT_FALSE(want.records.empty());
    const size_t handlesBefore = FatFileMap().size();

    ScriptedProgress progress;
    const uint32_t used = vol.UsedClusters();
    ASSERT_GT(used, 0u);
    ScanResult got = ScanVolume(vol, &progress, used);
    EXPECT_EQ(FatFileMap().size(), handlesBefore) << "every FAT file handle is closed";

    // The root and exactly the expected records, nothing else.
    EXPECT_EQ(got.scan->size(), want.records.size() + 1);
    EXPECT_EQ(got.nextId, FirstScanId + want.records.size());
    EXPECT_EQ(got.scan->Find(6), nullptr);
    EXPECT_EQ(got.clustersSeen, want.clustersSeen);

    std::map<RecordId, std::vector<RecordId>> children;
    std::map<RecordId, bool> holdsDeletedFile, hasFolder;
    for (const Expected& e : want.records) children[e.parent].push_back(e.id);
    // Deleted files make every folder above them non-empty.
    for (auto it = want.records.rbegin(); it != want.records.rend(); ++it) {
        if (!it->folder && it->deleted) holdsDeletedFile[it->id] = true;
        if (holdsDeletedFile[it->id]) holdsDeletedFile[it->parent] = true;
        if (it->folder) hasFolder[it->parent] = true;
    }

    for (const Expected& e : want.records) {
        SCOPED_TRACE(e.path);
        const FileRecord* r = got.scan->Find(e.id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, e.id);
        EXPECT_EQ(r->parentId, e.parent);
        EXPECT_EQ(r->name, e.name);
        EXPECT_EQ(RecordPath(*got.scan, *r), e.path);
        EXPECT_EQ(r->isFolder, e.folder);
        EXPECT_EQ(r->isDeleted, e.deleted);
        EXPECT_EQ(r->size, e.entry.size);
        EXPECT_EQ(r->dosTime, e.entry.time);
        EXPECT_EQ(r->dosDate, e.entry.date);
        EXPECT_EQ(r->firstUnit, e.entry.firstCluster);
        EXPECT_EQ(r->kind, RecordKind::Fat);
        EXPECT_EQ(r->device, vol.handle);
        EXPECT_EQ(r->driveLetter, vol.letter);
        EXPECT_EQ(r->children, children[e.id]);
        EXPECT_EQ(r->hasSubfolders, hasFolder[e.id]);
        EXPECT_EQ(r->isEmpty, !holdsDeletedFile[e.id]);
        const RecoveryChance chance = e.folder ? RecoveryChance::NotRated : ChanceOf(files, e);
        EXPECT_EQ(r->chance, chance);
    }
    FileRecord& root = got.root();
    EXPECT_EQ(root.children, children[RootRecordId]);
    EXPECT_EQ(root.hasSubfolders, hasFolder[RootRecordId]);
    EXPECT_EQ(root.isEmpty, !holdsDeletedFile[RootRecordId]);

    // Progress: a check on 255 of every 256 records, percentages that only grow.
    size_t checks = 0;
    for (RecordId next = FirstScanId + 1; next <= got.nextId; ++next) checks += next % 256 != 0;
    EXPECT_EQ(progress.checks, checks);
    EXPECT_EQ(progress.positions.size(), checks);
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    for (int32_t p : progress.positions) EXPECT_LE(p, 100);
    EXPECT_EQ(progress.allPumps, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixtureScan,
                         ::testing::Values("fat12", "fat16", "fat32", "fat12-rootfull"));

// What the tree of the common fixture must hold, written out, on each FAT type.
class FatFixtureTree : public FatFixtureScan {};

TEST_P(FatFixtureTree, DeletedItemsOfTheCommonTree) {
    FatVolume vol(Image());
    ASSERT_TRUE(vol.ok());
    ScanResult got = ScanVolume(vol, nullptr, 0);
    std::map<std::string, const FileRecord*> byPath;
    for (const FileRecord& r : *got.scan)
        if (r.id != RootRecordId) byPath[RecordPath(*got.scan, r)] = &r;

    struct Row {
        const char* path;
        bool folder, deleted;
        RecoveryChance chance;
        bool isEmpty;
    };
    const RecoveryChance N = RecoveryChance::NotRated, G = RecoveryChance::Good,
                         U = RecoveryChance::Unrecoverable;
    const Row rows[] = {
        {"/?ELSHORT.TXT", false, true, G, false},            // 8.3 name, first character lost
        {"/Deleted long name.txt", false, true, G, false},   // the long name survives
        {"/?AP.BIN", false, true, U, false},                 // its clusters were taken
        {"/?LDDIR", true, true, N, false},                   // deleted folder, entered
        {"/?LDDIR/Sub Folder", true, true, N, false},
        {"/?LDDIR/Sub Folder/b file.txt", false, true, G, false},
        {"/?LDDIR/?.TXT", false, true, G, false},
        {"/?AKEN", true, true, N, true},                     // its cluster is in use: not walked
        {"/DOCS", true, false, N, true},                     // existing folders are listed
        {"/L1/L2/L3/L4", true, false, N, true},
        {"/MANY", true, false, N, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        auto it = byPath.find(r.path);
        ASSERT_NE(it, byPath.end());
        EXPECT_EQ(it->second->isFolder, r.folder);
        EXPECT_EQ(it->second->isDeleted, r.deleted);
        EXPECT_EQ(it->second->chance, r.chance);
        EXPECT_EQ(it->second->isEmpty, r.isEmpty);
    }
    for (const char* absent : {"/BIG.BIN", "/README.TXT", "/DOCS/REPORT.DOC", "/DOCS/FRAGMENT.BIN",
                               "/?AKEN/X.TXT", "/DOCS/.", "/DOCS/..", "/?LDDIR/."})
        EXPECT_EQ(byPath.count(absent), 0u) << absent;
    // Ids in pre-order: the deleted folder before its contents, its contents before what follows.
    const FileRecord* old = byPath["/?LDDIR"];
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(byPath["/?LDDIR/Sub Folder"]->id, old->id + 1);
    EXPECT_EQ(byPath["/?LDDIR/Sub Folder/b file.txt"]->id, old->id + 2);
    EXPECT_EQ(byPath["/?LDDIR/?.TXT"]->id, old->id + 3);
    EXPECT_FALSE(got.root().isEmpty);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixtureTree, ::testing::Values("fat12", "fat16", "fat32"));

TEST(FatFixtureCancel, CancelKeepsWhatWasFound) {
    FatVolume vol(SOLVANE_BUILD_FIXTURE_DIR "/fat/fat16.img");
    ASSERT_TRUE(vol.ok());
    const uint32_t used = vol.UsedClusters();
    ScanResult full = ScanVolume(vol, nullptr, used);
    const size_t handlesBefore = FatFileMap().size();

    for (size_t cancelAt : {size_t{1}, size_t{5}, size_t{12}}) {
        SCOPED_TRACE(cancelAt);
        ScriptedProgress progress(cancelAt);
        ScanResult part = ScanVolume(vol, &progress, used);
        EXPECT_EQ(FatFileMap().size(), handlesBefore);
        EXPECT_LT(part.scan->size(), full.scan->size());
        EXPECT_GE(progress.checks, cancelAt);
        // Up to the record of the cancelling check, the same records as the whole scan; after
        // it, each open folder level adds at most one more before it returns, each of them a
        // record of the whole scan under the same path.
        const RecordId cancelledAt = FirstScanId + cancelAt - 1;
        std::map<std::string, const FileRecord*> fullByPath;
        for (const FileRecord& r : *full.scan) fullByPath[RecordPath(*full.scan, r)] = &r;
        for (const FileRecord& r : *part.scan) {
            if (r.id == RootRecordId) continue;
            const std::string path = RecordPath(*part.scan, r);
            ASSERT_TRUE(fullByPath.count(path)) << path;
            const FileRecord& f = *fullByPath[path];
            if (r.id <= cancelledAt) {
                EXPECT_EQ(r.id, f.id) << path;
            }
            EXPECT_EQ(r.size, f.size);
            EXPECT_EQ(r.chance, f.chance) << path;   // found files are rated
            EXPECT_EQ(r.firstUnit, f.firstUnit);
        }
        EXPECT_LE(part.nextId, cancelledAt + 1 + 5);   // at most 5 folder levels are open
    }
}

}  // namespace
