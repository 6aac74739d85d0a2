#include "detectors/newer_types.h"

#include <cstring>

#include "layout/partitions.h"

namespace {
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) { return layout::Crc32(p, n, crc); }
bool Letters(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (uint8_t((p[i] | 0x20) - 'a') > 25) return false;
    return true;
}
bool Same(const uint8_t* p, const char* s) { return std::memcmp(p, s, std::strlen(s)) == 0; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// PNG
//   0  89 "PNG" 0D 0A 1A 0A   8  chunks: length (32 BE), type (4 letters), data, CRC-32 of
//   the type and data. The first chunk is IHDR (13 bytes); IEND (empty) is the last.

namespace {
bool PngStart(const UnitBytes& b) {
    return b.StartsWith("\x89PNG\r\n\x1a\n", 8) && b.Has(0, 33) && b.Be32(8) == 13 &&
           Same(b.p + 12, "IHDR") && Crc32(b.p + 12, 17) == b.Be32(29);
}
}  // namespace

void CPngType::Reset() {
    CCarvingFilter::Reset();
    inChunk_ = false;
}

void CPngType::Broken(uint64_t at) {
    if (proven_ == 0) {
        inFile_ = false;   // a header and nothing of the image
    } else {
        Finish(at, RecoveryChance::Poor);
    }
}

void CPngType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (PngStart(b)) {
        Begin(unit);
        inChunk_ = false;
        next_ = 33;
        proven_ = 0;
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;
    // Positions are from the file's start; the unit holds [done_, done_ + u).
    const uint64_t unitEnd = done_ + u;
    for (;;) {
        if (inChunk_) {
            const uint64_t to = next_ < unitEnd ? next_ : unitEnd;
            if (from_ < to) {
                if (data) crc_ = Crc32(data + (from_ - done_), size_t(to - from_), crc_);
                else unchecked_ = true;
                from_ = to;
            }
            if (next_ >= unitEnd) break;   // the CRC lies in a later unit
            if (!data) return Finish(next_ + 4, RecoveryChance::Poor);
            if (!unchecked_ && b.Has(next_ - done_, 4)) {
                if (b.Be32(next_ - done_) != crc_) return Broken(start_);
                ++proven_;
            }
            next_ += 4;
            inChunk_ = false;
            if (end_) return Finish(next_, chance_);
            continue;
        }
        if (next_ >= unitEnd) break;
        if (!data) return Finish(next_, RecoveryChance::Poor);
        const uint64_t at = next_ - done_;
        if (!b.Has(at, 8) || !Letters(b.p + at + 4, 4)) return Broken(next_);
        const uint64_t length = b.Be32(at);
        end_ = Same(b.p + at + 4, "IEND");
        if (length > 0x7FFFFFFF || (end_ && length != 0)) return Broken(next_);
        start_ = next_;
        from_ = next_ + 4;
        next_ += 8 + length;
        crc_ = 0;
        unchecked_ = false;
        inChunk_ = true;
    }
    Advance(u);
}

// ---------------------------------------------------------------------------------------------
// GIF
//   0  "GIF87a" or "GIF89a"   10  flags: 80 global colour table of 3 << ((flags & 7) + 1) bytes
//   after the 13-byte header. Blocks: 21 label, sub-blocks (extension); 2C, 9 bytes with the
//   flags of a local colour table at +9, the table, the LZW code size, sub-blocks (image);
//   3B (trailer). Sub-blocks: a length byte and that many bytes, up to a length of 0.

namespace {
uint64_t ColourTable(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }
}  // namespace

bool CGifType::IsStart(const UnitBytes& b) {
    // A logical screen of some size.
    return (b.StartsWith("GIF89a", 6) || b.StartsWith("GIF87a", 6)) && b.Has(0, 13) && b.Le16(6) != 0 && b.Le16(8) != 0;
}

CChainFilter::Step CGifType::Element(const UnitBytes& b, uint64_t at) {
    if (at == 0) {
        subBlocks_ = inImage_ = false;
        images_ = 0;
        return NextAfter(13 + ColourTable(b.p[10]));
    }
    if (!b.Has(at, 1)) return Cut();
    const uint8_t c = b.p[at];
    if (subBlocks_) {
        if (c == 0) {
            subBlocks_ = false;
            if (inImage_) ++images_;
        }
        return NextAfter(1 + uint64_t(c));
    }
    switch (c) {
        case 0x3B:
            return images_ ? EndAfter(1) : Cut();
        case 0x21: {
            // Plain text (01, 12 bytes), graphic control (F9, 4), comment (FE), application (FF, 11).
            if (!b.Has(at, 3)) return Cut();
            const uint8_t label = b.p[at + 1], first = b.p[at + 2];
            if ((label == 0x01 && first != 12) || (label == 0xF9 && first != 4) || (label == 0xFF && first != 11) ||
                (label != 0x01 && label != 0xF9 && label != 0xFE && label != 0xFF))
                return Cut();
            subBlocks_ = true;
            inImage_ = false;
            return NextAfter(2);
        }
        case 0x2C: {
            // An image of some size; the LZW code size (2 to 12 bits) when the window holds it.
            if (!b.Has(at, 10) || b.Le16(at + 5) == 0 || b.Le16(at + 7) == 0) return Cut();
            const uint64_t codeSize = 10 + ColourTable(b.p[at + 9]);
            if (b.Has(at + codeSize, 1) && (b.p[at + codeSize] < 2 || b.p[at + codeSize] > 12)) return Cut();
            subBlocks_ = inImage_ = true;
            return NextAfter(codeSize + 1);
        }
        default:
            return Cut();
    }
}

// ---------------------------------------------------------------------------------------------
// RIFF: "RIFF", the size of what follows (32 LE), the form type, then chunks: a type of four
// characters, a size (32 LE), the data and a pad byte to an even length, tiling the RIFF size.
// WAVE: "fmt " (format tag, channels, sample rate, byte rate, block align, bits per sample;
// for PCM the rates agree) before "data". WEBP: first a "VP8 " chunk (frame start code 9D 01 2A
// at +3), "VP8L" (signature 2F) or "VP8X".

namespace {
bool FourCc(const uint8_t* p) {
    if (p[0] == ' ') return false;
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}
}  // namespace

bool CRiffType::IsStart(const UnitBytes& b) {
    return b.StartsWith("RIFF", 4) && b.Has(0, 12) && std::memcmp(b.p + 8, form_, 4) == 0 && b.Le32(4) >= 4;
}

bool CRiffType::FormatChunk(const UnitBytes& b, uint64_t at, uint64_t size) const {
    const uint8_t* type = b.p + at;
    if ((std::strcmp(form_, "WAVE") == 0)) {
        if (!Same(type, "fmt ")) return !Same(type, "data");   // the format comes before the data
        if (size < 14 || !b.Has(at + 8, 16)) return false;
        const uint8_t* f = b.p + at + 8;
        const uint32_t tag = layout::Le16(f), channels = layout::Le16(f + 2), rate = layout::Le32(f + 4);
        const uint32_t byteRate = layout::Le32(f + 8), align = layout::Le16(f + 12), bits = layout::Le16(f + 14);
        if (tag == 0 || channels == 0 || rate == 0 || align == 0) return false;
        return tag != 1 || (uint64_t(rate) * align == byteRate && align == channels * ((bits + 7) / 8));
    }
    if (Same(type, "VP8X")) return true;
    if (Same(type, "VP8L")) return b.Has(at + 8, 1) && b.p[at + 8] == 0x2F;
    return Same(type, "VP8 ") && b.Has(at + 8, 6) && b.p[at + 11] == 0x9D && b.p[at + 12] == 0x01 && b.p[at + 13] == 0x2A;
}

CChainFilter::Step CRiffType::Element(const UnitBytes& b, uint64_t at) {
    if (at == 0 && done_ == 0) {
        end_ = uint64_t(b.Le32(4)) + 8;
        formatSeen_ = false;
        return NextAfter(12);
    }
    const uint64_t pos = done_ + at;   // from the file's start
    if (!b.Has(at, 8) || !FourCc(b.p + at)) return Cut();
    const uint64_t size = b.Le32(at + 4);
    if (!formatSeen_) {
        if (!FormatChunk(b, at, size)) return Cut();
        formatSeen_ = (std::strcmp(form_, "WEBP") == 0) || Same(b.p + at, "fmt ");
    }
    const uint64_t length = 8 + size + (size & 1);
    // The last chunk may leave out its pad byte.
    if (pos + length == end_ || pos + 8 + size == end_) return formatSeen_ ? EndAfter(end_ - pos) : Cut();
    if (pos + length > end_) return Cut();
    return NextAfter(length);
}

// ---------------------------------------------------------------------------------------------
// ISO base media: boxes of a size (32 BE, counting the header; 1: a 64-bit size follows the
// type) and a type. The first is "ftyp" with the major brand at +8.

namespace {
constexpr const char* kTopLevelBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta",
                                          "moof", "mfra", "pdin", "sidx", "styp", "pnot", "udta", "idat"};
bool TopLevel(const uint8_t* type) {
    for (const char* t : kTopLevelBoxes)
        if (std::memcmp(type, t, 4) == 0) return true;
    return false;
}
}  // namespace

