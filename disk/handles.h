// The fixed-size handle tables that every device family keeps.
#pragma once
#include <array>
#include <cstdint>

#include "disk/disk.h"

// Every slot begins with its own index and an in-use flag.
struct SlotHeader {
    int32_t index = 0;
    int32_t inUse = 0;
};

template <class Entry, uint32_t N>
class HandleTable {
public:
    static constexpr uint32_t kSize = N;

    // Lowest free index, or kInvalidDeviceHandle when every slot is in use.
    DeviceHandle FindFree() const {
        for (uint32_t i = 0; i < N; ++i)
            if (slots_[i].inUse == 0) return i;
        return kInvalidDeviceHandle;
    }
    // The slot of an open device, or null for an out-of-range handle or a free slot.
    Entry* Get(DeviceHandle h) {
        if (h >= N || slots_[h].inUse == 0) return nullptr;
        return &slots_[h];
    }
    Entry& operator[](DeviceHandle h) { return slots_[h]; }
    // Releases what the slot owns and sets the whole slot back to zero.
    void Release(DeviceHandle h) {
        if (h < N) slots_[h] = Entry{};
    }
    void ReleaseAll() {
        for (uint32_t i = 0; i < N; ++i) slots_[i] = Entry{};
    }

private:
    std::array<Entry, N> slots_{};
};

// The open sequence of every family (FAT, NTFS, RAW):
//   h = FindFreeHandleLogged(table, module)    the lowest free slot, logged
//   Entry e; e.index = h; ... build it ...     everything in a local entry
//   return PlaceInSlot(table, h, std::move(e)) only a complete entry takes the slot
// so a failed open never leaves a half-filled slot behind.
template <class Table, class Entry>
DeviceHandle PlaceInSlot(Table& table, DeviceHandle h, Entry&& entry) {
    entry.inUse = 1;
    table[h] = std::move(entry);
    return h;
}

// FindFreeHandle() of the three families, with their log lines.
template <class Table>
DeviceHandle FindFreeHandleLogged(const Table& table, LogModule* module) {
    WriteLog(module, LOG_INFO, u"FindFreeHandle()");
    DeviceHandle h = table.FindFree();
    if (h == kInvalidDeviceHandle)
        WriteLog(module, LOG_ERROR, u"FindFreeHandle(): no free handles available");
    else
        WriteLog(module, LOG_INFO, u"FindFreeHandle(): returned %d", h);
    return h;
}
