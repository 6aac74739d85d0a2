// ATA identification at the controller's task-file ports, as the Windows 9x path of the
// physical drive reader does it.
//
// Ports of a controller at `base`: base + 0 data (16-bit), base + 6 drive/head, base + 7 status
// (read) and command (write). Drive numbers 0 to 7 map to four controllers by number / 2; an even
// number is the controller's first (master) device, an odd number its second (slave).
#pragma once
#include <array>
#include <cstdint>
#include <string>

// One byte, 16-bit or 32-bit word at an I/O port. On Windows 9x the accesses run at the
// processor's highest privilege level; tests put a simulated controller here.
class AtaPorts {
public:
    virtual ~AtaPorts() = default;
    virtual uint8_t In8(uint16_t port) = 0;
    virtual uint16_t In16(uint16_t port) = 0;
    virtual uint32_t In32(uint16_t port) = 0;
    virtual void Out8(uint16_t port, uint8_t value) = 0;
    virtual void Out16(uint16_t port, uint16_t value) = 0;
    virtual void Out32(uint16_t port, uint32_t value) = 0;
};

// The port access in use on Windows 9x (set by start-up with win9xMode; null: no port access,
// and every Windows 9x open fails).
extern AtaPorts* ataPorts;

namespace ata {

// Register offsets from the controller's base port.
constexpr uint16_t kRegData = 0;
constexpr uint16_t kRegDriveHead = 6;
constexpr uint16_t kRegStatus = 7;    // read
constexpr uint16_t kRegCommand = 7;   // write

// Status bits.
constexpr uint8_t kStatusBusy = 0x80;
constexpr uint8_t kStatusReady = 0x40;
constexpr uint8_t kStatusDataRequest = 0x08;
constexpr uint8_t kStatusError = 0x01;

// Drive/head values selecting the first or second device; the command.
constexpr uint8_t kSelectMaster = 0xA0;
constexpr uint8_t kSelectSlave = 0xB0;
constexpr uint8_t kCmdIdentifyDevice = 0xEC;

// How many times the status port is read before giving up.
constexpr uint32_t kMaxStatusPolls = 99999;

constexpr uint32_t kIdentifyWords = 256;
using IdentifyBlock = std::array<uint16_t, kIdentifyWords>;

// Words of the identify data that the reader uses.
constexpr size_t kIdGeneral = 0;         // bit 7 removable media, bit 6 fixed media
constexpr size_t kIdCylinders = 1;
constexpr size_t kIdHeads = 3;
constexpr size_t kIdSectorsPerTrack = 6;
constexpr size_t kIdModelFirst = 27;     // words 27 to 46: model number, 40 characters
constexpr size_t kIdModelLast = 46;

constexpr uint32_t kMaxDriveNumber = 7;
constexpr uint32_t kAtaSectorSize = 512;

// Base port of drive number 0 to 7, and whether the drive is its controller's second device.
// False for a number above 7.
bool PortsOfDrive(uint32_t driveNumber, uint16_t& base, bool& second);

enum class IdentifyResult { Ok, NotReady, Error, TimedOut };

// Waits for the controller, selects the device, sends IDENTIFY DEVICE and reads the 256 words.
IdentifyResult Identify(AtaPorts& ports, uint16_t base, bool second, IdentifyBlock& out);

// What the reader takes from an identify block.
struct DriveFacts {
    uint32_t mediaType = 0;          // 11 removable, 12 fixed, 0 neither
    uint32_t cylinders = 0, heads = 0, sectorsPerTrack = 0;
    uint64_t totalSectors = 0;       // cylinders x heads x sectors per track
    std::string model;               // reading order, trailing spaces removed
};
DriveFacts ParseIdentify(const IdentifyBlock& block);

}  // namespace ata
