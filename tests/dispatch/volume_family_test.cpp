// The table of volume families: a made-up file system registered at run time is found, opened,
// scanned, read, dated and asked about its units by the same callers as the built-in ones,
// with nothing outside this file and the table knowing it.
//
// "TOYFS" is a FAT16 volume (so that the system side takes it for a volume) whose OEM name says
// TOYFS and whose sector 64 holds a table of 32-byte entries the toy family reads instead of the
// FAT: name (16 bytes, ASCII), first sector, size, DOS date, DOS time, flags (1: deleted). Its
// units are sectors; sector 65 holds one byte per sector, nonzero when the sector is in use.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "tests/common/scan_context.h"
#include "dispatch_test_util.h"
#include "layout/bytes.h"
#include "platform/platform.h"
#include "reader/data_reader.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "scan/record_view.h"
#include "scan/scan_context.h"
#include "scan/volume_family.h"
#include "tests/scan/synthetic_fat.h"

namespace {

using namespace dispatch_test;

constexpr int kToyId = 40;
constexpr RecordKind kToyKind = static_cast<RecordKind>(40);
constexpr uint32_t kSector = 512;
constexpr uint64_t kTableSector = 64, kMapSector = 65;

// The toy family's "disk library": open devices by handle.
std::map<DeviceHandle, std::unique_ptr<plat::Device>>& Devices() {
    static std::map<DeviceHandle, std::unique_ptr<plat::Device>> devices;
    return devices;
}
int g_closed = 0;

bool ReadSector(DeviceHandle h, uint64_t sector, uint8_t* buffer) {
    auto it = Devices().find(h);
    return it != Devices().end() && it->second->ReadAt(sector * kSector, buffer, kSector);
}

bool Probe(const uint8_t* head, size_t length) { return length >= 11 && std::memcmp(head + 3, "TOYFS   ", 8) == 0; }

DeviceHandle Open(const std::u16string& key) {
    auto d = plat::OpenDevice(u"\\\\.\\" + key.substr(0, 2));
    if (!d) return kInvalidDeviceHandle;
    const DeviceHandle h = static_cast<DeviceHandle>(Devices().size() + 100);
    Devices()[h] = std::move(d);
    return h;
}
void Close(DeviceHandle h) {
    Devices().erase(h);
    ++g_closed;
}
DiskStatus UnitSize(DeviceHandle, uint32_t* bytes) {
    *bytes = kSector;
    return DS_OK;
}

void BasicScan(const ScanContext&, const std::u16string& key, DeviceHandle h, DriveScan& scan, const VolumeSpace&) {
    FileRecord& root = NewScanRoot(scan, h, key, kToyKind);
    uint8_t table[kSector];
    if (!ReadSector(h, kTableSector, table)) return;
    RecordId next = FirstScanId;
    for (size_t at = 0; at + 32 <= kSector && table[at] != 0; at += 32) {
        const uint8_t* e = table + at;
        FileRecord& r = scan.Get(next);
        r.id = next++;
        r.parentId = RootRecordId;
        r.name = plat::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 16)));
        r.firstUnit = layout::Le32(e + 16);
        r.size = layout::Le32(e + 20);
        r.dosDate = layout::Le16(e + 24);
        r.dosTime = layout::Le16(e + 26);
        r.isDeleted = (e[28] & 1) != 0;
        r.device = h;
        r.driveLetter = key[0];
        r.kind = kToyKind;
        scan.Get(RootRecordId).children.push_back(r.id);
    }
    (void)root;
}

bool UnitInUse(DeviceHandle h, uint64_t unit, const OwnedUnits&) {
    uint8_t map[kSector];
    return unit >= kSector || !ReadSector(h, kMapSector, map) || map[unit] != 0;
}

bool LayoutUnitSize(DeviceHandle, uint32_t& unit, uint32_t&) {
    unit = kSector;
    return true;
}
DiskStatus LayoutRead(DeviceHandle h, uint64_t unit, uint32_t count, uint32_t, uint8_t* buffer) {
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadSector(h, unit + i, buffer + size_t{i} * kSector)) return DS_FAILED;
    return DS_OK;
}

