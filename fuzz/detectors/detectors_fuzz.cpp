// Feeds arbitrary bytes to the whole catalogue, all types selected. The first bytes choose the
// layout: unit size, units per chunk, which units come without data, and the two size
// settings; the rest is the stream. The window is allocated at exactly three chunks, so the
// sanitizers see any read outside it.
#include <cstddef>
#include <cstdint>

#include "detectors/catalogue.h"
#include "detectors/unit_feeder.h"

namespace {
constexpr uint64_t kUnitSizes[] = {1, 2, 3, 7, 16, 64, 100, 512, 1024, 4096};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    UnitLayout layout;
    layout.unitSize = kUnitSizes[data[0] % std::size(kUnitSizes)];
    layout.unitsPerChunk = (data[0] & 0x80) ? 16 : 1;
    layout.firstUnit = data[1];
    for (uint64_t i = 0; i < 8; ++i)
        if (data[2] & (1u << i)) layout.missing.insert(layout.firstUnit + i * 3 + 1);
    DetectorLimits limits;
    limits.minTextFileSize = (data[3] & 0x0F) * 100;
    limits.minTiffFileSize = (data[3] >> 4) * 1024;

    static TypeCatalogue catalogue;
    catalogue.ResetAll(limits);
    FeedStream(data + 4, size - 4, layout, catalogue);
    catalogue.ResetAll();
    return 0;
}
