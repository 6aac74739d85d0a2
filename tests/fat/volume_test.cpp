// The volume: boot sector and FAT type, getters, reads, the allocation table and chains.
#include <gtest/gtest.h>

#include "fat_test_util.h"

using namespace fattest;

namespace {

// Opens a volume for one test and closes it at the end.
struct Open {
    explicit Open(const std::u16string& dev) : h(FAT_OpenDevice(dev)) {}
    // A narrow string names a fixture and a UTF-16 string names a device, so the argument's type
    // picks the constructor.
    explicit Open(const std::string& fixture) : Open(RegisterVolume(FixtureImage(fixture))) {}
    // A failed ASSERT returns from the test at once, so closing here keeps the slot from staying
    // taken for later tests. A failed open has nothing to close.
    ~Open() { if (h != kInvalidDeviceHandle) FAT_CloseDevice(h); }
    DeviceHandle h;
};

// Bytes 14 and 15 hold the reserved sector count, low byte first. It is also the sector where the
// first FAT starts.
uint16_t Reserved(const std::vector<uint8_t>& img) { return uint16_t(img[14] | img[15] << 8); }

// A synthetic volume of `clusters` clusters (512-byte sectors and clusters, one FAT).
std::string SyntheticVolume(uint32_t clusters, bool fat32Layout, const char* fsText,
                            std::vector<uint8_t>* fatOut = nullptr) {
    BootSpec s;
    s.fats = 1;
    s.fat32Layout = fat32Layout;
    s.rootEntries = fat32Layout ? 0 : 512;
    s.reserved = fat32Layout ? 32 : 1;
    // From 65525 clusters on the volume is FAT32 with 4-byte entries. Below that 2 bytes are
    // enough, and for FAT12, which needs 1.5, the table is merely larger than necessary.
    uint32_t bytesPerEntry = clusters >= 65525 ? 4 : 2;
    // Two more entries than clusters, since numbering starts at 2, rounded up to whole sectors.
    // For 4085 clusters: 4087 * 2 = 8174 bytes, which takes 16 sectors.
    s.fatSize = ((clusters + 2) * bytesPerEntry + 511) / 512;
    uint32_t rootSectors = s.rootEntries * 32 / 512;
    // The total is built up from the wanted cluster count, so subtracting the other areas gives
    // exactly that count back. For 4085 clusters: 1 + 16 + 32 + 4085 = 4134 sectors.
    s.totalSectors = s.reserved + s.fatSize + rootSectors + clusters;
    s.fsText = fsText;
    auto img = MakeBootSector(s);
    // Only the boot area and the FAT are held in memory. WriteImage extends the file to the full
    // volume size.
    img.resize(size_t(s.reserved + s.fatSize) * 512, 0);
    if (fatOut) {
        // The caller's table is cut off at the end of the FAT area, and entries it does not supply
        // stay 0, which means free.
        for (size_t i = 0; i < fatOut->size() && s.reserved * 512 + i < img.size(); ++i)
            img[s.reserved * 512 + i] = (*fatOut)[i];
    }
    return WriteImage("synthetic.img", img, uint64_t(s.totalSectors) * 512);
}

TEST(FatVolume, TypeFollowsTheClusterCountAlone) {
    struct Case { uint32_t clusters; bool fat32Layout; const char* text; uint32_t type; const char* line; };
    // The counts sit on both sides of the two limits, 4085 and 65525, and each file-system text
    // contradicts the expected type, so a reader that trusted the text would fail.
    const Case cases[] = {
        {4084, false, "FAT16   ", fat::FAT12, "Device is FAT12"},
        {4085, false, "FAT12   ", fat::FAT16, "Device is FAT16"},
        {65524, false, "FAT32   ", fat::FAT16, "Device is FAT16"},
        {65525, true, "FAT16   ", fat::FAT32, "Device is FAT32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clusters);
        std::u16string dev = RegisterVolume(SyntheticVolume(c.clusters, c.fat32Layout, c.text));
        ASSERT_FALSE(dev.empty());
        // Opened before the volume, because the type line is written during FAT_OpenDevice.
        LogCapture log;
        Open v(dev);
        ASSERT_NE(v.h, kInvalidDeviceHandle);
        FatVolumeEntry* slot = FatVolumes().Get(v.h);
        EXPECT_EQ(slot->geometry.clusterCount, c.clusters);
        EXPECT_EQ(slot->geometry.type, c.type);
        EXPECT_TRUE(log.Has(" FAT INFO  FAT_OpenDevice(" + plat::Utf16ToUtf8(dev) + "): " + c.line + "\r\n"));
    }
}

TEST(FatVolume, BootSectorChecks) {
    struct Case {
        const char* what;
        void (*edit)(std::vector<uint8_t>&);
        // 0 switches off the comparison with the device size: the first case passes with it
        // although the volume claims 20000 sectors.
        uint64_t deviceBytes;
        fat::BootCheck expect;
    };
    // The 32-bit case needs 64-bit sums: two FATs of 0x80000001 sectors make 0x100000002, which
    // would wrap to 2 and look small. The 4096-byte device holds 8 sectors, while the data area
    // starts at sector 73.
    const Case cases[] = {
        {"any OEM name and file-system text", [](std::vector<uint8_t>& b) { std::memcpy(&b[3], "\x01\x02garbage", 8); std::memcpy(&b[54], "NTFS    ", 8); }, 0, fat::BootCheck::Ok},
        {"no signature", [](std::vector<uint8_t>& b) { b[511] = 0; }, 0, fat::BootCheck::BadSignature},
        {"bytes per sector 0", [](std::vector<uint8_t>& b) { Put16(b, 11, 0); }, 0, fat::BootCheck::BadSectorSize},
        {"bytes per sector 1000", [](std::vector<uint8_t>& b) { Put16(b, 11, 1000); }, 0, fat::BootCheck::BadSectorSize},
        {"bytes per sector 16: no whole slot", [](std::vector<uint8_t>& b) { Put16(b, 11, 16); }, 0, fat::BootCheck::BadSectorSize},
        {"sectors per cluster 0", [](std::vector<uint8_t>& b) { b[13] = 0; }, 0, fat::BootCheck::NoSectorsPerCluster},
        {"FAT beyond the volume", [](std::vector<uint8_t>& b) { Put16(b, 22, 60000); }, 0, fat::BootCheck::AreasBeyondVolume},
        {"32-bit FAT size overflowing 32-bit sums", [](std::vector<uint8_t>& b) { Put16(b, 22, 0); Put32(b, 36, 0x80000001u); }, 0, fat::BootCheck::AreasBeyondVolume},
        {"data area beyond the device", [](std::vector<uint8_t>& b) {}, 4096, fat::BootCheck::AreasBeyondVolume},
        {"device larger than needed", [](std::vector<uint8_t>& b) {}, 1 << 30, fat::BootCheck::Ok},
    };
    BootSpec s;
    s.totalSectors = 20000;
    s.fatSize = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits a fresh sector, so the changes do not add up.
        auto b = MakeBootSector(s);
        c.edit(b);
        fat::Geometry g;
        EXPECT_EQ(fat::ParseBootSector(b.data(), b.size(), c.deviceBytes, g), c.expect);
    }
    fat::Geometry g;
    auto b = MakeBootSector(s);
    // One byte short of a full sector, which would cut off the last signature byte.
    EXPECT_EQ(fat::ParseBootSector(b.data(), 511, 0, g), fat::BootCheck::TooSmall);
    ASSERT_EQ(fat::ParseBootSector(b.data(), b.size(), 0, g), fat::BootCheck::Ok);
    // 512 root entries of 32 bytes fill 32 sectors. With 1 reserved sector and two FATs of 20,
    // data starts at 73, and the remaining 19927 one-sector clusters fall in the FAT16 range.
    EXPECT_EQ(g.rootDirSectors, 32u);
    EXPECT_EQ(g.firstDataSector, 1u + 2 * 20 + 32);
    EXPECT_EQ(g.clusterCount, 20000u - 73);
    EXPECT_EQ(g.type, fat::FAT16);
}

TEST(FatVolume, OpenLogsAndGetters) {
    std::u16string dev = RegisterVolume(FixtureImage("fat12.img"));
    std::string d = plat::Utf16ToUtf8(dev);
    LogCapture log;
    Open v(dev);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    uint32_t bps = 0, bpc = 0;
    uint64_t root = 0;
    EXPECT_EQ(FAT_GetSectorSize(v.h, &bps), DS_OK);
    EXPECT_EQ(FAT_GetClusterSize(v.h, &bpc), DS_OK);
    EXPECT_EQ(FAT_GetRootDirSecNum(v.h, &root), DS_OK);
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(bpc, 512u);
    // Sector 19 is where the fixed root starts. The data area begins at 33, so the root takes 14
    // sectors, or 224 slots.
    EXPECT_EQ(root, 19u);
    std::string text = log.Text();
    std::string h = std::to_string(v.h);
    // The lines are searched for one by one, so their order is not checked. The free-cluster line
    // is only a prefix, which leaves the number open.
    for (const std::string& line : std::vector<std::string>{
             " FAT INFO  FAT_OpenDevice(" + d + ")\r\n",
             " FAT INFO  FindFreeHandle()\r\n",
             " FAT INFO  FindFreeHandle(): returned " + h + "\r\n",
             " FAT INFO  FAT_OpenDevice(" + d + "): SectorsPerCluster=1, BytesPerSector=512. NumberOfFreeClusters=",
             " FAT INFO  FAT_OpenDevice(" + d + "): Boot block OEM signature is mkfs.\r\n",
             " FAT INFO  FAT_OpenDevice(" + d + "): Device is FAT12\r\n",
             " FAT INFO  FAT_GetSectorSize(handle " + h + "): returning 512\r\n",
             " FAT INFO  FAT_GetClusterSize(" + h + ")\r\n",
             " FAT INFO  __GetRootDirSecNum(0x" + h + "): returning 19\r\n",
             " FAT INFO  FAT_GetRootDirSecNum(handle " + h + "): returning 19\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // FAT32 has no fixed root area, so the root's sector has to be worked out from its first
    // cluster.
    Open v32("fat32.img");
    EXPECT_EQ(FAT_GetRootDirSecNum(v32.h, &root), DS_OK);
    EXPECT_EQ(root, 1292u);   // the first sector of root cluster 2
}

TEST(FatVolume, TrailingBackslashOpensTheSameVolume) {
    std::u16string dev = RegisterVolume(FixtureImage("fat16.img"));
    // Both stay open together, which shows that one volume can hold two slots at once.
    Open a(dev), b(dev + u"\\");
    ASSERT_NE(a.h, kInvalidDeviceHandle);
    ASSERT_NE(b.h, kInvalidDeviceHandle);
    // The stored path has the device prefix and no trailing backslash, whichever form the caller
    // gave.
    EXPECT_EQ(FatVolumes().Get(a.h)->devicePath, u"\\\\.\\" + dev);
    EXPECT_EQ(FatVolumes().Get(b.h)->devicePath, u"\\\\.\\" + dev);
    EXPECT_EQ(FatVolumes().Get(b.h)->geometry.firstDataSector, FatVolumes().Get(a.h)->geometry.firstDataSector);
}

TEST(FatVolume, HandleTableLimitsAndReuse) {
    std::u16string dev = RegisterVolume(FixtureImage("fat12-rootfull.img"));
    std::vector<DeviceHandle> open;
    // Handles are table indexes given out from 0 upwards, so the test needs an empty table at its
    // start: a volume left open elsewhere would shift the numbers.
    for (uint32_t i = 0; i < kFatTableSize; ++i) {
        open.push_back(FAT_OpenDevice(dev));
        ASSERT_EQ(open.back(), i);
    }
    {
        LogCapture log;
        EXPECT_EQ(FAT_OpenDevice(dev), kInvalidDeviceHandle);
        std::string d = plat::Utf16ToUtf8(dev);
        EXPECT_TRUE(log.Has(" FAT ERROR  FindFreeHandle(): no free handles available\r\n"));
        EXPECT_TRUE(log.Has(" FAT ERROR  FAT_OpenDevice(" + d + "): FindFreeHandle failed\r\n"));
    }
    EXPECT_EQ(FAT_CloseDevice(3), DS_OK);
    EXPECT_EQ(FAT_CloseDevice(3), DS_BAD_HANDLE);
    // Slot 3 is the only free one, so its number must come back.
    EXPECT_EQ(FAT_OpenDevice(dev), 3u);
    // A failed open leaves its slot free.
    EXPECT_EQ(FAT_CloseDevice(7), DS_OK);
    EXPECT_EQ(FAT_OpenDevice(u"1:"), kInvalidDeviceHandle);   // no such drive
    // Had the failed open kept slot 7, the table would be full here. Getting 7 again also makes
    // every number in the list valid for the closing loop.
    EXPECT_EQ(FAT_OpenDevice(dev), 7u);
    for (DeviceHandle h : open) EXPECT_EQ(FAT_CloseDevice(h), DS_OK);
    uint32_t v;
    uint64_t s;
    // kFatTableSize lies outside the table, while 0 in the calls below is a valid index whose slot
    // is closed. Both give DS_BAD_HANDLE.
    EXPECT_EQ(FAT_GetSectorSize(kFatTableSize, &v), DS_BAD_HANDLE);
    EXPECT_EQ(FAT_GetClusterSize(0, &v), DS_BAD_HANDLE);
    EXPECT_EQ(FAT_GetRootDirSecNum(0, &s), DS_BAD_HANDLE);
    EXPECT_EQ(FAT_ReadSectors(0, 0, 1, &s), DS_BAD_HANDLE);
    EXPECT_EQ(FAT_GetClusterChainSize(0, 2, &v), DS_BAD_HANDLE);
}

TEST(FatVolume, ReadsAndClusterArithmetic) {
    auto img = ReadFileBytes(FixtureImage("fat12.img"));
    Open v("fat12.img");
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    std::vector<uint8_t> buf(1024);
    ASSERT_EQ(FAT_ReadSectors(v.h, 33, 2, buf.data()), DS_OK);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), img.begin() + 33 * 512));
    // The image has 2880 sectors, so 2879 is the last one that can be read.
    EXPECT_EQ(FAT_ReadSectors(v.h, 2880, 1, buf.data()), DS_FAILED);   // past the end
    // The sector number times 512 is about 2^65. Without an overflow check the product would wrap
    // to a different offset.
    EXPECT_EQ(FAT_ReadSectors(v.h, UINT64_MAX / 256, 1, buf.data()), DS_FAILED);   // offset overflow
    struct Case { uint64_t cluster; DiskStatus st; uint64_t sector; };
    // The sector is 33 + (cluster - 2), so cluster 2848 gives 2879, the last sector. Clusters 0
    // and 1 have no data, and a failure still writes kNoSector to the output.
    const Case cases[] = {{2, DS_OK, 33}, {3, DS_OK, 34}, {2848, DS_OK, 2879},
                          {0, DS_FAILED, fat::kNoSector}, {1, DS_FAILED, fat::kNoSector},
                          {UINT64_MAX, DS_FAILED, fat::kNoSector}};
    for (const auto& c : cases) {
        uint64_t s = 0;
        EXPECT_EQ(FAT_GetFirstSectorOfCluster(v.h, c.cluster, &s), c.st) << c.cluster;
        EXPECT_EQ(s, c.sector) << c.cluster;
    }
}

