#include "disk/ata.h"

AtaPorts* ataPorts = nullptr;

namespace ata {

namespace {
constexpr uint16_t kControllerBase[4] = {0x1F0, 0x170, 0x1E8, 0x168};

// Reads the status port until `done` accepts it or the polls run out. While the busy bit is set
// the other bits mean nothing, so such a value is never taken as an answer.
template <class Done>
bool Poll(AtaPorts& ports, uint16_t base, uint8_t& status, Done done) {
    for (uint32_t i = 0; i < kMaxStatusPolls; ++i) {
        status = ports.In8(static_cast<uint16_t>(base + kRegStatus));
        if ((status & kStatusBusy) == 0 && done(status)) return true;
    }
    return false;
}
}  // namespace

bool PortsOfDrive(uint32_t driveNumber, uint16_t& base, bool& second) {
    if (driveNumber > kMaxDriveNumber) return false;
    base = kControllerBase[driveNumber / 2];
    second = (driveNumber & 1) != 0;
    return true;
}

IdentifyResult Identify(AtaPorts& ports, uint16_t base, bool second, IdentifyBlock& out) {
    uint8_t status = 0;
    if (!Poll(ports, base, status,
              [](uint8_t s) { return (s & (kStatusReady | kStatusError)) != 0; }))
        return IdentifyResult::NotReady;
    ports.Out8(static_cast<uint16_t>(base + kRegDriveHead), second ? kSelectSlave : kSelectMaster);
    ports.Out8(static_cast<uint16_t>(base + kRegCommand), kCmdIdentifyDevice);
    bool answered = Poll(ports, base, status, [](uint8_t s) {
        return (s & kStatusError) != 0 ||
               (s & (kStatusReady | kStatusDataRequest)) == (kStatusReady | kStatusDataRequest);
    });
    if (!answered) return IdentifyResult::TimedOut;
    if (status & kStatusError) return IdentifyResult::Error;
    for (uint32_t i = 0; i < kIdentifyWords; ++i)
        out[i] = ports.In16(static_cast<uint16_t>(base + kRegData));
    return IdentifyResult::Ok;
}

DriveFacts ParseIdentify(const IdentifyBlock& block) {
    DriveFacts f;
    uint16_t general = block[kIdGeneral];
    f.mediaType = (general & 0x80) ? 11 : (general & 0x40) ? 12 : 0;
    f.cylinders = block[kIdCylinders];
    f.heads = block[kIdHeads];
    f.sectorsPerTrack = block[kIdSectorsPerTrack];
    // Three 16-bit values: the product needs up to 48 bits.
    f.totalSectors = uint64_t(f.cylinders) * f.heads * f.sectorsPerTrack;
    // ATA strings hold two characters per word, the first in the high byte.
    for (size_t w = kIdModelFirst; w <= kIdModelLast; ++w) {
        f.model += static_cast<char>(block[w] >> 8);
        f.model += static_cast<char>(block[w] & 0xFF);
    }
    // A zero byte ends the text; some drives pad with zeros instead of spaces.
    size_t nul = f.model.find('\0');
    if (nul != std::string::npos) f.model.resize(nul);
    while (!f.model.empty() && f.model.back() == ' ') f.model.pop_back();
    return f;
}

}  // namespace ata
