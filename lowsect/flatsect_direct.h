// Flatsect built for tests and for systems without the flat thunk: its two functions call
// Lowsect's entries directly where the thunk would carry the call into the 16-bit library. The
// arguments pass unchanged, in the same order; Lowsect takes the flag's low byte.
#pragma once
#include <cstdint>

#include "disk/disk.h"
#include "disk/flatsect.h"

namespace flatsect_direct {

uint32_t SOLVANE_STDCALL CheckInt13Extension32(uint32_t biosDrive);
uint32_t SOLVANE_STDCALL ReadPhysicalSector32(uint8_t biosDrive, uint16_t cylinder, uint8_t head, uint8_t sector,
                                              uint32_t count, void* buffer, uint32_t startHigh, uint32_t startLow,
                                              uint32_t ext13);

// Flatsect as the disk library loads it (flatsectModule). Loading connects the thunk through
// Lowsect's DLLENTRYPOINT, as the system does when it loads the 32-bit half; the module exports
// its two functions by name only while connected. Unloading disconnects.
class Module : public LoadedModule {
public:
    Module();
    ~Module() override;
    bool connected() const { return connected_; }
    void* GetProcAddress(const char* name) override;

private:
    bool connected_ = false;
};

}  // namespace flatsect_direct
