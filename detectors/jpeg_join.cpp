#include "detectors/jpeg_join.h"

#include <algorithm>
#include <deque>
#include <map>

#include "detectors/jpeg_validator.h"
#include "detectors/type_filter.h"

namespace {

// Units read once: the gap search reads the same units for every boundary it tries.
class UnitCache {
public:
    UnitCache(uint32_t unitSize, const UnitReadFn& read) : u_(unitSize), read_(read) {}
    // The unit's bytes, or null when it is not free.
    const uint8_t* Get(uint64_t unit) {
        auto it = units_.find(unit);
        if (it == units_.end()) {
            if (units_.size() > kLimit) units_.clear();
            std::vector<uint8_t> b(u_);
            if (!read_(unit, b.data())) b.clear();
            it = units_.emplace(unit, std::move(b)).first;
        }
        return it->second.empty() ? nullptr : it->second.data();
    }

private:
    static constexpr size_t kLimit = 3 * kMaxGapUnits;
    uint32_t u_;
    const UnitReadFn& read_;
    std::map<uint64_t, std::vector<uint8_t>> units_;
};

struct Boundary {
    uint64_t unit;        // the first unit not of the piece
    JpegValidator state;  // before that unit
};

}  // namespace

JpegJoin JoinJpeg(uint64_t first, uint64_t endUnit, uint32_t u, uint64_t knownSize, const UnitReadFn& read,
                  const UnitTakenFn& taken) {
    JpegJoin out;
    if (u == 0 || first >= endUnit) return out;
    UnitCache cache(u, read);
    const uint64_t maxBytes = knownSize ? knownSize : MaxCarvedSize;
    auto endOk = [&](const JpegValidator& v) {
        return v.result() == JpegValidator::Result::End && (!knownSize || v.EndAt() == knownSize);
    };

    JpegValidator v;
    std::deque<Boundary> recent;
    uint64_t cur = first;
    out.runs.push_back(UnitRun{first, 0});
    auto add = [&](uint64_t unit) {
        if (out.runs.back().unit + out.runs.back().count == unit) ++out.runs.back().count;
        else out.runs.push_back(UnitRun{unit, 1});
    };
    for (;;) {
        // Follow the piece while it validates.
        bool broke = false;
        while (cur < endUnit && v.Position() < maxBytes) {
            const uint8_t* d = cache.Get(cur);
            if (!d) {
                broke = true;
                break;
            }
            recent.push_back(Boundary{cur, v});
            if (recent.size() > kSplitCandidates) recent.pop_front();
            v.Feed(d, u);
            if (v.result() == JpegValidator::Result::End) {
                add(cur);
                out.size = v.EndAt();
                out.whole = endOk(v);
                return out;
            }
            if (v.result() == JpegValidator::Result::Error) {
                broke = true;
                break;
            }
            add(cur);
            ++cur;
        }
        if (!broke || out.runs.size() >= kMaxPieces) break;
        // A unit that is not free ends the piece there; an error, at one of the last boundaries.
        std::vector<Boundary> splits;
        if (v.result() != JpegValidator::Result::Error) splits.push_back(Boundary{cur, v});
        else
            for (auto it = recent.rbegin(); it != recent.rend(); ++it)
                if (it->unit > first) splits.push_back(*it);

        struct Try {
            size_t split;
            uint64_t unit;   // the continuation's first unit
            JpegValidator state;
            uint64_t next;   // the unit after those fed
        };
        std::vector<Try> alive;
        for (size_t si = 0; si < splits.size() && alive.size() < kMaxSurvivors; ++si) {
            const Boundary& b = splits[si];
            for (uint64_t g = 1; g <= kMaxGapUnits && alive.size() < kMaxSurvivors; ++g) {
                const uint64_t c = b.unit + g;
                if (c >= endUnit) break;
                if (taken && taken(c)) continue;
                const uint8_t* d = cache.Get(c);
                if (!d) continue;
                Try t{si, c, b.state, c};
                bool dead = false;
                for (uint64_t k = 0; k < kProbeUnits && t.state.result() == JpegValidator::Result::More; ++k) {
                    const uint8_t* e = k == 0 ? d : cache.Get(t.next);
                    if (!e) break;
                    t.state.Feed(e, u);
                    ++t.next;
                }
                if (t.state.result() == JpegValidator::Result::Error) dead = true;
                if (t.state.result() == JpegValidator::Result::End && !endOk(t.state)) dead = true;
                if (t.state.FailedAtEndOfImage()) dead = true;
                if (!dead) alive.push_back(std::move(t));
            }
        }
        // Follow the survivors: the first to reach the end wins, else the furthest.
        const Try* best = nullptr;
        for (Try& t : alive) {
            while (t.state.result() == JpegValidator::Result::More && t.state.Position() < maxBytes && t.next < endUnit) {
                const uint8_t* e = cache.Get(t.next);
                if (!e) break;
                t.state.Feed(e, u);
                ++t.next;
            }
            if (endOk(t.state)) {
                best = &t;
                break;
            }
            // One that reached the end of image too early or too late took the wrong data.
            if (t.state.result() == JpegValidator::Result::End || t.state.FailedAtEndOfImage()) continue;
            if (!best || t.state.Position() > best->state.Position()) best = &t;
        }
        const bool progress = best && best->state.Position() > splits[best->split].state.Position() + u;
        if (!progress && !(best && endOk(best->state))) {
            // No continuation: the file ends with its last valid piece.
            const uint64_t b = splits.empty() ? cur : splits.back().unit;
            while (!out.runs.empty() && out.runs.back().unit >= b) out.runs.pop_back();
            if (!out.runs.empty() && out.runs.back().unit + out.runs.back().count > b)
                out.runs.back().count = b - out.runs.back().unit;
            uint64_t units = 0;
            for (const UnitRun& r : out.runs) units += r.count;
            out.size = units * u;
            return out;
        }
        // Cut the piece at the chosen boundary and go on from the continuation.
        const uint64_t b = splits[best->split].unit;
        while (!out.runs.empty() && out.runs.back().unit >= b) out.runs.pop_back();
        if (!out.runs.empty() && out.runs.back().unit + out.runs.back().count > b)
            out.runs.back().count = b - out.runs.back().unit;
        v = splits[best->split].state;
        cur = best->unit;
        recent.clear();
    }
    uint64_t units = 0;
    for (const UnitRun& r : out.runs) units += r.count;
    out.size = std::min<uint64_t>(units * u, maxBytes);
    return out;
}
