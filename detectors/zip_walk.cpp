/*
 * Walks a ZIP archive one unit at a time, keeping only offsets and per-entry facts between calls,
 * so a record or its data may span many units. Start() must come first, then Unit() with
 * consecutive units whose `done` grows by each unit's size. Unit() either jumps to a known record
 * position and hands it to Record(), or searches for a signature when the position is unknown.
 * Local headers fill locals_, directory entries are checked against that map, and EndRecord()
 * turns the collected totals and flags into the final verdict.
 */
#include "detectors/zip_walk.h"

#include <cstring>

namespace {
uint64_t Le64(const UnitBytes& b, uint64_t at) { return uint64_t(b.Le32(at + 4)) << 32 | b.Le32(at); }

// The forced low bit means hashes that differ only in bit 0 compare equal, so a differing hash
// proves different names but an equal one does not prove the same name.
uint64_t NameHash(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;   // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h | 1;   // 0 stays "not read"
}

constexpr uint32_t kFull32 = 0xFFFFFFFF;
}  // namespace

void ZipWalk::Start() {
    mode_ = Mode::Known;
    next_ = 0;
    end = 0;
    proven = 0;
    damaged = false;
    sawGap_ = mismatch_ = inDirectory_ = false;
    entries_ = directoryStart_ = directoryEnd_ = 0;
    locals_.clear();
}

ZipWalk::State ZipWalk::Broken(uint64_t at) {
    end = at;
    return State::Broken;
}

ZipWalk::State ZipWalk::Unit(const UnitBytes& b, uint64_t done) {
    const uint64_t unitEnd = done + b.size;
    if (!b.p) {
        sawGap_ = true;
        // A known position at or past the unit's end survives the gap, since only data to be
        // skipped was lost. With a unit covering 8192 to 12288, next_ = 20000 stays Known, while
        // next_ = 9000 becomes a search from 12288. A descriptor search is always given up,
        // because its descriptor may have lain in the gap.
        if (mode_ != Mode::Known || next_ < unitEnd) {
            mode_ = Mode::Resync;
            if (next_ < unitEnd) next_ = unitEnd;
        }
        return State::Going;
    }
    for (;;) {
        if (mode_ == Mode::Known) {
            if (next_ >= unitEnd) return State::Going;
            // The subtraction cannot wrap: each call that returns Going leaves next_ at or past
            // that unit's end, which is the next unit's `done`.
            const State s = Record(b, next_, next_ - done);
            if (s != State::Going) return s;
            continue;
        }
        // Look for the record that the walk takes up from, from next_ on.
        uint64_t r = next_ > done ? next_ - done : 0;
        bool found = false;
        while (!found && r < b.size) {
            const void* hit = std::memchr(b.p + r, 'P', size_t(b.size - r));
            if (!hit) break;
            r = uint64_t(static_cast<const uint8_t*>(hit) - b.p);
            // 24 bytes cover the furthest read below, the 64-bit uncompressed size at r + 16.
            if (b.Has(r, 24) && b.p[r + 1] == 'K') {
                const uint8_t c = b.p[r + 2], d = b.p[r + 3];
                const uint64_t at = done + r;
                if (mode_ == Mode::Descriptor) {
                    // The descriptor of the data that began at dataStart_, 32- or 64-bit sizes.
                    if (c == 7 && d == 8) {
                        // A signature inside compressed data is told from a real descriptor by
                        // this distance. With data starting at 40 and a signature at 140, the
                        // stored compressed size must be 100; otherwise the search goes on.
                        const uint64_t length = at - dataStart_;
                        const bool wide = length != b.Le32(r + 8) && length == Le64(b, r + 8);
                        if (length == b.Le32(r + 8) || wide) {
                            Local& l = locals_[lastLocal_];
                            // Replaces what the local header gave, so that the directory entry is
                            // later compared with the descriptor's values.
                            l.crc = b.Le32(r + 4);
                            l.compressed = length;
                            l.size = wide ? Le64(b, r + 16) : b.Le32(r + 12);
                            next_ = at + (wide ? 24 : 16);
                            mode_ = Mode::Known;
                            // Counted here because next_ already lies past the descriptor and
                            // Record() will not see it.
                            ++proven;
                            found = true;
                        }
                    } else if ((c == 3 && d == 4) || (c == 1 && d == 2)) {
                        // The next record with no descriptor before it: the descriptor was
                        // overwritten. The walk takes up this record, the archive damaged.
                        damaged = true;
                        next_ = at;
                        mode_ = Mode::Known;
                        found = true;
                    }
                } else if ((c == 3 && d == 4) || (c == 1 && d == 2) || (c == 5 && d == 6) || (c == 6 && d == 6)) {
                    next_ = at;
                    mode_ = Mode::Known;
                    found = true;
                } else if (c == 7 && d == 8) {
                    next_ = at + 16;
                    mode_ = Mode::Known;
                    found = true;
                }
            }
            if (!found) ++r;
        }
        if (!found) {
            next_ = unitEnd;
            return State::Going;
        }
    }
}

