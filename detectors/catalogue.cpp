/*
 * Owns the file-type detectors and hands each unit of a scan to those that may need it. The
 * constructor builds them and links the dependents to their format detectors; ResetAll turns the
 * current selection into the feed list and its bit masks, and Feed reads those masks for each unit
 * and updates busy_ afterwards. A changed `enabled` flag therefore takes effect only with the next
 * ResetAll. Replace swaps one detector and patches the same feed list in place.
 */
#include "detectors/catalogue.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "detectors/compound_doc.h"
#include "detectors/media_types.h"
#include "detectors/newer_types.h"
#include "detectors/picture_types.h"
#include "detectors/text_types.h"
#include "disk/log.h"

// Every position up to kTotal must be filled before ResetAll runs, because it dereferences them
// all.
TypeCatalogue::TypeCatalogue() : filters_(kTotal), active_(kTotal, true), keys_(StartKeys()) {
    // The format detectors exist before their dependents, which register with them.
    auto tiff = std::make_unique<CTiffType>();
    auto doc = std::make_unique<CCompoundDoc>();
    auto text = std::make_unique<CTextDoc>();
    auto iso = std::make_unique<CIsoMediaType>();
    auto office = std::make_unique<COfficeZipType>();

    filters_[kBmp] = std::make_unique<CBmpType>();
    filters_[kJpeg] = std::make_unique<CJpegType>();
    filters_[kCanonRaw] = std::make_unique<CCanonRawType>();
    filters_[kCanonCR2] = std::make_unique<CCanonCR2Type>(*tiff);
    filters_[kSigmaRaw] = std::make_unique<CSigmaRawType>();
    filters_[kNikonRaw] = std::make_unique<CNikonRawType>(*tiff);
    filters_[kOlympusRaw] = std::make_unique<COlympusRawType>(*tiff);
    filters_[kKodakRaw] = std::make_unique<CKodakRawType>(*tiff);
    filters_[kMSWord] = std::make_unique<CMSWordFilter>(*doc);
    filters_[kExcel] = std::make_unique<CExcelFilter>(*doc);
    filters_[kPowerPoint] = std::make_unique<CPPTFilter>(*doc);
    filters_[kPublisher] = std::make_unique<CPublisherFilter>(*doc);
    filters_[kRtf] = std::make_unique<CRTFFilter>(*text);
    filters_[kHtml] = std::make_unique<CHTMLFilter>(*text);
    filters_[kXml] = std::make_unique<CXMLFilter>(*text);
    filters_[kMp3] = std::make_unique<CMP3ype>();
    filters_[kAvi] = std::make_unique<CAviType>();
    filters_[kPdf] = std::make_unique<CPDFFilter>();
    auto zip = std::make_unique<CZipFilter>();
    // A plain pointer: the object stays at its address when `office` is moved into filters_ below.
    zip->office = office.get();
    filters_[kZip] = std::move(zip);
    filters_[kPng] = std::make_unique<CPngType>();
    filters_[kGif] = std::make_unique<CGifType>();
    filters_[kWebp] = std::make_unique<CWebpType>();
    filters_[kWav] = std::make_unique<CWavType>();
    filters_[kMov] = std::make_unique<CMovType>(*iso);
    filters_[k3gp] = std::make_unique<C3gpType>(*iso);
    filters_[kM4a] = std::make_unique<CM4aType>(*iso);
    filters_[kHeic] = std::make_unique<CHeicType>(*iso);
    filters_[kXlsx] = std::make_unique<CXlsxType>(*office);
    filters_[kPptx] = std::make_unique<CPptxType>(*office);
    filters_[kOdt] = std::make_unique<COdtType>(*office);
    filters_[kOds] = std::make_unique<COdsType>(*office);
    filters_[kOdp] = std::make_unique<COdpType>(*office);
    filters_[k7z] = std::make_unique<C7zType>();
    filters_[kRar] = std::make_unique<CRarType>();
    filters_[kSqlite] = std::make_unique<CSqliteType>();
    filters_[kFlac] = std::make_unique<CFlacType>();
    // Moving a unique_ptr leaves the detector where it is, so the references held by the
    // dependents stay valid. These moves must follow the last use of *iso, *office, *tiff, *doc
    // and *text.
    filters_[kMp4] = std::move(iso);
    filters_[kDocx] = std::move(office);
    filters_[kTiff] = std::move(tiff);
    filters_[kCompoundDoc] = std::move(doc);
    filters_[kText] = std::move(text);
    ResetAll();   // every position active, as all detectors are selected
}

