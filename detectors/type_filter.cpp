#include "detectors/type_filter.h"

#include <cstring>

namespace {
inline uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }
}  // namespace

bool UnitBytes::EqualsNoCase(uint64_t off, const char* text, size_t len) const {
    if (!p || !Has(off, len)) return false;
    for (size_t i = 0; i < len; ++i)
        if (Lower(p[off + i]) != Lower(uint8_t(text[i]))) return false;
    return true;
}

int64_t UnitBytes::Find(uint64_t from, const char* pat, size_t len) const {
    // Testing from against size first keeps the unsigned subtraction from wrapping; with size 512,
    // from 508 and len 5, only 4 bytes remain, so -1.
    if (!p || len == 0 || from >= size || size - from < len) return -1;
    const uint8_t first = uint8_t(pat[0]);
    const uint8_t* cur = p + from;
    const uint8_t* last = p + size - len;   // the last place where the pattern fits
    while (cur <= last) {
        const void* hit = std::memchr(cur, first, size_t(last - cur) + 1);
        if (!hit) return -1;
        cur = static_cast<const uint8_t*>(hit);
        if (std::memcmp(cur + 1, pat + 1, len - 1) == 0) return cur - p;
        ++cur;
    }
    return -1;
}

void CEndMarkFilter::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (IsStart(b)) {
        Begin(unit);
        Started();
    }
    if (!inFile_) return;
    if (!data) {
        chance_ = RecoveryChance::Poor;
    } else if (const int64_t end = EndIn(b); end >= 0) {
        Finish(done_ + uint64_t(end), chance_);
        return;
    }
    Advance(u);
}

void CChainFilter::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (IsStart(b)) {
        Begin(unit);
        next_ = 0;
        ending_ = false;
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;
    for (;;) {
        if (ending_) {
            if (next_ > u) break;
            Finish(done_ + next_, chance_);
            return;
        }
        // A header at the next unit's start is read from this unit's window when it is there.
        if (next_ > u || (next_ == u && !(data && b.Has(next_, 16)))) break;
        if (!data) {
            Finish(done_ + next_, RecoveryChance::Poor);
            return;
        }
        const Step s = Element(b, next_);
        if (s.kind == Step::Cut || (s.kind == Step::Next && s.length == 0) || s.length > (uint64_t(1) << 60)) {
            if (done_ + next_ == 0 || (s.kind == Step::Cut && !Proven())) {
                inFile_ = false;   // not a file after all
            } else {
                Finish(done_ + next_, RecoveryChance::Poor);
            }
            return;
        }
        next_ += s.length;
        ending_ = s.kind == Step::End;
    }
    next_ -= u;
    Advance(u);
}
