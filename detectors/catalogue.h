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
    // Hands one unit to every active detector in order, but leaves out each Idle() detector
    // whose start the unit cannot be: one without data, or one whose bytes at the detector's
    // start offset are none its start test accepts (a table of those bytes per detector, built
    // by ResetAll, so that a unit is matched against all signatures at once). An exception
    // from a detector is logged and the next detector runs; nothing is thrown from here.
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

    // The byte at `offset` of a unit in which a file of the detector at `position` can begin is
    // one of `bytes`: a necessary condition of its start test (a replaced detector has none).
    struct StartKey {
        size_t position;
        uint8_t offset;
        std::vector<uint8_t> bytes;
    };
    static std::vector<StartKey> StartKeys();
    void Unkey(size_t position);
    void UpdateIdle(size_t i);
    // Up to 64 detectors fed by masks, bit i for feed_[i]; more are all fed every unit.
    static constexpr size_t kMaskBits = 64;
    std::vector<StartKey> keys_;        // of the positions not replaced
    std::vector<uint8_t> offsets_;      // the start offsets in use
    std::vector<uint64_t> startMask_;   // [offset index * 256 + byte]: the keyed detectors that may start
    uint64_t unkeyed_ = 0;              // fed detectors without a key, or not Idle()-aware
    uint64_t busy_ = 0;                 // fed detectors not Idle() after their last unit
};

// The process-wide catalogue, created on first use.
TypeCatalogue& TheTypeCatalogue();