TEST(FatVolume, Fat12EntriesOddEvenAndStraddling) {
    Open v("fat12.img");
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    // BIG.BIN holds clusters 2 to 401 in order, so every entry is the next cluster.
    ASSERT_EQ(341 + 341 / 2, 511);   // cluster 341's entry starts at the last byte of FAT sector 0
    struct Case { uint64_t cluster, entry; };
    // Entries take 12 bits, so cluster n starts at byte n + n / 2: 340 at 510, 341 at 511 across
    // the sector border, 342 at 513. Cluster 401 ends BIG.BIN and cluster 1000 is free.
    const Case cases[] = {{2, 3}, {3, 4}, {340, 341}, {341, 342}, {342, 343},
                          {401, 0xFFF}, {1000, 0}};
    for (const auto& c : cases) {
        uint64_t e = 1;
        // Both outputs start with wrong values, so a call that did not write them would show.
        bool end = true;
        EXPECT_EQ(FAT_GetClusterEntryInFAT(v.h, c.cluster, &e, &end), DS_OK);
        EXPECT_EQ(e, c.entry) << c.cluster;
        // The flag describes the cluster passed in, not the entry found, so it stays false even
        // for 401, whose entry is the end marker 0xFFF.
        EXPECT_FALSE(end);
    }
    // The straddling entry was read with the two-sector cache starting at FAT sector 0.
    uint64_t e;
    bool end;
    // Read again because the loop ended with cluster 1000, whose entry at byte 1500 is in another
    // FAT sector. The cached number counts from the volume's start, so FAT sector 0 is 1 after the
    // one reserved sector.
    ASSERT_EQ(FAT_GetClusterEntryInFAT(v.h, 341, &e, &end), DS_OK);
    EXPECT_EQ(FatVolumes().Get(v.h)->cachedFatSector, 1u);
}

