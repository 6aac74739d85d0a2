// Windows 9x: logical-sector reads of a volume through the VWIN32 device.
#include <array>
#include <cstring>

#include "disk/fat.h"

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// 64-bit processes: the pointers that stand behind the 32-bit numbers handed to VWIN32 while a
// call runs. Numbers start above 0x10000 so that none looks like a small integer.
constexpr uint32_t kFirstAddress = 0x00010000;
constexpr size_t kAddressSlots = 16;
std::array<void*, kAddressSlots>& Addresses() {
    static std::array<void*, kAddressSlots> a{};
    return a;
}

// Releases the numbers of one call.
struct AddressScope {
    uint32_t a = 0, b = 0;
    ~AddressScope() {
        if (a) Vwin32ForgetAddress(a);
        if (b) Vwin32ForgetAddress(b);
    }
};

}  // namespace

uint32_t Vwin32Address(void* p) {
    if (p == nullptr) return 0;
    if constexpr (sizeof(void*) == 4) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    } else {
        auto& a = Addresses();
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == nullptr) {
                a[i] = p;
                return kFirstAddress + static_cast<uint32_t>(i) * 0x10;
            }
        }
        return 0;
    }
}

void* Vwin32Pointer(uint32_t address) {
    if constexpr (sizeof(void*) == 4) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    } else {
        if (address < kFirstAddress || (address - kFirstAddress) % 0x10 != 0) return nullptr;
        size_t i = (address - kFirstAddress) / 0x10;
        return i < Addresses().size() ? Addresses()[i] : nullptr;
    }
}

void Vwin32ForgetAddress(uint32_t address) {
    if constexpr (sizeof(void*) != 4) {
        if (address < kFirstAddress || (address - kFirstAddress) % 0x10 != 0) return;
        size_t i = (address - kFirstAddress) / 0x10;
        if (i < Addresses().size()) Addresses()[i] = nullptr;
    }
}

bool ExtReadLogicalSectors(Vwin32Device* device, uint32_t drive, uint32_t sector,
                           uint16_t sectors, void* buffer) {
    LogModule* log = FatLog();
    const uint32_t devId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device));
    WriteLog(log, LOG_INFO, u"ExtReadLogicalSectors(dev=0x%x, drive=%d, sector=%d, wsectors=%d",
             devId, drive, sector, static_cast<uint32_t>(sectors));
    if (device == nullptr) return false;

    uint8_t transfer[kDiskIoSize] = {};
    AddressScope scope;
    scope.b = Vwin32Address(buffer);
    Put32(transfer + kDiskIoStartSector, sector);
    Put16(transfer + kDiskIoSectors, sectors);
    Put32(transfer + kDiskIoBuffer, scope.b);
    scope.a = Vwin32Address(transfer);

    Vwin32Registers regs;
    uint32_t code;
    if (!win9xVersion.osr2OrLater()) {
        WriteLog(log, LOG_INFO,
                 u"ExtReadLogicalSectors(dev=0x%x, drive=%d, sector=%d, wsectors=%d): old windows version",
                 devId, drive, sector, static_cast<uint32_t>(sectors));
        code = kVwin32DiocInt25;
        regs.eax = drive - 1;   // INT 25h numbers the drives from 0
        regs.ebx = scope.a;
        regs.ecx = 0xFFFF;      // use the transfer block
    } else {
        code = kVwin32DiocDos;
        regs.eax = 0x7305;      // INT 21h, extended absolute disk read/write
        regs.ebx = scope.a;
        regs.ecx = 0xFFFFFFFF;  // use the transfer block
        regs.edx = drive;       // 1 = A:
        regs.esi = 0;           // read
    }
    uint32_t returned = 0;
    bool ok = device->DeviceIoControl(code, &regs, sizeof regs, &regs, sizeof regs, &returned);
    return ok && (regs.flags & kCarryFlag) == 0;
}
