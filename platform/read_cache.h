// The reader every device and image is read through: a window of another device with a small
// cache that suits both ways the engine reads. While reads follow each other (a scan walking the
// MFT or the clusters, the physical scan streaming a drive) it reads ahead in blocks that grow
// from 256 KiB to 4 MiB; a read that jumps elsewhere (rating a file, reading one record's time)
// fetches only the 4 KiB units it touches. A few blocks are kept, least recently used first out.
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
    size_t maxBytes = 12 << 20;         // cached bytes at most
};

// Reads [offset, offset + length) of `inner` (clipped to its size) through the cache.
std::unique_ptr<Device> MakeReadCache(std::shared_ptr<Device> inner, uint64_t offset, uint64_t length,
                                      const ReadCacheLimits& limits = {});

}  // namespace plat
