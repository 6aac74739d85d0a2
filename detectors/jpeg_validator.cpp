/*
 * Runs a resumable state machine over a JPEG's bytes, so Feed may be given chunks cut at any
 * point. Feed walks the markers and hands each finished segment to SegmentComplete, which stores
 * tables and frame data or passes a start of scan on to StartScan. StartScan works out the blocks
 * of an MCU and the MCUs to expect, then switches Feed to entropy-coded data. From there
 * DecodeByte splits bytes into bits, StepBit resolves codes and NextBlock counts blocks until a
 * marker is due. Tables and the frame header must therefore come before a sequential scan that
 * uses them.
 */
#include "detectors/jpeg_validator.h"

#include <algorithm>

namespace {
// Markers.
constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDnl = 0xDC, kDri = 0xDD, kDht = 0xC4;
constexpr uint8_t kRst0 = 0xD0, kRst7 = 0xD7;
constexpr uint32_t kMaxSameBytes = 64;

// C4, C8 and CC lie in the same range but do not start a frame.
bool IsSof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != 0xCC; }
uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
}  // namespace

// Copies of a validator share this array until one of them reads a DHT segment.
JpegValidator::JpegValidator() : tables_(std::make_shared<std::array<Huffman, 8>>()) {}

// pos_ still names the current byte here, because Feed advances it only after a byte is accepted.
// For a bad segment that is the last payload byte taken.
JpegValidator::Result JpegValidator::Fail() {
    result_ = Result::Error;
    end_ = pos_;
    where_ = Where::Done;
    return result_;
}

JpegValidator::Result JpegValidator::Finish() {
    result_ = Result::End;
    end_ = pos_ + 1;
    where_ = Where::Done;
    return result_;
}

JpegValidator::Result JpegValidator::Feed(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n && result_ == Result::More; ++i, ++pos_) {
        const uint8_t c = data[i];
        switch (where_) {
        case Where::Soi0:
            if (c != 0xFF) return Fail();
            where_ = Where::Soi1;
            break;
        case Where::Soi1:
            if (c != kSoi) return Fail();
            where_ = Where::MarkerFf;
            break;
        case Where::MarkerFf:
            if (c != 0xFF) return Fail();
            where_ = Where::MarkerCode;
            break;
        case Where::MarkerCode:
            if (c == 0xFF) break;   // fill bytes
            if (c == kEoi) {
                if (!sawScan_ || (sequential_ && !scanDone_)) return Fail();
                return Finish();
            }
            // None of these codes is followed by a length, so going on to Length0 would read
            // unrelated bytes as one.
            if (c == kSoi || c == 0x00 || c == 0x01 || (c >= kRst0 && c <= kRst7)) return Fail();
            marker_ = c;
            where_ = Where::Length0;
            break;
        case Where::Length0:
            segLength_ = uint32_t(c) << 8;
            where_ = Where::Length1;
            break;
        case Where::Length1:
            segLength_ |= c;
            // The length counts its own two bytes; a smaller value would make the unsigned
            // segLength_ - 2 wrap around.
            if (segLength_ < 2) return Fail();
            segHave_ = 0;
            keepSegment_ = marker_ == kDht || marker_ == kDri || marker_ == kSos || marker_ == kDnl || IsSof(marker_);
            seg_.clear();
            // An empty segment must be completed here: in the Segment state take would be 0 and i
            // += take - 1 would step backwards.
            if (segLength_ == 2) {
                if (!SegmentComplete()) return Fail();
            } else {
                where_ = Where::Segment;
            }
            break;
        case Where::Segment: {
            // Skipped segments are passed over in one step.
            const uint32_t want = segLength_ - 2 - segHave_;
            // A payload may span several Feed calls: with 16 bytes wanted and 10 left in the
            // buffer, 10 are taken now and 6 by the next call.
            const size_t take = std::min<size_t>(want, n - i);
            if (keepSegment_) seg_.insert(seg_.end(), data + i, data + i + take);
            segHave_ += uint32_t(take);
            // The loop header adds the last one itself. take is at least 1, since i < n and some
            // payload is still wanted.
            i += take - 1;
            pos_ += take - 1;
            if (segHave_ == segLength_ - 2 && !SegmentComplete()) return Fail();
            break;
        }
        case Where::Entropy:
            // The meaning of FF depends on the next byte, which may come only with the next Feed
            // call, so it is held back as a state.
            if (c == 0xFF) {
                where_ = Where::EntropyFf;
                break;
            }
            if (!DecodeByte(c)) return Fail();
            break;
        case Where::EntropyFf:
            if (c == 0x00) {
                if (!DecodeByte(0xFF)) return Fail();
                where_ = Where::Entropy;
            } else if (c == 0xFF) {
                // fill bytes before a marker
            } else if (c >= kRst0 && c <= kRst7) {
                if (!restartInterval_ || c != kRst0 + nextRst_) return Fail();
                // A restart marker is accepted only where NextBlock closed an interval, and not
                // after the scan's last MCU.
                if (sequential_ && (!padding_ || scanDone_)) return Fail();
                Restart();
                where_ = Where::Entropy;
            } else if (c == kEoi) {
                // With mcusWanted_ at 0 the number of MCUs is unknown, so a missing rest cannot be
                // noticed and the end of image is accepted.
                if (sequential_ && mcusWanted_ && !scanDone_) {
                    failedAtEoi_ = true;
                    return Fail();
                }
                return Finish();
            } else if (c == kSoi || c == 0x01) {
                return Fail();
            } else {
                // Another segment: the next scan's tables or start (after a complete scan), or
                // the number of lines after the first scan of a frame that did not give it.
                if (sequential_ && mcusWanted_ && !scanDone_) return Fail();
                const bool between = c == kDht || c == kSos || c == kDqt || c == kDri || c == kDnl || c == 0xFE ||
                                     (c >= 0xE0 && c <= 0xEF);
                if (!between) return Fail();
                marker_ = c;
                where_ = Where::Length0;
            }
            break;
        case Where::Done: return result_;
        }
    }
    return result_;
}

