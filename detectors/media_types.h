// Audio, video and archive detectors: MPEG audio (followed frame by frame), AVI (RIFF size)
// and ZIP (first local header to the end of central directory).
#pragma once
#include "detectors/type_filter.h"

// True when the 4 bytes at `h` have the fields of an MPEG-1 or MPEG-2 audio frame header.
bool MpegHeaderValid(const uint8_t* h);
// The length in bytes of the MPEG audio frame whose header is `h` (4 bytes), or 0 when `h` is
// not a frame header, for free format, the refused bitrate index and lengths above 2889.
uint32_t MpegFrameLength(const uint8_t* h);

class CMP3ype : public CSingleListFilter {
public:
    CMP3ype() : CSingleListFilter(kType) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    bool Idle() const override { return !inFile_; }
    static constexpr TypeDescriptor kType{u".mp3", u"MP3 文件", u"音乐和视频"};

    static constexpr uint32_t kMaxFrame = 2889;
    static constexpr uint64_t kMinFrames = 500;

private:
    bool inFile_ = false;
    uint64_t first_ = 0;
    uint64_t s_ = 0;        // bytes of the earlier units
    uint64_t d_ = 0;        // from the current position to the next frame header
    uint64_t frames_ = 0;
};

class CAviType : public CSingleListFilter {
public:
    CAviType() : CSingleListFilter(kType) {}
    void Reset() override { results_.clear(); }
    bool Idle() const override { return true; }
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".avi", u"AVI 文件", u"音乐和视频"};
};

class COfficeZipType;

class CZipFilter : public CEndMarkFilter {
public:
    // The detector that takes the Office Open XML and OpenDocument archives while it is wanted.
    const COfficeZipType* office = nullptr;

    static constexpr uint64_t kMaxZip = 0x80000000;   // 2 GB

    CZipFilter() : CEndMarkFilter(kType, kMaxZip) {}
    static constexpr TypeDescriptor kType{u".zip", u"ZIP 文件", u"压缩包"};

private:
    bool IsStart(const UnitBytes& b) const override;
    int64_t EndIn(const UnitBytes& b) override;
};
