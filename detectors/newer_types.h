// The detectors after the catalogue's first 22 positions: PNG, GIF, WebP and WAV (RIFF), the
// ISO base media files (MP4, MOV, 3GP, M4A, HEIC), the Office Open XML and OpenDocument
// archives (docx, xlsx, pptx, odt, ods, odp), 7z, RAR, SQLite and FLAC.
#pragma once
#include "detectors/type_filter.h"
#include "detectors/zip_walk.h"

// The largest file the size-giving formats are followed to (4 GB).
constexpr uint64_t kMaxSizedFile = 0x100000000;

// PNG: the signature, IHDR (its CRC checked), then chunk by chunk to IEND, the CRC-32 of
// every chunk checked as its bytes go by. A chunk header that is not one, or a CRC that fails,
// is where the data stops being this file: with no chunk after IHDR proven the candidate is
// not reported; otherwise the file is cut there, poor. A chunk whose bytes lie partly in a unit
// without data cannot be checked: the file goes on, poor.
class CPngType : public CCarvingFilter {
public:
    CPngType() : CCarvingFilter(kType) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".png", u"PNG 图像", u"图像和数码相机"};

private:
    // The data stops being this file at `at` (from the current unit's start).
    void Broken(uint64_t at);
    bool inChunk_ = false;     // between a chunk's header and its CRC
    bool unchecked_ = false;   // the current chunk has bytes in a unit without data
    bool end_ = false;         // the current chunk is IEND
    // From the file's start: the next header (in a chunk: its CRC), the first byte not yet
    // taken into the chunk's CRC, the chunk's header.
    uint64_t next_ = 0, from_ = 0, start_ = 0;
    uint32_t crc_ = 0;
    uint64_t proven_ = 0;      // chunks after IHDR whose CRC matched
};

// GIF: header, colour table, then extension and image blocks (with their sub-blocks) to the
// trailer. A block that is not one cuts the file poor, or drops it before the first image's
// data has ended; a trailer with no image before it is not a file.
class CGifType : public CChainFilter {
public:
    CGifType() : CChainFilter(kType) {}
    static constexpr TypeDescriptor kType{u".gif", u"GIF 图像", u"图像和数码相机"};

private:
    bool IsStart(const UnitBytes& b) override;
    Step Element(const UnitBytes& b, uint64_t at) override;
    bool Proven() const override { return images_ != 0; }
    bool subBlocks_ = false;
    bool inImage_ = false;   // the sub-blocks are an image's data
    uint64_t images_ = 0;    // images whose data ended
};

// A RIFF file of one form type, ended by the RIFF size, its chunks walked to there: one that is
// not a chunk, or runs past the RIFF size, cuts the file poor (drops it before the format chunk
// was found sound: WAVE's "fmt ", WebP's first chunk).
class CRiffType : public CChainFilter {
protected:
    CRiffType(const TypeDescriptor& type, const char* form) : CChainFilter(type, kMaxSizedFile + 8), form_(form) {}

private:
    bool IsStart(const UnitBytes& b) override;
    Step Element(const UnitBytes& b, uint64_t at) override;
    bool Proven() const override { return formatSeen_; }
    // The chunk at `at` of `size` bytes, before the format was seen: false when the file
    // cannot be of this form.
    bool FormatChunk(const UnitBytes& b, uint64_t at, uint64_t size) const;
    const char* form_;
    uint64_t end_ = 0;
    bool formatSeen_ = false;
};

class CWebpType : public CRiffType {
public:
    CWebpType() : CRiffType(kType, "WEBP") {}
    static constexpr TypeDescriptor kType{u".webp", u"WebP 图像", u"图像和数码相机"};
};

class CWavType : public CRiffType {
public:
    CWavType() : CRiffType(kType, "WAVE") {}
    static constexpr TypeDescriptor kType{u".wav", u"WAV 文件", u"音乐和视频"};
};

