// The directory walker: the root, folder rules, deleted folders, and folders that never end.
#include <gtest/gtest.h>

#include "fat_test_util.h"

using namespace fattest;

namespace {

// Checks how a folder walk steps through 32-byte slots and which status ends it, on fixture images
// and on copies with a few bytes changed. The usual path is to register an image for its device
// string, open the device, open a folder handle and read entries until the status is no longer
// DS_OK. A folder handle depends on its open device, so the tests close the handle first and the
// device last, except the one that turns this order round on purpose. Patches address slots by
// byte offset, so they hold only for the fixtures' present layout.
constexpr size_t kFat12Data = 33 * 512;   // byte offset of cluster 2 on the floppy fixture
// Cluster numbers start at 2 and a cluster here is one 512-byte sector, so cluster 3 lies at 34 *
// 512 = 17408. c must be at least 2.
size_t Fat12Cluster(uint64_t c) { return kFat12Data + size_t(c - 2) * 512; }

// The result points into m, so m must outlive it. A caller that passes a temporary has to copy the
// field it needs within the same expression.
const ManifestEntry& Entry(const std::vector<ManifestEntry>& m, const std::string& path) {
    for (const auto& e : m)
        if (e.path == path) return e;
    // Static, so the returned reference stays valid. ADD_FAILURE does not leave the function, and
    // the caller goes on with firstCluster 0 and an empty cluster list.
    static ManifestEntry none;
    ADD_FAILURE() << "no manifest entry " << path;
    return none;
}

TEST(FatWalker, FullFixedRootEndsAfterItsLastSlot) {
    std::u16string dev = RegisterVolume(FixtureImage("fat12-rootfull.img"));
    DeviceHandle h = FAT_OpenDevice(dev);
    FatFileHandle root = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(h, &root), DS_OK);
    std::vector<std::string> names;
    // All 32 slots are in use, so no free slot marks the end and the walk has to stop on the slot
    // count.
    EXPECT_EQ(ListFolder(root, &names), DS_END);
    ASSERT_EQ(names.size(), 32u);
    // A deleted entry's first name byte, 0xE5, comes out as U+00E5, which is C3 A5 in UTF-8. The
    // literal is split because a hex escape would otherwise swallow the "7".
    EXPECT_EQ(names[6], "\xC3\xA5" "7.TXT");   // F7.TXT, deleted
    EXPECT_EQ(names[31], "F32.TXT");
    FatFileInfo info;
    EXPECT_EQ(FAT_GetNextFile(root, &info), DS_END);   // and stays at its end
    EXPECT_EQ(FatFileMap().at(root).entryIndex, 32u);
    FAT_CloseHandle(root);
    FAT_CloseDevice(h);
}

