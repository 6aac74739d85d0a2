#include "detectors/media_types.h"

#include <cstring>

#include "detectors/newer_types.h"

// ---------------------------------------------------------------------------------------------
// MPEG audio frame header
//   byte 0  FF
//   byte 1  111 VV LL P   V: 3 MPEG-1, 2 MPEG-2 (0, 1 refused); L: 3 Layer I, 2 II, 1 III (0 refused)
//   byte 2  BBBB SS p x   B: bitrate index (0 free format and 15 refused), S: rate (3 refused),
//                         p: padding

namespace {
// kbit/s by [MPEG-2][layer I, II, III][index]; 0 marks the refused indexes.
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr uint32_t kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};
}  // namespace

bool MpegHeaderValid(const uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const unsigned version = (h[1] >> 3) & 3;
    const unsigned layerBits = (h[1] >> 1) & 3;
    const unsigned rateIndex = (h[2] >> 2) & 3;
    return version >= 2 && layerBits != 0 && rateIndex != 3;
}

uint32_t MpegFrameLength(const uint8_t* h) {
    if (!MpegHeaderValid(h)) return 0;
    const unsigned version = (h[1] >> 3) & 3;
    const unsigned layerBits = (h[1] >> 1) & 3;
    const unsigned rateIndex = (h[2] >> 2) & 3;
    const unsigned mpeg2 = version == 2 ? 1 : 0;
    const unsigned layer = 4 - layerBits;   // 1, 2 or 3
    const uint32_t bitrate = kBitrates[mpeg2][layer - 1][h[2] >> 4];
    if (bitrate == 0) return 0;
    const uint32_t rate = kRates[mpeg2][rateIndex];
    const uint32_t padding = (h[2] >> 1) & 1;
    const uint32_t k = layer == 1 ? 12 : (layer == 3 && mpeg2) ? 72 : 144;
    const uint32_t m = layer == 1 ? 4 : 1;
    const uint32_t length = (k * bitrate * 1000 / rate + padding) * m;
    return length > CMP3ype::kMaxFrame ? 0 : length;
}

void CMP3ype::Reset() {
    results_.clear();
    inFile_ = false;
}

void CMP3ype::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    if (!data) return;   // units without data do not belong to the stream
    UnitBytes b(data, u, Context(u));
    if (!inFile_) {
        if (b.StartsWith("ID3", 3) && b.Has(0, 10) && (data[5] & 0xF0) == 0) {
            d_ = (uint64_t(data[6] & 0x7F) << 21 | uint64_t(data[7] & 0x7F) << 14 |
                  uint64_t(data[8] & 0x7F) << 7 | uint64_t(data[9] & 0x7F)) + 10;
            frames_ = 0;
        } else if (b.Has(0, 4) && MpegFrameLength(data) != 0) {
            d_ = MpegFrameLength(data);
            frames_ = 1;
        } else {
            return;
        }
        inFile_ = true;
        first_ = unit;
        s_ = 0;
    }
    uint64_t pos = 0;
    for (;;) {
        const uint64_t r = u - pos;
        if (d_ >= r) {
            d_ -= r;
            s_ += u;
            return;
        }
        pos += d_;
        if (!b.Has(pos, 4) || !MpegHeaderValid(data + pos)) break;
        ++frames_;
        const uint32_t length = MpegFrameLength(data + pos);
        if (length == 0) break;
        d_ = length;
    }
    if (frames_ >= kMinFrames) {
        uint64_t size = s_ + pos;
        if (b.Has(pos, 3) && std::memcmp(data + pos, "TAG", 3) == 0) size += 128;
        Report(first_, size, RecoveryChance::Good);
    }
    inFile_ = false;
}

// ---------------------------------------------------------------------------------------------
// AVI: "RIFF", size of what follows (32 LE), "AVI "

void CAviType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (b.StartsWith("RIFF", 4) && b.Has(8, 3) && std::memcmp(data + 8, "AVI", 3) == 0)
        Report(unit, uint64_t(b.Le32(4)) + 8, RecoveryChance::NotRated);
}

// ---------------------------------------------------------------------------------------------
// ZIP: local header "PK\3\4"; end of central directory "PK\5\6", 22 bytes with the comment
// length at +20, followed by the comment.

bool CZipFilter::IsStart(const UnitBytes& b) const {
    return b.StartsWith("PK\3\4", 4) && !(office && office->Wanted() && COfficeZipType::StartKind(b) >= 0);
}

int64_t CZipFilter::EndIn(const UnitBytes& b) {
    const int64_t e = b.Find(0, "PK\5\6", 4);
    // The record's comment length must be readable; a record cut off by the end of the window
    // is not taken.
    if (e < 0 || !b.Has(uint64_t(e) + 20, 2)) return -1;
    return e + 22 + b.Le16(uint64_t(e) + 20);
}
