// Picture and camera-raw detectors: BMP, JPEG, Canon CRW, Sigma X3F and TIFF, the last one
// classifying TIFF-structured raw images by camera make for the CR2, NEF, ORF and DCR types.
#pragma once
#include <algorithm>
#include <vector>

#include "detectors/type_filter.h"

// BMP: "BM", reserved words 0, size below 25 MB; reported at once with the header's size.
class CBmpType : public CSingleListFilter {
public:
    CBmpType() : CSingleListFilter(kType) {}
    void Reset() override { results_.clear(); }
    bool Idle() const override { return true; }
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

// TIFF: "II" or "MM"; the image file directories are read as the units carrying them come by,
// and the file ends at the end of the last region that they reference. Subtypes: 0 TIFF,
// 1 Canon, 2 Nikon, 3 Olympus, 4 Kodak, from the Make tag.
//
// The end is the largest of: each directory walked (2 + 12n + 4 bytes), every value stored
// outside its entry (type size times count), the strips or tiles (offset + byte count, element
// by element), and the JPEG thumbnail; rounded up to an even size, as writers keep every value
// on a word boundary and pad an odd end. The directories walked are the chain from the header's
// first directory, and the sub-directories, Exif, GPS and interoperability directories that they
// name. A directory, array or make text is read from the units it lies in: what lies in a unit
// that has already passed (before the directory naming it) or in a unit without data is left
// out. At most kMaxDirectories directories and kMaxPending pending reads (kMaxPendingBytes in all)
// are kept; arrays are read up to kMaxArrayBytes.
class CTiffType : public CFormatFilter {
public:
    enum Subtype : size_t { Tiff = 0, Canon = 1, Nikon = 2, Olympus = 3, Kodak = 4 };
    static constexpr size_t kMaxDirectories = 64;
    static constexpr size_t kMaxPending = 256;
    static constexpr uint32_t kMaxArrayBytes = 1 << 20;
    static constexpr uint64_t kMaxPendingBytes = 4 << 20;   // all pending reads together
    CTiffType() : CFormatFilter(kType, 4) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    bool Idle() const override { return !inFile_; }
    static constexpr TypeDescriptor kType{u".tif", u"Tiff 图像", u"图像和数码相机"};

private:
    // A stretch of the file still to be read, and what it is.
    enum class Want : uint8_t { Count, Directory, Offsets, Counts, Make, Directories };
    struct Pending {
        Want what;
        bool chain = false;    // Count / Directory: a directory of the main chain
        uint32_t dir = 0;      // Offsets / Counts: the directory's index in pieces_
        uint8_t element = 4;   // Offsets / Counts: bytes per element (2 or 4)
        uint64_t at = 0;       // file offset
        uint32_t length = 0;
        std::vector<uint8_t> bytes;
    };
    // The strip (or tile) arrays of one directory, once read.
    struct Pieces {
        std::vector<uint64_t> offsets, counts;
        bool haveOffsets = false, haveCounts = false;
    };

    bool Reportable() const { return subtype_ != Tiff || magic_ == 42; }
    void Region(uint64_t at, uint64_t length) { end_ = std::max(end_, at + length); }
    void Ask(Pending p);
    void AskDirectory(uint64_t at, bool chain);
    // Fills the pending reads from this unit and the window after it; false when the file was
    // left (a directory loop or a directory of more than 255 entries).
    bool Collect(const UnitBytes& b);
    bool Done(Pending& p);
    bool Directory(const Pending& p);
    void Piece(const Pending& p);
    uint64_t Value(const uint8_t* v, uint8_t element) const;

    bool inFile_ = false;
    bool le_ = true;
    uint16_t magic_ = 0;
    uint64_t first_ = 0;
    uint64_t t_ = 0;
    uint64_t end_ = 0;
    std::vector<Pending> pending_;
    std::vector<Pieces> pieces_;
    std::vector<uint64_t> visited_;   // directories asked for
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
