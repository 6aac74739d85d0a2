// A simulated real-mode machine for Lowsect: 1 MB of conventional memory with a segment
// allocator behind GlobalDosAlloc and GlobalDosFree, a DPMI host that runs INT 13h in "real mode",
// and a BIOS INT 13h (functions 00h, 02h, 41h, 42h) that serves the sectors of disk images with
// a chosen geometry, with or without the extensions, and with injected faults.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lowsect/lowsect.h"

namespace realmode {

// BIOS status codes (AH after INT 13h) the simulation returns.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusBadCommand = 0x01;
constexpr uint8_t kStatusSectorNotFound = 0x04;
constexpr uint8_t kStatusDmaBoundary = 0x09;
constexpr uint8_t kStatusTimeOut = 0x80;

// A disk: the sectors of an image, or, with no image, `generatedSectors` sectors each filled with
// its own number (eight bytes, little-endian, repeated), so that huge disks cost no memory.
struct Disk {
    std::vector<uint8_t> bytes;   // whole sectors of 512 bytes
    uint64_t generatedSectors = 0;
    uint32_t cylinders = 0, heads = 0, sectorsPerTrack = 0;   // what function 02h addresses
    uint64_t sectors() const { return bytes.empty() ? generatedSectors : bytes.size() / lowsect::kSectorSize; }
    void ReadSector(uint64_t lba, uint8_t* out) const;
};
// The contents of sector `lba` of a generated disk.
std::vector<uint8_t> GeneratedSector(uint64_t lba);

// How the BIOS answers the extension check of a drive.
enum class Extensions {
    Present,        // carry clear, BX AA55h, CX bit 0 set; function 42h works
    Absent,         // carry set, AH 01h; function 42h is a bad command
    WrongAnswer,    // carry clear but BX stays 55AAh; function 42h works anyway
    NoDiskSubset,   // AA55h but CX bit 0 clear
};

// One INT 13h as the BIOS received it, and the packet at DS:SI for function 42h.
struct Int13Call {
    lowsect::RealModeRegisters in;
    std::vector<uint8_t> packet;
    uint8_t status = 0;
};

// One INT 31h call.
struct Int31Call {
    uint16_t ax, bx, cx;
};

struct ThunkConnection {
    std::string dll16, dll32, thunkData32Name;
    uint16_t instance = 0;
    uint32_t reason = 0;
    const void* thunkData16 = nullptr;
    const lowsect::ThunkTargets* targets = nullptr;
};

class Machine : public lowsect::Kernel, public lowsect::Dpmi {
public:
    static constexpr uint32_t kMemorySize = 1u << 20;
    // GlobalDosAlloc hands out paragraphs from here up to the end of conventional memory.
    static constexpr uint16_t kFirstSegment = 0x1000;
    static constexpr uint16_t kEndSegment = 0xA000;

    Machine();

    void AddDisk(uint8_t biosDrive, Disk disk, Extensions ext = Extensions::Present);

    // Faults.
    uint32_t failReads = 0;             // the next this many reads (02h, 42h) fail
    uint8_t failStatus = kStatusTimeOut;
    uint32_t garbageOnFailure = 0;      // bytes of 0xEE a failing read leaves at its buffer
    int64_t refuseDpmiFrom = -1;        // INT 31h calls from this index on are refused (-1 never)
    uint32_t dosAllocationsLeft = UINT32_MAX;   // GlobalDosAlloc fails once these run out
    bool thunkConnects = true;

    // What happened.
    std::vector<Int13Call> int13;
    std::vector<Int31Call> int31;
    uint32_t allocations = 0, frees = 0, badFrees = 0;
    std::vector<uint32_t> allocationSizes;
    std::vector<ThunkConnection> connections;
    size_t LiveBlocks() const { return blocks_.size(); }
    uint32_t ReadCalls() const;   // 02h and 42h received
    uint32_t Resets() const;

    uint8_t* Linear(uint32_t address, uint32_t size);   // null when it crosses 1 MB

    // lowsect::Kernel
    uint32_t GlobalDosAlloc(uint32_t bytes) override;
    uint16_t GlobalDosFree(uint16_t selector) override;
    uint8_t* SelectorBase(uint16_t selector) override;
    bool ThunkConnect16(const char* dll16, const char* dll32, uint16_t instance, uint32_t reason,
                        const void* thunkData16, const char* thunkData32Name,
                        const lowsect::ThunkTargets* targets) override;
    // lowsect::Dpmi
    bool Int31(uint16_t ax, uint16_t bx, uint16_t cx, lowsect::RealModeRegisters* esdi) override;

private:
    struct DriveState {
        Disk disk;
        Extensions ext;
    };
    struct Block {
        uint16_t segment;
        uint32_t paragraphs;
    };
    uint8_t Int13(lowsect::RealModeRegisters& r, Int13Call& call);
    uint8_t Transfer(DriveState& d, uint64_t lba, uint32_t count, uint32_t address);

    std::vector<uint8_t> memory_;
    std::map<uint8_t, DriveState> drives_;
    std::map<uint16_t, Block> blocks_;   // by selector
    uint16_t nextSelector_ = 0x0107;
};

// Installs a machine as Lowsect's services for the lifetime of the object.
struct Installed {
    explicit Installed(Machine& m) { lowsect::SetServices(&m, &m); }
    ~Installed() { lowsect::SetServices(nullptr, nullptr); }
};

}  // namespace realmode
