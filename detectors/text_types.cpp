#include "detectors/text_types.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
constexpr std::array<bool, 256> MakeTextTable() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c <= 0x7E; ++c) t[c] = true;
    t[9] = t[10] = t[13] = true;
    return t;
}
constexpr std::array<bool, 256> kText = MakeTextTable();

#if defined(__x86_64__) || defined(__i386__)
// Text bytes 16 or 32 at a time. SSE2: a byte is text when c - 0x20 <= 0x5E (0x20..0x7E) or
// c - 9 <= 1 (TAB, LF) or c == 13 (CR), all compared unsigned. Four vectors are tested per
// round; the byte loop finds the first other byte of a round that holds one.
namespace sse2 {
inline __m128i TextMask(__m128i v) {
    const __m128i a = _mm_sub_epi8(v, _mm_set1_epi8(0x20));
    const __m128i b = _mm_sub_epi8(v, _mm_set1_epi8(9));
    const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(0x5E)), a);
    const __m128i tabLf = _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(1)), b);
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8(13));
    return _mm_or_si128(_mm_or_si128(printable, tabLf), cr);
}
inline const __m128i* At(const uint8_t* p) { return reinterpret_cast<const __m128i*>(p); }
uint64_t Rounds(const uint8_t* p, uint64_t n) {
    uint64_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m128i m = _mm_and_si128(
            _mm_and_si128(TextMask(_mm_loadu_si128(At(p + i))), TextMask(_mm_loadu_si128(At(p + i + 16)))),
            _mm_and_si128(TextMask(_mm_loadu_si128(At(p + i + 32))), TextMask(_mm_loadu_si128(At(p + i + 48)))));
        if (_mm_movemask_epi8(m) != 0xFFFF) break;
    }
    return i;
}
}  // namespace sse2

namespace avx2 {
#define AVX2 __attribute__((target("avx2")))
// With a byte shuffle: 0x20..0x7E are the bytes that, plus one, are above 0x20 as signed
// numbers; TAB, LF and CR the ones a 16-entry table of their own values gives back (the table
// gives other values for every other low nibble, and 0 for bytes of 0x80 and above).
AVX2 inline __m256i TextMask(__m256i v) {
    const __m256i controls = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, -1, -1, 13, -1, -1,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, -1, -1, 13, -1, -1);
    const __m256i printable = _mm256_cmpgt_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(controls, v), v);
    return _mm256_or_si256(printable, control);
}
inline const __m256i* At(const uint8_t* p) { return reinterpret_cast<const __m256i*>(p); }
AVX2 uint64_t Rounds(const uint8_t* p, uint64_t n) {
    uint64_t i = 0;
    for (; n - i >= 128; i += 128) {
        const __m256i m = _mm256_and_si256(
            _mm256_and_si256(TextMask(_mm256_loadu_si256(At(p + i))), TextMask(_mm256_loadu_si256(At(p + i + 32)))),
            _mm256_and_si256(TextMask(_mm256_loadu_si256(At(p + i + 64))), TextMask(_mm256_loadu_si256(At(p + i + 96)))));
        if (_mm256_movemask_epi8(m) != -1) break;
    }
    return i;
}
#undef AVX2
}  // namespace avx2

bool sse2Only = false;
bool UseAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !sse2Only;
}

// Whole rounds of text at the start of [p, p + n).
uint64_t TextRounds(const uint8_t* p, uint64_t n) { return UseAvx2() ? avx2::Rounds(p, n) : sse2::Rounds(p, n); }
#else
uint64_t TextRounds(const uint8_t*, uint64_t) { return 0; }
#endif
}  // namespace

uint64_t CTextDoc::TextSpan(const uint8_t* p, uint64_t n) {
    for (uint64_t i = TextRounds(p, n); i < n; ++i)
        if (!kText[p[i]]) return i;
    return n;
}

#if defined(__x86_64__) || defined(__i386__)
void CTextDoc::TextSpanSse2Only(bool on) { sse2Only = on; }
#else
void CTextDoc::TextSpanSse2Only(bool) {}
#endif

namespace {
struct Prefix {
    const char* text;
    size_t length;
    size_t subtype;
};
constexpr Prefix kPrefixes[] = {
    {"{\\rtf", 5, CTextDoc::Rtf},
    {"<htm", 4, CTextDoc::Html},
    {"<!DOCTYPE", 9, CTextDoc::Html},
    {"<?xml", 5, CTextDoc::Xml},
};
}  // namespace

bool CTextDoc::IsTextByte(uint8_t c) { return kText[c]; }

namespace {

bool NameByte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-' || c == '.';
}

// The end offset after `at` and one line end there.
uint64_t WithLineEnd(const UnitBytes& b, uint64_t at) {
    if (b.Has(at, 1) && b.p[at] == '\r') ++at;
    if (b.Has(at, 1) && b.p[at] == '\n') ++at;
    return at;
}

