// Text-format detectors: plain text as runs of printable bytes (classified as RTF, HTML or XML
// by their first bytes), and PDF documents.
#pragma once
#include "detectors/type_filter.h"

class CTextDoc : public CFormatFilter {
public:
    enum Subtype : size_t { Plain = 0, Rtf = 1, Html = 2, Xml = 3 };
    CTextDoc() : CFormatFilter(kType, 3) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    static constexpr TypeDescriptor kType{u".txt", u"文本文件", u"文档"};

    // TAB, LF, CR and 0x20..0x7E.
    static bool IsTextByte(uint8_t c);

private:
    bool inRun_ = false;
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

// PDF: "%PDF"; ends at the first "%%EOF" found in a unit after the unit that held the first one.
class CPDFFilter : public CEndMarkFilter {
public:
    CPDFFilter() : CEndMarkFilter(kType) {}
    static constexpr TypeDescriptor kType{u".pdf", u"PDF 文档", u"文档"};

private:
    bool IsStart(const UnitBytes& b) const override;
    void Started() override { markerSeen_ = false; }
    int64_t EndIn(const UnitBytes& b) override;

    bool markerSeen_ = false;
};