bool JpegValidator::SegmentComplete() {
    const std::vector<uint8_t>& s = seg_;
    const size_t n = s.size();
    // Set before parsing so that StartScan can override it with Entropy; on failure Fail replaces
    // it.
    where_ = Where::MarkerFf;
    if (marker_ == kDht) {
        // Other copies of the validator may still decode with the shared tables, so they are
        // cloned before being changed.
        if (tables_.use_count() > 1) tables_ = std::make_shared<std::array<Huffman, 8>>(*tables_);
        size_t at = 0;
        while (at < n) {
            // One segment may hold several tables, each with a class and number byte, 16 counts
            // and then its values.
            if (n - at < 17) return false;
            const uint8_t tc = s[at] >> 4, th = s[at] & 15;
            // Class 0 is DC and 1 is AC; these limits keep the index tc * 4 + th within 0..7.
            if (tc > 1 || th > 3) return false;
            Huffman h;
            uint32_t total = 0;
            for (int l = 1; l <= 16; ++l) total += s[at + size_t(l)];
            if (total > 256 || n - at - 17 < total) return false;
            uint32_t code = 0, index = 0;
            // Codes of one length are consecutive, and the first code of the next length is the
            // following code doubled. With one code of length 2 and five of length 3, length 2
            // starts at 0, length 3 at (0 + 1) * 2 = 2 and length 4 at (2 + 5) * 2 = 14.
            for (int l = 1; l <= 16; ++l) {
                const uint16_t count = s[at + size_t(l)];
                h.firstCode[l] = uint16_t(code);
                h.firstIndex[l] = uint16_t(index);
                h.count[l] = count;
                code += count;
                index += count;
                if (code > (1u << l)) return false;   // more codes than the length holds
                code <<= 1;
            }
            std::copy(s.begin() + std::ptrdiff_t(at + 17), s.begin() + std::ptrdiff_t(at + 17 + total), h.values.begin());
            h.defined = true;
            (*tables_)[size_t(tc * 4 + th)] = h;
            at += 17 + total;
        }
        return true;
    }
    if (marker_ == kDri) {
        if (n != 2) return false;
        restartInterval_ = uint16_t(s[0] << 8 | s[1]);
        return true;
    }
    if (marker_ == kDnl) {
        if (n != 2) return false;
        height_ = uint16_t(s[0] << 8 | s[1]);
        return true;
    }
    if (IsSof(marker_)) {
        if (frame_ || n < 6) return false;
        frame_ = true;
        const uint8_t precision = s[0];
        height_ = uint16_t(s[1] << 8 | s[2]);
        width_ = uint16_t(s[3] << 8 | s[4]);
        components_ = s[5];
        // A height of 0 is let through, as the number of lines may follow later. The length must
        // match exactly: 15 bytes for three components.
        if (width_ == 0 || components_ == 0 || components_ > 4 || n != 6 + 3 * size_t(components_)) return false;
        if (precision != 8 && precision != 12 && !(marker_ == 0xC3 || marker_ == 0xCB) ) return false;
        maxDcBits_ = precision == 12 ? 15 : 11;
        maxAcBits_ = precision == 12 ? 14 : 10;
        sequential_ = marker_ == 0xC0 || marker_ == 0xC1;
        hmax_ = vmax_ = 1;
        for (uint8_t i = 0; i < components_; ++i) {
            Component& c = comp_[i];
            c.id = s[6 + 3 * i];
            c.h = s[7 + 3 * i] >> 4;
            c.v = s[7 + 3 * i] & 15;
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || s[8 + 3 * i] > 3) return false;
            // The maxima cover all components of the frame, including those a later scan leaves
            // out, because MCU sizes are relative to them.
            hmax_ = std::max(hmax_, c.h);
            vmax_ = std::max(vmax_, c.v);
        }
        return true;
    }
    if (marker_ == kSos) return StartScan();
    return true;
}

