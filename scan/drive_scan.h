// DriveScan: the records of one scan, a hash table from RecordId to FileRecord, and the device
// its records are read through.
//
// Records never move once inserted: a reference or pointer to a record stays valid while other
// records are inserted, until the DriveScan itself is destroyed. Records are never removed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/record.h"

// A device handle of the disk library that a scan opened, closed by the destructor in the family
// it was opened in (the close of the family of that record kind: scan/volume_family.h). Shared by the DriveScan that holds the records and by everything that keeps
// records of it (search result sets), so it closes when the last of them lets it go.
class ScanDevice {
public:
    ScanDevice(RecordKind family, DeviceHandle handle) : family_(family), handle_(handle) {}
    ~ScanDevice();
    ScanDevice(const ScanDevice&) = delete;
    ScanDevice& operator=(const ScanDevice&) = delete;

    RecordKind family() const { return family_; }
    DeviceHandle handle() const { return handle_; }

private:
    RecordKind family_;
    DeviceHandle handle_;
};
using SharedDevice = std::shared_ptr<const ScanDevice>;

// Takes ownership of `handle`, opened in `family`; null for kInvalidDeviceHandle.
SharedDevice OwnDevice(RecordKind family, DeviceHandle handle);

// The units that the files and folders in use own, as a complete walk of the volume found them:
// a bit per unit from `first` on. A family whose allocation map can mark units in use that
// nothing owns (exFAT, where a deletion may leave its bitmap bits set) keeps them with its scan,
// so that whatever shows a unit's state later agrees with the ratings. Empty (not known) when
// the walk missed a folder in use, was stopped, or never needed them.
struct OwnedUnits {
    uint64_t first = 0;
    std::vector<uint8_t> bits;
    bool known() const { return !bits.empty(); }
    // Known, inside the range, and owned by nothing.
    bool Unowned(uint64_t unit) const {
        if (!known() || unit < first || (unit - first) / 8 >= bits.size()) return false;
        return !((bits[size_t((unit - first) / 8)] >> ((unit - first) % 8)) & 1);
    }
};

class DriveScan {
public:
    DriveScan() = default;
    ~DriveScan();
    DriveScan(const DriveScan&) = delete;
    DriveScan& operator=(const DriveScan&) = delete;

    // The record stored under `id`. When there is none, a default record (see FileRecord) with
    // `id` set to the key is inserted first, so a dangling RecordId reads as an empty record.
    FileRecord& Get(RecordId id);
    // The record stored under `id`, or null; never inserts.
    FileRecord* Find(RecordId id);
    const FileRecord* Find(RecordId id) const;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Makes room for `n` records without further growth of the index.
    void reserve(size_t n);

    // The device the records are read through (null when none is kept). A result set made of
    // another scan's records keeps that scan's device: SetDevice(other.device()).
    const SharedDevice& device() const { return device_; }
    void SetDevice(SharedDevice device) { device_ = std::move(device); }

    // Records of the volume's metadata that the scan could not read (MFT records of a truncated
    // image or on bad sectors): it went on without them.
    uint64_t unreadableRecords = 0;
    // What the basic scan found owned (see OwnedUnits); empty for most families.
    OwnedUnits owned;
    // A physical scan: units of its range whose read failed (a truncated image, bad sectors),
    // the first and the last of them, and units of the range past the end of what the device
    // holds, which were not examined.
    uint64_t unreadableUnits = 0, firstUnreadableUnit = 0, lastUnreadableUnit = 0;
    uint64_t unitsPastEnd = 0;
    // How the result came about, for a front end that says why a list is empty: the user
    // stopped the scan, or it was a physical scan (set by the front end that ran it).
    bool cancelled = false;
    bool physical = false;

    // Iteration visits every record once, in the table's internal order (insertion order).
    template <class Rec, class Owner>
    class Iter {
    public:
        Iter(Owner* owner, size_t i) : owner_(owner), i_(i) {}
        Rec& operator*() const { return owner_->At(i_); }
        Rec* operator->() const { return &owner_->At(i_); }
        Iter& operator++() { ++i_; return *this; }
        bool operator==(const Iter& o) const { return i_ == o.i_; }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }
    private:
        Owner* owner_;
        size_t i_;
    };
    using iterator = Iter<FileRecord, DriveScan>;
    using const_iterator = Iter<const FileRecord, const DriveScan>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

private:
    // Records live in fixed-size chunks that are never reallocated; the index is an
    // open-addressing table (linear probing) of positions in the chunks.
    struct Node {
        RecordId key;
        FileRecord record;
    };
    static constexpr size_t kChunkBits = 10;
    static constexpr size_t kChunkSize = size_t{1} << kChunkBits;
    static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

    Node& NodeAt(size_t i) { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }
    const Node& NodeAt(size_t i) const { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }
    FileRecord& At(size_t i) { return NodeAt(i).record; }
    const FileRecord& At(size_t i) const { return NodeAt(i).record; }
    size_t SlotOf(RecordId id) const;   // index slot holding `id`, or the empty slot to use
    void Grow(size_t minSlots);

    struct ChunkDeleter {
        void operator()(Node* p) const;
    };
    SharedDevice device_;   // declared first: closed after the records are gone
    std::vector<std::unique_ptr<Node[], ChunkDeleter>> chunks_;
    std::vector<uint32_t> index_;   // size is a power of two, or 0
    size_t count_ = 0;

    friend iterator;
    friend const_iterator;
};
