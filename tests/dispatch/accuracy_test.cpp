// Scans of volumes made the way real ones are (tools/fixtures/fat/make-fat-cases.sh,
// tools/fixtures/ntfs/make-ntfs-cases.sh) against the list of files written on them: every
// deleted file is found, in the right folder, with its name, size and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "tests/common/scan_context.h"
#include "dispatch_test_util.h"
#include "layout/boot.h"
#include "scan/dispatch.h"
#include "scan/ntfs_scan.h"

using namespace dispatch_test;

namespace {

DriveScan* ScanImage(CFileList& list, const std::string& image) {
    plat::ImageDrive d = Register(FixtureImage(image));
    const DriveKey key = LogicalDriveKey(d.letter);
    ScriptedProgress progress;
    EXPECT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0)) << image;
    return list.FindDriveScan(key);
}

std::string Last(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The names a deleted 8.3 entry shows: its first byte is lost ("?").
std::string Erased(const std::string& name) { return "?" + name.substr(1); }

TEST(FatCases, EveryDeletedFileIsListedWhereItsFolderCanBeTold) {
    CFileList list;
    DriveScan* scan = ScanImage(list, "fat/fat16-cases.img");
    ASSERT_NE(scan, nullptr);
    auto paths = PathsOf(*scan);
    // Lost clusters: by name and size, the folder each record went to.
    std::map<std::pair<std::string, uint64_t>, std::string> where;
    std::map<uint64_t, std::string> nameOfSize;
    for (auto& [path, r] : paths) {
        if (!r->isDeletedFile()) continue;
        where[{plat::Utf16ToUtf8(r->name), r->size}] = path.substr(0, path.rfind('/') + 1);
        nameOfSize[r->size] = plat::Utf16ToUtf8(r->name);
    }

    size_t big = 0, bigInFolder = 0, contig = 0, shortNamed = 0;
    for (const auto& row : ReadTable(Manifest("fat/fat16-cases.files"))) {
        ASSERT_GE(row.size(), 4u);
        if (row[3] != "deleted") continue;
        const std::string path = row[0].substr(1);
        const uint64_t size = std::stoull(row[1]);
        SCOPED_TRACE(path);
        if (path.rfind("BIGDIR/ZSUB/", 0) == 0) {
            // Its folder's entry lies in a later cluster of BIGDIR; its own ".." names BIGDIR.
            EXPECT_EQ(where[std::make_pair(Last(path), size)], "?IGDIR/?SUB/");
        } else if (path.rfind("BIGDIR/", 0) == 0) {
            // Each has a size of its own. A long name whose head lay in the cluster before (not
            // known when the clusters are not contiguous) gives way to the short name.
            const std::string name = nameOfSize[size];
            if (name != Last(path)) {
                EXPECT_EQ(name.substr(0, 4), "?ILE") << name;
                EXPECT_NE(name.find('~'), std::string::npos) << name;
                ++shortNamed;
            }
            const std::string folder = where[std::make_pair(name, size)];
            EXPECT_TRUE(folder == "?IGDIR/" || folder == "ORPHAN/") << folder;
            ++big;
            if (folder == "?IGDIR/") ++bigInFolder;
        } else if (path.rfind("CONTIG/", 0) == 0) {
            // Contiguous clusters continue the folder.
            EXPECT_EQ(where[std::make_pair(Last(path), size)], "?ONTIG/");
            ++contig;
        } else {
            // Short names lose their first byte; long names (and dot names) keep it.
            const bool shortName = Last(path).find(' ') == std::string::npos && Last(path)[0] != '.' &&
                                   Last(path) != "holiday photo.jpg";
            const std::string folder = path.substr(0, path.rfind('/') + 1);
            const std::string want = folder + (shortName ? Erased(Last(path)) : Last(path));
            ASSERT_TRUE(paths.count(want)) << want;
            EXPECT_EQ(paths[want]->size, size);
            EXPECT_EQ(paths[want]->dosDate, (43 << 9) | (1 << 5) | 2) << "2023-01-02 as stored";
            EXPECT_EQ(paths[want]->dosTime, (3 << 11) | (4 << 5) | 3) << "03:04:06 as stored";
        }
    }
    EXPECT_EQ(big, 300u);
    EXPECT_LT(shortNamed, 40u) << "at most one a cluster";
    EXPECT_GT(bigInFolder, 14u) << "the cluster whose subfolder names BIGDIR goes under BIGDIR";
    EXPECT_EQ(contig, 150u);

    // Names: no trailing dot, the NT lower-case flags, a space inside an 8.3 name, a folder of
    // that name apart from "4"; the damaged slot of LIVE is not listed.
    for (const char* p : {"?OEXT", "?rag1.dat", "4/?N4.TXT", "4 0/?N40.TXT", ".hidden-notes.txt",
                          ".Trash-1000/files/holiday photo.jpg", "LIVE/?OOD.TXT", "?"})
        EXPECT_TRUE(paths.count(p)) << p;
    EXPECT_EQ(scan->Get(paths["LIVE"]->id).children.size(), 1u);
    for (auto& [path, r] : paths) EXPECT_NE(r->size, 0xFFFFFFFFu) << path;
}

TEST(NtfsCases, ReusedParentsTimesAndNames) {
    CFileList list;
    DriveScan* scan = ScanImage(list, "ntfs/ntfs-cases.img");
    ASSERT_NE(scan, nullptr);
    auto paths = PathsOf(*scan);
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& row : ReadTable(Manifest("ntfs/ntfs-cases.manifest"))) rows[row[0]] = row;

    // OLDDIR's record now holds NEWDIR (another sequence number); GONEDIR's held a file.
    EXPECT_TRUE(paths.count("ORPHAN/under-reused-folder.txt"));
    EXPECT_TRUE(paths.count("ORPHAN/under-reused-file.txt"));
    EXPECT_TRUE(scan->Get(paths["NEWDIR"]->id).children.empty());
    // The name's zero character shows, and the name goes on after it.
    EXPECT_TRUE(paths.count("zero\xEF\xBF\xBD" "ame.txt"));

    // Times: $STANDARD_INFORMATION's (touch), not $FILE_NAME's (the creation).
    for (const char* p : {"dated.txt", "taken.bin", "ORPHAN/under-reused-file.txt"}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(paths.count(p));
        uint64_t ft = 0;
        ASSERT_TRUE(NtfsRecordTime(*paths[p], ft));
        plat::SystemTime t;
        ASSERT_TRUE(plat::FileTimeToSystemTime(ft, t));
        EXPECT_EQ(t.year, 2021);
        EXPECT_EQ(t.month, 3);
        EXPECT_EQ(t.day, 4);
        EXPECT_EQ(t.hour, 5);
        EXPECT_EQ(t.minute, 6);
        EXPECT_EQ(t.second, 7);
    }
    ASSERT_EQ(rows["dated.txt"].size(), 6u);
    EXPECT_NE(rows["dated.txt"][4], rows["dated.txt"][5]) << "the fixture's two times differ";
}

}  // namespace