bool JpegValidator::StartScan() {
    const std::vector<uint8_t>& s = seg_;
    const size_t n = s.size();
    if (!frame_ || n < 1) return false;
    scanCount_ = s[0];
    if (scanCount_ < 1 || scanCount_ > 4 || n != 1 + 2 * size_t(scanCount_) + 3) return false;
    for (uint8_t i = 0; i < scanCount_; ++i) {
        const uint8_t id = s[1 + 2 * i];
        uint8_t found = 0xFF;
        for (uint8_t j = 0; j < components_; ++j)
            if (comp_[j].id == id) found = j;
        if (found == 0xFF) return false;
        scanComp_[i] = found;
        comp_[found].dc = s[2 + 2 * i] >> 4;
        comp_[found].ac = s[2 + 2 * i] & 15;
        if (comp_[found].dc > 3 || comp_[found].ac > 3) return false;
    }
    ss_ = s[1 + 2 * scanCount_];
    se_ = s[2 + 2 * scanCount_];
    const uint8_t ah = s[3 + 2 * scanCount_] >> 4, al = s[3 + 2 * scanCount_] & 15;
    if (ss_ > se_ || se_ > 63 || ah > 13 || al > 13) return false;
    sawScan_ = true;
    where_ = Where::Entropy;
    // s refers to seg_, so everything needed from it has to be read before this point.
    seg_.clear();
    seg_.shrink_to_fit();
    nextRst_ = 0;
    sinceRestart_ = 0;
    mcuDone_ = 0;
    scanDone_ = padding_ = false;
    code_ = codeLength_ = extraBits_ = k_ = 0;
    blockInMcu_ = 0;
    sameBytes_ = 0;
    // Other scans are not decoded into blocks, so they need neither an MCU layout nor defined
    // tables.
    if (!sequential_) return true;
    if (ss_ != 0 || se_ != 63) return false;
    // The blocks of one MCU, and the MCUs of the scan.
    blocksInMcu_ = 0;
    // A scan of one component has one block per MCU and covers only that component's own samples.
    // At width 100 with h = hmax_ = 2 that is 13 blocks across, while an interleaved scan has 7
    // MCUs of 2 blocks, 14 in all.
    if (scanCount_ == 1) {
        const Component& c = comp_[scanComp_[0]];
        blockComp_[blocksInMcu_++] = 0;
        const uint32_t w = CeilDiv(uint32_t(width_) * c.h, hmax_), h = CeilDiv(uint32_t(height_) * c.v, vmax_);
        mcusWanted_ = height_ ? uint64_t(CeilDiv(w, 8)) * CeilDiv(h, 8) : 0;
    } else {
        for (uint8_t i = 0; i < scanCount_; ++i) {
            const Component& c = comp_[scanComp_[i]];
            for (int b = 0; b < c.h * c.v; ++b) {
                // blockComp_ holds ten blocks, which bounds an MCU. Sampling 2x2, 1x1, 1x1 fills
                // six entries: 0, 0, 0, 0, 1, 2.
                if (blocksInMcu_ == blockComp_.size()) return false;
                blockComp_[blocksInMcu_++] = i;
            }
        }
        mcusWanted_ = height_ ? uint64_t(CeilDiv(width_, 8u * hmax_)) * CeilDiv(height_, 8u * vmax_) : 0;
    }
    // StepBit uses the tables without checking them, so they must be defined before the first bit.
    for (uint8_t i = 0; i < scanCount_; ++i) {
        const Component& c = comp_[scanComp_[i]];
        if (!(*tables_)[c.dc].defined || !(*tables_)[4 + c.ac].defined) return false;
    }
    return true;
}