TEST(FatWalker, DotRulesOfLiveFolders) {
    struct Case { const char* what; size_t offset; uint8_t byte; size_t okBefore; const char* line; };
    // The first patch replaces byte 0 of slot 0. The second replaces byte 1 of slot 1 and turns
    // ".." into ". ", so "." is still returned and one name comes before the failure.
    const Case cases[] = {
        {"first slot not \".\"", Fat12Cluster(423), 'X', 0,
         " FAT ERROR  FAT_GetNextFile(): first entry of a folder must be \".\"\r\n"},
        {"second slot not \"..\"", Fat12Cluster(423) + 32 + 1, ' ', 1,
         " FAT ERROR  FAT_GetNextFile(): second entry of a folder dir must be \"..\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string dev = PatchedCopy("fat12.img", {{c.offset, {c.byte}}});
        DeviceHandle h = FAT_OpenDevice(dev);
        // This succeeds despite the damaged slots, because finding DOCS reads the root's entries
        // and not those of DOCS itself.
        FatFileHandle docs = OpenPath(h, "/DOCS");
        ASSERT_NE(docs, 0u);
        LogCapture log;
        std::vector<std::string> names;
        EXPECT_EQ(ListFolder(docs, &names), DS_FAILED);
        EXPECT_EQ(names.size(), c.okBefore);
        EXPECT_TRUE(log.Has(c.line));
        FAT_CloseHandle(docs);
        FAT_CloseDevice(h);
    }
}

TEST(FatWalker, DeletedFolders) {
    auto m = ReadManifest("fat12.manifest");
    std::u16string dev = RegisterVolume(FixtureImage("fat12.img"));
    DeviceHandle h = FAT_OpenDevice(dev);
    {
        // Its first cluster belongs to NEWFILE.BIN now: an empty chain, and no walk.
        LogCapture log;
        // The log has to be open before this call: the warning is written while the path is looked
        // up, not by the later walk.
        FatFileHandle taken = OpenPath(h, "/\xC3\xA5" "AKEN");
        ASSERT_NE(taken, 0u);
        EXPECT_TRUE(FatFileMap().at(taken).chain.empty());
        EXPECT_TRUE(log.Has(" FAT WARNING  __PopulateClusterChain(): ClusterChain[0] must be zero for deleted files\r\n"));
        FatFileInfo info;
        // With no chain there is no cluster to read, so the call is refused with DS_BAD_HANDLE
        // instead of reporting a normal DS_END.
        EXPECT_EQ(FAT_GetNextFile(taken, &info), DS_BAD_HANDLE);
        EXPECT_TRUE(log.Has(" FAT ERROR  FAT_GetNextFile(): cluster=0 greater than a root dir cluster size\r\n"));
        FAT_CloseHandle(taken);
    }
    {
        // Everything inside a deleted folder is deleted, its subfolder included.
        FatFileHandle old = OpenPath(h, "/\xC3\xA5" "LDDIR");
        ASSERT_NE(old, 0u);
        EXPECT_EQ(FatFileMap().at(old).chain, std::vector<uint64_t>{Entry(m, "/\xC3\xA5" "LDDIR").firstCluster});
        FatFileInfo info;
        int n = 0;
        while (FAT_GetNextFile(old, &info) == DS_OK) {
            EXPECT_EQ(info.isDeleted, 1) << NameUtf8(info);
            FAT_CloseHandle(info.handle);
            ++n;
        }
        // The count includes "." and "..", which leaves two real entries.
        EXPECT_EQ(n, 4);
        FAT_CloseHandle(old);
    }
    FAT_CloseDevice(h);
}

TEST(FatWalker, DeletedFolderWhoseClusterHoldsOtherData) {
    // OLDDIR's cluster keeps "." and "..", but its third slot now holds text.
    uint64_t oldCluster = Entry(ReadManifest("fat12.manifest"), "/\xC3\xA5" "LDDIR").firstCluster;
    // Offset 64 is slot 2, counted from 0, the number the warning names. The 12 bytes cover the
    // 11-byte name and the attribute byte after it.
    std::u16string dev = PatchedCopy("fat12.img", {{Fat12Cluster(oldCluster) + 64,
                                                     {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}}});
    DeviceHandle h = FAT_OpenDevice(dev);
    FatFileHandle old = OpenPath(h, "/\xC3\xA5" "LDDIR");
    ASSERT_NE(old, 0u);
    LogCapture log;
    std::vector<std::string> names;
    EXPECT_EQ(ListFolder(old, &names), DS_FAILED);
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
    EXPECT_TRUE(log.Has(" FAT WARNING  FAT_GetNextFile(): 2 is not a valid entry\r\n"));
    FAT_CloseHandle(old);
    FAT_CloseDevice(h);
}

TEST(FatWalker, RunsOfLongNameSlotsEndTheFolder) {
    // A run of long-name slots that passes the folder's only cluster, and one that passes the
    // end of the fixed root: both calls end with DS_END.
    std::vector<uint8_t> lfn(32, 'a');
    // Byte 11 is the attribute byte, and 0x0F marks a slot as part of a long name.
    lfn[11] = 0x0F;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> docs, root;
    // A 512-byte cluster has 16 slots. Slots 0 and 1 keep "." and "..", and the other 14 are
    // overwritten, so no short entry follows the run.
    for (int i = 2; i < 16; ++i) docs.push_back({Fat12Cluster(423) + i * 32, lfn});
    {
        std::u16string dev = PatchedCopy("fat12.img", docs);
        DeviceHandle h = FAT_OpenDevice(dev);
        FatFileHandle d = OpenPath(h, "/DOCS");
        ASSERT_NE(d, 0u);
        std::vector<std::string> names;
        EXPECT_EQ(ListFolder(d, &names), DS_END);
        EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
        EXPECT_EQ(FatFileMap().at(d).entryIndex, 16u);
        FAT_CloseHandle(d);
        FAT_CloseDevice(h);
    }
    auto img = ReadFileBytes(FixtureImage("fat12-rootfull.img"));
    // The root follows the reserved sectors and all FAT copies: bytes 14-15 hold the reserved
    // count, byte 16 the number of FATs and bytes 22-23 the sectors per FAT.
    size_t rootAt = size_t(img[14] | img[15] << 8) * 512 + size_t(img[16]) * (img[22] | img[23] << 8) * 512;
    for (int i = 10; i < 32; ++i) root.push_back({rootAt + i * 32, lfn});
    std::u16string dev = PatchedCopy("fat12-rootfull.img", root);
    DeviceHandle h = FAT_OpenDevice(dev);
    FatFileHandle r = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(h, &r), DS_OK);
    std::vector<std::string> names;
    EXPECT_EQ(ListFolder(r, &names), DS_END);
    EXPECT_EQ(names.size(), 10u);
    FAT_CloseHandle(r);
    FAT_CloseDevice(h);
}

