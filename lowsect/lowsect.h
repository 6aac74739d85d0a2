// Lowsect, the 16-bit sector reader of Windows 9x: reads sectors of a hard disk through the BIOS
// disk services (INT 13h), which a 32-bit program cannot call there. Flatsect's two functions
// reach it through the system's flat thunk; it runs INT 13h in real mode through DPMI function
// 0300h and moves the data through a buffer in conventional memory.
//
// This is the library's logic in portable C++. The services of 16-bit Windows it calls (KERNEL's
// GlobalDosAlloc, GlobalDosFree and ThunkConnect16, and the DPMI host's INT 31h) are the two
// interfaces below; a 16-bit build puts thin forwards to the real services behind them, tests
// put a simulated real-mode machine there. lowsect.def records the module's exports.
//
// Return conventions: CHECKINT13EXTENSION, READPHYSICALSECTOR and DLLENTRYPOINT return 1 on
// success and 0 on any failure, and show no message; the caller logs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lowsect {

// ---------------------------------------------------------------------------------------------
// The real-mode register block of DPMI function 0300h: 50 bytes, zeroed before each use. The
// host loads the registers from it, runs the interrupt in real mode and writes them back.
#pragma pack(push, 1)
struct RealModeRegisters {
    uint32_t edi = 0;       //  0
    uint32_t esi = 0;       //  4
    uint32_t ebp = 0;       //  8
    uint32_t reserved = 0;  // 12
    uint32_t ebx = 0;       // 16
    uint32_t edx = 0;       // 20
    uint32_t ecx = 0;       // 24
    uint32_t eax = 0;       // 28
    uint16_t flags = 0;     // 32  bit 0: carry (the BIOS reports an error)
    uint16_t es = 0;        // 34
    uint16_t ds = 0;        // 36
    uint16_t fs = 0;        // 38
    uint16_t gs = 0;        // 40
    uint16_t ip = 0;        // 42
    uint16_t cs = 0;        // 44
    uint16_t sp = 0;        // 46  SS:SP of zero: the host supplies a real-mode stack
    uint16_t ss = 0;        // 48
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegisters) == 50, "the DPMI real-mode call structure is 50 bytes");

constexpr uint16_t kCarryFlag = 0x0001;