// mcuDone_ is kept, as the MCU total runs across the restart intervals of a scan.
void JpegValidator::Restart() {
    nextRst_ = uint8_t((nextRst_ + 1) & 7);
    sinceRestart_ = 0;
    padding_ = false;
    code_ = codeLength_ = extraBits_ = k_ = 0;
    blockInMcu_ = 0;
    sameBytes_ = 0;
}

bool JpegValidator::DecodeByte(uint8_t byte) {
    // sameBytes_ counts repeats after the first byte, hence the limit of kMaxSameBytes - 1.
    if (byte == lastByte_) {
        if (++sameBytes_ >= kMaxSameBytes - 1) return false;
    } else {
        sameBytes_ = 0;
        lastByte_ = byte;
    }
    if (!sequential_) return true;
    if (padding_) return false;   // data where a marker must stand
    for (int b = 7; b >= 0; --b) {
        if (!StepBit((byte >> b) & 1)) return false;
        if (padding_) return true;   // the rest of the byte is padding
    }
    return true;
}

bool JpegValidator::NextBlock() {
    k_ = 0;
    if (++blockInMcu_ < blocksInMcu_) return true;
    blockInMcu_ = 0;
    ++mcuDone_;
    ++mcus_;
    ++sinceRestart_;
    // Tested before the restart interval: when both end on the same MCU the scan is done, and no
    // restart marker may follow.
    if (mcusWanted_ && mcuDone_ == mcusWanted_) {
        scanDone_ = true;
        padding_ = true;
    } else if (restartInterval_ && sinceRestart_ == restartInterval_) {
        padding_ = true;
    }
    return true;
}

bool JpegValidator::StepBit(int bit) {
    // Extra bits are only counted, since their values do not affect validity. When the last one is
    // taken, k_ moves on to the next coefficient.
    if (extraBits_) {
        if (--extraBits_) return true;
        if (k_ == 0) {
            k_ = 1;
            return true;
        }
        // A block whose 64th coefficient is coded ends here, without an end-of-block symbol.
        if (++k_ == 64) return NextBlock();
        return true;
    }
    code_ = uint16_t(code_ << 1 | bit);
    ++codeLength_;
    const Component& c = comp_[scanComp_[blockComp_[blockInMcu_]]];
    const Huffman& h = (*tables_)[k_ == 0 ? c.dc : 4 + c.ac];
    const uint8_t l = codeLength_;
    // A code is complete when it falls among the codes of its length. In the example above, bits
    // 011 give 3 at length 3, where codes start at 2, so the second value of that length is
    // chosen.
    if (h.count[l] == 0 || code_ < h.firstCode[l] || code_ - h.firstCode[l] >= h.count[l]) {
        if (l >= 16) return false;   // no such code
        return true;
    }
    const uint8_t symbol = h.values[h.firstIndex[l] + (code_ - h.firstCode[l])];
    code_ = codeLength_ = 0;
    if (k_ == 0) {
        // A DC symbol is the number of extra bits that follow; 0 means none, so decoding goes
        // straight to the AC coefficients.
        if (symbol > maxDcBits_) return false;
        if (symbol == 0) {
            k_ = 1;
            return true;
        }
        extraBits_ = symbol;
        return true;
    }
    const uint8_t run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
        if (run == 15) {   // sixteen zeros
            k_ = uint8_t(k_ + 16);
            // Another coefficient must follow the sixteen zeros: k_ = 47 moves to 63 and is valid,
            // 48 moves to 64 and is not.
            return k_ <= 63;
        }
        return NextBlock();   // end of block
    }
    if (size > maxAcBits_) return false;
    // Symbol 0x31 at k_ = 5 skips three zeros to 8, then takes one extra bit, after which k_ is 9.
    k_ = uint8_t(k_ + run);
    if (k_ > 63) return false;
    extraBits_ = size;
    return true;
}
