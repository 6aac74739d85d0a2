// Walks every fixture from the root and compares every entry with its manifest.
#include <gtest/gtest.h>

#include "fat_test_util.h"

using namespace fattest;

namespace {

// A copy of what the walk saw. The chain has to be copied because the entry's handle is closed
// long before the manifest is compared.
struct Walked {
    std::string path;
    FatFileInfo info;
    std::vector<uint64_t> chain;
};

// Depth first, as the manifest lists them; "." and ".." are listed but not entered.
void Walk(FatFileHandle dir, const std::string& path, std::vector<Walked>& out, int depth = 0) {
    // Stops the recursion if a damaged or misread folder leads back to itself. The ASSERT leaves
    // only this call, and the callers carry on with their own entries.
    ASSERT_LT(depth, 16);
    FatFileInfo info;
    // Any status other than DS_OK ends the loop, so an error looks like the end of the folder
    // here. It shows up later, when the number of entries is compared with the manifest.
    while (FAT_GetNextFile(dir, &info) == DS_OK) {
        Walked w;
        // The root is turned into an empty prefix, so its entries become "/name" and not "//name".
        w.path = (path == "/" ? "" : path) + "/" + NameUtf8(info);
        w.info = info;
        w.chain = FatFileMap().at(info.handle).chain;
        out.push_back(w);
        std::string name = NameUtf8(info);
        // Entering "." or ".." would walk the same folders again. A folder with an empty chain,
        // such as a deleted one whose cluster was reused, has nothing to read.
        if (info.isDirectory && name != "." && name != ".." && info.chainLength != 0)
            Walk(info.handle, w.path, out, depth + 1);
        // The handle is closed after the recursion, since the nested walk reads the folder through
        // it.
        EXPECT_EQ(FAT_CloseHandle(info.handle), DS_OK);
    }
}

// The parameter is a base name, which needs both an .img and a .manifest fixture.
class FixtureWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureWalk, EveryEntryMatchesTheManifest) {
    std::string name = GetParam();
    std::u16string dev = RegisterVolume(FixtureImage(name + ".img"));
    ASSERT_FALSE(dev.empty());
    DeviceHandle h = FAT_OpenDevice(dev);
    ASSERT_NE(h, kInvalidDeviceHandle);
    FatFileHandle root = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(h, &root), DS_OK);
    std::vector<Walked> walked;
    Walk(root, "/", walked);
    EXPECT_EQ(FAT_CloseHandle(root), DS_OK);
    EXPECT_EQ(FAT_CloseDevice(h), DS_OK);

    auto manifest = ReadManifest(name + ".manifest");
    // Keeps an empty or cut-off manifest from passing with little or nothing compared.
    ASSERT_GT(manifest.size(), 30u);
    // The loop below uses one index for both lists, so their sizes have to match first. This also
    // makes order part of the test.
    ASSERT_EQ(walked.size(), manifest.size());
    for (size_t i = 0; i < manifest.size(); ++i) {
        const ManifestEntry& m = manifest[i];
        const Walked& w = walked[i];
        SCOPED_TRACE(m.path);
        EXPECT_EQ(w.path, m.path);
        EXPECT_EQ(NameUtf8(w.info), m.name);
        EXPECT_EQ(w.info.isDirectory, (m.attr & 0x10) ? 1 : 0);
        EXPECT_EQ(w.info.isDeleted, m.deleted ? 1 : 0);
        EXPECT_EQ(w.info.size, m.size);
        EXPECT_EQ(w.info.time, m.time);
        EXPECT_EQ(w.info.date, m.date);
        EXPECT_EQ(w.info.firstCluster, m.firstCluster);
        EXPECT_EQ(w.info.chainLength, m.chainLength);
        EXPECT_EQ(w.chain.size(), m.chainLength);
        // A live item's chain: the first cluster, the rest of the clusters, the end marker.
        if (!m.deleted && !m.clusters.empty()) {
            // The end marker is stored in the chain and counted in chainLength: a file of 3
            // clusters has a chain of 4.
            ASSERT_EQ(w.chain.size(), m.clusters.size() + 1);
            for (size_t j = 0; j < m.clusters.size(); ++j) EXPECT_EQ(w.chain[j], m.clusters[j]);
            // 0xFF8 is the lowest FAT12 end marker, and those of FAT16 and FAT32 are larger
            // numbers.
            EXPECT_TRUE(w.chain.back() >= 0xFF8);   // an end marker of any type
        }
        // Deleting a file clears its FAT entries, so only the first cluster, kept in the directory
        // entry, is still known.
        if (m.deleted && !(m.attr & 0x10)) {
            EXPECT_EQ(w.chain, std::vector<uint64_t>{m.firstCluster});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureWalk,
                         ::testing::Values("fat12", "fat16", "fat32", "fat12-rootfull"));

// The names the fixtures were made with, as the walk must return them.
TEST(FixtureWalk, NamesOfEveryKind) {
    // Only the manifest is read here. The walk test above is what ties it to the image.
    auto m = ReadManifest("fat16.manifest");
    std::map<std::string, const ManifestEntry*> byPath;
    // The map points into m, which must not change while the map is in use.
    for (const auto& e : m) byPath[e.path] = &e;
    struct Case { const char* path; const char* why; };
    // "\xC3\xA5" is the UTF-8 form of U+00E5, which stands for the 0xE5 deletion mark. The
    // literals are split after it because a following A or E would be read as more hex digits.
    const Case cases[] = {
        {"/README.TXT", "short name with extension"},
        {"/NOEXT", "short name without extension: no dot"},
        {"/hello.txt", "lower-case 8.3 name stored without long name: the NT case flags"},
        {"/Notes 1.txt", "one long-name slot"},
        {"/A longer name.txt", "two slots"},
        {"/This is a three slot name.txt", "three slots"},
        {"/A name that needs four long name slots to hold it.txt", "five slots"},
        {"/年度报告.txt", "Chinese long name"},
        {"/中文文件夹/说明文件.txt", "Chinese folder and file"},
        {"/SEVENT~1.TXT", "seventeen slots: the run is discarded, the short name used"},
        {"/L1/L2/L3/L4/deep.txt", "four folders deep"},
        {"/\xC3\xA5" "ELSHORT.TXT", "deleted short name keeps 0xE5"},
        {"/Deleted long name.txt", "deleted long name"},
        {"/\xC3\xA5" "LDDIR/Sub Folder/b file.txt", "inside a deleted folder's subfolder"},
        {"/\xC3\xA5" "AKEN", "deleted folder whose cluster a later file took"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Looks up with count, which adds nothing to the map, and stops at a missing path before
        // the lines below follow its pointer.
        ASSERT_TRUE(byPath.count(c.path)) << c.path;
    }
    EXPECT_EQ(byPath["/\xC3\xA5" "AKEN"]->chainLength, 0u);
    EXPECT_TRUE(byPath["/\xC3\xA5" "LDDIR/Sub Folder/b file.txt"]->deleted);
    // 17 slots of 13 characters make 221, so the manifest keeps the long name although the path
    // uses the short one.
    EXPECT_EQ(byPath["/SEVENT~1.TXT"]->longName.size(), 221u);
}

}  // namespace
