#include "platform/read_cache.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace plat {

namespace {

thread_local bool readStraight = false;

class ReadCacheDevice : public Device {
public:
    ReadCacheDevice(std::shared_ptr<Device> inner, uint64_t offset, uint64_t length, const ReadCacheLimits& l)
        : inner_(std::move(inner)), offset_(offset), length_(length), limits_(l),
          concurrent_(inner_->ConcurrentReads()), readAhead_(l.firstReadAhead) {}

    // Reads may come from several threads: the cache and its bookkeeping are theirs one at a
    // time, and a large read of a device that takes concurrent reads goes to it unlocked.
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > length_ || length > length_ - offset) return false;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        if (readStraight && concurrent_) return inner_->ReadAt(offset_ + offset, out, length);
        std::unique_lock<std::mutex> lock(mutex_);
        // Read-ahead only for a small read that follows a small one: after a large read the
        // caller reads in pieces of its own choosing, and a small read then is most often the
        // end of what it wants (the last clusters of an extent).
        const bool sequential = offset == lastEnd_ && !lastDirect_;
        lastEnd_ = offset + length;
        lastDirect_ = length >= limits_.directRead;
        // Large reads go straight into the caller's buffer: they are their own read-ahead, and
        // their bytes are copied once.
        if (lastDirect_) {
            if (concurrent_) lock.unlock();
            return inner_->ReadAt(offset_ + offset, out, length);
        }
        if (!sequential) readAhead_ = limits_.firstReadAhead;
        while (length > 0) {
            const Block* b = Find(offset);
            if (!b) {
                b = Fetch(offset, length, sequential);
                // A block that cannot be read: the exact read, so that a bad area elsewhere in
                // the block does not spoil this one.
                if (!b) return inner_->ReadAt(offset_ + offset, out, length);
            }
            const size_t in = static_cast<size_t>(offset - b->base);
            const size_t n = std::min(length, b->length - in);
            std::memcpy(out, b->data.data() + in, n);
            out += n;
            offset += n;
            length -= n;
        }
        return true;
    }
    uint64_t Size() const override { return length_; }
    bool ConcurrentReads() const override { return concurrent_; }

