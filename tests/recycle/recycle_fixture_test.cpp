// The Recycle Bin of Vista and later inside images made by the real tools: an NTFS volume
// (mkntfs, ntfs-3g) and a FAT32 volume (mkfs.fat, mtools) whose $Recycle.Bin holds the pairs of
// tests/fixtures/recycle/recycle.manifest. The basic scan lists each entry at its original path
// under its original name, the stored bytes read back exactly, and the undelete restores them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/settings.h"
#include "detectors/catalogue.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"
#include "scan/recycle.h"
#include "reader/data_reader.h"
#include "recovery/undelete.h"
#include "scan/scan_context.h"
#include "tests/dispatch/dispatch_test_util.h"
#include "tests/common/test_files.h"
#include "tests/ntfs/ntfs_test_util.h"

using namespace dispatch_test;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

struct Row {
    std::string original, kind, sha256, stored;
    uint64_t size = 0, deleted = 0;
};

std::vector<Row> ManifestRows() {
    std::vector<Row> rows;
    for (const auto& c : ReadTable(Manifest("recycle/recycle.manifest"))) {
        if (c.size() < 6) continue;
        rows.push_back({c[0], c[1], c[3], c[4], std::stoull(c[2]), std::stoull(c[5])});
    }
    return rows;
}

struct Volume {
    const char* image;
    bool fat;
};

class RecycleImage : public ::testing::TestWithParam<Volume> {
protected:
    void TearDown() override { plat::UnregisterAllImages(); }
    // Scans the image and gives the records of the tree by lower-case path (the FAT walker gives
    // short names in capitals).
    std::map<std::string, const FileRecord*> Scan(bool recycleBin, const std::string& image = {}) {
        CAppSettings settings = AppSettings();
        settings.ScanRecycleBin = recycleBin;
        const plat::ImageDrive d = Register(image.empty() ? FixtureImage(GetParam().image) : image);
        key_ = LogicalDriveKey(d.letter);
        files_.RemoveDriveScan(key_);
        EXPECT_TRUE(files_.BuildFileList(key_, ScanContext(nullptr, prompter_, settings, TheTypeCatalogue()), false, 0, 0));
        scan_ = files_.FindDriveScan(key_);
        std::map<std::string, const FileRecord*> out;
        if (!scan_) return out;
        for (const auto& [path, r] : PathsOf(*scan_)) out[Lower(path)] = r;
        return out;
    }
    std::vector<uint8_t> Stored(const FileRecord& r) {
        std::vector<uint8_t> bytes;
        recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
        EXPECT_TRUE(reader.ReadWholeData(bytes)) << plat::Utf16ToUtf8(r.name);
        fragmented_ += reader.extents().size() > 1;
        EXPECT_EQ(reader.layout(), GetParam().fat ? recovery::DataLayout::RunList : r.size <= 300
                                                        ? recovery::DataLayout::Resident
                                                        : recovery::DataLayout::RunList);
        return bytes;
    }

    RecordingPrompter prompter_;
    CFileList files_;
    DriveScan* scan_ = nullptr;
    int fragmented_ = 0;   // stored files read in more than one piece
    std::u16string key_;
};

TEST_P(RecycleImage, EveryPairIsListedAtItsOriginalPathWithItsBytes) {
    auto paths = Scan(true);
    ASSERT_NE(scan_, nullptr);
    size_t listed = 0;
    for (const Row& row : ManifestRows()) {
        SCOPED_TRACE(row.original);
        auto it = paths.find(Lower(row.original));
        if (row.kind == "missing" || row.kind == "damaged") {
            EXPECT_TRUE(it == paths.end() || it->second->kind != RecordKind::RecycleBin);
            continue;
        }
        ++listed;
        ASSERT_NE(it, paths.end());
        const FileRecord& r = *it->second;
        EXPECT_EQ(r.kind, RecordKind::RecycleBin);
        EXPECT_TRUE(r.isDeleted);
        EXPECT_EQ(r.chance, RecoveryChance::Excellent);
        const bool folder = row.kind == "folder" || row.kind == "inner-folder";
        EXPECT_EQ(r.isFolder, folder);
        EXPECT_EQ(r.size, row.size);
        EXPECT_NE(r.firstUnit, 0u);
        // recyclePath: the key, then the stored item's path inside the volume.
        std::string stored = row.stored;
        for (char& c : stored)
            if (c == '/') c = '\\';
        EXPECT_EQ(Lower(plat::Utf16ToUtf8(r.recyclePath.str())), Lower(plat::Utf16ToUtf8(key_) + "\\" + stored));
        // The user's folder is the one below $Recycle.Bin.
        const size_t sid = row.stored.find('/') + 1;
        EXPECT_EQ(plat::Utf16ToUtf8(RecycleOwner(r)), row.stored.substr(sid, row.stored.find('/', sid) - sid));
        if (row.deleted != 0) {
            uint16_t date = 0, time = 0;
            ASSERT_TRUE(plat::FileTimeToDosDateTime(row.deleted, date, time));
            EXPECT_EQ(r.dosDate, date);
            EXPECT_EQ(r.dosTime, time);
        }
        if (!folder) {
            const std::vector<uint8_t> bytes = Stored(r);
            EXPECT_EQ(ntfstest::Sha256(bytes.data(), bytes.size()), row.sha256);
        }
    }
    // The FAT volume's stored files were written into one-cluster gaps: read by their chains.
    if (GetParam().fat) {
        EXPECT_GT(fragmented_, 0);
    }
    // Nothing else of the bin (desktop.ini, the $I files, the damaged pair) became an entry.
    size_t recycled = 0;
    for (const auto& r : *scan_) recycled += r.kind == RecordKind::RecycleBin;
    EXPECT_EQ(recycled, listed);
}

