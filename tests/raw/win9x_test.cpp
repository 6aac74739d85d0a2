// The Windows 9x path: ATA identification against a simulated controller, and sector reads
// through a simulated Flatsect.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "disk/ata.h"
#include "disk/flatsect.h"
#include "disk/raw.h"
#include "raw_test_util.h"
#include "tests/common/sim_ata.h"

namespace {

using simata::MakeIdentify;
using simata::SimAta;

// Flatsect's two functions, recording their calls.
struct ReadCall {
    uint8_t drive;
    uint16_t cylinder;
    uint8_t head, sector;
    uint32_t count;
    // The address is what gets compared, not the bytes behind it, so an expected call must name
    // the exact place in the caller's buffer where its piece belongs.
    void* buffer;
    uint32_t high, low, ext13;
    bool operator==(const ReadCall&) const = default;
};
struct FlatsectState {
    std::vector<uint32_t> checkCalls;
    std::vector<ReadCall> readCalls;
    // SimCheck returns this for whatever drive is asked about, and the opened disk carries it on
    // as ext13, so a test sets it before RAW_OpenDevice.
    uint32_t checkResult = 1;
    std::vector<uint32_t> readResults;   // one per call; 1 once they run out
};
// SimCheck and SimRead are plain functions without a context argument, so what they record has to
// sit in a global. SetUp replaces it whole, which keeps the calls of one test out of the next.
FlatsectState flat;

uint32_t SOLVANE_STDCALL SimCheck(uint32_t drive) {
    flat.checkCalls.push_back(drive);
    return flat.checkResult;
}
uint32_t SOLVANE_STDCALL SimRead(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector,
                                 uint32_t count, void* buffer, uint32_t high, uint32_t low, uint32_t ext13) {
    flat.readCalls.push_back({drive, cylinder, head, sector, count, buffer, high, low, ext13});
    // The call is already recorded, so its index is size minus one: the first call takes
    // readResults[0], and a call past the end of the list succeeds with 1.
    size_t i = flat.readCalls.size() - 1;
    uint32_t r = i < flat.readResults.size() ? flat.readResults[i] : 1;
    if (r && buffer) std::memset(buffer, 0x5A, size_t(count) * 512);
    return r;
}

class SimFlatsect : public LoadedModule {
public:
    bool exportCheck = true, exportRead = true;
    std::map<std::string, int> lookups;
    void* GetProcAddress(const char* name) override {
        ++lookups[name];
        if (exportCheck && std::strcmp(name, "CheckInt13Extension32") == 0)
            return reinterpret_cast<void*>(&SimCheck);
        if (exportRead && std::strcmp(name, "ReadPhysicalSector32") == 0)
            return reinterpret_cast<void*>(&SimRead);
        return nullptr;
    }
};

class Win9x : public RawTableTest {
protected:
    void SetUp() override {
        RawTableTest::SetUp();
        flat = FlatsectState{};
        // Functions found through an earlier module are kept between opens, so that state is
        // cleared before this test's module is put in place.
        flatsect::ResetForTests();
        win9xMode = true;
        // ataPorts and flatsectModule are bare pointers to members of this fixture. TearDown sets
        // them back to null before the members are destroyed.
        ataPorts = &ata_;
        flatsectModule = &module_;
    }
    void TearDown() override {
        win9xMode = false;
        ataPorts = nullptr;
        flatsectModule = nullptr;
        flatsect::ResetForTests();
        RawTableTest::TearDown();
    }
    // A drive on the controller of `driveNumber`.
    SimAta::Controller& Put(uint32_t driveNumber, const ata::IdentifyBlock& id) {
        uint16_t base = 0;
        bool second = false;
        EXPECT_TRUE(ata::PortsOfDrive(driveNumber, base, second));
        auto& c = ata_.controllers[base];
        c.device[second ? 1 : 0] = id;
        return c;
    }
    SimAta ata_;
    SimFlatsect module_;
};

const ata::IdentifyBlock kDisk = MakeIdentify(0x0040, 1024, 255, 63, "WDC AC2850F");

// Two neighbouring drive numbers share a base port, the odd one being the second device: 4 and 5
// both give 0x1E8. Numbers from 8 up are refused.
TEST(Ata, DriveNumbersToPorts) {
    struct Case {
        uint32_t n;
        bool ok;
        uint16_t base;
        bool second;
    } cases[] = {{0, true, 0x1F0, false}, {1, true, 0x1F0, true},  {2, true, 0x170, false},
                 {3, true, 0x170, true},  {4, true, 0x1E8, false}, {5, true, 0x1E8, true},
                 {6, true, 0x168, false}, {7, true, 0x168, true},  {8, false, 0, false},
                 {255, false, 0, false}};
    for (const auto& c : cases) {
        uint16_t base = 0;
        bool second = false;
        EXPECT_EQ(ata::PortsOfDrive(c.n, base, second), c.ok) << c.n;
        if (!c.ok) continue;
        EXPECT_EQ(base, c.base) << c.n;
        EXPECT_EQ(second, c.second) << c.n;
    }
}

// The media type follows two bits of the general word: 0x80 gives 11, otherwise 0x40 gives 12, and
// with neither it is 0. So 0x8A85, whose low byte 0x85 has the 0x80 bit, counts as 11. The total
// is cylinders * heads * sectors per track, 1023 * 255 * 63 = 16434495 in the first case.
TEST(Ata, ParseIdentify) {
    struct Case {
        uint16_t general, cylinders, heads, spt;
        std::string model;
        uint32_t media;
        uint64_t total;
        std::string label;
    } cases[] = {
        {0x0040, 1023, 255, 63, "QEMU HARDDISK", 12, 16434495, "QEMU HARDDISK"},
        {0x0080, 1, 1, 1, "ABC", 11, 1, "ABC"},                        // odd length, swapped back
        {0x00C0, 2, 2, 2, "", 11, 8, ""},                             // removable wins
        {0x0000, 3, 1, 1, "  lead", 0, 3, "  lead"},                   // leading spaces stay
        {0x8A85, 16383, 16, 63, "Maxtor 6Y080L0", 11, 16514064, "Maxtor 6Y080L0"},
        {0x0040, 65535, 65535, 65535, std::string(40, 'X'), 12, 281462092005375ull,
         std::string(40, 'X')},                                        // no 32-bit wrap
    };
    for (const auto& c : cases) {
        ata::DriveFacts f = ata::ParseIdentify(MakeIdentify(c.general, c.cylinders, c.heads, c.spt, c.model));
        EXPECT_EQ(f.mediaType, c.media) << c.model;
        EXPECT_EQ(f.totalSectors, c.total) << c.model;
        EXPECT_EQ(f.model, c.label);
    }
    // Raw words as a drive stores "ST31" "0A  " with zeros after the text.
    ata::IdentifyBlock b{};
    // The model text starts at word 27 with the first character in the high byte. These words read
    // "ST31 " up to the zero byte, and the trailing space is then cut, which leaves "ST31".
    b[27] = 0x5354;   // 'S' 'T'
    b[28] = 0x3331;   // '3' '1'
    b[29] = 0x2000;   // ' ' then a zero byte
    b[30] = 0x4142;   // after the zero: ignored
    EXPECT_EQ(ata::ParseIdentify(b).model, "ST31");
}

// The two status waits with their limits: what the controller answers, and what comes of it.
TEST(Ata, StatusPolling) {
    // The two waits each have their own budget of this many status reads. A delay of kMax - 1
    // still leaves the last read to see the answer; a delay of kMax uses up the budget.
    constexpr uint32_t kMax = ata::kMaxStatusPolls;
    struct Case {
        const char* what;
        // The idle pair is what the controller shows before the command, the answer pair what it
        // shows after. Before the command, ready or error ends the wait. After it, ready and data
        // must be set together, so 0x58 passes, 0x50 and 0x08 time out, and 0x51 stops at the
        // first read as an error.
        uint8_t idleStatus;
        uint32_t idleDelay;
        uint8_t answerStatus;
        uint32_t answerDelay;
        ata::IdentifyResult result;
        uint32_t statusReadsAfterCommand;   // 0: the command is never sent
    } cases[] = {
        {"ready at once", 0x50, 0, 0x58, 0, ata::IdentifyResult::Ok, 1},
        {"error bit lets the wait end", 0x01, 0, 0x58, 0, ata::IdentifyResult::Ok, 1},
        {"ready on the last poll", 0x50, kMax - 1, 0x58, kMax - 1, ata::IdentifyResult::Ok, kMax},
        {"busy until the polls run out", 0x50, kMax, 0x58, 0, ata::IdentifyResult::NotReady, 0},
        {"never ready", 0x00, 0, 0x58, 0, ata::IdentifyResult::NotReady, 0},
        {"identify aborted", 0x50, 0, 0x51, 0, ata::IdentifyResult::Error, 1},
        {"ready without data", 0x50, 0, 0x50, 0, ata::IdentifyResult::TimedOut, kMax},
        {"data without ready", 0x50, 0, 0x08, 0, ata::IdentifyResult::TimedOut, kMax},
        {"busy after the command", 0x50, 0, 0x58, kMax, ata::IdentifyResult::TimedOut, kMax},
    };
    for (const auto& c : cases) {
        SimAta sim;
        auto& ctl = sim.controllers[0x170];
        ctl.device[1] = kDisk;
        ctl.idleStatus = c.idleStatus;
        ctl.idleDelay = c.idleDelay;
        ctl.answerStatus = c.answerStatus;
        ctl.answerDelay = c.answerDelay;
        ata::IdentifyBlock out{};
        EXPECT_EQ(ata::Identify(sim, 0x170, true, out), c.result) << c.what;
        if (c.statusReadsAfterCommand == 0) {
            // The first wait comes ahead of the drive selection, so a controller that does not get
            // ready sees no write at all.
            EXPECT_TRUE(sim.writes.empty()) << c.what;
            EXPECT_EQ(ctl.statusReads, kMax) << c.what;
            continue;
        }
        // The drive is selected at base + 6 before the command goes to base + 7, since the command
        // acts on the selected drive. 0xB0 picks the second drive, where 0xA0 would pick the
        // first, and 0xEC is the ATA identify command.
        const std::vector<std::pair<uint16_t, uint32_t>> writes = {{0x176, 0xB0}, {0x177, 0xEC}};
        EXPECT_EQ(sim.writes, writes) << c.what;
        EXPECT_EQ(ctl.statusReads, c.statusReadsAfterCommand) << c.what;
        EXPECT_EQ(ctl.wordsRead, c.result == ata::IdentifyResult::Ok ? 256u : 0u) << c.what;
        if (c.result == ata::IdentifyResult::Ok) {
            EXPECT_EQ(out, kDisk) << c.what;
        }
    }
}

// Follows one drive from the port writes to the getters and the log. The BIOS number handed to
// Flatsect is 0x80 plus the drive number, so drive 7 is checked as 0x87.
TEST_F(Win9x, OpenIdentifiesTheDriveAtItsPorts) {
    struct Case {
        uint32_t n;
        uint16_t driveHeadPort;
        uint8_t select;
        uint32_t bios;
    } cases[] = {{0, 0x1F6, 0xA0, 0x80}, {1, 0x1F6, 0xB0, 0x81}, {2, 0x176, 0xA0, 0x82},
                 {7, 0x16E, 0xB0, 0x87}};
    for (const auto& c : cases) {
        // Assigning into the same object keeps ataPorts valid while the drives and recorded writes
        // of the previous case go away, so writes[0] and writes[1] belong to this open.
        ata_ = SimAta{};
        Put(c.n, kDisk);
        flat.checkCalls.clear();
        LogCapture log;
        DeviceHandle h = RAW_OpenDevice(c.n);
        ASSERT_EQ(h, 0u) << c.n;
        ASSERT_GE(ata_.writes.size(), 2u);
        EXPECT_EQ(ata_.writes[0], (std::pair<uint16_t, uint32_t>{c.driveHeadPort, c.select}));
        EXPECT_EQ(ata_.writes[1], (std::pair<uint16_t, uint32_t>{uint16_t(c.driveHeadPort + 1), 0xEC}));
        EXPECT_EQ(flat.checkCalls, std::vector<uint32_t>{c.bios});
        uint32_t ss = 0, media = 0;
        uint64_t total = 0;
        char label[41] = {};
        EXPECT_EQ(RAW_GetSectorSize(h, &ss), DS_OK);
        EXPECT_EQ(RAW_GetTotalSectors(h, &total), DS_OK);
        EXPECT_EQ(RAW_GetMediaType(h, &media), DS_OK);
        EXPECT_EQ(RAW_GetLabel(h, label, 40), DS_OK);
        EXPECT_EQ(ss, 512u);
        EXPECT_EQ(total, 1024u * 255 * 63);
        EXPECT_EQ(media, kMediaFixed);
        EXPECT_STREQ(label, "WDC AC2850F");
        EXPECT_EQ(RawDisks()[h].biosDrive, c.bios);
        EXPECT_EQ(RAW_CloseDevice(h), DS_OK);
        const std::string d = std::to_string(c.n);
        // The whole log is compared, order included. The disk number appears in decimal, so drive
        // 0 is logged as disk=128, and ext13=1 is the answer of SimCheck.
        const std::vector<std::string> expected = {
            RawLine("INFO", "RAW_OpenDevice(" + d + ")"),
            RawLine("INFO", "FindFreeHandle()"),
            RawLine("INFO", "FindFreeHandle(): returned 0"),
            RawLine("INFO", "RAW_OpenDevice(" + d + "): disk=" + std::to_string(c.bios) +
                                ", cylinders=1024, heads=255, sectors=63, ext13=1"),
            RawLine("INFO", "RAW_GetSectorSize(0)"),
            RawLine("INFO", "RAW_GetTotalSectors(0)"),
            RawLine("INFO", "RAW_GetMediaType(0)"),
            RawLine("INFO", "RAW_GetLabel(0)"),
            RawLine("INFO", "RAW_CloseDevice(0)"),
        };
        EXPECT_EQ(log.Lines(), expected);
    }
}

// Probing 0 to 15 with drives at 0 and 3: two handles and fourteen INFO failures.
TEST_F(Win9x, ProbingLogsFailuresAtInfo) {
    Put(0, kDisk);
    Put(3, kDisk);
    LogCapture log;
    std::vector<DeviceHandle> handles;
    for (uint32_t n = 0; n < 16; ++n)
        if (DeviceHandle h = RAW_OpenDevice(n); h != kInvalidDeviceHandle) handles.push_back(h);
    auto lines = log.Lines();
    // Handles are numbered in order of opening, so drive 3 gets handle 1. The fourteen failures
    // are the six empty places below 8 plus the eight numbers 8 to 15.
    EXPECT_EQ(handles, (std::vector<DeviceHandle>{0, 1}));
    EXPECT_EQ(CountLevel(lines, "ERROR"), 0u);
    size_t failed = 0;
    for (uint32_t n = 0; n < 16; ++n)
        if (HasLine(lines, RawLine("INFO", "RAW_OpenDevice(" + std::to_string(n) + "): failed"))) ++failed;
    EXPECT_EQ(failed, 14u);
}

// Whatever stops the open, the last log line must be the INFO failure and slot 0 must be free
// again, otherwise probing many numbers would use up the handles.
TEST_F(Win9x, OpenFailures) {
    struct Case {
        const char* what;
        std::optional<ata::IdentifyBlock> id;
        uint8_t answerStatus;
        uint32_t n;
    } cases[] = {
        {"above 7", kDisk, 0x58, 8},
        {"no device", std::nullopt, 0x58, 0},
        {"identify aborted", kDisk, 0x51, 0},
        {"never any data", kDisk, 0x50, 0},
        {"identify of zeros", ata::IdentifyBlock{}, 0x58, 0},
        {"no heads", MakeIdentify(0x40, 100, 0, 63, "X"), 0x58, 0},
        {"no sectors per track", MakeIdentify(0x40, 100, 16, 0, "X"), 0x58, 0},
        {"no cylinders", MakeIdentify(0x40, 0, 16, 63, "X"), 0x58, 0},
    };
    for (const auto& c : cases) {
        ata_ = SimAta{};
        auto& ctl = ata_.controllers[0x1F0];
        if (c.id) ctl.device[0] = *c.id;
        ctl.answerStatus = c.answerStatus;
        LogCapture log;
        EXPECT_EQ(RAW_OpenDevice(c.n), kInvalidDeviceHandle) << c.what;
        auto lines = log.Lines();
        EXPECT_EQ(CountLevel(lines, "ERROR"), 0u) << c.what;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), RawLine("INFO", "RAW_OpenDevice(" + std::to_string(c.n) + "): failed")) << c.what;
        EXPECT_EQ(RawDisks()[0].inUse, 0) << c.what;
        if (c.n > 7) {
            EXPECT_EQ(ata_.accesses, 0u) << "no port is touched for " << c.what;
        }
    }
    // Without port access nothing can be identified.
    ataPorts = nullptr;
    EXPECT_EQ(RAW_OpenDevice(0), kInvalidDeviceHandle);
}