size_t CIsoMediaType::Kind(const uint8_t* brand) {
    if (Same(brand, "qt  ")) return Mov;
    if (Same(brand, "3gp") || Same(brand, "3g2")) return ThreeGp;
    if (Same(brand, "M4A ") || Same(brand, "M4B ")) return M4a;
    if (Same(brand, "heic") || Same(brand, "heix") || Same(brand, "mif1") || Same(brand, "msf1") ||
        Same(brand, "heim") || Same(brand, "heis"))
        return Heic;
    return Mp4;
}

bool CIsoBoxWalk::IsStart(const UnitBytes& b) {
    if (!b.p || !b.Has(0, 16) || b.p[4] != 'f' || !Same(b.p + 4, "ftyp")) return false;
    const uint32_t size = b.Be32(0);
    if (size < 16 || size > 4096 || size % 4 != 0 || !FourCc(b.p + 8)) return false;
    previousKind = kind;
    kind = CIsoMediaType::Kind(b.p + 8);
    return true;
}

CChainFilter::Step CIsoBoxWalk::Element(const UnitBytes& b, uint64_t at) {
    if (at == 0 && done_ == 0) {
        movie_ = media_ = false;
        boxes_ = 0;
    }
    // A box that is not a known top-level box ends the file where it begins, once the movie
    // (or, in an image file, the item metadata) was found.
    const bool whole = movie_ && media_;
    if (!b.Has(at, 16) || !TopLevel(b.p + at + 4)) return whole ? EndAfter(0) : Cut();
    uint64_t size = b.Be32(at), header = 8;
    if (size == 1) {
        size = uint64_t(b.Be32(at + 8)) << 32 | b.Be32(at + 12);
        header = 16;
    }
    if (size < header) return whole ? EndAfter(0) : Cut();
    const uint8_t* type = b.p + at + 4;
    if (Same(type, "moov") || Same(type, "meta")) {
        // Its first child: a box inside it ("meta" is a full box: 4 bytes of version and flags).
        const uint64_t child = at + header + (type[0] == 'm' && type[1] == 'e' ? 4 : 0);
        if (b.Has(child, 8)) {
            const uint64_t childSize = b.Be32(child);
            if (childSize < 8 || childSize > size || !FourCc(b.p + child + 4)) return whole ? EndAfter(0) : Cut();
        }
        movie_ = true;
    }
    if (Same(type, "mdat")) media_ = true;
    if (at != 0 || done_ != 0) ++boxes_;
    return NextAfter(size);
}

