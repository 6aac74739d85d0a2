// Text-format detectors: plain text as runs of printable bytes (classified as RTF, HTML or XML
// by their first bytes), and PDF documents.
#pragma once
#include "detectors/type_filter.h"

class CTextDoc : public CFormatFilter {
public:
    enum Subtype : size_t { Plain = 0, Rtf = 1, Html = 2, Xml = 3 };
    CTextDoc() : CFormatFilter(3) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    const char16_t* GetExtension() const override { return u".txt"; }
    const char16_t* GetDescription() const override { return u"文本文件"; }
    const char16_t* GetCategory() const override { return u"文档"; }

    // TAB, LF, CR and 0x20..0x7E.
    static bool IsTextByte(uint8_t c);

private:
    bool inRun_ = false;
    uint64_t first_ = 0;
    uint64_t size_ = 0;
    uint64_t minSize_ = 0;   // a run that ends shorter is no file
    size_t subtype_ = Plain;
    uint8_t chance_ = kChanceGood;
};

class CRTFFilter : public CDependentFilter {
public:
    explicit CRTFFilter(CTextDoc& text) : CDependentFilter(text, CTextDoc::Rtf, false) {}
    const char16_t* GetExtension() const override { return u".rtf"; }
    const char16_t* GetDescription() const override { return u"RTF 文档"; }
    const char16_t* GetCategory() const override { return u"文档"; }
};

class CHTMLFilter : public CDependentFilter {
public:
    explicit CHTMLFilter(CTextDoc& text) : CDependentFilter(text, CTextDoc::Html, false) {}
    const char16_t* GetExtension() const override { return u".html"; }
    const char16_t* GetDescription() const override { return u"HTML 文件"; }
    const char16_t* GetCategory() const override { return u"文档"; }
};

class CXMLFilter : public CDependentFilter {
public:
    explicit CXMLFilter(CTextDoc& text) : CDependentFilter(text, CTextDoc::Xml, false) {}
    const char16_t* GetExtension() const override { return u".xml"; }
    const char16_t* GetDescription() const override { return u"XML 文件"; }
    const char16_t* GetCategory() const override { return u"文档"; }
};

// PDF: "%PDF"; ends at the first "%%EOF" found in a unit after the unit that held the first one.
class CPDFFilter : public CEndMarkFilter {
public:
    const char16_t* GetExtension() const override { return u".pdf"; }
    const char16_t* GetDescription() const override { return u"PDF 文档"; }
    const char16_t* GetCategory() const override { return u"文档"; }

private:
    bool IsStart(const UnitBytes& b) const override;
    void Started() override { markerSeen_ = false; }
    int64_t EndIn(const UnitBytes& b) override;

    bool markerSeen_ = false;
};