// The name of the root element of the XML document at the start of `b`: after the declaration,
// comments, processing instructions and a document type. "" when it is not in the window.
std::string XmlRoot(const UnitBytes& b) {
    uint64_t i = 0;
    auto skipTo = [&](const char* end, size_t len) {
        const int64_t e = b.Find(i, end, len);
        if (e < 0) return false;
        i = uint64_t(e) + len;
        return true;
    };
    while (b.Has(i, 2)) {
        const uint8_t c = b.p[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '<') return {};
        if (b.p[i + 1] == '?') {
            if (!skipTo("?>", 2)) return {};
        } else if (b.Has(i, 4) && std::memcmp(b.p + i, "<!--", 4) == 0) {
            if (!skipTo("-->", 3)) return {};
        } else if (b.p[i + 1] == '!') {
            if (!skipTo(">", 1)) return {};
        } else {
            std::string name;
            for (uint64_t j = i + 1; b.Has(j, 1) && NameByte(b.p[j]) && name.size() < CTextDoc::kMaxRootName; ++j)
                name.push_back(char(b.p[j]));
            return name;
        }
    }
    return {};
}
}  // namespace

int64_t CTextDoc::StructureEnd(const UnitBytes& b, uint64_t span) {
    const uint8_t* p = b.p;
    switch (subtype_) {
    case Rtf:
        for (uint64_t i = 0; i < span; ++i) {
            const uint8_t c = p[i];
            if (escaped_) {
                escaped_ = false;
                continue;
            }
            if (c == '\\') escaped_ = true;
            else if (c == '{') ++depth_;
            else if (c == '}' && --depth_ == 0) return int64_t(WithLineEnd(b, i + 1));
        }
        return -1;
    case Html:
        for (int64_t i = b.Find(0, "</", 2); i >= 0 && uint64_t(i) < span; i = b.Find(uint64_t(i) + 2, "</", 2)) {
            if (!b.EqualsNoCase(uint64_t(i) + 2, "html", 4)) continue;
            uint64_t j = uint64_t(i) + 6;
            while (b.Has(j, 1) && (p[j] == ' ' || p[j] == '\t' || p[j] == '\r' || p[j] == '\n')) ++j;
            if (b.Has(j, 1) && p[j] == '>') return int64_t(WithLineEnd(b, j + 1));
        }
        return -1;
    case Xml:
        if (root_.empty()) return -1;
        for (int64_t i = b.Find(0, "</", 2); i >= 0 && uint64_t(i) < span; i = b.Find(uint64_t(i) + 2, "</", 2)) {
            uint64_t j = uint64_t(i) + 2;
            if (!b.Has(j, root_.size()) || std::memcmp(p + j, root_.data(), root_.size()) != 0) continue;
            j += root_.size();
            while (b.Has(j, 1) && (p[j] == ' ' || p[j] == '\t' || p[j] == '\r' || p[j] == '\n')) ++j;
            if (b.Has(j, 1) && p[j] == '>') return int64_t(WithLineEnd(b, j + 1));
        }
        return -1;
    default: return -1;
    }
}

void CTextDoc::Reset() {
    ClearLists();
    inRun_ = false;
}

