// Compound documents (OLE2 structured storage): the size is estimated from the allocation table
// described in the header, and the file is classified as Word, Excel, PowerPoint or Publisher by
// a name found in its contents.
#pragma once
#include "detectors/type_filter.h"

class CCompoundDoc : public CFormatFilter {
public:
    enum Subtype : size_t { Unknown = 0, Word = 1, Excel = 2, PowerPoint = 3, Publisher = 4 };
    CCompoundDoc() : CFormatFilter(kType, 4) {}
    void Reset() override;
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override;
    bool Idle() const override { return !inFile_; }
    static constexpr TypeDescriptor kType{u".stg", u"无法识别的文档", u"文档"};

private:
    bool inFile_ = false;
    uint64_t first_ = 0;
    uint64_t sector_ = 512;     // a, the sector size
    uint64_t lastFat_ = 0;      // L, from the current unit's start to the last FAT sector
    bool fatRead_ = false;      // the last FAT sector has been examined
    uint64_t estimate_ = 0;     // E
    uint64_t seen_ = 0;         // B
    size_t subtype_ = Unknown;
    RecoveryChance chance_ = RecoveryChance::Good;
};

class CMSWordFilter : public CDependentFilter {
public:
    explicit CMSWordFilter(CCompoundDoc& doc) : CDependentFilter(kType, doc, CCompoundDoc::Word, false) {}
    static constexpr TypeDescriptor kType{u".doc", u"Microsoft Word 文档", u"文档"};
};

class CExcelFilter : public CDependentFilter {
public:
    explicit CExcelFilter(CCompoundDoc& doc) : CDependentFilter(kType, doc, CCompoundDoc::Excel, false) {}
    static constexpr TypeDescriptor kType{u".xls", u"Microsoft Excel 文档", u"文档"};
};

class CPPTFilter : public CDependentFilter {
public:
    explicit CPPTFilter(CCompoundDoc& doc)
        : CDependentFilter(kType, doc, CCompoundDoc::PowerPoint, false) {}
    static constexpr TypeDescriptor kType{u".ppt", u"Microsoft PowerPoint 文档", u"文档"};
};

class CPublisherFilter : public CDependentFilter {
public:
    explicit CPublisherFilter(CCompoundDoc& doc)
        : CDependentFilter(kType, doc, CCompoundDoc::Publisher, false) {}
    static constexpr TypeDescriptor kType{u".pub", u"Microsoft Publisher 文档", u"文档"};
};