ZipWalk::State ZipWalk::Record(const UnitBytes& b, uint64_t at, uint64_t r) {
    if (!b.Has(r, 4) || b.p[r] != 'P' || b.p[r + 1] != 'K') return Broken(at);
    const uint8_t c = b.p[r + 2], d = b.p[r + 3];
    if (at != 0) ++proven;
    if (c == 3 && d == 4) {   // local header
        if (inDirectory_ || !b.Has(r, 30)) return Broken(at);
        const uint16_t flags = b.Le16(r + 6);
        const uint32_t compressed = b.Le32(r + 18);
        const uint64_t n = b.Le16(r + 26), m = b.Le16(r + 28);
        if (n == 0) return Broken(at);
        // A name not wholly readable gets hash 0, which turns off the name comparison for this
        // entry.
        const bool named = b.Has(r + 30, n);
        if (onName) {
            // The callback can still get the first 64 bytes of a longer name whose end is out of
            // reach. The view points into the unit's bytes and is no copy.
            const uint64_t shown = n < kNameBytes ? n : kNameBytes;
            if (b.Has(r + 30, shown)) onName(std::string_view(reinterpret_cast<const char*>(b.p + r + 30), shown));
        }
        locals_[at] = Local{named ? NameHash(b.p + r + 30, n) : 0, b.Le32(r + 14), compressed, b.Le32(r + 22)};
        lastLocal_ = at;
        // For a header at 0 with an 8-byte name and no extra field, data begins at 38; 100
        // compressed bytes then put the next record at 138.
        const uint64_t data = at + 30 + n + m;
        if (flags & 8) {
            mode_ = Mode::Descriptor;
            dataStart_ = next_ = data;
        } else if (compressed == kFull32) {
            mode_ = Mode::Resync;   // 64-bit sizes in the extra field
            next_ = data;
        } else {
            next_ = data + compressed;
        }
        return State::Going;
    }
    if (c == 1 && d == 2) {   // central directory entry
        if (!b.Has(r, 46)) return Broken(at);
        if (!inDirectory_) {
            inDirectory_ = true;
            directoryStart_ = at;
        }
        ++entries_;
        const uint64_t n = b.Le16(r + 28), m = b.Le16(r + 30), k = b.Le16(r + 32);
        const uint32_t compressed = b.Le32(r + 20);
        const auto it = locals_.find(b.Le32(r + 42));
        if (it == locals_.end()) {
            // An offset of 0xFFFFFFFF is the ZIP64 marker for a value held elsewhere, so failing
            // to find it proves nothing.
            if (!sawGap_ && b.Le32(r + 42) != kFull32) mismatch_ = true;
        } else {
            const Local& l = it->second;
            const uint64_t name = b.Has(r + 46, n) ? NameHash(b.p + r + 46, n) : 0;
            if (name && l.nameHash && name != l.nameHash) mismatch_ = true;
            // With the 64-bit marker in the compressed size, the CRC and both sizes go unchecked.
            if (compressed != kFull32 && (l.crc != b.Le32(r + 16) || l.compressed != compressed || l.size != b.Le32(r + 24)))
                mismatch_ = true;
        }
        next_ = directoryEnd_ = at + 46 + n + m + k;
        return State::Going;
    }
    if (c == 7 && d == 8) {   // a descriptor the local header did not announce
        next_ = at + 16;
        return State::Going;
    }
    if (c == 6 && d == 6) {   // ZIP64 end of central directory
        if (!b.Has(r, 12)) return Broken(at);
        const uint64_t size = Le64(b, r + 4);
        if (size > (uint64_t(1) << 40)) return Broken(at);
        // The size field does not count itself or the 4 signature bytes, hence the 12. A stored
        // size of 44 moves the walk on by 56 bytes; the limit above keeps the sum far from
        // wrapping.
        next_ = at + 12 + size;
        return State::Going;
    }
    if (c == 6 && d == 7) {   // its locator
        next_ = at + 20;
        return State::Going;
    }
    if (c == 5 && d == 5) {   // digital signature
        if (!b.Has(r, 6)) return Broken(at);
        next_ = at + 6 + b.Le16(r + 4);
        return State::Going;
    }
    if (c == 5 && d == 6) return EndRecord(b, at, r);
    return Broken(at);
}

ZipWalk::State ZipWalk::EndRecord(const UnitBytes& b, uint64_t at, uint64_t r) {
    if (!b.Has(r, 22)) return Broken(at);
    const uint16_t total = b.Le16(r + 10);
    const uint32_t size = b.Le32(r + 12), offset = b.Le32(r + 16);
    // Set before the verdict, so Mismatch also leaves the archive's size in `end`.
    end = at + 22 + b.Le16(r + 20);
    if (sawGap_ || damaged) return State::End;   // what could not be read is not held against it
    bool ok = !mismatch_ && inDirectory_;
    // Both counts are needed: two entries naming the same local header raise entries_ but leave
    // one local header without an entry. 0xFFFF is the ZIP64 marker and skips the test.
    if (total != 0xFFFF) ok = ok && entries_ == total && locals_.size() == total;
    if (offset != kFull32) ok = ok && offset == directoryStart_;
    // With offset 500 and size 120, the last directory entry must have ended at 620.
    if (size != kFull32 && offset != kFull32) ok = ok && uint64_t(offset) + size == directoryEnd_;
    return ok ? State::End : State::Mismatch;
}
