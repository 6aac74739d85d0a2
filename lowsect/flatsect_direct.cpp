/*
 * Offers two sector functions by name without loading a library. A Module calls DLLENTRYPOINT to
 * attach when constructed and to detach when destroyed; in between, GetProcAddress hands out
 * adapters that forward to lowsect::kThunkTargets.
 */
#include "lowsect/flatsect_direct.h"

#include <cstring>

#include "lowsect/lowsect.h"

namespace flatsect_direct {

namespace {
// DllEntryPoint reasons.
constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;
}  // namespace

uint32_t SOLVANE_STDCALL CheckInt13Extension32(uint32_t biosDrive) {
    return lowsect::kThunkTargets.checkInt13Extension(biosDrive);
}

uint32_t SOLVANE_STDCALL ReadPhysicalSector32(uint8_t biosDrive, uint16_t cylinder, uint8_t head, uint8_t sector,
                                              uint32_t count, void* buffer, uint32_t startHigh, uint32_t startLow,
                                              uint32_t ext13) {
    // Only the low 16 bits of ext13 are passed on: 0x00010001 arrives as 1.
    return lowsect::kThunkTargets.readPhysicalSector(biosDrive, cylinder, head, sector, count, buffer, startHigh,
                                                     startLow, static_cast<uint16_t>(ext13));
}

Module::Module() { connected_ = DLLENTRYPOINT(kProcessAttach, 0, 0, 0, 0, 0) != 0; }

Module::~Module() {
    // A failed attach is not followed by a detach.
    if (connected_) DLLENTRYPOINT(kProcessDetach, 0, 0, 0, 0, 0);
}

void* Module::GetProcAddress(const char* name) {
    if (!connected_ || name == nullptr) return nullptr;
    // Callers must cast the pointer back to the adapter's exact signature, calling convention
    // included.
    if (std::strcmp(name, flatsect::kCheckInt13ExtensionName) == 0)
        return reinterpret_cast<void*>(&CheckInt13Extension32);
    if (std::strcmp(name, flatsect::kReadPhysicalSectorName) == 0)
        return reinterpret_cast<void*>(&ReadPhysicalSector32);
    return nullptr;
}

}  // namespace flatsect_direct