TEST(FatWalker, FolderWhoseChainLoopsEnds) {
    // MANY's last cluster points back to its first: the measurement stops where the loop meets
    // a cluster it has seen, and the walk still ends where the entries end.
    auto m = ReadManifest("fat16.manifest");
    const ManifestEntry& many = Entry(m, "/MANY");
    ASSERT_GT(many.clusters.size(), 2u);
    auto img = ReadFileBytes(FixtureImage("fat16.img"));
    size_t fat = size_t(img[14] | img[15] << 8) * 512;
    uint16_t first = uint16_t(many.firstCluster);
    // A FAT16 entry is two bytes, low byte first, so cluster n's entry lies at n * 2 from the
    // start of the FAT.
    std::u16string dev = PatchedCopy("fat16.img", {{fat + many.clusters.back() * 2,
                                                   {uint8_t(first), uint8_t(first >> 8)}}});
    DeviceHandle h = FAT_OpenDevice(dev);
    FatFileHandle d = OpenPath(h, "/MANY");
    ASSERT_NE(d, 0u);
    const auto& chain = FatFileMap().at(d).chain;
    // The first cluster, its 3 links, and the link back to the second cluster.
    ASSERT_EQ(chain.size(), many.clusters.size() + 2);
    // For clusters a, b, c the chain is a, b, c, a, b: index 3 is the first cluster again and the
    // last element is the second.
    EXPECT_EQ(chain[many.clusters.size()], many.firstCluster);
    EXPECT_EQ(chain.back(), many.clusters[1]);
    std::vector<std::string> names;
    EXPECT_EQ(ListFolder(d, &names), DS_END);
    EXPECT_EQ(names.size(), 42u);
    FAT_CloseHandle(d);
    FAT_CloseDevice(h);
}

TEST(FatWalker, HandlesOfClosedVolumesAndUnknownHandles) {
    std::u16string dev = RegisterVolume(FixtureImage("fat16.img"));
    DeviceHandle h = FAT_OpenDevice(dev);
    FatFileHandle root = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(h, &root), DS_OK);
    FAT_CloseDevice(h);   // the handle stays open, but its volume is gone
    FatFileInfo info;
    EXPECT_EQ(FAT_GetNextFile(root, &info), DS_BAD_HANDLE);
    // Closing works without the volume, so a handle can still be released after its device has
    // gone.
    EXPECT_EQ(FAT_CloseHandle(root), DS_OK);
    LogCapture log;
    EXPECT_EQ(FAT_GetNextFile(root, &info), DS_BAD_HANDLE);
    EXPECT_EQ(FAT_CloseHandle(root), DS_BAD_HANDLE);
    EXPECT_TRUE(log.Has(" FAT ERROR  FAT_CloseHandle(): cannot find file " + std::to_string(root) + "\r\n"));
    // Device handles run from 0 to kFatTableSize - 1, so this is the first number out of range.
    EXPECT_EQ(FAT_OpenRootDirectory(kFatTableSize, &root), DS_BAD_HANDLE);
}

}  // namespace
