// Flatsect, the 32-bit half of the thunk to the 16-bit sector reader Lowsect: the two functions
// the Windows 9x path of the physical drive reader calls, looked up by name in the module that
// start-up loaded (flatsectModule) the first time they are needed, and kept for the rest of the
// run. Both pass their arguments unchanged to Lowsect's CHECKINT13EXTENSION and
// READPHYSICALSECTOR.
#pragma once
#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define SOLVANE_STDCALL __stdcall
#else
#define SOLVANE_STDCALL
#endif

namespace flatsect {

constexpr const char* kCheckInt13ExtensionName = "CheckInt13Extension32";
constexpr const char* kReadPhysicalSectorName = "ReadPhysicalSector32";

// Nonzero when the BIOS offers the INT 13h extensions for `biosDrive` (0x80 for the first disk).
using CheckInt13ExtensionFn = uint32_t(SOLVANE_STDCALL*)(uint32_t biosDrive);
// Reads `count` sectors of 512 bytes into `buffer`; nonzero on success. The BIOS side uses the
// 64-bit start (startHigh:startLow) when `ext13` is nonzero, the cylinder, head and sector
// (from 1) otherwise.
using ReadPhysicalSectorFn = uint32_t(SOLVANE_STDCALL*)(uint8_t biosDrive, uint16_t cylinder,
                                                         uint8_t head, uint8_t sector,
                                                         uint32_t count, void* buffer,
                                                         uint32_t startHigh, uint32_t startLow,
                                                         uint32_t ext13);

struct Functions {
    CheckInt13ExtensionFn checkInt13Extension = nullptr;
    ReadPhysicalSectorFn readPhysicalSector = nullptr;
};

// The two functions, resolved through flatsectModule once per run (null where the module is not
// loaded or does not export the name). While no module is loaded nothing is resolved yet.
const Functions& Get();

// Forgets the resolved functions (tests that load a different module).
void ResetForTests();

// Lowsect moves at most this many sectors in one call (its copy size is 16 bits).
constexpr uint32_t kMaxSectorsPerCall = 127;

// Cylinder, head and sector (from 1) of a start sector for a geometry. `cylinder` is the full
// quotient; callers truncate it to the width they pass. False when heads or sectors per track is
// zero.
struct Chs {
    uint64_t cylinder = 0;
    uint32_t head = 0;
    uint32_t sector = 0;
};
bool ToChs(uint64_t start, uint32_t heads, uint32_t sectorsPerTrack, Chs& out);

// The highest cylinder, head and sector that INT 13h function 02h can address.
constexpr uint64_t kMaxBiosCylinder = 1023;
constexpr uint32_t kMaxBiosHead = 255;
constexpr uint32_t kMaxBiosSector = 63;

}  // namespace flatsect