void CIsoMediaType::Reset() {
    ClearLists();
    walk_.Reset();
}

void CIsoMediaType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    walk_.SetContext(context_);
    const size_t before = walk_.GetResults().size();
    walk_.ProcessUnit(unit, data, u);
    const FoundFileList& found = walk_.GetResults();
    for (size_t i = before; i < found.size(); ++i) {
        // A file that began before the latest start was cut by it: the previous kind.
        const size_t kind = found[i].firstUnit == walk_.CurrentFirst() ? walk_.kind : walk_.previousKind;
        Report(kind, found[i].firstUnit, found[i].size, found[i].chance);
    }
}

// ---------------------------------------------------------------------------------------------
// Office Open XML and OpenDocument: ZIP local headers "PK\3\4" with the method at +8, the
// uncompressed size at +22, the name length at +26 and the name at +30. The OpenDocument
// mimetype entry is stored uncompressed, its text at +38.

namespace {
constexpr char kOdfMime[] = "application/vnd.oasis.opendocument.";
struct OdfKind {
    const char* suffix;
    COfficeZipType::Subtype kind;
};
constexpr OdfKind kOdfKinds[] = {{"text", COfficeZipType::Odt},
                                 {"spreadsheet", COfficeZipType::Ods},
                                 {"presentation", COfficeZipType::Odp}};
}  // namespace