// The undelete restores every entry, a folder with everything inside it, byte for byte: each
// entry into a folder of its own.
TEST_P(RecycleImage, UndeleteRestoresTheStoredBytes) {
    auto paths = Scan(true);
    ASSERT_NE(scan_, nullptr);
    const std::string scratch = std::string(RECYCLE_SCRATCH) + "/undelete-" + (GetParam().fat ? "fat32" : "ntfs") +
                                "-" + std::to_string(plat::CurrentFileTime());
    plat::CreateDirectory(plat::Utf8ToUtf16(RECYCLE_SCRATCH));
    ASSERT_TRUE(plat::CreateDirectory(plat::Utf8ToUtf16(scratch)));
    recovery::UndeleteContext ctx(prompter_);
    ctx.files = &files_;
    recovery::Undelete undelete(ctx, true);
    std::string folderBase, folderPrefix;   // the restored folder, and its original path + "/"
    int k = 0;
    for (const Row& row : ManifestRows()) {
        SCOPED_TRACE(row.original);
        if (row.kind == "missing" || row.kind == "damaged" || row.kind == "inner-folder") continue;
        std::string restored;
        if (row.kind == "inner-file") {
            ASSERT_EQ(row.original.compare(0, folderPrefix.size(), folderPrefix), 0);
            restored = folderBase + "/" + row.original.substr(folderPrefix.size());
        } else {
            auto it = paths.find(Lower(row.original));
            ASSERT_NE(it, paths.end());
            const std::string dest = scratch + "/" + std::to_string(k++);
            ASSERT_TRUE(plat::CreateDirectory(plat::Utf8ToUtf16(dest)));
            EXPECT_TRUE(undelete.RecoverRecord(*it->second, nullptr, plat::Utf8ToUtf16(dest)));
            restored = dest + "/" + plat::Utf16ToUtf8(it->second->name);
            if (row.kind == "folder") {
                folderBase = restored;
                folderPrefix = row.original + "/";
                continue;
            }
        }
        const std::string bytes = testfs::ReadAll(restored);
        EXPECT_EQ(bytes.size(), row.size) << restored;
        EXPECT_EQ(ntfstest::Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), row.sha256)
            << restored;
    }
    EXPECT_EQ(undelete.log().find(u"Failed"), std::u16string::npos) << plat::Utf16ToUtf8(undelete.log());
}

TEST_P(RecycleImage, ScanRecycleBinOffListsNothing) {
    Scan(false);
    ASSERT_NE(scan_, nullptr);
    for (const auto& r : *scan_) EXPECT_NE(r.kind, RecordKind::RecycleBin) << plat::Utf16ToUtf8(r.name);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RecycleImage,
                         ::testing::Values(Volume{"recycle/ntfs-recycle.img", false},
                                           Volume{"recycle/fat32-recycle.img", true}),
                         [](const auto& info) { return info.param.fat ? "fat32" : "ntfs"; });

// The same volumes after the bin of user ...-1001 was emptied: its $I and $R files are deleted
// files of the volume now. Each deleted $R takes the original name and folder its deleted $I
// holds; the other user's pair and the INFO2 entry are listed from the bin as before.
using EmptiedBin = RecycleImage;