private:
    // Blocks live in page-aligned buffers: the system copies from its page cache into those
    // several times faster than into others. A buffer's size is a power of two (at least a
    // unit), so that the buffers of evicted blocks fit the blocks that follow.
    struct Block {
        uint64_t base;
        size_t length;
        AlignedBuffer data;                  // at least `length` bytes
        std::list<uint64_t>::iterator use;   // its place in `lru_`
    };

    // The block holding `offset`, now the most recently used.
    const Block* Find(uint64_t offset) {
        auto it = blocks_.upper_bound(offset);
        if (it == blocks_.begin()) return nullptr;
        --it;
        Block& b = it->second;
        if (offset - b.base >= b.length) return nullptr;
        lru_.splice(lru_.begin(), lru_, b.use);
        return &b;
    }

    // Reads the block that serves a read of `length` bytes at `offset`: aligned 4 KiB units
    // covering the read, the read-ahead block when reads are sequential, or a block of
    // streamReadAhead when the read begins where a cached block ends (one of several streams
    // read in turn: a restore reading MFT records and the clusters of one file after another).
    const Block* Fetch(uint64_t offset, size_t length, bool sequential) {
        const uint64_t base = offset - offset % limits_.unit;
        uint64_t end = offset + length;
        end = end % limits_.unit ? end - end % limits_.unit + limits_.unit : end;
        auto next = blocks_.upper_bound(offset);
        const Block* before = next != blocks_.begin() ? &std::prev(next)->second : nullptr;
        if (sequential) {
            end = std::max<uint64_t>(end, base + readAhead_);
            readAhead_ = std::min(readAhead_ * 2, limits_.maxReadAhead);
        } else if (before && before->base + before->length == offset) {
            end = std::max<uint64_t>(end, base + limits_.streamReadAhead);
        }
        end = std::min(end, length_);
        // Blocks never overlap: the fetch begins after the block before it ends and stops
        // where the next one starts.
        uint64_t start = base;
        if (next != blocks_.end() && next->first < end) end = next->first;
        if (before) start = std::max(start, before->base + before->length);
        const size_t size = static_cast<size_t>(end - start);
        // A block that a sequential reader or a stream has read to its end is done with: its
        // buffer takes the block that follows, so that a walk over an MFT or a restore of file
        // after file keeps a block or two of memory instead of filling the cache with what it
        // has passed (every page of fresh memory costs the system more than copying it).
        AlignedBuffer data;
        if (before && before->base + before->length == offset) {
            const size_t held = before->data.size();
            if (held >= size && held <= std::max(2 * Capacity(size), limits_.streamReadAhead))
                data = Drop(before->base);
        }
        // The cache counts the memory its blocks hold, not the bytes they serve.
        Evict(Capacity(size));
        if (data.empty()) data = TakeBuffer(size);
        if (data.empty() || !inner_->ReadAt(offset_ + start, data.data(), size)) {
            Keep(std::move(data));
            return nullptr;
        }
        cached_ += data.size();
        lru_.push_front(start);
        Block& b = blocks_[start];
        b = Block{start, size, std::move(data), lru_.begin()};
        return &b;
    }

    void Evict(size_t incoming) {
        while (!lru_.empty() && cached_ + incoming > limits_.maxBytes) Keep(Drop(lru_.back()));
    }

    // Takes the block at `base` out of the cache; its buffer is returned.
    AlignedBuffer Drop(uint64_t base) {
        auto it = blocks_.find(base);
        AlignedBuffer data = std::move(it->second.data);
        cached_ -= data.size();
        lru_.erase(it->second.use);
        blocks_.erase(it);
        return data;
    }

    // Buffers of evicted blocks are used again (the smallest that fits): streaming and random
    // reads alike allocate nothing once the cache is full, and nothing is cleared, since every
    // byte of a block is read before it is used. A buffer far larger than the block is not
    // taken: the cache counts the memory its blocks hold, and a few small blocks in the large
    // buffers of a read-ahead would fill it.
    AlignedBuffer TakeBuffer(size_t size) {
        const size_t capacity = Capacity(size);
        const size_t largest = std::max(2 * capacity, limits_.streamReadAhead);
        auto best = spare_.end();
        for (auto it = spare_.begin(); it != spare_.end(); ++it)
            if (it->size() >= size && it->size() <= largest && (best == spare_.end() || it->size() < best->size()))
                best = it;
        if (best != spare_.end()) {
            AlignedBuffer b = std::move(*best);
            spareBytes_ -= b.size();
            spare_.erase(best);
            return b;
        }
        return AlignedBuffer(capacity, AlignedBuffer::kUninitialised);
    }
    size_t Capacity(size_t size) const {
        size_t capacity = limits_.unit;
        while (capacity < size) capacity *= 2;
        return capacity;
    }
    // Spare buffers hold at most one largest block's worth besides the cached bytes; the
    // oldest go first, so that the spares follow the sizes the reads ask for now.
    void Keep(AlignedBuffer buffer) {
        if (buffer.empty()) return;
        const size_t limit = std::max(limits_.maxReadAhead, limits_.unit);
        if (buffer.size() > limit) return;
        while (!spare_.empty() && spareBytes_ + buffer.size() > limit) {
            spareBytes_ -= spare_.front().size();
            spare_.erase(spare_.begin());
        }
        spareBytes_ += buffer.size();
        spare_.push_back(std::move(buffer));
    }

    std::shared_ptr<Device> inner_;
    uint64_t offset_, length_;
    ReadCacheLimits limits_;
    const bool concurrent_;
    std::mutex mutex_;
    std::map<uint64_t, Block> blocks_;   // by first byte
    std::list<uint64_t> lru_;            // first bytes of the blocks, most recently used first
    std::vector<AlignedBuffer> spare_;   // buffers of evicted blocks
    size_t spareBytes_ = 0;
    size_t cached_ = 0;
    size_t readAhead_;
    uint64_t lastEnd_ = UINT64_MAX;
    bool lastDirect_ = false;
};

}  // namespace

void ReadStraightOnThisThread(bool on) { readStraight = on; }

std::unique_ptr<Device> MakeReadCache(std::shared_ptr<Device> inner, uint64_t offset, uint64_t length,
                                      const ReadCacheLimits& limits) {
    if (!inner) return nullptr;
    const uint64_t size = inner->Size();
    if (offset > size) return nullptr;
    length = std::min(length, size - offset);
    return std::make_unique<ReadCacheDevice>(std::move(inner), offset, length, limits);
}

}  // namespace plat
