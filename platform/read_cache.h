// The reader every device and image is read through: a window of another device with a small
// cache that suits the three ways the engine reads. A large read (a file's extent read in big
// pieces, a scan's own large strips) goes straight into the caller's buffer: its bytes are
// copied once, by the system. While small reads follow each other (a scan walking the MFT or the
// clusters one at a time) it reads ahead in blocks that grow from 256 KiB to 4 MiB; a small read
// that jumps elsewhere, or that follows a large read (the tail of an extent), fetches only the
// 4 KiB units it touches, unless it begins where a block it keeps ends: reads that take turns
// between a few places, each going on where it stopped (a restore of many small files reading
// MFT records and their clusters), get 64 KiB at a time. A few blocks are kept, least recently
// used first out, and the memory of evicted blocks is used again rather than allocated and
// cleared afresh; a block that such a reader has read to its end gives its memory to the block
// that follows, so that a long walk holds a block or two rather than a cache full of what it
// has passed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace plat {

struct ReadCacheLimits {
    size_t unit = 4096;                 // alignment and size of the smallest fetch
    size_t firstReadAhead = 256 << 10;  // the first block once reads are sequential
    size_t maxReadAhead = 4 << 20;      // read-ahead doubles up to this
    size_t streamReadAhead = 64 << 10;  // a small read that begins where a cached block ends
    size_t maxBytes = 12 << 20;         // cached bytes at most
    size_t directRead = 256 << 10;      // reads of this size and more bypass the cache
};

// While on, the reads this thread makes through any read cache whose device takes concurrent
// reads go straight to the device, whatever their size, and leave the cache as it is: for a
// worker thread that reads each byte once, beside others (a cache shared between them would
// take their turns for one reader going back and forth).
void ReadStraightOnThisThread(bool on);

// Reads [offset, offset + length) of `inner` (clipped to its size) through the cache.
std::unique_ptr<Device> MakeReadCache(std::shared_ptr<Device> inner, uint64_t offset, uint64_t length,
                                      const ReadCacheLimits& limits = {});

}  // namespace plat