TEST(FatVolume, EndOfChainAndBadClusterValues) {
    struct Case { fat::FatType type; uint64_t value; bool end; };
    // End markers begin at the value ending in F8. The one ending in F7 marks a bad cluster and
    // does not end a chain. Values wider than the type's entry count as an end too.
    const Case cases[] = {
        {fat::FAT12, 0xFF7, false}, {fat::FAT12, 0xFF8, true}, {fat::FAT12, 0xFFF, true},
        {fat::FAT16, 0xFFF7, false}, {fat::FAT16, 0xFFF8, true},
        {fat::FAT32, 0x0FFFFFF7, false}, {fat::FAT32, 0x0FFFFFF8, true},
        {fat::FAT32, 0xFFFFFFFF, true}, {fat::FAT32, uint64_t(1) << 32, true},
        {fat::FAT16, uint64_t(1) << 32, true}, {fat::FAT12, 2, false},
    };
    for (const auto& c : cases) EXPECT_EQ(fat::IsEndOfChain(c.type, c.value), c.end) << c.value;

    Open v("fat16.img");
    uint64_t e = 0;
    bool end = false;
    // An end marker passed as the cluster is not looked up: the call succeeds and sets the flag.
    EXPECT_EQ(FAT_GetClusterEntryInFAT(v.h, 0xFFF8, &e, &end), DS_OK);
    EXPECT_TRUE(end);
    // 0xFFF7 is no end marker: it is looked up, and on this small volume it lies beyond the FAT.
    LogCapture log;
    EXPECT_EQ(FAT_GetClusterEntryInFAT(v.h, 0xFFF7, &e, &end), DS_FAILED);
    EXPECT_FALSE(end);
    EXPECT_TRUE(log.Has("lies beyond the FAT\r\n"));
}