TypeCatalogue::~TypeCatalogue() = default;

// A byte missing from a key loses files, since an idle detector is not shown a unit that fails its
// key. A fed detector without a key is merely slower: it gets every unit.
std::vector<TypeCatalogue::StartKey> TypeCatalogue::StartKeys() {
    auto key = [](size_t position, uint8_t offset, std::initializer_list<uint8_t> bytes) {
        return StartKey{position, offset, std::vector<uint8_t>(bytes)};
    };
    std::vector<StartKey> keys = {
        key(kBmp, 0, {'B'}),            key(kJpeg, 0, {0xFF}),     key(kCanonRaw, 6, {'H'}),   // "HEAPCCDR"
        key(kSigmaRaw, 0, {'F'}),       key(kTiff, 0, {'I', 'M'}), key(kCompoundDoc, 0, {0xD0}),
        key(kMp3, 0, {'I', 0xFF}),      key(kAvi, 0, {'R'}),       key(kPdf, 0, {'%'}),
        key(kZip, 0, {'P'}),            key(kPng, 0, {0x89}),      key(kGif, 0, {'G'}),
        key(kWebp, 0, {'R'}),           key(kWav, 0, {'R'}),       key(kMp4, 4, {'f'}),        // "ftyp"
        key(kDocx, 0, {'P'}),           key(k7z, 0, {'7'}),        key(kRar, 0, {'R'}),
        key(kSqlite, 0, {'S'}),         key(kFlac, 0, {'f'}),
    };
    StartKey text{kText, 0, {}};   // a text run begins with a text byte
    // An int counter, because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int c = 0; c < 256; ++c)
        if (CTextDoc::IsTextByte(uint8_t(c))) text.bytes.push_back(uint8_t(c));
    keys.push_back(std::move(text));
    return keys;
}

// Leaves the masks alone; they follow at the next ResetAll, or by hand as in Replace.
void TypeCatalogue::Unkey(size_t position) {
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [&](const StartKey& k) { return k.position == position; }),
                keys_.end());
}

void TypeCatalogue::ResetAll(const DetectorLimits& limits) {
    feed_.clear();
    std::vector<size_t> fed;   // positions of feed_
    for (size_t i = 0; i < filters_.size(); ++i) {
        CTypeFilter& f = *filters_[i];
        f.SetLimits(limits);
        f.Reset();
        bool on = f.enabled;
        // A format detector does the work of its dependents, so selecting only Excel still
        // activates kCompoundDoc.
        for (const CTypeFilter* d : f.dependents) on = on || d->enabled;
        active_[i] = on;
        // A dependent examines nothing (its format detector does): feeding it would be a call
        // that does nothing, for every unit of the drive.
        if (on && !dynamic_cast<const CDependentFilter*>(&f)) {
            feed_.push_back(&f);
            fed.push_back(i);
        }
    }
    offsets_.clear();
    startMask_.clear();
    // busy_ may start empty because only detectors that are idle after Reset get a key below.
    unkeyed_ = busy_ = 0;
    for (size_t i = 0; i < feed_.size() && i < kMaskBits; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        const auto k = std::find_if(keys_.begin(), keys_.end(), [&](const StartKey& s) { return s.position == fed[i]; });
        if (k == keys_.end() || !feed_[i]->Idle()) {
            unkeyed_ |= bit;
            continue;
        }
        // Detectors with the same offset share one block of 256 masks. With offsets_ {0, 6, 4},
        // the byte 'f' (102) at offset 4 uses entry 2 * 256 + 102 = 614.
        size_t o = size_t(std::find(offsets_.begin(), offsets_.end(), k->offset) - offsets_.begin());
        if (o == offsets_.size()) {
            offsets_.push_back(k->offset);
            startMask_.resize(startMask_.size() + 256, 0);
        }
        for (const uint8_t b : k->bytes) startMask_[o * 256 + b] |= bit;
    }
}