void CTextDoc::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    if (!data) {
        if (inRun_) {
            size_ += u;
            chance_ = RecoveryChance::Poor;
        }
        return;
    }
    UnitBytes b(data, u, Context(u));
    if (!inRun_) {
        // The first minTextFileSize bytes must be text; the test reads on into the window
        // after the unit, as far as it goes. A run that later proves shorter is dropped.
        const uint64_t minSize = std::max<uint64_t>(Limits().minTextFileSize, 1);
        const uint64_t test = std::min(minSize, b.limit);
        if (CTextDoc::TextSpan(data, test) < test) return;
        inRun_ = true;
        first_ = unit;
        size_ = 0;
        minSize_ = minSize;
        chance_ = RecoveryChance::Good;
        subtype_ = Plain;
        for (const auto& p : kPrefixes) {
            if (b.EqualsNoCase(0, p.text, p.length)) {
                subtype_ = p.subtype;
                break;
            }
        }
        depth_ = 0;
        escaped_ = false;
        root_ = subtype_ == Xml ? XmlRoot(b) : std::string();
    }
    const uint64_t span = CTextDoc::TextSpan(data, u);
    if (const int64_t end = subtype_ == Plain ? -1 : StructureEnd(b, span); end >= 0) {
        // The closing text lies in the run; its line end may reach past it, but no further
        // than the run's text.
        size_ += std::min<uint64_t>(uint64_t(end), span < u ? span : uint64_t(end));
        if (size_ >= minSize_) Report(subtype_, first_, size_, chance_);
        inRun_ = false;
        return;
    }
    size_ += span;
    if (span < u) {
        if (size_ >= minSize_) Report(subtype_, first_, size_, chance_);
        inRun_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// PDF
//   "%PDF-1.x" ... objects "N G obj" ... "endobj", streams, the cross-reference table "xref" or
//   stream, "trailer", then "startxref", the offset of the table, "%%EOF" and a line end (CR, LF
//   or CR LF). An incremental update appends objects, a table and another such ending.

namespace {
constexpr char kStartxref[] = "startxref";
constexpr char kEof[] = "%%EOF";

bool IsPdfSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Offset of the first `pat` beginning in [from, b.size) and readable in the window, or -1.
int64_t FindFrom(const UnitBytes& b, uint64_t from, const char* pat, size_t len) {
    if (!b.p || from >= b.size) return -1;
    const uint8_t first = uint8_t(pat[0]);
    for (uint64_t i = from; i < b.size;) {
        const void* hit = std::memchr(b.p + i, first, size_t(b.size - i));
        if (!hit) return -1;
        i = uint64_t(static_cast<const uint8_t*>(hit) - b.p);
        if (!b.Has(i, len)) return -1;
        if (std::memcmp(b.p + i + 1, pat + 1, len - 1) == 0) return int64_t(i);
        ++i;
    }
    return -1;
}

// True when the bytes at `at` (in the window) begin an object ("12 0 obj") or a cross-reference
// table, after white space and comment lines: what an incremental update appends.
bool UpdateFollows(const UnitBytes& b, uint64_t at) {
    uint64_t i = at;
    for (;;) {   // white space and comment lines ("%BeginExifToolUpdate"), not another header
        while (b.Has(i, 1) && IsPdfSpace(b.p[i]) && i - at < 256) ++i;
        if (!b.Has(i, 5) || b.p[i] != '%' || std::memcmp(b.p + i, "%PDF", 4) == 0 || i - at >= 256) break;
        while (b.Has(i, 1) && b.p[i] != '\r' && b.p[i] != '\n' && i - at < 256) ++i;
    }
    if (b.Has(i, 4) && std::memcmp(b.p + i, "xref", 4) == 0) return true;
    for (int field = 0; field < 2; ++field) {   // object number, generation
        const uint64_t from = i;
        while (b.Has(i, 1) && IsDigit(b.p[i]) && i - from < 10) ++i;
        if (i == from || !b.Has(i, 1) || b.p[i] != ' ') return false;
        while (b.Has(i, 1) && b.p[i] == ' ') ++i;
    }
    return b.Has(i, 3) && std::memcmp(b.p + i, "obj", 3) == 0;
}

// The unit holds some of the structure of a PDF (not just stream data).
bool ReadsAsPdf(const UnitBytes& b) {
    return FindFrom(b, 0, "obj", 3) >= 0 || FindFrom(b, 0, "stream", 6) >= 0 || FindFrom(b, 0, "xref", 4) >= 0 ||
           FindFrom(b, 0, "trailer", 7) >= 0 || FindFrom(b, 0, kEof, 5) >= 0;
}
}  // namespace

void CPDFFilter::Reset() {
    CCarvingFilter::Reset();
    startxref_ = closed_ = lastPdfEnd_ = 0;
}

void CPDFFilter::Cut() {
    if (closed_) Finish(closed_, chance_);
    else Finish(std::min<uint64_t>(std::max<uint64_t>(lastPdfEnd_, 1), MaxCarvedSize), RecoveryChance::Poor);
}

void CPDFFilter::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (b.EqualsNoCase(0, "%PDF", 4)) {
        if (inFile_) Cut();
        Begin(unit);
        startxref_ = closed_ = 0;
        lastPdfEnd_ = u;
    }
    if (!inFile_) return;
    if (!data) {
        chance_ = RecoveryChance::Poor;
    } else {
        if (ReadsAsPdf(b)) lastPdfEnd_ = done_ + u;
        // The endings in this unit, in order: each "%%EOF" that closes an open "startxref".
        uint64_t i = 0;
        for (;;) {
            const int64_t x = FindFrom(b, i, kStartxref, sizeof kStartxref - 1);
            const int64_t e = FindFrom(b, i, kEof, sizeof kEof - 1);
            if (x < 0 && e < 0) break;
            if (x >= 0 && (e < 0 || x < e)) {
                startxref_ = done_ + uint64_t(x) + 1;
                i = uint64_t(x) + 1;
                continue;
            }
            const uint64_t at = uint64_t(e);
            i = at + 1;
            if (!startxref_ || done_ + at + 1 - startxref_ > kMaxStartxrefToEof) continue;
            startxref_ = 0;
            uint64_t end = at + 5;
            if (b.Has(end, 1) && b.p[end] == '\r') ++end;
            if (b.Has(end, 1) && b.p[end] == '\n') ++end;
            closed_ = done_ + end;
            if (!UpdateFollows(b, end)) {
                Finish(closed_, chance_);
                return;
            }
        }
    }
    done_ += u;
    if (done_ > MaxCarvedSize) Cut();
}