// ISO base media: "ftyp" first; the top-level boxes are walked and the file ends after the last
// one of a known type (a box of 64-bit size included), provided a "moov" box (or, in an image
// file, "meta") whose first child is a box and an "mdat" box came before: without them the
// file is cut there, poor, or dropped when no known box followed "ftyp". The major brand names the kind.
class CIsoBoxWalk : public CChainFilter {
public:
    CIsoBoxWalk() : CChainFilter(kType, uint64_t(1) << 40) {}
    static constexpr TypeDescriptor kType{u".mp4", u"MP4 视频", u"音乐和视频"};
    size_t kind = 0, previousKind = 0;   // of the latest file begun and of the one before
    uint64_t CurrentFirst() const { return first_; }

private:
    bool IsStart(const UnitBytes& b) override;
    Step Element(const UnitBytes& b, uint64_t at) override;
    bool Proven() const override { return boxes_ != 0; }
    bool movie_ = false;    // a "moov" (or "meta") box whose first child is a box
    bool media_ = false;    // an "mdat" box
    uint64_t boxes_ = 0;    // known boxes after "ftyp"
};

class CIsoMediaType : public CFormatFilter {
public:
    enum Subtype : size_t { Mp4 = 0, Mov = 1, ThreeGp = 2, M4a = 3, Heic = 4 };
    CIsoMediaType() : CFormatFilter(CIsoBoxWalk::kType, 4) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    bool Idle() const override { return walk_.Idle(); }
    // The kind named by an "ftyp" major brand (4 bytes).
    static size_t Kind(const uint8_t* brand);

private:
    CIsoBoxWalk walk_;
};

class CMovType : public CDependentFilter {
public:
    explicit CMovType(CIsoMediaType& f) : CDependentFilter(kType, f, CIsoMediaType::Mov, false) {}
    static constexpr TypeDescriptor kType{u".mov", u"QuickTime 视频", u"音乐和视频"};
};
class C3gpType : public CDependentFilter {
public:
    explicit C3gpType(CIsoMediaType& f) : CDependentFilter(kType, f, CIsoMediaType::ThreeGp, false) {}
    static constexpr TypeDescriptor kType{u".3gp", u"3GP 视频", u"音乐和视频"};
};
class CM4aType : public CDependentFilter {
public:
    explicit CM4aType(CIsoMediaType& f) : CDependentFilter(kType, f, CIsoMediaType::M4a, false) {}
    static constexpr TypeDescriptor kType{u".m4a", u"M4A 音频", u"音乐和视频"};
};
class CHeicType : public CDependentFilter {
public:
    explicit CHeicType(CIsoMediaType& f) : CDependentFilter(kType, f, CIsoMediaType::Heic, false) {}
    static constexpr TypeDescriptor kType{u".heic", u"HEIC 图像", u"图像和数码相机"};
};

// Office Open XML and OpenDocument: a ZIP whose first entry is "[Content_Types].xml" (or
// "_rels/.rels", as LibreOffice writes them) or an
// uncompressed "mimetype" of a text, spreadsheet or presentation. It runs to the end of central
// directory, as any ZIP. OpenDocument files are named by their mimetype; Office Open XML files
// by the part folders of their entries ("xl/", "ppt/"; "word/" and any other: docx). While this
// detector or one of its dependents is selected the ZIP detector leaves these files to it.
// The archive is walked record by record (ZipWalk): where its data stops being a ZIP the file
// is cut there, poor (not reported when nothing after the first local header was found), and
// one whose central directory does not match its local headers is not reported.
class COfficeZipType : public CFormatFilter {
public:
    enum Subtype : size_t { Docx = 0, Xlsx = 1, Pptx = 2, Odt = 3, Ods = 4, Odp = 5 };
    static constexpr uint64_t kMaxZip = 0x80000000;   // 2 GB, as for other ZIPs
    COfficeZipType();
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    bool Idle() const override { return !inFile_; }
    static constexpr TypeDescriptor kType{u".docx", u"Word 文档 (docx)", u"文档"};
    // The kind of the archive beginning here (Docx for any Office Open XML), or -1.
    static int StartKind(const UnitBytes& b);
    // This detector or one of its dependents is selected.
    bool Wanted() const;

private:
    void Finish(uint64_t size, RecoveryChance chance);
    bool inFile_ = false;
    bool ooxml_ = false;
    size_t kind_ = Docx;
    uint64_t first_ = 0;
    uint64_t done_ = 0;
    RecoveryChance chance_ = RecoveryChance::Good;
    ZipWalk walk_;
};