// Needs i < kMaskBits, as a shift by 64 or more is undefined.
void TypeCatalogue::UpdateIdle(size_t i) {
    const uint64_t bit = uint64_t{1} << i;
    if (feed_[i]->Idle()) busy_ &= ~bit;
    else busy_ |= bit;
}

void TypeCatalogue::Feed(uint64_t unit, const uint8_t* data, uint64_t unitSize) noexcept {
    // Detectors in the middle of a file must see every unit, even one without data.
    uint64_t fed = unkeyed_ | busy_;
    // An offset beyond the unit cannot be tested, so all bits are set; those past the end of feed_
    // are cut off below.
    if (data)
        for (size_t o = 0; o < offsets_.size(); ++o)
            fed |= offsets_[o] < unitSize ? startMask_[o * 256 + data[offsets_[o]]] : ~uint64_t{0};
    // The detectors of the set bits in order (all of them past the first 64).
    if (feed_.size() < kMaskBits) fed &= (uint64_t{1} << feed_.size()) - 1;
    // Jumps from set bit to set bit: for fed = 10010 binary it runs detector 1, then 4, then finds
    // nothing left and goes to 64. The zero test comes first because __builtin_ctzll(0) is
    // undefined.
    for (size_t i = 0; i < feed_.size();) {
        if (i < kMaskBits) {
            const uint64_t left = fed >> i;
            if (left == 0) {
                i = kMaskBits;
                continue;
            }
            i += size_t(__builtin_ctzll(left));
        }
        CTypeFilter* f = feed_[i];
        try {
            f->ProcessUnit(unit, data, unitSize);
        } catch (...) {
            // Logging can throw too, and an exception leaving a noexcept function would end the
            // process.
            try {
                WriteLog(AppLog(), LOG_ERROR, u"Feed(%I64d): exception!!! in filter %s, buf=0x%x",
                         unit, f->GetExtension(),
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            } catch (...) {
            }
        }
        // Also reached after an exception, so busy_ matches the state in which the detector was
        // left.
        if (i < kMaskBits && !(unkeyed_ >> i & 1)) UpdateIdle(i);
        ++i;
    }
}

void TypeCatalogue::SetContext(uint64_t bytes) {
    for (auto& f : filters_) f->SetContext(bytes);
}

// `filter` must not be null, and a position out of range throws. On refusal the passed detector is
// destroyed with the parameter.
bool TypeCatalogue::Replace(size_t position, std::unique_ptr<CTypeFilter> filter) {
    CTypeFilter& old = *filters_.at(position);
    if (!old.dependents.empty() || dynamic_cast<CDependentFilter*>(&old)) return false;
    filter->enabled = old.enabled;
    // The new detector's start is not known: it is handed every unit.
    Unkey(position);
    // feed_ holds plain pointers, so the entry must change before the old detector is destroyed
    // below. If the position was inactive there is no entry, and the next ResetAll decides.
    for (size_t i = 0; i < feed_.size(); ++i) {
        if (feed_[i] != &old) continue;
        feed_[i] = filter.get();
        if (i < kMaskBits) unkeyed_ |= uint64_t{1} << i;
    }
    filters_[position] = std::move(filter);
    return true;
}

// The language makes this first construction thread-safe.
TypeCatalogue& TheTypeCatalogue() {
    static TypeCatalogue catalogue;
    return catalogue;
}