TEST_P(EmptiedBin, DeletedStoredItemsTakeTheNamesAndFoldersOfTheirDeletedIndexes) {
    auto paths = Scan(true);
    ASSERT_NE(scan_, nullptr);
    const std::string emptied = "$Recycle.Bin/S-1-5-21-1111111111-2222222222-3333333333-1001/";
    size_t named = 0;
    for (const Row& row : ManifestRows()) {
        SCOPED_TRACE(row.original);
        auto it = paths.find(Lower(row.original));
        if (row.stored.rfind(emptied, 0) != 0) {   // still in a bin
            if (row.kind == "missing" || row.kind == "damaged") continue;
            ASSERT_NE(it, paths.end());
            EXPECT_EQ(it->second->kind, RecordKind::RecycleBin);
            continue;
        }
        if (row.kind == "missing") {   // a $I without its $R names nothing
            EXPECT_EQ(it, paths.end());
            continue;
        }
        if (row.kind == "damaged") {   // a $I that reads as no index: the $R keeps its name, in the bin
            EXPECT_EQ(it, paths.end());
            const std::string stored = Lower(row.stored.substr(emptied.size()));
            size_t found = 0;
            for (const auto& [path, r] : paths)
                found += path.rfind(Lower(emptied), 0) == 0 && path.substr(emptied.size() + 1) == stored.substr(1);
            EXPECT_EQ(found, 1u);
            continue;
        }
        // Items inside a recycled folder keep their own names, which a FAT volume keeps in the
        // deleted short form only: found with the folder.
        if (row.kind == "inner-file" || row.kind == "inner-folder") continue;
        ASSERT_NE(it, paths.end());
        const FileRecord& r = *it->second;
        EXPECT_NE(r.kind, RecordKind::RecycleBin);
        EXPECT_TRUE(r.isDeleted);
        EXPECT_EQ(r.isFolder, row.kind == "folder");
        ++named;
        if (row.kind == "folder") {
            EXPECT_EQ(r.children.size(), 2u);   // plan.txt and notes
            continue;
        }
        EXPECT_EQ(r.size, row.size);
        std::vector<uint8_t> bytes;
        recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
        EXPECT_TRUE(reader.ReadWholeData(bytes));
        EXPECT_EQ(ntfstest::Sha256(bytes.data(), bytes.size()), row.sha256);
    }
    EXPECT_EQ(named, 4u);   // report.txt, Project, 报告.docx, top.bin
}

// An index whose name does not fit its $R's extension names nothing, and one that names a folder
// inside its own $R gives the name but leaves the item in the bin (FAT: the deleted $I files'
// bytes lie in clusters of their own, patched in place).
TEST_P(EmptiedBin, AnIndexThatDoesNotFitItsItemIsNotFollowedAllTheWay) {
    if (!GetParam().fat) GTEST_SKIP() << "the FAT copy is patched";
    std::string img = testfs::ReadAll(FixtureImage(GetParam().image));
    auto utf16 = [](const std::string& text) {
        std::string out;
        for (char c : text) out += std::string{c, '\0'};
        return out;
    };
    auto patch = [&](const std::string& from, const std::string& to) {
        const size_t at = img.find(utf16(from));
        ASSERT_NE(at, std::string::npos) << from;
        const std::string bytes = utf16(to) + std::string(2, '\0');   // written over, terminator included
        img.replace(at, bytes.size(), bytes);
    };
    const std::string user = "S-1-5-21-1111111111-2222222222-3333333333-1001";
    patch("C:\\Users\\me\\Docs\\report.txt", "C:\\Users\\me\\Docs\\report.doc");
    patch("C:\\Users\\me\\Docs\\Project", "C:\\$Recycle.Bin\\" + user + "\\$RD4E5F6\\Project");
    plat::CreateDirectory(plat::Utf8ToUtf16(RECYCLE_SCRATCH));
    const std::string copy = std::string(RECYCLE_SCRATCH) + "/emptied-patched.img";
    ASSERT_TRUE(testfs::WriteAll(copy, img));
    auto paths = Scan(true, copy);
    const std::string bin = Lower("$Recycle.Bin/" + user + "/");
    EXPECT_EQ(paths.count("users/me/docs/report.txt"), 0u);
    EXPECT_EQ(paths.count("users/me/docs/report.doc"), 0u);
    EXPECT_EQ(paths.count(bin + "?ra1b2c3.txt"), 1u);
    EXPECT_EQ(paths.count("users/me/docs/project"), 0u);
    ASSERT_EQ(paths.count(bin + "project"), 1u);
    EXPECT_TRUE(paths[bin + "project"]->isFolder);
    EXPECT_EQ(paths.count("users/me/docs/top.bin") + paths.count("top.bin"), 1u);   // the others as before
    testfs::Remove(copy);
}

INSTANTIATE_TEST_SUITE_P(Volumes, EmptiedBin,
                         ::testing::Values(Volume{"recycle/ntfs-emptied.img", false},
                                           Volume{"recycle/fat32-emptied.img", true}),
                         [](const auto& info) { return info.param.fat ? "fat32" : "ntfs"; });

}  // namespace
