#include "lowsect/lowsect.h"

#include <cstring>

namespace lowsect {

namespace {

Kernel* g_kernel = nullptr;
Dpmi* g_dpmi = nullptr;

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

enum class Outcome { NotMade, BiosError, Done };

// Runs INT 13h with the registers of `regs` through DPMI 0300h; the host writes the registers
// back into `regs`.
Outcome RunInt13(RealModeRegisters& regs) {
    const uint16_t bx = static_cast<uint16_t>(kDpmiResetFlags << 8 | kInt13);
    if (!g_dpmi->Int31(kDpmiSimulateRealModeInterrupt, bx, 0, &regs)) return Outcome::NotMade;
    return (regs.flags & kCarryFlag) ? Outcome::BiosError : Outcome::Done;
}

// The read request of READPHYSICALSECTOR: the registers, and for the extended read the disk
// address packet at the start of the transfer buffer.
struct ReadRequest {
    RealModeRegisters regs;
    uint8_t packet[kPacketSize] = {};
    bool extended = false;
};

ReadRequest PrepareRead(uint8_t drive, uint16_t cylinder, uint8_t head, uint16_t sector, uint32_t count,
                        uint16_t segment, uint32_t startHigh, uint32_t startLow, bool extended) {
    ReadRequest r;
    r.extended = extended;
    if (extended) {
        r.packet[kPacketSizeField] = static_cast<uint8_t>(kPacketSize);
        r.packet[kPacketReserved] = 0;
        Put16(r.packet + kPacketCount, static_cast<uint16_t>(count));
        Put16(r.packet + kPacketBufferOffset, 0);
        Put16(r.packet + kPacketBufferSegment, segment);
        Put32(r.packet + kPacketStartLow, startLow);
        Put32(r.packet + kPacketStartHigh, startHigh);
        r.regs.eax = uint32_t(kBiosExtendedRead) << 8;
        r.regs.edx = drive;
        r.regs.ds = segment;
        r.regs.esi = 0;
    } else {
        const uint8_t ch = static_cast<uint8_t>(cylinder);
        const uint8_t cl = static_cast<uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
        r.regs.eax = uint32_t(kBiosReadSectors) << 8 | (count & 0xFF);
        r.regs.ecx = uint32_t(ch) << 8 | cl;
        r.regs.edx = uint32_t(head) << 8 | drive;
        r.regs.es = segment;
        r.regs.ebx = 0;
    }
    return r;
}

// Puts the request into the transfer buffer and the register block, and runs it.
Outcome Submit(const ReadRequest& r, uint8_t* transfer, RealModeRegisters& regs) {
    regs = r.regs;
    if (r.extended) std::memcpy(transfer, r.packet, kPacketSize);
    return RunInt13(regs);
}

}  // namespace

void SetServices(Kernel* kernel, Dpmi* dpmi) {
    g_kernel = kernel;
    g_dpmi = dpmi;
}

const ThunkTargets kThunkTargets{};

int LibMain(uint16_t, uint16_t, uint16_t, const char*) { return 1; }

}  // namespace lowsect

using namespace lowsect;

extern "C" {

const uint8_t LS_THUNKDATA16[4] = {'L', 'S', '1', '6'};

uint32_t CHECKINT13EXTENSION(uint32_t drive) {
    if (!g_kernel || !g_dpmi) return 0;
    RealModeRegisters regs;
    regs.eax = uint32_t(kBiosCheckExtensions) << 8;
    regs.ebx = kExtensionsQuery;
    regs.edx = Low8(drive);
    if (RunInt13(regs) != Outcome::Done) return 0;
    return Low16(regs.ebx) == kExtensionsAnswer && (regs.ecx & kFixedDiskSubset) != 0 ? 1 : 0;
}

uint32_t READPHYSICALSECTOR(uint16_t drive, uint16_t cylinder, uint16_t head, uint16_t sector, uint32_t count,
                            void* buffer, uint32_t startHigh, uint32_t startLow, uint16_t ext13) {
    if (buffer == nullptr) return 0;
    // The copy size and the packet's count are 16 bits: a larger count would wrap and read less
    // than the caller's buffer expects. Nothing to read is no read.
    if (count == 0 || count > kMaxSectorsPerCall) return 0;
    if (!g_kernel || !g_dpmi) return 0;
    const uint32_t bytes = count * kSectorSize;
    const uint32_t block = g_kernel->GlobalDosAlloc(bytes);
    if (block == 0) return 0;
    const uint16_t segment = static_cast<uint16_t>(block >> 16);
    const uint16_t selector = static_cast<uint16_t>(block);

    uint32_t result = 0;
    if (uint8_t* transfer = g_kernel->SelectorBase(selector)) {
        const uint8_t bios = Low8(drive);
        const ReadRequest request = PrepareRead(bios, cylinder, Low8(head), sector, count, segment, startHigh,
                                                startLow, Low8(ext13) != 0);
        RealModeRegisters regs;
        Outcome o = Submit(request, transfer, regs);
        if (o == Outcome::BiosError) {
            RealModeRegisters reset;
            reset.eax = uint32_t(kBiosReset) << 8;
            reset.edx = bios;
            RunInt13(reset);
            // The failed attempt has had the registers written back (AH holds the error) and may
            // have moved part of its data over the packet: the retry starts from the request.
            o = Submit(request, transfer, regs);
        }
        if (o == Outcome::Done) {
            std::memcpy(buffer, transfer, bytes);
            result = 1;
        }
    }
    g_kernel->GlobalDosFree(selector);
    return result;
}

uint32_t DLLENTRYPOINT(uint32_t reason, uint16_t instance, uint16_t, uint16_t, uint32_t, uint16_t) {
    if (!g_kernel) return 0;
    return g_kernel->ThunkConnect16(kModuleFileName, kFlatsectFileName, instance, reason, LS_THUNKDATA16,
                                    kThunkData32Name, &kThunkTargets)
               ? 1
               : 0;
}

int16_t WEP(int16_t) { return 1; }

}  // extern "C"