TEST(FatVolume, ChainsAndChainSizes) {
    auto img = ReadFileBytes(FixtureImage("fat16.img"));
    size_t fat = size_t(Reserved(img)) * 512;
    // Cluster 3000 links to itself; cluster 3001 points beyond this FAT.
    std::u16string dev = PatchedCopy("fat16.img", {{fat + 3000 * 2, {0xB8, 0x0B}},
                                                   {fat + 3001 * 2, {0xF0, 0xFF}}});
    Open v(dev);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    struct Case { uint64_t start; DiskStatus st; uint32_t count; const char* what; };
    // 3000 is 0x0BB8, so its patched entry names itself, and the count stops at 2 instead of
    // running on. 3001 points to 0xFFF0, which is below the end markers: its one link is counted
    // before the next lookup fails.
    const Case cases[] = {
        {120, DS_OK, 3, "REPORT.DOC: 3 clusters"},
        {2, DS_OK, 100, "BIG.BIN: 100 clusters"},
        {3000, DS_OK, 2, "a cluster linked to itself"},
        {3001, DS_FAILED, 1, "a chain that leaves the FAT"},
        {0xFFFF, DS_OK, 0, "an end marker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 99 is none of the expected counts, so the test also shows that the count is written when
        // the call fails.
        uint32_t n = 99;
        EXPECT_EQ(FAT_GetClusterChainSize(v.h, c.start, &n), c.st);
        EXPECT_EQ(n, c.count);
    }
    uint64_t chain[4] = {7, 7, 7, 7};
    // The array receives the entries read, not the start cluster, so a walk from 120 begins with
    // 121.
    EXPECT_EQ(FAT_GetClusterChain(v.h, 120, chain, 4), DS_OK);
    EXPECT_EQ(chain[0], 121u);
    EXPECT_EQ(chain[1], 122u);
    EXPECT_EQ(chain[2], 0xFFFFu);   // the last cluster's entry: the end marker
    EXPECT_EQ(chain[3], 7u);        // not written: the walk stopped at the end marker
    uint64_t one[1] = {7};
    EXPECT_EQ(FAT_GetClusterChain(v.h, 3500, one, 1), DS_OK);
    EXPECT_EQ(one[0], 0u);          // a free cluster
    EXPECT_EQ(FAT_GetClusterChain(v.h, 3001, chain, 4), DS_FAILED);
}

TEST(FatVolume, ChainOverOneHundredThousandLinks) {
    // FAT32 with 100010 clusters, all in one chain: 2 -> 3 -> ... -> 100011 -> end.
    const uint32_t clusters = 100010;
    std::vector<uint8_t> fat((clusters + 2) * 4, 0);
    // Clusters run from 2 to clusters + 1 = 100011. The loop links all but the last, whose entry
    // gets the end marker below.
    for (uint32_t c = 2; c < clusters + 1; ++c) Put32(fat, c * 4, c + 1);
    Put32(fat, (clusters + 1) * 4, 0x0FFFFFFF);
    std::u16string dev = RegisterVolume(SyntheticVolume(clusters, true, "FAT32   ", &fat));
    Open v(dev);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    uint32_t n = 0;
    EXPECT_EQ(FAT_GetClusterChainSize(v.h, 2, &n), DS_OK);
    // The chain has 100010 clusters, but counting stops one past the limit of 100000, which is
    // enough for a caller to tell that it is too long.
    EXPECT_EQ(n, 100001u);
    EXPECT_EQ(FAT_GetClusterChainSize(v.h, 12, &n), DS_OK);   // clusters 12 to 100011
    EXPECT_EQ(n, 100000u);   // exactly the limit: 100000 links

    // A live folder with such a chain gets an empty chain, and its walk ends at once.
    FatFileEntry e;
    // The entry is filled in by hand and is not a handle, so there is nothing to close. The fields
    // set describe a live folder starting at cluster 2.
    e.device = v.h;
    e.isDirectory = 1;
    e.firstCluster = 2;
    LogCapture log;
    EXPECT_EQ(__PopulateClusterChain(&e), DS_FAILED);
    EXPECT_TRUE(e.chain.empty());
    EXPECT_TRUE(log.Has(" FAT ERROR  __PopulateClusterChain(): FAT_GetClusterChainSize() returned 100001 > MAX_CLUSTER_CHAIN_SIZE\r\n"));
}

TEST(FatVolume, Fat32EntriesLoseTheirTopBits) {
    auto img = ReadFileBytes(FixtureImage("fat32.img"));
    size_t fat = size_t(Reserved(img)) * 512;
    // A FAT32 entry uses only its low 28 bits. The bytes of 5001 read as 0xF0000010, low byte
    // first, and must come back as 0x10.
    std::u16string dev = PatchedCopy("fat32.img", {{fat + 5000 * 4, {0xFF, 0xFF, 0xFF, 0xFF}},
                                                   {fat + 5001 * 4, {0x10, 0x00, 0x00, 0xF0}}});
    Open v(dev);
    uint64_t e = 0;
    bool end = true;
    EXPECT_EQ(FAT_GetClusterEntryInFAT(v.h, 5000, &e, &end), DS_OK);
    EXPECT_EQ(e, 0x0FFFFFFFu);
    EXPECT_EQ(FAT_GetClusterEntryInFAT(v.h, 5001, &e, &end), DS_OK);
    EXPECT_EQ(e, 0x10u);
}

}  // namespace