TEST_F(Win9x, GarbageIdentifyNeverBreaksTheReader) {
    // A fixed seed gives the same 200 blocks in each run, so a failing one can be reproduced.
    std::mt19937 rng(1998);
    for (int i = 0; i < 200; ++i) {
        ata::IdentifyBlock id;
        for (auto& w : id) w = static_cast<uint16_t>(rng());
        ata_ = SimAta{};
        Put(0, id);
        DeviceHandle h = RAW_OpenDevice(0);
        if (h == kInvalidDeviceHandle) continue;
        char label[300];
        std::memset(label, '#', sizeof label);
        ASSERT_EQ(RAW_GetLabel(h, label, 255), DS_OK);
        EXPECT_LE(std::strlen(label), 40u);
        std::vector<uint8_t> buf(2 * 512);
        uint64_t total = 0;
        RAW_GetTotalSectors(h, &total);
        // Starts on the last sector and asks for two, so the request runs over the end; the next
        // call makes start + count wrap past 64 bits. The results are not checked, but buf is
        // exactly two sectors long and must not be overrun.
        RAW_ReadSectors(h, total ? total - 1 : 0, 2, buf.data());
        RAW_ReadSectors(h, UINT64_MAX, 2, buf.data());
        RAW_CloseDevice(h);
    }
}

