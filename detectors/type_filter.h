// The file-type detector interface shared by every detector of the physical scan.
//
// A scan hands each unit of its range, in increasing order, to ProcessUnit: a pointer to the
// unit's bytes, or null when the unit was not read (in use, or a failed read). A detector
// recognises where a file of its type begins (always at the start of a unit), follows the file
// over the next units and appends a FoundFile to its list when it decides where the file ends.
//
// The window. The scanner keeps one whole read chunk (at least one unit) of data readable
// after the unit being fed. A detector may read up to `Context()` bytes past the end of the unit
// and never more; every read of on-disk values is checked against that limit first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/bytes.h"
#include "core/recovery_chance.h"
#include "core/unit_run.h"

// The size at which most detectors cut a file in progress (25 MB).
constexpr uint64_t MaxCarvedSize = 0x1900000;

// Detectors report three chances: Good when the file's end was found in its own structure,
// Poor when the file was cut, NotRated when the size was simply taken from its header.

// What a type is called: one static descriptor per detector class.
struct TypeDescriptor {
    const char16_t* extension;     // with its dot, ".jpg"
    const char16_t* description;   // the result folder's name, "Jpeg 图像"
    const char16_t* category;      // the wizard's group, "图像和数码相机"
};

// The thresholds the settings set for the detectors, handed to every detector when the
// catalogue resets it for a scan (TypeCatalogue::ResetAll). The defaults are the settings' own.
struct DetectorLimits {
    uint64_t minTextFileSize = 800;    // bytes at the start of a text file that must read as text
    uint64_t minTiffFileSize = 8192;   // the smallest TIFF file reported
};

struct FoundFile {
    uint64_t firstUnit = 0;   // the unit in which the file begins
    uint64_t size = 0;        // bytes
    RecoveryChance chance = RecoveryChance::NotRated;
    UnitRuns runs;            // a file found in pieces: its runs in order (empty: contiguous)

    bool operator==(const FoundFile&) const = default;
};

using FoundFileList = std::vector<FoundFile>;

class CTypeFilter {
public:
    explicit CTypeFilter(const TypeDescriptor& type) : type_(type) {}
    CTypeFilter(const CTypeFilter&) = delete;
    CTypeFilter& operator=(const CTypeFilter&) = delete;
    virtual ~CTypeFilter() = default;

    // Forgets all found files and the state of a file in progress.
    virtual void Reset() = 0;
    // Examines one unit. `data` is null when the unit was not read.
    virtual void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) = 0;
    // The files to report for this type, in the order in which they ended.
    virtual const FoundFileList& GetResults() const = 0;
    // True when no file is in progress, so that a unit in which no file of this type can begin
    // (one without data among them) changes nothing: the catalogue then hands such units only
    // to the detectors whose start they might be. False (the default): every unit is handed over.
    virtual bool Idle() const { return false; }
    // The names of the type, from its descriptor.
    virtual const char16_t* GetExtension() const { return type_.extension; }
    virtual const char16_t* GetDescription() const { return type_.description; }
    virtual const char16_t* GetCategory() const { return type_.category; }
    const TypeDescriptor& Type() const { return type_; }

    // Bytes readable after the end of each unit (the scanner's chunk size). 0: one unit.
    void SetContext(uint64_t bytes) { context_ = bytes; }
    uint64_t Context(uint64_t unitSize) const { return context_ ? context_ : unitSize; }
    // The thresholds of the scan, set by the catalogue before each Reset.
    void SetLimits(const DetectorLimits& limits) { limits_ = limits; }
    const DetectorLimits& Limits() const { return limits_; }

    bool enabled = true;                     // the user selected this type
    std::vector<CTypeFilter*> dependents;    // sub-format detectors this one classifies for

protected:
    uint64_t context_ = 0;

private:
    const TypeDescriptor& type_;
    DetectorLimits limits_;
};

