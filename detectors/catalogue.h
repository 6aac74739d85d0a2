// The catalogue of the file-type detectors, in the order in which the wizard lists them and the
// scan reports them, with the per-position `active` flag that ResetAll computes: the 22 classic
// positions, then the second list of the newer formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "detectors/type_filter.h"

class TypeCatalogue {
public:
    // Positions in the catalogue.
    enum Position : size_t {
        kBmp, kJpeg, kCanonRaw, kCanonCR2, kSigmaRaw, kNikonRaw, kOlympusRaw, kKodakRaw, kTiff,
        kMSWord, kExcel, kPowerPoint, kPublisher, kCompoundDoc,
        kRtf, kHtml, kXml, kText, kMp3, kAvi, kPdf, kZip,
        kCount,   // the classic positions
        kPng = kCount, kGif, kWebp, kWav, kMp4, kMov, k3gp, kM4a, kHeic,
        kDocx, kXlsx, kPptx, kOdt, kOds, kOdp, k7z, kRar, kSqlite, kFlac,
        kTotal
    };

    TypeCatalogue();
    ~TypeCatalogue();
    TypeCatalogue(const TypeCatalogue&) = delete;
    TypeCatalogue& operator=(const TypeCatalogue&) = delete;

    size_t Count() const { return filters_.size(); }
    CTypeFilter& At(size_t position) { return *filters_.at(position); }
    const CTypeFilter& At(size_t position) const { return *filters_.at(position); }
    bool IsActive(size_t position) const { return active_.at(position); }

    // Resets every detector, handing it the scan's `limits`, and sets each position active
    // when the detector or one of its dependents is selected.
    void ResetAll(const DetectorLimits& limits = DetectorLimits());
    // Hands one unit to every active detector in order. An exception from a detector is
    // logged and the next detector runs; nothing is thrown from here.
    void Feed(uint64_t unit, const uint8_t* data, uint64_t unitSize) noexcept;
    // Bytes that the scanner keeps readable after each unit (its chunk size); 0: one unit.
    void SetContext(uint64_t bytes);

    // Replaces a detector that has no format relations (tests); the new one takes the old
    // one's selection. False for format detectors and their dependents.
    bool Replace(size_t position, std::unique_ptr<CTypeFilter> filter);

private:
    std::vector<std::unique_ptr<CTypeFilter>> filters_;
    std::vector<bool> active_;
    std::vector<CTypeFilter*> feed_;   // the active detectors that examine units, in order
};

// The process-wide catalogue, created on first use.
TypeCatalogue& TheTypeCatalogue();