// Sectors count from 1, heads and cylinders from 0: sector = start % spt + 1, head = start / spt %
// heads, cylinder = start / spt / heads. For 16064 that gives 62 + 1 = 63, 254 and 0. Zero heads
// or zero sectors per track are refused, as both are divisors.
TEST(Flatsect, ChsConversion) {
    struct Case {
        uint64_t start;
        uint32_t heads, spt;
        bool ok;
        uint64_t cylinder;
        uint32_t head, sector;
    } cases[] = {
        {16065, 255, 63, true, 1, 0, 1},
        {0, 255, 63, true, 0, 0, 1},
        {62, 255, 63, true, 0, 0, 63},
        {63, 255, 63, true, 0, 1, 1},
        {16064, 255, 63, true, 0, 254, 63},
        {16434494, 255, 63, true, 1022, 254, 63},
        {1008, 16, 63, true, 1, 0, 1},
        {(1ull << 32) + 5, 255, 63, true, 267349, 89, 10},
        {100, 0, 63, false, 0, 0, 0},
        {100, 255, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        flatsect::Chs chs;
        EXPECT_EQ(flatsect::ToChs(c.start, c.heads, c.spt, chs), c.ok) << c.start;
        if (!c.ok) continue;
        EXPECT_EQ(chs.cylinder, c.cylinder) << c.start;
        EXPECT_EQ(chs.head, c.head) << c.start;
        EXPECT_EQ(chs.sector, c.sector) << c.start;
    }
}

TEST_F(Win9x, ReadsGoThroughReadPhysicalSector32) {
    // Drive 1 is BIOS drive 0x81. This geometry makes 263192895 sectors, yet the case at 2^32 + 5
    // is expected to succeed, so a read is not held to the total. Its cylinder 267349 reaches the
    // 16-bit argument as 5205, while high and low carry the full sector number as 1 and 5.
    Put(1, MakeIdentify(0x40, 16383, 255, 63, "BIG"));
    struct Case {
        uint32_t ext13;
        uint64_t start;
        uint32_t count;
        DiskStatus status;
        std::vector<ReadCall> calls;   // buffers filled in below
        const char* error;
    };
    std::vector<uint8_t> buf(300 * 512);
    void* b = buf.data();
    // Address of a sector within the buffer. The pieces of one request must land back to back: 300
    // sectors split as 127 + 127 + 46 go to sectors 0, 127 and 254.
    auto at = [&](size_t sectors) { return static_cast<void*>(buf.data() + sectors * 512); };
    const std::vector<Case> cases = {
        {0, 16065, 4, DS_OK, {{0x81, 1, 0, 1, 4, b, 0, 16065, 0}}, nullptr},
        {0, 16434494, 1, DS_OK, {{0x81, 1022, 254, 63, 1, b, 0, 16434494, 0}}, nullptr},
        {1, (1ull << 32) + 5, 1, DS_OK, {{0x81, uint16_t(267349), 89, 10, 1, b, 1, 5, 1}}, nullptr},
        // Without the extensions a sector beyond cylinder 1023 cannot be reached.
        {0, 1024ull * 255 * 63, 1, DS_FAILED, {},
         "RAW_ReadSectors(0): sector 16450560 cannot be addressed without the INT 13h extensions"},
        {1, 1024ull * 255 * 63, 1, DS_OK, {{0x81, 1024, 0, 1, 1, b, 0, 16450560, 1}}, nullptr},
        // Larger requests go in pieces of 127 sectors.
        {1, 1000, 300, DS_OK,
         {{0x81, 0, 15, 56, 127, at(0), 0, 1000, 1},
          {0x81, 0, 17, 57, 127, at(127), 0, 1127, 1},
          {0x81, 0, 19, 58, 46, at(254), 0, 1254, 1}},
         nullptr},
        {1, 0, 0, DS_OK, {}, nullptr},
        {1, UINT64_MAX, 2, DS_FAILED, {}, "RAW_ReadSectors(0): ReadSectors() failed"},
    };
    for (const auto& c : cases) {
        flat = FlatsectState{};
        // Set before the open, which is when the extension check is made and its answer stored
        // with the handle.
        flat.checkResult = c.ext13;
        DeviceHandle h = RAW_OpenDevice(1);
        ASSERT_EQ(h, 0u);
        LogCapture log;
        EXPECT_EQ(RAW_ReadSectors(h, c.start, c.count, buf.data()), c.status) << c.start;
        EXPECT_EQ(flat.readCalls, c.calls) << c.start;
        auto lines = log.Lines();
        if (c.error) {
            EXPECT_EQ(lines, std::vector<std::string>{RawLine("ERROR", c.error)});
        } else {
            EXPECT_TRUE(lines.empty()) << c.start;
        }
        RAW_CloseDevice(h);
    }
}

TEST_F(Win9x, ReadFailuresOfFlatsect) {
    Put(0, kDisk);
    DeviceHandle h = RAW_OpenDevice(0);
    ASSERT_EQ(h, 0u);
    std::vector<uint8_t> buf(512);
    {
        flat.readResults = {0};
        LogCapture log;
        EXPECT_EQ(RAW_ReadSectors(h, 5, 1, buf.data()), DS_FAILED);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{RawLine("ERROR", "RAW_ReadSectors(0): ReadSectors() failed")});
    }
    RAW_CloseDevice(h);
    // A module without the read function, and no module at all.
    for (bool loaded : {true, false}) {
        // Without this the functions found for the first open would stay in use and the changed
        // module would go unnoticed.
        flatsect::ResetForTests();
        module_.exportRead = false;
        flatsectModule = loaded ? &module_ : nullptr;
        // The open works in both rounds because identification goes through the ports, not through
        // Flatsect.
        h = RAW_OpenDevice(0);
        ASSERT_EQ(h, 0u);
        // The loaded module still exports the check function, so its answer 1 is stored; with no
        // module there is nothing to ask and ext13 is 0.
        EXPECT_EQ(RawDisks()[h].ext13, loaded ? 1u : 0u);
        LogCapture log;
        EXPECT_EQ(RAW_ReadSectors(h, 5, 1, buf.data()), DS_FAILED);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{
                                   RawLine("ERROR", "RAW_ReadSectors(0): ReadSectors() function cannot be located")});
        RAW_CloseDevice(h);
    }
}

TEST_F(Win9x, FlatsectFunctionsAreLookedUpOnce) {
    Put(0, kDisk);
    Put(2, kDisk);
    std::vector<uint8_t> buf(512);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t n : {0u, 2u}) {
            DeviceHandle h = RAW_OpenDevice(n);
            ASSERT_NE(h, kInvalidDeviceHandle);
            EXPECT_EQ(RAW_ReadSectors(h, 1, 1, buf.data()), DS_OK);
            RAW_CloseDevice(h);
        }
    }
    // module_ is built anew for this test, so the counts start at zero. Six opens and six reads
    // share one lookup of each name.
    EXPECT_EQ(module_.lookups, (std::map<std::string, int>{{"CheckInt13Extension32", 1},
                                                           {"ReadPhysicalSector32", 1}}));
    // The check itself runs at each open, as its answer belongs to the drive: 0x80 for number 0,
    // 0x82 for number 2.
    EXPECT_EQ(flat.checkCalls, (std::vector<uint32_t>{0x80, 0x82, 0x80, 0x82, 0x80, 0x82}));
    EXPECT_EQ(flat.readCalls.size(), 6u);
}

}  // namespace
