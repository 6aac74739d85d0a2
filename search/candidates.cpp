#include "search/candidates.h"

#include <immintrin.h>

namespace search_scan {

namespace sse2 {
using Vec = __m128i;
constexpr size_t kStep = 16;
#define KERNEL static inline
KERNEL Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KERNEL Vec Splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
KERNEL uint32_t Hits(Vec a, Vec ma, Vec va, Vec b, Vec mb, Vec vb) {
    const Vec both = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, ma), va), _mm_cmpeq_epi8(_mm_and_si128(b, mb), vb));
    return static_cast<uint32_t>(_mm_movemask_epi8(both));
}
#include "search/candidate_kernel.inc"
#undef KERNEL
}  // namespace sse2

namespace avx2 {
using Vec = __m256i;
constexpr size_t kStep = 32;
#define KERNEL __attribute__((target("avx2"))) static inline
KERNEL Vec Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KERNEL Vec Splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
KERNEL uint32_t Hits(Vec a, Vec ma, Vec va, Vec b, Vec mb, Vec vb) {
    const Vec both =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(a, ma), va), _mm256_cmpeq_epi8(_mm256_and_si256(b, mb), vb));
    return static_cast<uint32_t>(_mm256_movemask_epi8(both));
}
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