namespace {

// A copy of fat16.img whose last cluster holds three deleted short-name slots and then zeros,
// as a lost folder cluster does; `lower` writes their names in small letters, which no FAT
// driver stores in a short name (text that happens to look like slots).
std::string WithSlotsInFreeCluster(const std::string& name, bool lower) {
    std::ifstream in(FixtureImage("fat/fat16.img"), std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    layout::fat::Geometry g;
    EXPECT_EQ(layout::fat::ParseBootSector(image.data(), image.size(), image.size(), g), layout::fat::BootCheck::Ok);
    const uint64_t fat = uint64_t(g.reservedSectors) * g.bytesPerSector;
    const uint32_t cluster = g.clusterCount + 1;   // the last one
    EXPECT_EQ(image[fat + cluster * 2] | image[fat + cluster * 2 + 1], 0) << "the last cluster is free";
    const uint64_t at = (uint64_t(g.firstDataSector) + uint64_t(cluster - 2) * g.sectorsPerCluster) * g.bytesPerSector;
    std::fill(image.begin() + at, image.begin() + at + g.bytesPerCluster, 0);
    const char* names[] = {"\xE5" "EPORT  TXT", "\xE5" "OTES   TXT", "\xE5" "ATA    BIN"};
    for (int i = 0; i < 3; ++i) {
        uint8_t* slot = image.data() + at + i * 32;
        std::memcpy(slot, names[i], 11);
        if (lower)
            for (int k = 1; k < 8; ++k) slot[k] = static_cast<uint8_t>(std::tolower(slot[k]));
        slot[11] = 0x20;                       // archive
        slot[22] = 0x00; slot[23] = 0x18;      // 03:00:00
        slot[24] = 0x22; slot[25] = 0x56;      // 2023-01-02
        slot[28] = static_cast<uint8_t>(100 + i);
    }
    const std::string path = ScratchPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));
    return path;
}

}  // namespace

TEST(FatCases, LostFolderSlotsNeedUpperCaseShortNames) {
    for (bool lower : {false, true}) {
        SCOPED_TRACE(lower ? "small letters" : "capitals");
        const std::string path = WithSlotsInFreeCluster(lower ? "slots-lower.img" : "slots-upper.img", lower);
        plat::ImageDrive d = Register(path);
        CFileList list;
        ScriptedProgress progress;
        ASSERT_TRUE(list.BuildFileList(LogicalDriveKey(d.letter), TestScanContext(&progress), false, 0, 0));
        DriveScan* scan = list.FindDriveScan(LogicalDriveKey(d.letter));
        ASSERT_NE(scan, nullptr);
        size_t found = 0;
        for (auto& [p, r] : PathsOf(*scan))
            if (r->isDeletedFile() && r->size >= 100 && r->size <= 102 && p.rfind("ORPHAN/", 0) == 0) ++found;
        EXPECT_EQ(found, lower ? 0u : 3u);
        std::remove(path.c_str());
    }
}
