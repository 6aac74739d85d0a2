/*
 * Plays the machine under Lowsect out of one 1 MB byte array. Int31 logs the request, copies the
 * caller's register block and hands it to Int13, which picks the drive by DL and the function by
 * AH; reads go on through Transfer, which puts sector bytes at a real-mode address in that array.
 * The caller finds them through SelectorBase, because GlobalDosAlloc carves its blocks from the
 * same array. The public fault fields steer the outcome, and the public logs and counters record
 * it for the test to check.
 */
#include "real_mode_machine.h"

#include <algorithm>
#include <cstring>

using lowsect::RealModeRegisters;

namespace realmode {

namespace {
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t RealAddress(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }
void SetAh(RealModeRegisters& r, uint8_t ah) { r.eax = (r.eax & ~0xFF00u) | uint32_t(ah) << 8; }
void SetAl(RealModeRegisters& r, uint8_t al) { r.eax = (r.eax & ~0xFFu) | al; }
}  // namespace

std::vector<uint8_t> GeneratedSector(uint64_t lba) {
    std::vector<uint8_t> s(lowsect::kSectorSize);
    // Byte i takes byte i % 8 of the number, low byte first: sector 0x0102 reads 02 01 00 00 00 00
    // 00 00, over and over.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(lba >> (8 * (i % 8)));
    return s;
}

// Does no range check; Transfer has compared lba with sectors() before it calls here.
void Disk::ReadSector(uint64_t lba, uint8_t* out) const {
    if (bytes.empty()) {
        const std::vector<uint8_t> s = GeneratedSector(lba);
        std::memcpy(out, s.data(), s.size());
    } else {
        std::memcpy(out, bytes.data() + lba * lowsect::kSectorSize, lowsect::kSectorSize);
    }
}

Machine::Machine() : memory_(kMemorySize, 0xCC) {}

void Machine::AddDisk(uint8_t biosDrive, Disk disk, Extensions ext) {
    drives_[biosDrive] = DriveState{std::move(disk), ext};
}

uint32_t Machine::ReadCalls() const {
    return static_cast<uint32_t>(std::count_if(int13.begin(), int13.end(), [](const Int13Call& c) {
        uint8_t ah = lowsect::High8(c.in.eax);
        return ah == lowsect::kBiosReadSectors || ah == lowsect::kBiosExtendedRead;
    }));
}

uint32_t Machine::Resets() const {
    return static_cast<uint32_t>(std::count_if(int13.begin(), int13.end(), [](const Int13Call& c) {
        return lowsect::High8(c.in.eax) == lowsect::kBiosReset;
    }));
}

// The size is compared with what is left above address, since address + size could overflow 32
// bits. 512 bytes at 0xFFE00 still fit; one byte more does not.
uint8_t* Machine::Linear(uint32_t address, uint32_t size) {
    if (address > kMemorySize || size > kMemorySize - address) return nullptr;
    return memory_.data() + address;
}

// First fit: takes the lowest gap that is big enough. The result carries the segment in its high
// word and the selector in its low word; 0 means failure, and a failed call uses up none of
// dosAllocationsLeft.
uint32_t Machine::GlobalDosAlloc(uint32_t bytes) {
    if (dosAllocationsLeft == 0) return 0;
    const uint32_t paragraphs = std::max<uint32_t>(1, (bytes + 15) / 16);
    std::vector<Block> used;
    for (const auto& [sel, b] : blocks_) used.push_back(b);
    // blocks_ is in selector order, which differs from address order once a freed gap is reused,
    // and the gap search needs ascending segments.
    std::sort(used.begin(), used.end(), [](const Block& a, const Block& b) { return a.segment < b.segment; });
    uint32_t candidate = kFirstSegment;
    for (const Block& b : used) {
        if (candidate + paragraphs <= b.segment) break;
        candidate = std::max<uint32_t>(candidate, b.segment + b.paragraphs);
    }
    if (candidate + paragraphs > kEndSegment) return 0;
    --dosAllocationsLeft;
    const uint16_t selector = nextSelector_;
    nextSelector_ = static_cast<uint16_t>(nextSelector_ + 8);
    blocks_[selector] = Block{static_cast<uint16_t>(candidate), paragraphs};
    ++allocations;
    allocationSizes.push_back(bytes);
    return candidate << 16 | selector;
}

// 0 reports success and the selector itself failure, so a second free of one block shows in
// badFrees.
uint16_t Machine::GlobalDosFree(uint16_t selector) {
    if (blocks_.erase(selector) == 0) {
        ++badFrees;
        return selector;
    }
    ++frees;
    return 0;
}

uint8_t* Machine::SelectorBase(uint16_t selector) {
    auto it = blocks_.find(selector);
    if (it == blocks_.end()) return nullptr;
    return memory_.data() + RealAddress(it->second.segment, 0);
}

bool Machine::ThunkConnect16(const char* dll16, const char* dll32, uint16_t instance, uint32_t reason,
                             const void* thunkData16, const char* thunkData32Name,
                             const lowsect::ThunkTargets* targets) {
    connections.push_back({dll16 ? dll16 : "", dll32 ? dll32 : "", thunkData32Name ? thunkData32Name : "",
                           instance, reason, thunkData16, targets});
    return thunkConnects;
}

// False means the DPMI call itself failed, with esdi and the int13 log left alone; a BIOS error
// still returns true and shows in AH and carry. With refuseDpmiFrom at 2, calls 0 and 1 go
// through, and later ones are refused but still logged.
bool Machine::Int31(uint16_t ax, uint16_t bx, uint16_t cx, RealModeRegisters* esdi) {
    const int64_t index = static_cast<int64_t>(int31.size());
    int31.push_back({ax, bx, cx});
    if (refuseDpmiFrom >= 0 && index >= refuseDpmiFrom) return false;
    // Only "simulate real-mode interrupt" of INT 13h is served, with no stack words to copy.
    if (ax != lowsect::kDpmiSimulateRealModeInterrupt || (bx & 0xFF) != lowsect::kInt13 || cx != 0 || !esdi)
        return false;
    RealModeRegisters r;
    std::memcpy(&r, esdi, sizeof r);
    // The log keeps the registers as they came in, because Int13 changes r.
    Int13Call call{r, {}, 0};
    const uint8_t status = Int13(r, call);
    call.status = status;
    int13.push_back(std::move(call));
    SetAh(r, status);
    if (status == kStatusOk) r.flags &= ~lowsect::kCarryFlag;
    else r.flags |= lowsect::kCarryFlag;
    std::memcpy(esdi, &r, sizeof r);
    return true;
}

// A request that is out of bounds is turned down before the injected fault is looked at, so it
// does not use up failReads. No request is served in part: 100 sectors from 16300 on a disk of
// 16384 are refused because only 84 remain.
uint8_t Machine::Transfer(DriveState& d, uint64_t lba, uint32_t count, uint32_t address) {
    const uint64_t total = d.disk.sectors();
    uint8_t* dst = Linear(address, count * lowsect::kSectorSize);
    if (!dst) return kStatusDmaBoundary;
    if (lba >= total || count > total - lba) return kStatusSectorNotFound;
    if (failReads > 0) {
        --failReads;
        std::memset(dst, 0xEE, std::min(garbageOnFailure, count * lowsect::kSectorSize));
        return failStatus;
    }
    for (uint32_t i = 0; i < count; ++i) d.disk.ReadSector(lba + i, dst + size_t(i) * lowsect::kSectorSize);
    return kStatusOk;
}

uint8_t Machine::Int13(RealModeRegisters& r, Int13Call& call) {
    const uint8_t ah = lowsect::High8(r.eax);
    auto drive = drives_.find(lowsect::Low8(r.edx));
    if (drive == drives_.end()) return kStatusBadCommand;
    DriveState& d = drive->second;
    switch (ah) {
    case lowsect::kBiosReset:
        return kStatusOk;
    case lowsect::kBiosCheckExtensions: {
        if (lowsect::Low16(r.ebx) != lowsect::kExtensionsQuery || d.ext == Extensions::Absent)
            return kStatusBadCommand;
        if (d.ext != Extensions::WrongAnswer) r.ebx = lowsect::kExtensionsAnswer;
        r.ecx = d.ext == Extensions::NoDiskSubset ? 0x0004 : 0x0005;   // EDD subset; fixed-disk subset
        SetAh(r, 0x21);
        return kStatusOk;
    }
    case lowsect::kBiosReadSectors: {
        const uint32_t count = lowsect::Low8(r.eax);
        const uint8_t ch = lowsect::High8(r.ecx), cl = lowsect::Low8(r.ecx);
        // The cylinder has ten bits, the top two from CL: CH 05h with CL C1h is cylinder 305h,
        // sector 1.
        const uint32_t cylinder = ch | uint32_t(cl & 0xC0) << 2, sector = cl & 0x3F, head = lowsect::High8(r.edx);
        if (count == 0) return kStatusBadCommand;
        if (sector == 0 || sector > d.disk.sectorsPerTrack || head >= d.disk.heads || cylinder >= d.disk.cylinders)
            return kStatusSectorNotFound;
        // Sectors count from 1, heads and cylinders from 0: with 16 heads and 32 sectors per
        // track, cylinder 1, head 2, sector 3 is (16 + 2) * 32 + 2 = 578.
        const uint64_t lba = (uint64_t(cylinder) * d.disk.heads + head) * d.disk.sectorsPerTrack + sector - 1;
        const uint8_t status = Transfer(d, lba, count, RealAddress(r.es, lowsect::Low16(r.ebx)));
        SetAl(r, status == kStatusOk ? static_cast<uint8_t>(count) : 0);
        return status;
    }
    case lowsect::kBiosExtendedRead: {
        if (d.ext == Extensions::Absent) return kStatusBadCommand;
        uint8_t* p = Linear(RealAddress(r.ds, lowsect::Low16(r.esi)), lowsect::kPacketSize);
        if (!p) return kStatusBadCommand;
        call.packet.assign(p, p + lowsect::kPacketSize);
        if (p[lowsect::kPacketSizeField] < lowsect::kPacketSize) return kStatusBadCommand;
        // These fields are read before Transfer, whose data may overwrite the packet.
        const uint32_t count = Get16(p + lowsect::kPacketCount);
        const uint32_t address = RealAddress(Get16(p + lowsect::kPacketBufferSegment),
                                             Get16(p + lowsect::kPacketBufferOffset));
        const uint64_t lba = uint64_t(Get32(p + lowsect::kPacketStartHigh)) << 32 | Get32(p + lowsect::kPacketStartLow);
        if (count == 0) return kStatusBadCommand;
        const uint8_t status = Transfer(d, lba, count, address);
        // The BIOS writes back how many sectors it moved; the packet may lie under the data.
        if (status != kStatusOk) Put16(p + lowsect::kPacketCount, 0);
        return status;
    }
    default:
        return kStatusBadCommand;
    }
}

}  // namespace realmode