int COfficeZipType::StartKind(const UnitBytes& b) {
    if (!b.StartsWith("PK\3\4", 4) || !b.Has(0, 30)) return -1;
    const uint16_t nameLength = b.Le16(26);
    // An Office Open XML package: Microsoft Office writes "[Content_Types].xml" first,
    // LibreOffice "_rels/.rels".
    if (nameLength == 19 && b.Has(30, 19) && Same(b.p + 30, "[Content_Types].xml")) return Docx;
    if (nameLength == 11 && b.Has(30, 11) && Same(b.p + 30, "_rels/.rels")) return Docx;
    if (nameLength != 8 || b.Le16(8) != 0 || !b.Has(30, 8) || !Same(b.p + 30, "mimetype")) return -1;
    const uint32_t length = b.Le32(22);
    constexpr size_t prefix = sizeof kOdfMime - 1;
    if (length <= prefix || length > 64 || !b.Has(38, length) || !Same(b.p + 38, kOdfMime)) return -1;
    for (const OdfKind& k : kOdfKinds)
        if (length == prefix + std::strlen(k.suffix) && Same(b.p + 38 + prefix, k.suffix)) return int(k.kind);
    return -1;
}

bool COfficeZipType::Wanted() const {
    if (enabled) return true;
    for (const CTypeFilter* d : dependents)
        if (d->enabled) return true;
    return false;
}

COfficeZipType::COfficeZipType() : CFormatFilter(kType, 5) {
    // Office Open XML: the first part folder among the entry names names the kind.
    walk_.onName = [this](std::string_view name) {
        if (!ooxml_ || kind_ != Docx) return;
        if (name.starts_with("xl/")) kind_ = Xlsx;
        else if (name.starts_with("ppt/")) kind_ = Pptx;
        if (kind_ != Docx || name.starts_with("word/")) ooxml_ = false;   // named
    };
}

void COfficeZipType::Reset() {
    ClearLists();
    inFile_ = false;
}

void COfficeZipType::Finish(uint64_t size, RecoveryChance chance) {
    Report(kind_, first_, size, chance);
    inFile_ = false;
}

void COfficeZipType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (const int kind = StartKind(b); kind >= 0) {
        if (inFile_) Finish(done_, RecoveryChance::Poor);
        inFile_ = true;
        ooxml_ = kind == Docx;
        kind_ = size_t(kind);
        first_ = unit;
        done_ = 0;
        chance_ = RecoveryChance::Good;
        walk_.Start();
    }
    if (!inFile_) return;
    if (!data) chance_ = RecoveryChance::Poor;
    switch (walk_.Unit(b, done_)) {
    case ZipWalk::State::End:
        return Finish(walk_.end, walk_.damaged ? RecoveryChance::Poor : chance_);
    case ZipWalk::State::Broken:
        if (walk_.proven == 0) {
            inFile_ = false;   // a local header and nothing of an archive after it
            return;
        }
        return Finish(walk_.end, RecoveryChance::Poor);
    case ZipWalk::State::Mismatch:
        inFile_ = false;
        return;
    case ZipWalk::State::Going:
        break;
    }
    done_ += u;
    if (done_ > kMaxZip) Finish(kMaxZip, RecoveryChance::Poor);
}

// ---------------------------------------------------------------------------------------------
// 7z: "7z" BC AF 27 1C, version (2), CRC-32 of the next 20 bytes, the end header's offset from
// byte 32 (64 LE), its size (64 LE) and CRC (32 LE).

bool C7zType::IsStart(const UnitBytes& b) {
    return b.StartsWith("7z\xBC\xAF\x27\x1C", 6) && b.Has(0, 32) && Crc32(b.p + 12, 20) == b.Le32(8);
}

