// Putting a fragmented JPEG back together: JoinJpeg follows a JPEG from its first unit with the
// JpegValidator and, where its data stops being valid before the end of image, looks for the
// unit where it goes on.
//
// The algorithm. The file is read unit by unit from its first unit while the units are free and
// the data validates; the validator's state is kept at each of the last kSplitCandidates unit
// boundaries. When the data stops being valid (in unit e) or the next unit is not free, the
// piece ended at one of those boundaries b (the error shows some bytes after the point where
// foreign data begins). For each b, nearest first, and each gap g = 1 ... kMaxGapUnits, the
// continuation is tried at unit c = b + g: a copy of the state at b is fed c and the free units
// after it. A unit that is not free, or where another found file begins, is never a
// continuation. Tries that fail within kProbeUnits units are dropped; of the rest (at most
// kMaxSurvivors, smallest gaps first) each is followed on, and the one that reaches the end of
// image (with the size the caller knows, if it knows one) wins, else the one that validates
// furthest. A piece that fails again later is mended the same way, up to kMaxPieces pieces.
// Without any continuation the file ends with its last valid piece.
//
// Bounds: gaps of 1 to kMaxGapUnits (4096) units after each of the last kSplitCandidates (4)
// boundaries: at most 4 × 4096 tries per break, each costing a few hundred bytes of decoding for
// a wrong unit; kMaxPieces (8) pieces; MaxCarvedSize bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/unit_run.h"

// Reads unit `unit` into the buffer (unit size bytes); false when it is not free (in use by
// another file, or outside the range) or cannot be read.
using UnitReadFn = std::function<bool(uint64_t unit, uint8_t* buffer)>;
// True when another found file begins at `unit` (not a continuation).
using UnitTakenFn = std::function<bool(uint64_t unit)>;

struct JpegJoin {
    UnitRuns runs;        // the file's pieces in order
    uint64_t size = 0;    // bytes: to the end of image, or to the end of the last valid piece
    bool whole = false;   // validated to the end of image
};

constexpr uint64_t kMaxGapUnits = 4096;
constexpr uint64_t kSplitCandidates = 4;
constexpr uint64_t kProbeUnits = 2;
constexpr size_t kMaxSurvivors = 16;
constexpr size_t kMaxPieces = 8;

// `first`: the first unit; units first ... endUnit − 1 may be read. `knownSize`: the file's size
// when a directory entry gives it (0: not known).
JpegJoin JoinJpeg(uint64_t first, uint64_t endUnit, uint32_t unitSize, uint64_t knownSize,
                  const UnitReadFn& read, const UnitTakenFn& taken);
