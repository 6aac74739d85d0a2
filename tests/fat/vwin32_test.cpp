// Windows 9x: logical sectors through a simulated VWIN32 that serves an image's sectors and
// records every block it was handed.
#include <gtest/gtest.h>

#include "fat_test_util.h"

using namespace fattest;

namespace {

// One request as the simulation received it. The registers are kept as the caller sent them, and
// start and sectors come from the parameter block they point to, so both stay 0 when that block
// does not resolve.
struct Call {
    uint32_t code;
    Vwin32Registers regs;
    uint32_t start;
    uint16_t sectors;
    bool bufferResolved;
};

// A test sets it up with image bytes and a drive number counted from 1, lets the FAT code send
// requests, then reads calls. Both image_ and calls belong to the object, so damaging a test's own
// copy of the image never changes the registered file.
class SimVwin32 : public Vwin32Device {
public:
    SimVwin32(std::vector<uint8_t> image, uint32_t drive) : image_(std::move(image)), drive_(drive) {}
    // Returns false only for a wrong structure size, and such a request is not recorded. A read
    // that fails still returns true and reports the failure through the carry flag, so a caller
    // has to check both.
    bool DeviceIoControl(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t* returned) override {
        if (inSize != sizeof(Vwin32Registers) || outSize != sizeof(Vwin32Registers)) return false;
        Vwin32Registers r;
        std::memcpy(&r, in, sizeof r);
        // The registers are copied here, before the reply changes flags, so that the tests can
        // check what was handed over.
        Call c{code, r, 0, 0, false};
        const uint8_t* block = static_cast<const uint8_t*>(Vwin32Pointer(r.ebx));
        // INT 25h counts drives from 0 in eax and the other service from 1 in edx. For C: they
        // send 2 and 3, and adding 1 to the first makes both comparable with drive_.
        uint32_t drive = code == kVwin32DiocInt25 ? r.eax + 1 : r.edx;
        bool ok = block != nullptr && drive == drive_ && !failAll;
        if (block) {
            // The block is little-endian: start sector at byte 0, count at byte 4, buffer address
            // at byte 6. It is put together byte by byte because the address is not aligned to
            // four bytes. The top byte is widened to unsigned first, so a value of 0x80 or more is
            // not shifted into the sign bit of an int.
            c.start = block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24;
            c.sectors = uint16_t(block[4] | block[5] << 8);
            uint32_t a = block[6] | block[7] << 8 | block[8] << 16 | uint32_t(block[9]) << 24;
            uint8_t* buffer = static_cast<uint8_t*>(Vwin32Pointer(a));
            c.bufferResolved = buffer != nullptr;
            // The byte range is worked out in 64 bits, since a 32-bit product would wrap from
            // sector 0x800000 on (0x800000 * 512 = 2^32) and a far read would look as if it lay
            // inside the image.
            uint64_t from = uint64_t(c.start) * 512, len = uint64_t(c.sectors) * 512;
            // The copy does not look at ok: with failAll set the buffer is still filled, and the
            // carry flag alone tells the caller that the read failed.
            if (buffer && from + len <= image_.size()) std::memcpy(buffer, image_.data() + from, len);
            else ok = false;
        }
        calls.push_back(c);
        r.flags = ok ? 0 : kCarryFlag;
        std::memcpy(out, &r, sizeof r);
        if (returned) *returned = sizeof r;
        return true;
    }
    std::vector<Call> calls;
    bool failAll = false;
    std::vector<uint8_t> image_;

private:
    uint32_t drive_;
};

// Puts the process in Windows 9x mode for one test.
struct Win9x {
    // The mode lives in global variables, so the destructor puts them back even when a failed
    // ASSERT leaves the test early. The device is not owned: declare it before this object, so
    // that it is destroyed after the handle to it is cleared.
    Win9x(Vwin32Device* d, Win9xVersion v) {
        win9xMode = true;
        vwin32Handle = d;
        win9xVersion = v;
    }
    ~Win9x() {
        win9xMode = false;
        vwin32Handle = nullptr;
        win9xVersion = Win9xVersion{};
    }
};

// Expects a path that starts with a lower-case drive letter: 'c' is 0x63 and gives 3.
uint32_t DriveOf(const std::u16string& dev) { return uint32_t(dev[0]) - 0x60; }

TEST(FatWin9x, BothServicesReadTheVolume) {
    struct Case { const char* what; Win9xVersion version; uint32_t code; };
    const Case cases[] = {
        {"Windows 95 (4.00.950): INT 25h", {4, 0, 950}, kVwin32DiocInt25},
        {"Windows 95 OSR2 (4.00.1111): 7305h", {4, 0, 1111}, kVwin32DiocDos},
        {"Windows 98 (4.10.1998): 7305h", {4, 10, 1998}, kVwin32DiocDos},
    };
    std::u16string dev = RegisterVolume(FixtureImage("fat12.img"));
    const uint32_t drive = DriveOf(dev);
    size_t expected = 0;
    // Counts root entries only, by looking for a slash after the leading one: "/README.TXT"
    // counts, "/L1/L2" does not.
    for (const auto& e : ReadManifest("fat12.manifest"))
        if (e.path.find('/', 1) == std::string::npos) ++expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulation for each version keeps calls free of requests from the version before.
        SimVwin32 sim(ReadFileBytes(FixtureImage("fat12.img")), drive);
        Win9x mode(&sim, c.version);
        LogCapture log;
        DeviceHandle h = FAT_OpenDevice(dev);
        ASSERT_NE(h, kInvalidDeviceHandle);
        EXPECT_EQ(FatVolumes().Get(h)->devicePath, dev);
        FatFileHandle root = 0;
        ASSERT_EQ(FAT_OpenRootDirectory(h, &root), DS_OK);
        std::vector<std::string> names;
        EXPECT_EQ(ListFolder(root, &names), DS_END);
        EXPECT_EQ(names.size(), expected);
        FAT_CloseHandle(root);
        FAT_CloseDevice(h);

        // This has to be an ASSERT, because calls[0] is read right after it.
        ASSERT_GE(sim.calls.size(), 3u);
        // Sector 0 first, then the FAT and the root area.
        EXPECT_EQ(sim.calls[0].start, 0u);
        EXPECT_EQ(sim.calls[0].sectors, 1u);
        for (const Call& call : sim.calls) {
            EXPECT_EQ(call.code, c.code);
            EXPECT_TRUE(call.bufferResolved);
            const Vwin32Registers& r = call.regs;
            // In both services an all-ones ecx, 16 or 32 bits wide, says that ebx points to a
            // parameter block instead of ecx holding a sector count.
            if (c.code == kVwin32DiocInt25) {
                EXPECT_EQ(r.eax, drive - 1);
                EXPECT_EQ(r.ecx, 0xFFFFu);
                EXPECT_EQ(r.edx, 0u);
            } else {
                EXPECT_EQ(r.eax, 0x7305u);
                EXPECT_EQ(r.ecx, 0xFFFFFFFFu);
                EXPECT_EQ(r.edx, drive);
            }
            EXPECT_EQ(r.esi, 0u);
            EXPECT_EQ(r.edi, 0u);
            EXPECT_EQ(r.flags, 0u);   // as handed over: the simulation sets it on return
        }
        bool sawRoot = false;
        // The root area has to arrive in a single request: 14 sectors are 7168 bytes, or 224
        // directory entries of 32 bytes.
        for (const Call& call : sim.calls) sawRoot |= call.start == 19 && call.sectors == 14;
        EXPECT_TRUE(sawRoot);
        std::string text = log.Text();
        bool old = c.code == kVwin32DiocInt25;
        std::string entry = " FAT INFO  ExtReadLogicalSectors(dev=0x";
        EXPECT_NE(text.find(entry), std::string::npos);
        // Comparing with old checks both directions: the line must be there for INT 25h and must
        // be absent for the other service.
        EXPECT_EQ(text.find("): old windows version\r\n") != std::string::npos, old);
        EXPECT_NE(text.find(", drive=" + std::to_string(drive) + ", sector=19, wsectors=14"), std::string::npos);
    }
}

