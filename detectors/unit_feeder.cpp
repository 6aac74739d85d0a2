/*
 * Cuts a byte stream into units and hands each to a sink one chunk late, so that the chunk after
 * it is already in memory. A three-chunk window slides by one chunk per pass: new data enters the
 * last slot and the units handed over lie in the middle one. The catalogue form sets the context
 * to the chunk size before it feeds through the same loop.
 */
#include "detectors/unit_feeder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "detectors/catalogue.h"

uint64_t FeedStream(const uint8_t* stream, size_t size, const UnitLayout& layout,
                    const UnitSink& sink) {
    const uint64_t u = layout.unitSize;
    const uint64_t k = std::max<uint64_t>(layout.unitsPerChunk, 1);
    if (u == 0) return 0;
    const uint64_t c = u * k;
    const uint64_t total = (size + u - 1) / u;   // units in the range

    // Exactly three chunks, so that a read past the window is a read past the allocation.
    std::unique_ptr<uint8_t[]> window(new uint8_t[3 * c]);
    std::memset(window.get(), 0, 3 * c);
    uint8_t* const slot2 = window.get() + c;
    uint8_t* const slot3 = window.get() + 2 * c;

    uint64_t p = 0;           // units read so far
    bool first = true;
    uint64_t prevCount = 0;
    bool prevRead = false;
    uint64_t prevStart = 0;
    uint64_t fed = 0;
    // Runs one pass beyond the data, with n = 0, to hand over the last chunk. With 5 units and k =
    // 2, the passes read 2, 2, 1 and 0 units and feed 0, 2, 2 and 1.
    while (p <= total) {
        std::memmove(window.get(), slot2, 2 * c);
        const uint64_t n = std::min(k, total - p);
        bool read = false;
        if (n > 0) {
            read = true;
            // One missing unit leaves the whole chunk unread, so its other units also go out as
            // null.
            for (uint64_t j = 0; j < n; ++j)
                if (layout.missing.count(layout.firstUnit + p + j)) read = false;
            if (read) {
                const uint64_t from = p * u;
                const uint64_t bytes = std::min<uint64_t>(n * u, size - from);
                std::memcpy(slot3, stream + from, bytes);
                // Clears what an earlier chunk left behind a short tail.
                std::memset(slot3 + bytes, 0, c - bytes);
            }
        }
        const uint64_t start = p;
        p += n ? n : 1;
        if (!first) {
            for (uint64_t j = 0; j < prevCount; ++j) {
                sink(layout.firstUnit + prevStart + j, prevRead ? slot2 + j * u : nullptr, u);
                ++fed;
            }
        }
        first = false;
        prevCount = n;
        prevRead = read;
        prevStart = start;
    }
    return fed;
}

uint64_t FeedStream(const uint8_t* stream, size_t size, const UnitLayout& layout,
                    TypeCatalogue& catalogue) {
    catalogue.SetContext(layout.unitSize * std::max<uint64_t>(layout.unitsPerChunk, 1));
    return FeedStream(stream, size, layout, [&](uint64_t unit, const uint8_t* data, uint64_t u) {
        catalogue.Feed(unit, data, u);
    });
}