// A checked view of one unit and the bytes readable after it.
struct UnitBytes {
    const uint8_t* p = nullptr;
    uint64_t size = 0;     // the unit's size
    uint64_t limit = 0;    // readable bytes from p: the unit and the context after it

    UnitBytes(const uint8_t* data, uint64_t unitSize, uint64_t context)
        : p(data), size(unitSize), limit(data ? unitSize + context : 0) {}

    bool Has(uint64_t off, uint64_t len) const { return off <= limit && len <= limit - off; }
    uint16_t Le16(uint64_t off) const { return layout::Le16(p + off); }
    uint16_t Be16(uint64_t off) const { return layout::Be16(p + off); }
    uint32_t Le32(uint64_t off) const { return layout::Le32(p + off); }
    uint32_t Be32(uint64_t off) const { return layout::Be32(p + off); }
    uint16_t U16(uint64_t off, bool le) const { return le ? Le16(off) : Be16(off); }
    uint32_t U32(uint64_t off, bool le) const { return le ? Le32(off) : Be32(off); }
    // True when the unit begins with `sig` (and that many bytes are readable).
    // The first byte is compared before the rest: most units begin with no signature at all.
    bool StartsWith(const char* sig, size_t len) const {
        return p && Has(0, len) && (len == 0 || p[0] == uint8_t(sig[0])) && std::memcmp(p, sig, len) == 0;
    }
    // Case-insensitive (ASCII) comparison of the bytes at `off` with `text`.
    bool EqualsNoCase(uint64_t off, const char* text, size_t len) const;
    // Offset of the first occurrence of `pat` lying wholly inside [from, size), or -1.
    int64_t Find(uint64_t from, const char* pat, size_t len) const;
};

// Base of the detectors that keep one list of their own.
class CSingleListFilter : public CTypeFilter {
public:
    using CTypeFilter::CTypeFilter;
    const FoundFileList& GetResults() const override { return results_; }
    // The list itself, for the scan's checks after the last unit (the JPEG validation).
    FoundFileList& Results() { return results_; }

protected:
    void Report(uint64_t firstUnit, uint64_t size, RecoveryChance chance) {
        results_.push_back(FoundFile{firstUnit, size, chance, {}});
    }
    FoundFileList results_;
};

// Base of the detectors that follow one file at a time from the unit where its signature
// appears. A new start cuts the file in progress, which is reported poor with the units seen so
// far; a file that grows past `maxSize` is cut there, poor as well.
class CCarvingFilter : public CSingleListFilter {
public:
    void Reset() override {
        results_.clear();
        inFile_ = false;
    }
    bool Idle() const override { return !inFile_; }

protected:
    explicit CCarvingFilter(const TypeDescriptor& type, uint64_t maxSize = MaxCarvedSize)
        : CSingleListFilter(type), maxSize_(maxSize) {}
    // A file begins in `unit`.
    void Begin(uint64_t unit) {
        if (inFile_) Report(first_, done_, RecoveryChance::Poor);
        inFile_ = true;
        first_ = unit;
        done_ = 0;
        chance_ = RecoveryChance::Good;
    }
    void Finish(uint64_t size, RecoveryChance chance) {
        Report(first_, size, chance);
        inFile_ = false;
    }
    // Counts a unit of the file; false when that took it past the limit and it was cut.
    bool Advance(uint64_t unitSize) {
        done_ += unitSize;
        if (done_ <= maxSize_) return true;
        Finish(maxSize_, RecoveryChance::Poor);
        return false;
    }

    bool inFile_ = false;
    uint64_t first_ = 0;
    uint64_t done_ = 0;   // bytes of the file in the units before the current one
    RecoveryChance chance_ = RecoveryChance::Good;

private:
    const uint64_t maxSize_;
};

// A carved file that starts at a signature and ends at a mark of its own, looked for in each of
// its units that has data (the first one included). A unit without data makes the file poor.
class CEndMarkFilter : public CCarvingFilter {
public:
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) final;

