// Lowsect's entries against the simulated real-mode machine: the registers and packet the BIOS
// receives, the extension check, the reset and single retry, and conventional memory freed on
// every path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lowsect/flatsect_direct.h"
#include "lowsect/lowsect.h"
#include "real_mode_machine.h"

using namespace realmode;
using lowsect::High8;
using lowsect::Low8;
using lowsect::Low16;

namespace {

// The BIOS numbers fixed disks from 80h.
constexpr uint8_t kDrive = 0x80;

// A drive with the largest geometry INT 13h function 02h can address, contents generated.
Disk BigDisk() {
    Disk d;
    // 2^33 sectors reach past 32-bit sector numbers, so extended reads need the high half of the
    // start. The geometry below covers only the first 1024 * 255 * 63 = 16450560 of them.
    d.generatedSectors = 1ull << 33;
    d.cylinders = 1024;
    d.heads = 255;
    d.sectorsPerTrack = 63;
    return d;
}

// The bytes a correct read of count sectors from lba must deliver, built from the same generator
// that fills the simulated disk.
std::vector<uint8_t> Expected(uint64_t lba, uint32_t count) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> s = GeneratedSector(lba + i);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Passes a 64-bit start as the two 32-bit halves the entry takes, high half first: 2^32 becomes 1
// and 0. With ext13 false the cylinder, head and sector choose the data; with it true, start does.
uint32_t Read(uint16_t cylinder, uint16_t head, uint16_t sector, uint32_t count, void* buffer, uint64_t start,
              bool ext13, uint16_t drive = kDrive) {
    return READPHYSICALSECTOR(drive, cylinder, head, sector, count, buffer, static_cast<uint32_t>(start >> 32),
                              static_cast<uint32_t>(start), ext13 ? 1 : 0);
}

class Lowsect : public ::testing::Test {
protected:
    Lowsect() : installed_(m) { m.AddDisk(kDrive, BigDisk()); }
    // After every case: nothing left allocated and nothing freed that was not allocated.
    void ExpectMemoryFreed(const std::string& what) {
        EXPECT_EQ(m.LiveBlocks(), 0u) << what;
        EXPECT_EQ(m.frees, m.allocations) << what;
        EXPECT_EQ(m.badFrees, 0u) << what;
    }
    // Must stay declared before installed_, which is constructed from it. Members are built in
    // declaration order and destroyed in reverse, so m outlives installed_.
    Machine m;
    Installed installed_;
};

TEST_F(Lowsect, DpmiCallAndRegisterBlock) {
    // The DPMI host reads this block by fixed offsets, so a member moved or resized would put
    // values into the wrong registers.
    static_assert(offsetof(lowsect::RealModeRegisters, ebx) == 16);
    static_assert(offsetof(lowsect::RealModeRegisters, eax) == 28);
    static_assert(offsetof(lowsect::RealModeRegisters, flags) == 32);
    static_assert(offsetof(lowsect::RealModeRegisters, es) == 34);
    static_assert(offsetof(lowsect::RealModeRegisters, ds) == 36);
    static_assert(offsetof(lowsect::RealModeRegisters, ss) == 48);
    std::vector<uint8_t> buf(512);
    ASSERT_EQ(Read(0, 0, 1, 1, buf.data(), 0, false), 1u);
    ASSERT_EQ(CHECKINT13EXTENSION(kDrive), 1u);
    // One call comes from the read and one from the extension check; a successful read needs no
    // reset.
    ASSERT_EQ(m.int31.size(), 2u);
    for (const Int31Call& c : m.int31) {
        EXPECT_EQ(c.ax, 0x0300);
        EXPECT_EQ(c.bx, 0x0113) << "BL = 13h, BH = 1";
        EXPECT_EQ(c.cx, 0) << "no stack words";
    }
    // Every register the request does not name is zero.
    for (const Int13Call& c : m.int13) {
        // The values are ORed together, so a single bit set in any of these registers fails the
        // check.
        EXPECT_EQ(c.in.edi | c.in.ebp | c.in.reserved | c.in.flags | c.in.fs | c.in.gs | c.in.ip | c.in.cs |
                      c.in.sp | c.in.ss,
                  0u);
    }
    ExpectMemoryFreed("one read");
}

TEST_F(Lowsect, ExtensionCheck) {
    struct Case {
        const char* what;
        Extensions ext;
        uint32_t drive;
        // The zero-based number of the first DPMI call to be refused: 0 refuses from the very
        // first call, -1 refuses none.
        int64_t refuseDpmiFrom;
        uint32_t result;
    } cases[] = {
        {"present", Extensions::Present, kDrive, -1, 1},
        {"only the low byte is the drive", Extensions::Present, 0x1280, -1, 1},
        {"absent: carry set", Extensions::Absent, kDrive, -1, 0},
        {"carry clear but no AA55h", Extensions::WrongAnswer, kDrive, -1, 0},
        {"no fixed-disk access subset", Extensions::NoDiskSubset, kDrive, -1, 0},
        {"no such drive", Extensions::Present, 0x81, -1, 0},
        {"DPMI refuses", Extensions::Present, kDrive, 0, 0},
    };
    for (const Case& c : cases) {
        // A machine for each case keeps the call lists and counters at zero, so the exact counts
        // below belong to this case alone.
        Machine machine;
        Installed use(machine);
        machine.AddDisk(kDrive, BigDisk(), c.ext);
        machine.refuseDpmiFrom = c.refuseDpmiFrom;
        EXPECT_EQ(CHECKINT13EXTENSION(c.drive), c.result) << c.what;
        ASSERT_EQ(machine.int31.size(), 1u) << c.what;
        // A refused DPMI call never reaches the BIOS, so there are no registers to look at.
        if (c.refuseDpmiFrom == 0) continue;
        ASSERT_EQ(machine.int13.size(), 1u) << c.what;
        const auto& in = machine.int13[0].in;
        EXPECT_EQ(High8(in.eax), 0x41) << c.what;
        EXPECT_EQ(Low16(in.ebx), 0x55AA) << c.what;
        // Compares all of EDX, not only DL: for drive 0x1280 it must be exactly 0x80, with the
        // upper bits cleared.
        EXPECT_EQ(in.edx, c.drive & 0xFF) << c.what;
        EXPECT_EQ(machine.allocations, 0u) << "the check needs no conventional memory";
    }
}

// The registers of function 02h: CH the low 8 bits of the cylinder, CL the sector with the
// cylinder's bits 8 and 9 in bits 6 and 7, DH the head, AL the count, ES:BX the buffer.
TEST_F(Lowsect, ChsReadRegisters) {
    // Worked for cylinder 0x2AB, sector 42: CH takes the low byte 0xAB. Bits 8 and 9 are 2,
    // shifted to 0x80, and with the sector 0x2A they make CL 0xAA.
    struct Case {
        uint16_t cylinder, head, sector;
        uint32_t count;
        uint8_t ch, cl, dh;
    } cases[] = {
        {0x3FF, 254, 63, 1, 0xFF, 0xFF, 0xFE},
        {0, 0, 1, 1, 0x00, 0x01, 0x00},
        {0x100, 1, 1, 3, 0x00, 0x41, 0x01},
        {0x2AB, 17, 42, 127, 0xAB, 0xAA, 0x11},
        {0x155, 0x1FE, 5, 2, 0x55, 0x45, 0xFE},   // the head's high byte is not used
    };
    for (const Case& c : cases) {
        m.int13.clear();
        std::vector<uint8_t> buf(c.count * 512, 0);
        // Sectors count from 1, cylinders and heads from 0, hence the - 1. Cylinder 0x100, head 1,
        // sector 1 gives (256 * 255 + 1) * 63 = 4112703.
        const uint64_t lba = (uint64_t(c.cylinder) * 255 + (c.head & 0xFF)) * 63 + c.sector - 1;
        // The start passed here has nothing to do with the cylinder, head and sector. The data
        // compared below matches only if a CHS read ignores it.
        EXPECT_EQ(Read(c.cylinder, c.head, c.sector, c.count, buf.data(), 0xDEADBEEF, false), 1u) << c.cylinder;
        EXPECT_EQ(buf, Expected(lba, c.count)) << c.cylinder;
        ASSERT_EQ(m.int13.size(), 1u);
        const auto& in = m.int13[0].in;
        EXPECT_EQ(High8(in.eax), 0x02);
        EXPECT_EQ(Low8(in.eax), c.count);
        EXPECT_EQ(High8(in.ecx), c.ch) << c.cylinder;
        EXPECT_EQ(Low8(in.ecx), c.cl) << c.cylinder;
        EXPECT_EQ(High8(in.edx), c.dh) << c.cylinder;
        EXPECT_EQ(Low8(in.edx), kDrive);
        EXPECT_EQ(Low16(in.ebx), 0);
        EXPECT_GE(in.es, Machine::kFirstSegment) << "ES is the real-mode segment of the block";
        EXPECT_EQ(m.allocationSizes.back(), c.count * 512);
    }
    ExpectMemoryFreed("CHS reads");
}

// Function 42h: the packet at the start of the transfer buffer, DS:SI pointing at it.
TEST_F(Lowsect, ExtendedReadPacket) {
    // The third case ends on the last sector of the disk: 0x1FFFFFFFF - 126 is 0x1FFFFFF81, which
    // splits into low 0xFFFFFF81 and high 1.
    struct Case {
        uint64_t start;
        uint32_t count;
        uint32_t low, high;
    } cases[] = {
        {1ull << 32, 1, 0, 1},
        {0, 4, 0, 0},
        {0x1FFFFFFFFull - 126, 127, 0xFFFFFF81, 1},
        {123456789, 9, 123456789, 0},
    };
    for (const Case& c : cases) {
        m.int13.clear();
        std::vector<uint8_t> buf(c.count * 512, 0);
        // Here the cylinder is the decoy: the data must come from the start sector alone.
        EXPECT_EQ(Read(0x3FF, 0, 1, c.count, buf.data(), c.start, true), 1u) << c.start;
        EXPECT_EQ(buf, Expected(c.start, c.count)) << c.start;
        ASSERT_EQ(m.int13.size(), 1u);
        const Int13Call& call = m.int13[0];
        EXPECT_EQ(High8(call.in.eax), 0x42);
        EXPECT_EQ(Low8(call.in.edx), kDrive);
        EXPECT_EQ(call.in.esi, 0u);
        const uint16_t segment = call.in.ds;
        ASSERT_EQ(call.packet.size(), 16u);
        const uint8_t* p = call.packet.data();
        auto le16 = [&](size_t o) { return uint32_t(p[o] | p[o + 1] << 8); };
        auto le32 = [&](size_t o) { return le16(o) | le16(o + 2) << 16; };
        EXPECT_EQ(p[0], 0x10);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(le16(2), c.count);
        EXPECT_EQ(le16(4), 0u);
        // The packet's buffer address is its own segment at offset 0, so the sectors read land on
        // top of the packet. A retry therefore has to write the packet again.
        EXPECT_EQ(le16(6), segment);
        EXPECT_EQ(le32(8), c.low) << c.start;
        EXPECT_EQ(le32(12), c.high) << c.start;
    }
    ExpectMemoryFreed("extended reads");
}

// What comes back and what the BIOS saw: counts of reads, resets and DPMI calls per case.
TEST_F(Lowsect, FailuresRetryAndMemory) {
    // The count limit comes from a 16-bit byte length. 127 * 512 = 65024 fits, 128 * 512 = 65536
    // would become 0, and 300 * 512 = 153600 would become 22528. Counts past the limit are refused
    // before anything is allocated.
    struct Case {
        const char* what;
        std::function<void(Machine&)> setup;
        bool ext13;
        uint32_t count;
        bool nullBuffer;
        uint32_t result;
        // reads and resets count only calls that reached the BIOS, so a read refused by DPMI adds
        // nothing, though its memory was already allocated. A retry reuses that block: allocations
        // is never above 1.
        uint32_t reads, resets, allocations;
    } cases[] = {
        {"null buffer", [](Machine&) {}, true, 1, true, 0, 0, 0, 0},
        {"count 0", [](Machine&) {}, true, 0, false, 0, 0, 0, 0},
        {"count 127", [](Machine&) {}, true, 127, false, 1, 1, 0, 1},
        {"count 128 would copy 0 bytes", [](Machine&) {}, true, 128, false, 0, 0, 0, 0},
        {"count 300 would wrap", [](Machine&) {}, false, 300, false, 0, 0, 0, 0},
        {"no conventional memory", [](Machine& x) { x.dosAllocationsLeft = 0; }, true, 1, false, 0, 0, 0, 0},
        {"fail then succeed (42h)", [](Machine& x) { x.failReads = 1; x.garbageOnFailure = 700; }, true, 2,
         false, 1, 2, 1, 1},
        {"fail then succeed (02h)", [](Machine& x) { x.failReads = 1; x.garbageOnFailure = 700; }, false, 2,
         false, 1, 2, 1, 1},
        {"fail twice (42h)", [](Machine& x) { x.failReads = 2; }, true, 1, false, 0, 2, 1, 1},
        {"fail twice (02h)", [](Machine& x) { x.failReads = 5; }, false, 1, false, 0, 2, 1, 1},
        {"DPMI refuses the read: no retry", [](Machine& x) { x.refuseDpmiFrom = 0; }, true, 1, false, 0, 0, 0,
         1},
        {"DPMI refuses after a failed read",
         [](Machine& x) {
             x.failReads = 1;
             // Call 0 is the failed read and call 1 the reset. With the reset refused, no retry
             // follows.
             x.refuseDpmiFrom = 1;
         },
         true, 1, false, 0, 1, 0, 1},
        {"DPMI refuses only the retry",
         [](Machine& x) {
             x.failReads = 1;
             // Calls 0 and 1, the read and the reset, go through; call 2, the retry, is refused,
             // so the BIOS sees one read.
             x.refuseDpmiFrom = 2;
         },
         false, 1, false, 0, 1, 1, 1},
        {"sector beyond the disk", [](Machine& x) { x.AddDisk(kDrive, Disk{{}, 10, 1, 1, 10}); }, true, 1,
         false, 0, 2, 1, 1},
    };
    const uint64_t start = 77777;
    // Gives cylinder 4, head 214, sector 36, and (4 * 255 + 214) * 63 + 35 = 77777. Both kinds of
    // read then aim at the same sector and share one expected result.
    const uint16_t cylinder = start / (255 * 63), head = (start / 63) % 255, sector = start % 63 + 1;
    for (const Case& c : cases) {
        Machine machine;
        Installed use(machine);
        machine.AddDisk(kDrive, BigDisk());
        c.setup(machine);
        // One sector longer than asked for and filled with 0x11, so that a write past the count
        // shows up. It also keeps the pointer valid when count is 0.
        std::vector<uint8_t> buf(size_t(c.count) * 512 + 512, 0x11);
        const std::vector<uint8_t> before = buf;
        EXPECT_EQ(Read(cylinder, head, sector, c.count, c.nullBuffer ? nullptr : buf.data(), start, c.ext13),
                  c.result)
            << c.what;
        EXPECT_EQ(machine.ReadCalls(), c.reads) << c.what;
        EXPECT_EQ(machine.Resets(), c.resets) << c.what;
        EXPECT_EQ(machine.allocations, c.allocations) << c.what;
        EXPECT_EQ(machine.LiveBlocks(), 0u) << c.what;
        EXPECT_EQ(machine.frees, machine.allocations) << c.what;
        if (c.result) {
            std::vector<uint8_t> want = Expected(start, c.count);
            want.resize(buf.size(), 0x11);
            EXPECT_EQ(buf, want) << "the retry's data, nothing past the count: " << c.what;
        } else {
            EXPECT_EQ(buf, before) << "a failed read leaves the buffer alone: " << c.what;
        }
        if (c.resets) {
            // The reset runs in a block of its own; the retry repeats the first request exactly.
            const Int13Call* reads[2] = {nullptr, nullptr};
            const Int13Call* reset = nullptr;
            for (const Int13Call& call : machine.int13) {
                // Function 0 in AH is the disk reset; the other calls in these cases are reads,
                // stored in the order they came.
                if (High8(call.in.eax) == 0) reset = &call;
                else (reads[0] ? reads[1] : reads[0]) = &call;
            }
            ASSERT_NE(reset, nullptr);
            lowsect::RealModeRegisters clean;
            clean.eax = 0;
            clean.edx = kDrive;
            EXPECT_EQ(std::memcmp(&reset->in, &clean, sizeof clean), 0) << c.what;
            // There is no second read when DPMI refused the retry.
            if (reads[1]) {
                EXPECT_EQ(std::memcmp(&reads[0]->in, &reads[1]->in, sizeof clean), 0) << c.what;
                // Holds only if the packet is rebuilt after a failed read, which may have left
                // garbage over it.
                EXPECT_EQ(reads[0]->packet, reads[1]->packet) << c.what;
            }
        }
    }
}

TEST_F(Lowsect, NoServicesNoCalls) {
    // Without services each entry must return 0 and make no DPMI call.
    lowsect::SetServices(nullptr, nullptr);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(CHECKINT13EXTENSION(kDrive), 0u);
    EXPECT_EQ(Read(0, 0, 1, 1, buf.data(), 0, true), 0u);
    EXPECT_EQ(DLLENTRYPOINT(1, 0, 0, 0, 0, 0), 0u);
    EXPECT_TRUE(m.int31.empty());
    // Puts the fixture's machine back; m serves as both services.
    lowsect::SetServices(&m, &m);
}

TEST_F(Lowsect, EntryPointConnectsTheThunk) {
    EXPECT_EQ(DLLENTRYPOINT(1, 0x1234, 0x2000, 1024, 0, 0), 1u);
    // Reason 1 is attach and reason 0 detach, as for a Win32 DLL entry point. The instance and
    // reason must arrive at the thunk unchanged.
    ASSERT_EQ(m.connections.size(), 1u);
    const ThunkConnection& c = m.connections[0];
    EXPECT_EQ(c.dll16, "Lowsect.DLL");
    EXPECT_EQ(c.dll32, "Flatsect.DLL");
    EXPECT_EQ(c.thunkData32Name, "ls_ThunkData32");
    EXPECT_EQ(c.instance, 0x1234);
    EXPECT_EQ(c.reason, 1u);
    EXPECT_EQ(c.thunkData16, static_cast<const void*>(LS_THUNKDATA16));
    ASSERT_NE(c.targets, nullptr);
    // The thunk numbers its targets by their place in the table.
    using Entry = void (*)();
    const Entry* table = reinterpret_cast<const Entry*>(c.targets);
    EXPECT_EQ(reinterpret_cast<const void*>(table[0]), reinterpret_cast<const void*>(&CHECKINT13EXTENSION));
    EXPECT_EQ(reinterpret_cast<const void*>(table[1]), reinterpret_cast<const void*>(&READPHYSICALSECTOR));
    // A failed connection makes the entry point return 0, while LibMain and WEP still return 1.
    m.thunkConnects = false;
    EXPECT_EQ(DLLENTRYPOINT(0, 0x1234, 0x2000, 1024, 0, 0), 0u);
    EXPECT_EQ(lowsect::LibMain(0x1234, 0x2000, 1024, ""), 1);
    EXPECT_EQ(WEP(0), 1);
}

// Flatsect's test build: loading connects, the two names resolve while connected, and the
// arguments reach Lowsect unchanged (the flag's low byte counts).
TEST_F(Lowsect, FlatsectTestBuildForwards) {
    {
        // The inner block matters: module is destroyed at its end, and that makes the second
        // connection call checked after it.
        flatsect_direct::Module module;
        EXPECT_TRUE(module.connected());
        ASSERT_EQ(m.connections.size(), 1u);
        EXPECT_EQ(m.connections[0].reason, 1u);
        auto check = reinterpret_cast<flatsect::CheckInt13ExtensionFn>(module.GetProcAddress("CheckInt13Extension32"));
        auto read = reinterpret_cast<flatsect::ReadPhysicalSectorFn>(module.GetProcAddress("ReadPhysicalSector32"));
        ASSERT_NE(check, nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(module.GetProcAddress("ReadPhysicalSector"), nullptr);
        EXPECT_EQ(check(kDrive), 1u);
        std::vector<uint8_t> buf(3 * 512);
        // The start halves 2 and 5 must be ignored here: cylinder 0, head 0, sector 1 is sector 0
        // of the disk.
        EXPECT_EQ(read(kDrive, 0, 0, 1, 3, buf.data(), 2, 5, 0x100), 1u) << "0x100: low byte clear, CHS read";
        EXPECT_EQ(buf, Expected(0, 3));
        EXPECT_EQ(High8(m.int13.back().in.eax), 0x02);
        // The same place on the disk, but now the flag is set, so the halves 1 and 5 select sector
        // 2^32 + 5.
        EXPECT_EQ(read(kDrive, 0, 0, 1, 3, buf.data(), 1, 5, 1), 1u);
        EXPECT_EQ(buf, Expected((1ull << 32) + 5, 3));
        EXPECT_EQ(High8(m.int13.back().in.eax), 0x42);
    }
    ASSERT_EQ(m.connections.size(), 2u);
    EXPECT_EQ(m.connections[1].reason, 0u) << "unloading disconnects";
    m.thunkConnects = false;
    // When the thunk does not connect, even a name that resolved above gives null, so callers must
    // check the pointer before using it.
    flatsect_direct::Module unconnected;
    EXPECT_FALSE(unconnected.connected());
    EXPECT_EQ(unconnected.GetProcAddress("ReadPhysicalSector32"), nullptr);
    ExpectMemoryFreed("through Flatsect");
}

}  // namespace
