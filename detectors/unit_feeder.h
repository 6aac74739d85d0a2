// Feeds a byte stream to detectors the way the physical scan does: the stream is cut into units
// of a chosen size, read a chunk (k units) at a time into a window of three chunks, and every
// unit is handed over once, in order, after the chunk that follows it has been read. A detector
// therefore sees one whole chunk of data after the chunk of the unit it examines. Chosen units
// are handed over without data (as units in use or failed reads are); their chunk is not read
// and the window slot keeps whatever it held.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

class TypeCatalogue;

struct UnitLayout {
    uint64_t unitSize = 4096;
    uint64_t unitsPerChunk = 1;    // 1 for volumes, 16 for physical drives
    uint64_t firstUnit = 0;        // the number of the stream's first unit
    std::set<uint64_t> missing;    // unit numbers handed over without data (their whole chunk)
};

using UnitSink = std::function<void(uint64_t unit, const uint8_t* data, uint64_t unitSize)>;

// Lays out `size` bytes of `stream` (the last unit padded with zeros) and calls `sink` for
// every unit. Returns the number of units fed.
uint64_t FeedStream(const uint8_t* stream, size_t size, const UnitLayout& layout,
                    const UnitSink& sink);

// The same into a catalogue: sets its context to the chunk size and calls Feed.
uint64_t FeedStream(const uint8_t* stream, size_t size, const UnitLayout& layout,
                    TypeCatalogue& catalogue);
