// The vectorised candidate filter of the content matcher: for each pattern two probe bytes at
// fixed positions are compared at 16 or 32 alignments at once (AVX2 where the processor has it,
// else SSE2), and each alignment where both agree is handed to a verifier.
#pragma once
#include <cstddef>
#include <cstdint>

namespace search_scan {

// One pattern's probes: a data byte d at alignment + first (+ second) passes when
// (d & mask) == value.
struct Probe {
    uint32_t first = 0, second = 0;
    uint8_t mask[2] = {0xFF, 0xFF}, value[2] = {};
};

// Asked about each candidate: pattern index and alignment; true ends the scan with a find.
using Verify = bool (*)(const void* context, size_t pattern, size_t at);

// The most patterns one scan takes.
constexpr size_t kMaxProbes = 4;

// The width of one step: the alignments a single step looks at.
size_t Width();
// With true, the SSE2 scan also where AVX2 is there (so that the tests and the benchmark reach
// both).
void UseSse2Only(bool on);

// Scans the alignments [0, blocks * Width()) of `data` for `count` patterns (count <=
// kMaxProbes). The caller makes sure that every load stays in the data: the last step reads
// up to byte (blocks - 1) * Width() + max(second) + Width() - 1. True when `verify` said so.
bool ScanCandidates(const uint8_t* data, size_t blocks, const Probe* probes, size_t count, Verify verify,
                    const void* context);

}  // namespace search_scan
