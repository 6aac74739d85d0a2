/*
 * Builds one scan kernel twice, over 16-byte SSE2 and 32-byte AVX2 vectors, by defining the same
 * vector operations in each namespace before including the shared source. ScanCandidates picks one
 * at run time. Callers count blocks in steps of Width(), so sse2Only must not change between the
 * two calls: 10 blocks are 160 alignments with SSE2 but 320 with AVX2.
 */
#include "search/candidates.h"

#include <immintrin.h>

namespace search_scan {

namespace sse2 {
using Vec = __m128i;
constexpr size_t kStep = 16;
#define KERNEL static inline
KERNEL Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KERNEL Vec Splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
KERNEL Vec Zero() { return _mm_setzero_si128(); }
// A lane becomes 0xFF where both masked bytes equal their values, else 0. With mask 0xDF and value
// 0x41, the bytes 0x41 and 0x61 both pass, so one compare covers both cases of a letter.
KERNEL Vec Match(Vec a, Vec ma, Vec va, Vec b, Vec mb, Vec vb) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, ma), va), _mm_cmpeq_epi8(_mm_and_si128(b, mb), vb));
}
KERNEL Vec MatchExact(Vec a, Vec va, Vec b, Vec vb) { return _mm_and_si128(_mm_cmpeq_epi8(a, va), _mm_cmpeq_epi8(b, vb)); }
KERNEL Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
KERNEL bool Any(Vec a) { return _mm_movemask_epi8(a) != 0; }
KERNEL uint32_t Mask(Vec a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
#include "search/candidate_kernel.inc"
#undef KERNEL
}  // namespace sse2

namespace avx2 {
using Vec = __m256i;
constexpr size_t kStep = 32;
// The attribute allows AVX2 instructions in these functions alone, so they may run only after
// HasAvx2 has returned true.
#define KERNEL __attribute__((target("avx2"))) static inline
KERNEL Vec Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KERNEL Vec Splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
KERNEL Vec Zero() { return _mm256_setzero_si256(); }
KERNEL Vec Match(Vec a, Vec ma, Vec va, Vec b, Vec mb, Vec vb) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(a, ma), va),
                            _mm256_cmpeq_epi8(_mm256_and_si256(b, mb), vb));
}
KERNEL Vec MatchExact(Vec a, Vec va, Vec b, Vec vb) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, va), _mm256_cmpeq_epi8(b, vb));
}
KERNEL Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
KERNEL bool Any(Vec a) { return !_mm256_testz_si256(a, a); }
// Bit i stands for byte i; the cast matters because bit 31 makes the int negative.
KERNEL uint32_t Mask(Vec a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
#include "search/candidate_kernel.inc"
#undef KERNEL
}  // namespace avx2

namespace {
bool sse2Only = false;
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !sse2Only;
}
}  // namespace

void UseSse2Only(bool on) { sse2Only = on; }

size_t Width() { return HasAvx2() ? avx2::kStep : sse2::kStep; }

bool ScanCandidates(const uint8_t* data, size_t blocks, const Probe* probes, size_t count, Verify verify,
                    const void* context) {
    if (count == 0 || blocks == 0) return false;
    if (HasAvx2()) return avx2::ScanBlocks(data, blocks, probes, count, verify, context);
    return sse2::ScanBlocks(data, blocks, probes, count, verify, context);
}

}  // namespace search_scan