const recovery::UnitLayout kToySectors = {LayoutUnitSize, LayoutRead, false, recovery::UnitLimit::Never, false};
const VolumeFamily kToyFamily = {
    .id = kToyId, .kind = kToyKind, .name = u"TOYFS",
    .probe = Probe, .probedByBootSector = true, .fileSystemNames = nullptr,
    .open = Open, .close = Close, .openName = u"TOY_Open", .openFailedText = 0, .usable = nullptr,
    .clusterSize = UnitSize, .firstDataUnit = 0,
    .basicScan = BasicScan, .unitInUse = UnitInUse, .recordTime = UtcDosTime, .layout = &kToySectors,
};

void PutEntry(std::vector<uint8_t>& image, size_t index, const char* name, uint32_t sector, uint32_t size,
              bool deleted) {
    uint8_t* e = image.data() + kTableSector * kSector + index * 32;
    std::memcpy(e, name, std::strlen(name));
    for (int i = 0; i < 4; ++i) e[16 + i] = static_cast<uint8_t>(sector >> (8 * i));
    for (int i = 0; i < 4; ++i) e[20 + i] = static_cast<uint8_t>(size >> (8 * i));
    e[24] = 0x22, e[25] = 0x56;   // 2023-01-02
    e[26] = 0x83, e[27] = 0x62;   // 12:20:06
    e[28] = deleted ? 1 : 0;
}

TEST(VolumeFamilyTable, MadeUpFamilyIsScannedReadAndDatedThroughTheTable) {
    RegisterVolumeFamily(kToyFamily);
    ASSERT_EQ(FamilyById(kToyId), &kToyFamily);
    ASSERT_EQ(FamilyOfKind(kToyKind), &kToyFamily);

    const std::string path = ScratchPath("toyfs.img");
    ASSERT_TRUE(SyntheticFat16().Save(path));
    std::vector<uint8_t> image;
    {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::memcpy(image.data() + 3, "TOYFS   ", 8);
    const std::string text = "toy file system data, two sectors long: " + std::string(600, 'x');
    std::memcpy(image.data() + 200 * kSector, text.data(), text.size());
    PutEntry(image, 0, "kept.txt", 300, 10, false);
    PutEntry(image, 1, "gone.txt", 200, static_cast<uint32_t>(text.size()), true);
    image[kMapSector * kSector + 300] = 1;   // sector 300 is in use, 200 and 201 are free
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const plat::ImageDrive drive = Register(path);
    const std::u16string key{drive.letter, u':'};

    int family = kFamilyUnknown;
    ASSERT_TRUE(CFileList::IsScanPossible(key, family, engine::CurrentPrompter()));
    EXPECT_EQ(family, kToyId);

    RecordingPrompter prompter;
    CFileList list;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(), false, 0, 0));
    EXPECT_TRUE(prompter.texts.empty());
    DriveScan* scan = list.FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    const std::map<std::string, const FileRecord*> paths = PathsOf(*scan);
    ASSERT_EQ(paths.size(), 2u);
    const FileRecord* gone = paths.at("gone.txt");
    EXPECT_TRUE(gone->isDeleted);
    EXPECT_FALSE(scan->Get(RootRecordId).isEmpty);   // the empty-folder marks ran

    std::string read;
    recovery::RecordDataReader reader(*gone, recovery::kUndeletePolicy);
    ASSERT_TRUE(reader.ReadAll([&](const uint8_t* p, size_t n) {
        read.append(reinterpret_cast<const char*>(p), n);
        return true;
    }));
    EXPECT_EQ(read, text);

    plat::SystemTime local{};
    ASSERT_TRUE(RecordModifiedTime(*gone, local));
    EXPECT_EQ(local.year, 2023);

    EXPECT_FALSE(kToyFamily.unitInUse(gone->device, 200, OwnedUnits{}));
    EXPECT_TRUE(kToyFamily.unitInUse(gone->device, 300, OwnedUnits{}));

    const int closedBefore = g_closed;
    list.RemoveDriveScan(key);
    EXPECT_EQ(g_closed, closedBefore + 1);   // the scan's handle closes through the row
    plat::UnregisterAllImages();
}

// Each built-in row's layout is the one the reader uses for its records.
TEST(VolumeFamilyTable, ReaderLayoutsAreTheRowsLayouts) {
    for (const VolumeFamily* f : VolumeFamilies()) EXPECT_EQ(recovery::UnitLayoutOf(f->kind), f->layout) << f->id;
}

}  // namespace