CChainFilter::Step C7zType::Element(const UnitBytes& b, uint64_t at) {
    if (at == 0 && done_ == 0) {
        const uint64_t offset = uint64_t(b.Le32(16)) << 32 | b.Le32(12);
        endSize_ = uint64_t(b.Le32(24)) << 32 | b.Le32(20);
        endCrc_ = b.Le32(28);
        if (offset > kMaxSizedFile || endSize_ > kMaxSizedFile || endSize_ == 0) return Cut();
        return NextAfter(32 + offset);
    }
    // The end header, its CRC checked when the window holds it: one that fails leaves the
    // archive's extent known but its contents unlisted.
    if (b.Has(at, endSize_) && Crc32(b.p + at, size_t(endSize_)) != endCrc_) chance_ = RecoveryChance::Poor;
    return EndAfter(endSize_);
}

// ---------------------------------------------------------------------------------------------
// RAR 4: "Rar!" 1A 07 00, then blocks: CRC (16), type (72..7B), flags (16), header size (16),
// and with flag 8000 a data size (32) after them; a file block (74) with flag 0100 has the high
// 32 bits of its data size at +32; the CRC is the low half of the CRC-32 of the header after
// it. 7B ends the archive.
// RAR 5: "Rar!" 1A 07 01 00, then blocks: CRC-32, header size, type, flags (variable-length
// integers: 7 bits a byte, low first), with flag 1 an extra-area size and with flag 2 a data
// size. Type 5 ends the archive.

namespace {
// A variable-length integer at `at`; false when it is not readable or longer than 10 bytes.
bool Vint(const UnitBytes& b, uint64_t& at, uint64_t& v) {
    v = 0;
    for (int i = 0; i < 10; ++i) {
        if (!b.Has(at, 1)) return false;
        const uint8_t c = b.p[at++];
        v |= uint64_t(c & 0x7F) << (7 * i);
        if (!(c & 0x80)) return true;
    }
    return false;
}
}  // namespace

bool CRarType::IsStart(const UnitBytes& b) {
    if (b.StartsWith("Rar!\x1A\x07\x01\x00", 8)) {
        rar5_ = true;
        return true;
    }
    if (b.StartsWith("Rar!\x1A\x07\x00", 7)) {
        rar5_ = false;
        return true;
    }
    return false;
}

CChainFilter::Step CRarType::Element(const UnitBytes& b, uint64_t at) {
    if (at == 0 && done_ == 0) {
        blocks_ = 0;
        return NextAfter(rar5_ ? 8 : 7);
    }
    ++blocks_;   // the headers examined, this one included
    if (rar5_) {
        uint64_t p = at + 4, headerSize = 0, type = 0, flags = 0, extra = 0, data = 0;
        if (!Vint(b, p, headerSize) || headerSize == 0 || headerSize > 0x200000) return Cut();
        const uint64_t headerEnd = p + headerSize;
        if (!Vint(b, p, type) || type < 1 || type > 5 || !Vint(b, p, flags)) return Cut();
        if ((flags & 1) && !Vint(b, p, extra)) return Cut();
        if ((flags & 2) && !Vint(b, p, data)) return Cut();
        if (p > headerEnd || data > kMaxSizedFile) return Cut();
        if (!b.Has(at, headerEnd - at) || Crc32(b.p + at + 4, headerEnd - at - 4) != b.Le32(at)) return Cut();
        const uint64_t length = headerEnd - at + data;
        return type == 5 ? EndAfter(length) : NextAfter(length);
    }
    if (!b.Has(at, 7)) return Cut();
    const uint8_t type = b.p[at + 2];
    const uint16_t flags = b.Le16(at + 3);
    const uint64_t headerSize = b.Le16(at + 5);
    if (type < 0x72 || type > 0x7B || headerSize < 7) return Cut();
    // The header's CRC: the low 16 bits of the CRC-32 of its bytes after the CRC field.
    if (b.Has(at, headerSize) && (Crc32(b.p + at + 2, headerSize - 2) & 0xFFFF) != b.Le16(at)) return Cut();
    uint64_t data = 0;
    if (flags & 0x8000) {
        if (!b.Has(at, 11)) return Cut();
        data = b.Le32(at + 7);
        if (type == 0x74 && (flags & 0x0100)) {
            if (!b.Has(at, 36)) return Cut();
            data |= uint64_t(b.Le32(at + 32)) << 32;
        }
    }
    if (data > kMaxSizedFile) return Cut();
    return type == 0x7B ? EndAfter(headerSize + data) : NextAfter(headerSize + data);
}

