// Picture and camera-raw detectors: BMP, JPEG, Canon CRW, Sigma X3F and TIFF, the last one
// classifying TIFF-structured raw images by camera make for the CR2, NEF, ORF and DCR types.
#pragma once
#include "detectors/type_filter.h"

// BMP: "BM", reserved words 0, size below 25 MB; reported at once with the header's size.
class CBmpType : public CSingleListFilter {
public:
    CBmpType() : CSingleListFilter(kType) {}
    void Reset() override { results_.clear(); }
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".bmp", u"BMP 图像", u"图像和数码相机"};
};

// JPEG: SOI, then a walk from marker segment to marker segment up to the start of scan, then
// a search for the end of image.
class CJpegType : public CCarvingFilter {
public:
    CJpegType() : CCarvingFilter(kType) {}
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".jpg", u"Jpeg 图像", u"图像和数码相机"};

private:
    uint64_t d_ = 0;       // distance from the current position to the next marker
    bool scan_ = false;    // start of scan seen
};

// Canon CRW (CIFF): "HEAPCCDR" at offset 6; the file ends with the offset of the root heap's
// table, which is found as the 32-bit value that points back at a table ending just before it.
class CCanonRawType : public CCarvingFilter {
public:
    CCanonRawType() : CCarvingFilter(kType) {}
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".crw", u"Canon 原始图像", u"图像和数码相机"};

    static constexpr size_t kTail = 256;   // bytes of the previous unit kept

private:
    bool le_ = true;
    uint8_t tail_[kTail] = {};
};

// Sigma X3F: "FOVb"; ends 8 bytes after the "PROP" entry of the closing directory.
class CSigmaRawType : public CEndMarkFilter {
public:
    CSigmaRawType() : CEndMarkFilter(kType) {}
    static constexpr TypeDescriptor kType{u".x3f", u"Sigma 原始图像", u"图像和数码相机"};

private:
    bool IsStart(const UnitBytes& b) const override;
    int64_t EndIn(const UnitBytes& b) override;
};

// TIFF: "II" or "MM"; the image file directories are walked as they come by to estimate the
// end (strips, JPEG thumbnail, last directory). Subtypes: 0 TIFF, 1 Canon, 2 Nikon, 3 Olympus,
// 4 Kodak, from the Make tag.
class CTiffType : public CFormatFilter {
public:
    enum Subtype : size_t { Tiff = 0, Canon = 1, Nikon = 2, Olympus = 3, Kodak = 4 };
    CTiffType() : CFormatFilter(kType, 4) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".tif", u"Tiff 图像", u"图像和数码相机"};

private:
    bool Reportable() const { return subtype_ != Tiff || magic_ == 42; }
    // Walks the directories that lie in this unit; false when the file was left.
    bool Walk(const UnitBytes& b);

    bool inFile_ = false;
    bool le_ = true;
    uint16_t magic_ = 0;
    uint64_t first_ = 0;
    uint64_t t_ = 0;
    uint32_t ifd_ = 0;
    uint32_t stripOffset_ = 0, stripBytes_ = 0;
    uint32_t thumbOffset_ = 0, thumbLength_ = 0;
    size_t subtype_ = Tiff;
    RecoveryChance chance_ = RecoveryChance::Good;
};

// The TIFF-structured camera raws: they report CTiffType's list of their make whatever their
// own selection.
class CCanonCR2Type : public CDependentFilter {
public:
    explicit CCanonCR2Type(CTiffType& tiff) : CDependentFilter(kType, tiff, CTiffType::Canon, true) {}
    static constexpr TypeDescriptor kType{u".cr2", u"Canon 原始图像", u"图像和数码相机"};
};

class CNikonRawType : public CDependentFilter {
public:
    explicit CNikonRawType(CTiffType& tiff) : CDependentFilter(kType, tiff, CTiffType::Nikon, true) {}
    static constexpr TypeDescriptor kType{u".nef", u"Nikon 原始图像", u"图像和数码相机"};
};

class COlympusRawType : public CDependentFilter {
public:
    explicit COlympusRawType(CTiffType& tiff) : CDependentFilter(kType, tiff, CTiffType::Olympus, true) {}
    static constexpr TypeDescriptor kType{u".orf", u"Olympus 原始图像", u"图像和数码相机"};
};

class CKodakRawType : public CDependentFilter {
public:
    explicit CKodakRawType(CTiffType& tiff) : CDependentFilter(kType, tiff, CTiffType::Kodak, true) {}
    static constexpr TypeDescriptor kType{u".dcr", u"Kodak 原始图像", u"图像和数码相机"};
};