// The 8-bit halves of the general registers, as INT 13h takes them.
inline uint8_t Low8(uint32_t r) { return static_cast<uint8_t>(r); }
inline uint8_t High8(uint32_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint16_t Low16(uint32_t r) { return static_cast<uint16_t>(r); }

// DPMI function 0300h, simulate real-mode interrupt: AX = 0300h, BL = the interrupt, BH = flags
// (bit 0: reset the interrupt controller and the A20 line), CX = words copied from the
// protected-mode stack, ES:DI = the register block.
constexpr uint16_t kDpmiSimulateRealModeInterrupt = 0x0300;
constexpr uint8_t kInt13 = 0x13;
constexpr uint8_t kDpmiResetFlags = 1;

// INT 13h functions (AH) and their fixed values.
constexpr uint8_t kBiosReset = 0x00;           // DL drive
constexpr uint8_t kBiosReadSectors = 0x02;     // AL count, CH/CL cylinder and sector, DH head, DL drive, ES:BX buffer
constexpr uint8_t kBiosCheckExtensions = 0x41; // BX 55AAh, DL drive -> BX AA55h, CX subsets
constexpr uint8_t kBiosExtendedRead = 0x42;    // DL drive, DS:SI disk address packet
constexpr uint16_t kExtensionsQuery = 0x55AA;
constexpr uint16_t kExtensionsAnswer = 0xAA55;
constexpr uint16_t kFixedDiskSubset = 0x0001;  // CX bit 0: fixed-disk access (42h, 43h, ...)

// Disk address packet of the extended read, 16 bytes, little-endian. Offset, size, meaning.
constexpr size_t kPacketSizeField = 0;         // 1  size of the packet: 0x10
constexpr size_t kPacketReserved = 1;          // 1  0
constexpr size_t kPacketCount = 2;             // 2  sectors to transfer
constexpr size_t kPacketBufferOffset = 4;      // 2  transfer buffer, real-mode offset
constexpr size_t kPacketBufferSegment = 6;     // 2  transfer buffer, real-mode segment
constexpr size_t kPacketStartLow = 8;          // 4  first sector, low 32 bits
constexpr size_t kPacketStartHigh = 12;        // 4  first sector, high 32 bits
constexpr size_t kPacketSize = 0x10;

constexpr uint32_t kSectorSize = 512;
// One call moves at most this many sectors: the copy size count x 512 must fit in 16 bits and
// the transfer buffer lies in conventional memory.
constexpr uint32_t kMaxSectorsPerCall = 127;

// ---------------------------------------------------------------------------------------------
// The services of the machine the library runs on.

// The thunk targets, in the order the thunk description numbers them.
struct ThunkTargets;

// KERNEL of 16-bit Windows.
class Kernel {
public:
    virtual ~Kernel() = default;
    // GlobalDosAlloc: `bytes` of conventional memory; the real-mode segment in the high word and
    // a protected-mode selector of the same block in the low word, 0 when there is no memory.
    virtual uint32_t GlobalDosAlloc(uint32_t bytes) = 0;
    // GlobalDosFree: 0 on success, the selector when it could not be freed.
    virtual uint16_t GlobalDosFree(uint16_t selector) = 0;
    // What the far pointer selector:0 reaches (MAKELP(selector, 0)); null for no such selector.
    virtual uint8_t* SelectorBase(uint16_t selector) = 0;
    // ThunkConnect16: connects the 16-bit half of a flat thunk with its 32-bit half. True when
    // the system reports success.
    virtual bool ThunkConnect16(const char* dll16, const char* dll32, uint16_t instance, uint32_t reason,
                                const void* thunkData16, const char* thunkData32Name,
                                const ThunkTargets* targets) = 0;
};

// The DPMI host: INT 31h with the given AX, BX, CX and ES:DI. False when it returns with the
// carry flag set (the call was not made).
class Dpmi {
public:
    virtual ~Dpmi() = default;
    virtual bool Int31(uint16_t ax, uint16_t bx, uint16_t cx, RealModeRegisters* esdi) = 0;
};

// The services in use. Until both are set every entry fails.
void SetServices(Kernel* kernel, Dpmi* dpmi);

// Names the thunk connection uses.
constexpr const char* kModuleFileName = "Lowsect.DLL";
constexpr const char* kFlatsectFileName = "Flatsect.DLL";
constexpr const char* kThunkData32Name = "ls_ThunkData32";

}  // namespace lowsect

// ---------------------------------------------------------------------------------------------
// The exports (ordinals in lowsect.def).
extern "C" {

// 1 when the INT 13h extensions are present for the BIOS drive in the low byte of `drive`.
uint32_t CHECKINT13EXTENSION(uint32_t drive);

// Reads `count` (1 to 127) sectors into `buffer` (count x 512 bytes): from the 64-bit start
// startHigh:startLow with the extended read when the low byte of `ext13` is set, from cylinder,
// head and sector (from 1) otherwise. Drive and head use their low byte. 1 when the sectors were
// read.
uint32_t READPHYSICALSECTOR(uint16_t drive, uint16_t cylinder, uint16_t head, uint16_t sector, uint32_t count,
                            void* buffer, uint32_t startHigh, uint32_t startLow, uint16_t ext13);

// Called by the system at load and unload: connects the thunk. 1 on success.
uint32_t DLLENTRYPOINT(uint32_t reason, uint16_t instance, uint16_t dataSegment, uint16_t heapSize,
                       uint32_t reserved1, uint16_t reserved2);

// The Windows exit procedure of the run-time library.
int16_t WEP(int16_t exitType);

// The 16-bit half of the thunk description. The thunk compiler generates its contents; here it
// only has to exist and be handed to ThunkConnect16.
extern const uint8_t LS_THUNKDATA16[];
}

struct lowsect::ThunkTargets {
    uint32_t (*checkInt13Extension)(uint32_t) = CHECKINT13EXTENSION;
    uint32_t (*readPhysicalSector)(uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, void*, uint32_t, uint32_t,
                                   uint16_t) = READPHYSICALSECTOR;
};

namespace lowsect {
// The table of thunk targets DLLENTRYPOINT hands to ThunkConnect16.
extern const ThunkTargets kThunkTargets;
// The library's own start-up: no state, always 1.
int LibMain(uint16_t instance, uint16_t dataSegment, uint16_t heapSize, const char* commandLine);
}  // namespace lowsect
