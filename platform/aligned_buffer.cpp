/*
 * Holds one block from os::AllocatePages; a size is recorded only when the allocation succeeded,
 * and a move empties its source so that the block is freed once.
 */
#include "platform/os.h"
#include "platform/platform.h"

namespace plat {

AlignedBuffer::AlignedBuffer(size_t size) {
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(os::AllocatePages(size));
    if (data_) size_ = size;
}

AlignedBuffer::AlignedBuffer(size_t size, Uninitialised) {
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(os::AllocatePages(size, false));
    if (data_) size_ = size;
}

AlignedBuffer::~AlignedBuffer() { reset(); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& o) noexcept {
    if (this != &o) {
        // The block held until now goes first; without the self-move test this would free the very
        // block being moved.
        reset();
        data_ = o.data_;
        size_ = o.size_;
        o.data_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

void AlignedBuffer::reset() {
    os::FreePages(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace plat
