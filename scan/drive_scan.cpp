/*
 * Stores a scan's records in fixed chunks and finds them through a separate hash index of 32-bit
 * positions. Growth rebuilds only the index, which is why references to records survive it. Get
 * ties the parts together: it looks up, grows the index if needed, adds a chunk when the last is
 * full, and builds the record in place.
 */
#include "scan/drive_scan.h"

#include <new>

#include "scan/volume_family.h"

namespace {
// Fibonacci hashing: spreads the dense, sequential ids of the scans over the whole table.
inline size_t HashSlot(RecordId id, size_t mask, unsigned bits) {
    // Takes the top `bits` bits of the product, where the multiplication mixes best; the smallest
    // index, 16 slots, shifts by 60.
    return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> (64 - bits)) & mask;
}
inline unsigned Log2(size_t n) {
    unsigned b = 0;
    while ((size_t{1} << b) < n) ++b;
    return b;
}
// Largest number of records for an index of `slots` slots (load factor 3/4).
inline size_t Capacity(size_t slots) { return slots - slots / 4; }
}  // namespace

ScanDevice::~ScanDevice() {
    // Recycle Bin records have no device of their own, and no family.
    if (const VolumeFamily* f = FamilyOfKind(family_); f && f->close) f->close(handle_);
}

// Null for an invalid handle means ScanDevice's destructor never passes one to a family's close.
SharedDevice OwnDevice(RecordKind family, DeviceHandle handle) {
    if (handle == kInvalidDeviceHandle) return nullptr;
    return std::make_shared<const ScanDevice>(family, handle);
}

// Frees raw memory only; the DriveScan destructor has already destroyed the nodes, as a chunk may
// be partly filled.
void DriveScan::ChunkDeleter::operator()(Node* p) const { ::operator delete(p); }

DriveScan::~DriveScan() {
    for (size_t i = 0; i < count_; ++i) NodeAt(i).~Node();
}

// Needs a non-empty index with at least one empty slot, or the probe would not end; the 3/4 load
// limit guarantees that slot.
size_t DriveScan::SlotOf(RecordId id) const {
    const size_t mask = index_.size() - 1;
    size_t s = HashSlot(id, mask, Log2(index_.size()));
    while (index_[s] != kEmptySlot && NodeAt(index_[s]).key != id) s = (s + 1) & mask;
    return s;
}

void DriveScan::Grow(size_t minSlots) {
    size_t slots = index_.empty() ? 16 : index_.size();
    while (slots < minSlots) slots *= 2;
    if (slots == index_.size()) return;
    index_.assign(slots, kEmptySlot);
    const size_t mask = slots - 1;
    const unsigned bits = Log2(slots);
    for (size_t i = 0; i < count_; ++i) {
        // Keys are already unique, so only a free slot is sought.
        size_t s = HashSlot(NodeAt(i).key, mask, bits);
        while (index_[s] != kEmptySlot) s = (s + 1) & mask;
        index_[s] = static_cast<uint32_t>(i);
    }
}

// For 12 records 16 slots suffice; 13 need 32, whose capacity is 24.
void DriveScan::reserve(size_t n) {
    size_t slots = 16;
    while (Capacity(slots) < n) slots *= 2;
    if (slots > index_.size()) Grow(slots);
}

FileRecord* DriveScan::Find(RecordId id) {
    if (count_ == 0) return nullptr;
    size_t s = SlotOf(id);
    return index_[s] == kEmptySlot ? nullptr : &At(index_[s]);
}

const FileRecord* DriveScan::Find(RecordId id) const {
    return const_cast<DriveScan*>(this)->Find(id);
}

FileRecord& DriveScan::Get(RecordId id) {
    if (FileRecord* r = Find(id)) return *r;
    // Positions are 32-bit and kEmptySlot is reserved.
    if (count_ >= kEmptySlot - 1) throw std::bad_alloc();
    // An empty index has capacity 0, so the first insertion creates it.
    if (count_ + 1 > Capacity(index_.size())) Grow(index_.empty() ? 16 : index_.size() * 2);
    const size_t i = count_;
    // True when position `i` starts a new chunk, as at 0, 1024 and 2048.
    if ((i >> kChunkBits) == chunks_.size()) {
        void* raw = ::operator new(sizeof(Node) * kChunkSize);
        chunks_.emplace_back(static_cast<Node*>(raw));
    }
    Node* node = new (&NodeAt(i)) Node{id, FileRecord{}};
    node->record.id = id;
    // The slot is looked up only now, since Grow may have moved it.
    index_[SlotOf(id)] = static_cast<uint32_t>(i);
    ++count_;
    return node->record;
}
