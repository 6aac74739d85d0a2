// Text-format detectors: plain text as runs of printable bytes (classified as RTF, HTML or XML
// by their first bytes), and PDF documents.
#pragma once
#include <string>

#include "detectors/type_filter.h"

// A run of text bytes; RTF, HTML and XML files end where their own structure closes, so that the
// older text which often fills the rest of their last unit is left out: RTF after the brace that
// closes its first group, HTML after "</html>", XML after the end tag of its root element, each
// with one line end (LF, CR or CR LF) that follows. A run that stops being text first ends there.
class CTextDoc : public CFormatFilter {
public:
    enum Subtype : size_t { Plain = 0, Rtf = 1, Html = 2, Xml = 3 };
    CTextDoc() : CFormatFilter(kType, 3) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    bool Idle() const override { return !inRun_; }
    static constexpr TypeDescriptor kType{u".txt", u"文本文件", u"文档"};

    // TAB, LF, CR and 0x20..0x7E.
    static bool IsTextByte(uint8_t c);
    // The number of text bytes at the start of [p, p + n) (vectorised where the processor
    // allows; TextSpanSse2Only(true) keeps it to SSE2, for tests).
    static uint64_t TextSpan(const uint8_t* p, uint64_t n);
    static void TextSpanSse2Only(bool on);

    static constexpr size_t kMaxRootName = 64;

private:
    // Where the document's structure closes in the first `span` bytes of the unit (the end of
    // the closing text and its line end), or -1.
    int64_t StructureEnd(const UnitBytes& b, uint64_t span);

    bool inRun_ = false;
    int64_t depth_ = 0;          // RTF: open groups
    bool escaped_ = false;       // RTF: the unit ended after a backslash
    std::string root_;           // XML: the root element's name ("" when not known)
    uint64_t first_ = 0;
    uint64_t size_ = 0;
    uint64_t minSize_ = 0;   // a run that ends shorter is no file
    size_t subtype_ = Plain;
    RecoveryChance chance_ = RecoveryChance::Good;
};

class CRTFFilter : public CDependentFilter {
public:
    explicit CRTFFilter(CTextDoc& text) : CDependentFilter(kType, text, CTextDoc::Rtf, false) {}
    static constexpr TypeDescriptor kType{u".rtf", u"RTF 文档", u"文档"};
};

class CHTMLFilter : public CDependentFilter {
public:
    explicit CHTMLFilter(CTextDoc& text) : CDependentFilter(kType, text, CTextDoc::Html, false) {}
    static constexpr TypeDescriptor kType{u".html", u"HTML 文件", u"文档"};
};

class CXMLFilter : public CDependentFilter {
public:
    explicit CXMLFilter(CTextDoc& text) : CDependentFilter(kType, text, CTextDoc::Xml, false) {}
    static constexpr TypeDescriptor kType{u".xml", u"XML 文件", u"文档"};
};

// PDF: "%PDF"; ends after the "%%EOF" (and its line end) that closes a cross-reference section,
// one that follows a "startxref". An incremental update appends objects and another such
// marker: the file goes on past a closing marker only while the bytes after it begin an object
// ("12 0 obj") or a cross-reference table ("xref"). A file cut before its last marker (by the
// next "%PDF" or by 25 MB) ends at the last closing marker seen, or, with none, at the end of its
// last unit that reads as PDF (holds "obj", "stream", "xref" or "trailer" keywords), Poor.
class CPDFFilter : public CCarvingFilter {
public:
    CPDFFilter() : CCarvingFilter(kType) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".pdf", u"PDF 文档", u"文档"};
    // The distance from "startxref" to its "%%EOF" at most (the offset and line ends between).
    static constexpr uint64_t kMaxStartxrefToEof = 64;

private:
    // Ends the file in progress where it was cut: at the last closing marker or the last unit
    // that reads as PDF.
    void Cut();

    uint64_t startxref_ = 0;    // file offset of the latest "startxref" + 1; 0: none open
    uint64_t closed_ = 0;       // the end after the latest closing marker; 0: none yet
    uint64_t lastPdfEnd_ = 0;   // the end of the latest unit that reads as PDF
};