protected:
    using CCarvingFilter::CCarvingFilter;
    // True when a file begins in this unit (`b.p` may be null).
    virtual bool IsStart(const UnitBytes& b) const = 0;
    // Called after a start, for the detector's own state.
    virtual void Started() {}
    // Where the file ends, counted from the unit's start, or -1 when it goes on.
    virtual int64_t EndIn(const UnitBytes& b) = 0;
};

// Base of the format detectors that classify files for sub-format detectors: list 0 holds the
// files of their own type, lists 1..n those of their dependents.
class CFormatFilter : public CTypeFilter {
public:
    CFormatFilter(const TypeDescriptor& type, size_t subtypes) : CTypeFilter(type), lists_(subtypes + 1) {}
    // List 0 only when this type is selected.
    const FoundFileList& GetResults() const override { return enabled ? lists_[0] : empty_; }
    const FoundFileList& SubtypeResults(size_t subtype) const { return lists_.at(subtype); }
    size_t SubtypeCount() const { return lists_.size() - 1; }

protected:
    void Report(size_t subtype, uint64_t firstUnit, uint64_t size, RecoveryChance chance) {
        lists_[subtype].push_back(FoundFile{firstUnit, size, chance, {}});
    }
    void ClearLists() {
        for (auto& l : lists_) l.clear();
    }
    std::vector<FoundFileList> lists_;
    FoundFileList empty_;
};

// A sub-format detector: it scans nothing and hands out its format detector's list.
class CDependentFilter : public CTypeFilter {
public:
    // `always`: report the list whatever this detector's own selection.
    CDependentFilter(const TypeDescriptor& type, CFormatFilter& format, size_t subtype, bool always)
        : CTypeFilter(type), format_(format), subtype_(subtype), always_(always) {
        format.dependents.push_back(this);
    }
    void Reset() override {}
    void ProcessUnit(uint64_t, const uint8_t*, uint64_t) override {}
    const FoundFileList& GetResults() const override {
        return (always_ || enabled) ? format_.SubtypeResults(subtype_) : empty_;
    }
    CFormatFilter& Format() const { return format_; }

private:
    CFormatFilter& format_;
    size_t subtype_;
    bool always_;
    FoundFileList empty_;
};

// A carved file walked element by element from its first unit: each element's header tells
// where the next one begins or that the file ends. Elements may span units; the walk skips the
// units inside an element (a unit without data there makes the file poor) and reads each header
// in the unit where it begins, or at the end of the previous unit's window when it begins
// exactly at the next unit. A header in a unit without data, or one that is not valid, cuts
// the file poor where that header begins (a header that is not valid before the file is
// proven drops it).
class CChainFilter : public CCarvingFilter {
public:
    void Reset() override {
        CCarvingFilter::Reset();
        next_ = 0;
        ending_ = false;
    }
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) final;

protected:
    using CCarvingFilter::CCarvingFilter;
    struct Step {
        enum Kind { Next, End, Cut } kind;
        uint64_t length;   // Next: to the next element; End: to the file's end
    };
    static Step NextAfter(uint64_t length) { return {Step::Next, length}; }
    static Step EndAfter(uint64_t length) { return {Step::End, length}; }
    static Step Cut() { return {Step::Cut, 0}; }
    // True when a file begins in this unit (`b.p` may be null); it may prepare the walk.
    virtual bool IsStart(const UnitBytes& b) = 0;
    // The element whose header is at `at` (the file's first element is at 0).
    virtual Step Element(const UnitBytes& b, uint64_t at) = 0;
    // False while nothing after the file's first element has shown that the data is a file of
    // this type: a header that is not valid then drops the candidate instead of cutting it.
    virtual bool Proven() const { return true; }

private:
    uint64_t next_ = 0;     // the next element, from the current unit's start
    bool ending_ = false;   // next_ is the file's end
};