// ---------------------------------------------------------------------------------------------
// SQLite: "SQLite format 3" 00, page size at 16 (16 BE, 1 for 65536), write and read versions
// at 18 and 19, payload fractions at 21 to 23, schema format at 44, text encoding at 56,
// change counter at 24,
// page count at 28, valid when the number at 92 equals the change counter.

bool CSqliteType::IsStart(const UnitBytes& b) {
    // The fixed fields: write and read versions 1 or 2, payload fractions 64, 32 and 32, a
    // schema format of 1 to 4, a text encoding of 1 to 3 (0 in an empty database).
    if (!b.StartsWith("SQLite format 3", 16) || !b.Has(0, 100)) return false;
    const uint8_t* h = b.p;
    return (h[18] == 1 || h[18] == 2) && (h[19] == 1 || h[19] == 2) && h[21] == 64 && h[22] == 32 && h[23] == 32 &&
           b.Be32(44) <= 4 && b.Be32(56) <= 3;
}

CChainFilter::Step CSqliteType::Element(const UnitBytes& b, uint64_t) {
    uint64_t page = b.Be16(16);
    if (page == 1) page = 65536;
    if (page < 512 || (page & (page - 1)) != 0) return Cut();
    const uint64_t pages = b.Be32(28);
    if (pages == 0 || b.Be32(92) != b.Be32(24)) return Cut();
    return EndAfter(page * pages);
}

// ---------------------------------------------------------------------------------------------
// FLAC: "fLaC", metadata blocks (last-flag and type byte, length 24 BE), STREAMINFO first: min
// and max block size (16 BE each), min and max frame size (24 BE each), then 20 bits of rate,
// 3 of channels, 5 of sample size and 36 of total samples.
// Frame header: FF F8|strategy, block-size and rate codes, channel and sample-size codes, the
// frame (fixed) or sample (variable) number UTF-8 coded, the block size and rate when their
// codes say so, CRC-8 (poly 07). The frame ends with the CRC-16 (poly 8005) of all its bytes.

namespace {
struct FlacTables {
    uint8_t crc8[256];
    uint16_t crc16[256];
    FlacTables() {
        for (int i = 0; i < 256; ++i) {
            uint8_t c = uint8_t(i);
            for (int k = 0; k < 8; ++k) c = uint8_t((c << 1) ^ ((c & 0x80) ? 0x07 : 0));
            crc8[i] = c;
            uint16_t d = uint16_t(i << 8);
            for (int k = 0; k < 8; ++k) d = uint16_t((d << 1) ^ ((d & 0x8000) ? 0x8005 : 0));
            crc16[i] = d;
        }
    }
};
const FlacTables& Tables() {
    static const FlacTables t;
    return t;
}
}  // namespace

bool CFlacType::FrameAt(const UnitBytes& b, uint64_t at, Frame& f) const {
    if (!b.Has(at, 6)) return false;
    const uint8_t* h = b.p + at;
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return false;
    const unsigned bsCode = h[2] >> 4, srCode = h[2] & 15, ch = h[3] >> 4, ss = (h[3] >> 1) & 7;
    if (bsCode == 0 || srCode == 15 || ch > 10 || ss == 3 || ss == 7 || (h[3] & 1)) return false;
    uint64_t p = 4;
    // The coded number: 0xxxxxxx, or 11..10 and continuation bytes 10xxxxxx.
    unsigned extra = 0;
    uint64_t number = h[4];
    if (h[4] & 0x80) {
        while (extra < 7 && (h[4] << (extra + 1)) & 0x80) ++extra;
        if (extra == 0 || extra > 6) return false;
        number = h[4] & (0x3F >> extra);
    }
    if (!b.Has(at, 4 + 1 + extra + 2 + 2 + 1)) return false;
    ++p;
    for (unsigned i = 0; i < extra; ++i, ++p) {
        if ((h[p] & 0xC0) != 0x80) return false;
        number = number << 6 | (h[p] & 0x3F);
    }
    uint32_t bs = 0;
    if (bsCode == 1) bs = 192;
    else if (bsCode <= 5) bs = 576u << (bsCode - 2);
    else if (bsCode == 6) bs = uint32_t(h[p++]) + 1;
    else if (bsCode == 7) { bs = uint32_t(h[p] << 8 | h[p + 1]) + 1; p += 2; }
    else bs = 256u << (bsCode - 8);
    if (srCode == 12) p += 1;
    else if (srCode == 13 || srCode == 14) p += 2;
    uint8_t crc = 0;
    for (uint64_t i = 0; i < p; ++i) crc = Tables().crc8[crc ^ h[i]];
    if (crc != h[p]) return false;
    const bool variable = h[1] & 1;
    f.firstSample = variable ? number : number * fixedBlock_;
    f.blockSize = bs;
    f.headerLength = uint32_t(p + 1);
    return true;
}