class CXlsxType : public CDependentFilter {
public:
    explicit CXlsxType(COfficeZipType& f) : CDependentFilter(kType, f, COfficeZipType::Xlsx, false) {}
    static constexpr TypeDescriptor kType{u".xlsx", u"Excel 工作簿 (xlsx)", u"文档"};
};
class CPptxType : public CDependentFilter {
public:
    explicit CPptxType(COfficeZipType& f) : CDependentFilter(kType, f, COfficeZipType::Pptx, false) {}
    static constexpr TypeDescriptor kType{u".pptx", u"PowerPoint 演示文稿 (pptx)", u"文档"};
};
class COdtType : public CDependentFilter {
public:
    explicit COdtType(COfficeZipType& f) : CDependentFilter(kType, f, COfficeZipType::Odt, false) {}
    static constexpr TypeDescriptor kType{u".odt", u"OpenDocument 文本", u"文档"};
};
class COdsType : public CDependentFilter {
public:
    explicit COdsType(COfficeZipType& f) : CDependentFilter(kType, f, COfficeZipType::Ods, false) {}
    static constexpr TypeDescriptor kType{u".ods", u"OpenDocument 电子表格", u"文档"};
};
class COdpType : public CDependentFilter {
public:
    explicit COdpType(COfficeZipType& f) : CDependentFilter(kType, f, COfficeZipType::Odp, false) {}
    static constexpr TypeDescriptor kType{u".odp", u"OpenDocument 演示文稿", u"文档"};
};

// 7z: the signature header gives the end header's offset and size (its own CRC checked); the
// end header's CRC is checked too (a file whose end header fails is poor).
class C7zType : public CChainFilter {
public:
    C7zType() : CChainFilter(kType, kMaxSizedFile) {}
    static constexpr TypeDescriptor kType{u".7z", u"7z 压缩包", u"压缩包"};

private:
    bool IsStart(const UnitBytes& b) override;
    Step Element(const UnitBytes& b, uint64_t at) override;
    uint64_t endSize_ = 0;
    uint32_t endCrc_ = 0;
};

// RAR 4 and 5: block by block to the end-of-archive block, each block header's CRC checked; a
// header that fails cuts the file poor, or drops it when it is the first after the signature.
class CRarType : public CChainFilter {
public:
    CRarType() : CChainFilter(kType, kMaxSizedFile) {}
    static constexpr TypeDescriptor kType{u".rar", u"RAR 压缩包", u"压缩包"};

private:
    bool IsStart(const UnitBytes& b) override;
    Step Element(const UnitBytes& b, uint64_t at) override;
    bool Proven() const override { return blocks_ > 1; }
    bool rar5_ = false;
    uint64_t blocks_ = 0;   // block headers after the signature taken up so far
};

// SQLite: page size times page count, from the header (when the count is marked valid and the
// header's fixed fields hold their only values).
class CSqliteType : public CChainFilter {
public:
    CSqliteType() : CChainFilter(kType, kMaxSizedFile) {}
    static constexpr TypeDescriptor kType{u".sqlite", u"SQLite 数据库", u"文档"};

private:
    bool IsStart(const UnitBytes& b) override;
    Step Element(const UnitBytes& b, uint64_t at) override;
};

// FLAC: "fLaC", the metadata blocks, then frame by frame: a frame ends where the CRC-16 over
// its bytes closes and the next valid frame header (CRC-8 checked, the next sample number)
// begins; the file ends after the frame holding the last sample that STREAMINFO counts, or,
// when no next frame follows within the largest frame size, after the last frame that closed
// (poor when STREAMINFO counts more samples).
class CFlacType : public CCarvingFilter {
public:
    CFlacType() : CCarvingFilter(kType, kMaxSizedFile) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".flac", u"FLAC 音频", u"音乐和视频"};

    struct Frame {
        uint64_t firstSample = 0;
        uint32_t blockSize = 0;
        uint32_t headerLength = 0;
    };
    // The frame header at `at`, its CRC-8 checked; false when there is none.
    bool FrameAt(const UnitBytes& b, uint64_t at, Frame& f) const;

private:
    // Ends the file at `end` (from the file's start); 0: not a file.
    void End(uint64_t end, RecoveryChance chance);
    bool meta_ = true;
    uint64_t next_ = 0;          // metadata: the next block header, from the unit's start
    uint64_t fixedBlock_ = 0, maxFrame_ = 0, total_ = 0;
    uint64_t frameStart_ = 0;    // from the file's start
    uint64_t scanned_ = 0;       // bytes of the file taken into the frame's CRC, up to here
    uint64_t lastEnd_ = 0, lastZero_ = 0;
    uint64_t sampleEnd_ = 0;
    uint16_t crc_ = 0;
    bool firstFrame_ = false;   // the frame at frameStart_ is the first one, not yet checked
};