TEST(FatWin9x, FailuresAndRefusals) {
    std::u16string dev = RegisterVolume(FixtureImage("fat12.img"));
    std::string d = plat::Utf16ToUtf8(dev);
    auto image = ReadFileBytes(FixtureImage("fat12.img"));
    {
        SimVwin32 sim(image, DriveOf(dev));
        sim.failAll = true;   // the carry flag comes back set
        Win9x mode(&sim, {4, 10, 2222});
        LogCapture log;
        EXPECT_EQ(FAT_OpenDevice(dev), kInvalidDeviceHandle);
        EXPECT_TRUE(log.Has(" FAT ERROR  FAT_OpenDevice(" + d + "): CreateFile failed\r\n"));
    }
    {
        // The system knows the volume, but the sector that VWIN32 returns is no boot sector.
        auto bad = image;
        // Byte 510 is the first half of the 55 AA signature. Only the simulated sectors are
        // damaged, so the volume stays registered.
        bad[510] = 0;
        SimVwin32 sim(bad, DriveOf(dev));
        Win9x mode(&sim, {4, 10, 2222});
        LogCapture log;
        EXPECT_EQ(FAT_OpenDevice(dev), kInvalidDeviceHandle);
        EXPECT_TRUE(log.Has(" FAT ERROR  FAT_OpenDevice(" + d + "): Boot block signature is incorrect\r\n"));
    }
    {
        auto bad = image;
        bad[13] = 0;   // sectors per cluster
        SimVwin32 sim(bad, DriveOf(dev));
        Win9x mode(&sim, {4, 10, 2222});
        LogCapture log;
        EXPECT_EQ(FAT_OpenDevice(dev), kInvalidDeviceHandle);
        EXPECT_TRUE(log.Has(" FAT ERROR  FAT_OpenDevice(" + d + "): Boot block geometry is invalid: sectors per cluster is 0\r\n"));
        // The slot stays free.
        EXPECT_EQ(FatVolumes().FindFree(), 0u);
    }
    {
        // The services take 32-bit sector numbers: a start beyond them is refused, not cut.
        SimVwin32 sim(image, DriveOf(dev));
        Win9x mode(&sim, {4, 10, 2222});
        DeviceHandle h = FAT_OpenDevice(dev);
        ASSERT_NE(h, kInvalidDeviceHandle);
        size_t before = sim.calls.size();
        std::vector<uint8_t> buf(512);
        LogCapture log;
        // Cut to 32 bits, this start would become 19, a sector that exists, and the read would
        // succeed with the wrong data. The unchanged call count shows that the refusal comes
        // before any request is sent.
        EXPECT_EQ(FAT_ReadSectors(h, (uint64_t(1) << 32) + 19, 1, buf.data()), DS_FAILED);
        EXPECT_EQ(sim.calls.size(), before);
        EXPECT_TRUE(log.Has("): ReadFile() failed\r\n"));
        // The refused read leaves the handle usable, and the low part of the same number now reads
        // normally.
        EXPECT_EQ(FAT_ReadSectors(h, 19, 1, buf.data()), DS_OK);
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + 19 * 512));
        FAT_CloseDevice(h);
    }
    EXPECT_FALSE(ExtReadLogicalSectors(nullptr, 3, 0, 1, nullptr));
}

}  // namespace