void CFlacType::Reset() {
    CCarvingFilter::Reset();
    meta_ = true;
}

void CFlacType::End(uint64_t end, RecoveryChance chance) {
    if (end == 0) {
        inFile_ = false;
    } else {
        Finish(end, chance);
    }
}

void CFlacType::ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t u) {
    UnitBytes b(data, u, Context(u));
    if (b.StartsWith("fLaC", 4) && b.Has(0, 42) && (data[4] & 0x7F) == 0 && b.Be16(6) == 34) {
        Begin(unit);
        meta_ = true;
        next_ = 4;
        fixedBlock_ = b.Be16(8) == b.Be16(10) ? b.Be16(10) : 0;
        maxFrame_ = uint64_t(data[15]) << 16 | b.Be16(16);
        total_ = uint64_t(data[21] & 0x0F) << 32 | b.Be32(22);
        lastEnd_ = lastZero_ = sampleEnd_ = 0;
    }
    if (!inFile_) return;
    if (!data) {
        // The frames' CRCs cannot be followed over it.
        if (!meta_ || next_ < u) return End(meta_ ? done_ + next_ : lastEnd_, RecoveryChance::Poor);
        chance_ = RecoveryChance::Poor;
        next_ -= u;
        Advance(u);
        return;
    }
    uint64_t i = 0;
    if (meta_) {
        for (;;) {
            if (next_ >= u) {
                next_ -= u;
                Advance(u);
                return;
            }
            if (!b.Has(next_, 4) || (data[next_] & 0x7F) == 127) return End(done_ + next_, RecoveryChance::Poor);
            const bool last = data[next_] & 0x80;
            next_ += 4 + (uint64_t(data[next_ + 1]) << 16 | b.Be16(next_ + 2));
            if (last) break;
        }
        meta_ = false;
        frameStart_ = scanned_ = done_ + next_;
        crc_ = 0;
        lastEnd_ = frameStart_;   // the metadata alone, if no frame follows
        firstFrame_ = true;
        i = next_ < u ? next_ : u;
    } else {
        i = scanned_ - done_;   // past this unit while the first frame lies further on
    }
    const uint64_t bound = (maxFrame_ ? maxFrame_ : 0x1000000) + 16;
    const FlacTables& t = Tables();
    for (; i < u; ++i) {
        const uint64_t a = done_ + i;
        if (firstFrame_) {   // the first frame: its header, sample 0
            Frame f;
            if (!FrameAt(b, i, f) || f.firstSample != 0) return End(frameStart_, RecoveryChance::Poor);
            sampleEnd_ = f.blockSize;
            firstFrame_ = false;
        } else if (crc_ == 0 && a > frameStart_ + 6) {
            Frame f;
            if (FrameAt(b, i, f) && f.firstSample == sampleEnd_) {
                lastEnd_ = frameStart_ = a;
                lastZero_ = 0;
                sampleEnd_ = f.firstSample + f.blockSize;
            } else {
                lastZero_ = a;
                if (total_ && sampleEnd_ >= total_) return Finish(a, chance_);
            }
        }
        crc_ = uint16_t(crc_ << 8) ^ t.crc16[(crc_ >> 8) ^ data[i]];
        if (a - frameStart_ > bound) {
            // Frames that stop before the sample count of STREAMINFO: the file was cut.
            const bool whole = lastZero_ && (total_ == 0 || sampleEnd_ >= total_);
            return End(lastZero_ ? lastZero_ : lastEnd_, whole ? chance_ : RecoveryChance::Poor);
        }
    }
    if (scanned_ < done_ + u) scanned_ = done_ + u;
    Advance(u);
}
