// The disk access library: a C-style interface over numbered device handles.
//
// Return conventions (every family):
//   - operations return a DiskStatus and give their results through out-parameters;
//   - open operations return a DeviceHandle, or kInvalidDeviceHandle (0xFFFF) on failure;
//   - names beginning with two underscores are internal forms that take a table slot;
//   - no exception crosses this interface.
// Every operation logs its entry at INFO, failures at ERROR and expected absences at WARNING.
#pragma once
#include <cstdint>

#include "disk/log.h"

using DeviceHandle = uint32_t;
constexpr DeviceHandle kInvalidDeviceHandle = 0xFFFF;

enum DiskStatus : uint32_t {
    DS_OK = 0,
    DS_FAILED = 1,
    DS_END = 2,
    DS_NO_ROOM = 3,
    DS_BAD_HANDLE = 4,
};

// Table sizes of the three device families.
constexpr uint32_t kNtfsTableSize = 100;
constexpr uint32_t kFatTableSize = 50;
constexpr uint32_t kRawTableSize = 50;

// ---------------------------------------------------------------------------------------------
// The Windows 9x inputs, set once by start-up before any device is opened. The services behind
// them are interfaces, so that tests can put simulated ones in their place.

// The "\\.\VWIN32" device: DeviceIoControl with control codes 2 (INT 25h) and 6 (INT 21h).
class Vwin32Device {
public:
    virtual ~Vwin32Device() = default;
    virtual bool DeviceIoControl(uint32_t code, void* in, uint32_t inSize, void* out,
                                 uint32_t outSize, uint32_t* returned) = 0;
};

// A loaded module: the 32-bit thunk library Flatsect on Windows 9x.
class LoadedModule {
public:
    virtual ~LoadedModule() = default;
    virtual void* GetProcAddress(const char* name) = 0;
};

extern bool win9xMode;
extern Vwin32Device* vwin32Handle;
extern LoadedModule* flatsectModule;

// Which Windows 9x version is running (the system's version query): used by the logical-sector
// read to choose INT 25h or INT 21h function 7305h. Tests replace it.
struct Win9xVersion {
    uint32_t major = 4, minor = 0, build = 950;
    bool osr2OrLater() const;   // 4.00.1111 (95 OSR2) and later support 7305h
};
extern Win9xVersion win9xVersion;
