/*
 * Turns a path into one readable device. OpenImageFile tests the head bytes for an Expert Witness
 * file, then looks for a gap in a numbered or lettered series, and last joins the pieces into a
 * SplitDevice or opens the path as it stands. SplitPieces and MissingSplitPiece both rest on
 * SeriesOf, which walks the suffixes until a name is not there.
 */
#include "platform/image_files.h"

#include <cstring>

#include "platform/os.h"

namespace plat::images {

namespace {

constexpr uint8_t kEvf1[8] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
constexpr uint8_t kEvf2[8] = {'E', 'V', 'F', '2', 0x0D, 0x0A, 0x81, 0x00};

// The pieces of a split image, one after the other.
class SplitDevice : public Device {
public:
    // `start` is the sum of the sizes before the piece: pieces of 100 and 50 bytes start at 0 and
    // 100.
    struct Piece {
        std::unique_ptr<Device> device;
        uint64_t start = 0, size = 0;
    };
    explicit SplitDevice(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
        // The end of the last piece becomes the size, so the pieces must come in ascending order
        // without gaps.
        for (const Piece& p : pieces_) size_ = p.start + p.size;
    }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        // Compared by subtraction because offset + length could wrap; the first test keeps size_ -
        // offset from going below zero.
        if (offset > size_ || length > size_ - offset) {
            SetLastError(kErrorHandleEof);
            return false;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        for (const Piece& p : pieces_) {
            if (length == 0) break;
            // Passes over pieces that end at or before the offset. With pieces of 100 and 50
            // bytes, a read of 20 at 90 takes 10 bytes from the first at 90; offset is then 100,
            // and the other 10 come from the second at 0.
            if (offset >= p.start + p.size) continue;
            const uint64_t within = offset - p.start;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, p.size - within));
            if (!p.device->ReadAt(within, out, n)) return false;
            out += n;
            offset += n;
            length -= n;
        }
        return length == 0;
    }
    uint64_t Size() const override { return size_; }
    // One read may touch several pieces, so a single piece that answers no decides for the whole.
    bool ConcurrentReads() const override {
        for (const Piece& p : pieces_)
            if (!p.device->ConcurrentReads()) return false;
        return true;
    }

private:
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

class OffsetDevice : public Device {
public:
    OffsetDevice(std::unique_ptr<Device> inner, uint64_t base) : inner_(std::move(inner)), base_(base) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > UINT64_MAX - base_) {
            SetLastError(kErrorHandleEof);
            return false;
        }
        return inner_->ReadAt(base_ + offset, buffer, length);
    }
    // A base at or past the end gives 0; the plain difference would wrap to a huge size.
    uint64_t Size() const override { return inner_->Size() > base_ ? inner_->Size() - base_ : 0; }
    bool ConcurrentReads() const override { return inner_->ConcurrentReads(); }

private:
    std::unique_ptr<Device> inner_;
    uint64_t base_;
};

bool Exists(const std::u16string& path) {
    const uint32_t a = GetFileAttributes(path);
    return a != kInvalidAttributes && !(a & kAttrDirectory);
}

// The name after `name` in its series: "001" -> "002", "aa" -> "ab", "az" -> "ba"; empty past
// the last one.
std::u16string NextSuffix(std::u16string s, bool digits) {
    // Counts from the right with a carry: "099" turns its two nines to zeros and gives "100",
    // while "999" carries out of the front and gives the empty string.
    for (size_t i = s.size(); i-- > 0;) {
        const char16_t last = digits ? u'9' : u'z';
        if (s[i] != last) {
            ++s[i];
            return s;
        }
        s[i] = digits ? u'0' : u'a';
    }
    return {};
}

}  // namespace

namespace {

// The pieces of the series `first` starts, up to the first one missing, and the name of that one
// (empty past the series' last name). False when `first` is no first piece.
bool SeriesOf(const std::u16string& first, std::vector<std::u16string>& pieces, std::u16string& missing,
              bool& digits) {
    const size_t dot = first.find_last_of(u'.');
    const size_t slash = first.find_last_of(u"/\\");
    // A dot before the last slash belongs to a directory, as in "a.001/disk", and starts no
    // suffix.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
    const std::u16string suffix = first.substr(dot + 1);
    // Digits must be zeros up to a final 1, at least three long ("001", "0001"); letters must be
    // two to four times "a". The last character decides between them, so both can't hold.
    digits = suffix.size() >= 3 && suffix.back() == u'1';
    bool letters = suffix.size() >= 2 && suffix.size() <= 4;
    for (size_t i = 0; i < suffix.size(); ++i) {
        digits = digits && (i + 1 == suffix.size() || suffix[i] == u'0');
        letters = letters && suffix[i] == u'a';
    }
    if (!digits && !letters) return false;
    const std::u16string stem = first.substr(0, dot + 1);
    pieces = {first};
    std::u16string s = NextSuffix(suffix, digits);
    for (; !s.empty() && Exists(stem + s); s = NextSuffix(s, digits)) pieces.push_back(stem + s);
    missing = s.empty() ? s : stem + s;
    return true;
}

}  // namespace

std::vector<std::u16string> SplitPieces(const std::u16string& first) {
    std::vector<std::u16string> pieces;
    std::u16string missing;
    bool digits = false;
    if (!SeriesOf(first, pieces, missing, digits)) return {};
    if (pieces.size() < 2) return {};   // a file of its own that only looks like a first piece
    return pieces;
}

std::u16string MissingSplitPiece(const std::u16string& first, std::u16string* following) {
    std::vector<std::u16string> pieces;
    std::u16string missing;
    bool digits = false;
    // Probes just the one name after the gap: with .001 and .003 there, .002 is returned; with
    // .001 and .004 the series counts as ending at .001.
    if (!SeriesOf(first, pieces, missing, digits) || missing.empty()) return {};
    const size_t dot = missing.find_last_of(u'.');
    const std::u16string after = NextSuffix(missing.substr(dot + 1), digits);
    if (after.empty() || !Exists(missing.substr(0, dot + 1) + after)) return {};
    if (following) *following = missing.substr(0, dot + 1) + after;
    return missing;
}

bool IsExpertWitnessFile(const std::u16string& path) {
    auto raw = os::OpenRawPath(path);
    uint8_t head[8] = {};
    // A file that can't be opened or is under 8 bytes counts as another format, so OpenImageFile
    // goes on to its other ways of opening it.
    if (!raw || raw->Size() < sizeof head || !raw->ReadAt(0, head, sizeof head)) return false;
    return std::memcmp(head, kEvf1, 8) == 0 || std::memcmp(head, kEvf2, 8) == 0;
}

std::unique_ptr<Device> OpenImageFile(const std::u16string& path) {
    if (IsExpertWitnessFile(path)) return os::OpenExpertWitness(path);
    // Must come before the pieces are joined: SplitPieces stops at the gap and would yield a
    // shorter image with no error.
    if (!MissingSplitPiece(path).empty()) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    const std::vector<std::u16string> names = SplitPieces(path);
    if (names.empty()) return os::OpenRawPath(path);
    std::vector<SplitDevice::Piece> pieces;
    uint64_t start = 0;
    for (const std::u16string& name : names) {
        auto d = os::OpenRawPath(name);
        if (!d) return nullptr;
        const uint64_t size = d->Size();
        pieces.push_back({std::move(d), start, size});
        start += size;
    }
    return std::make_unique<SplitDevice>(std::move(pieces));
}

std::unique_ptr<Device> FromOffset(std::unique_ptr<Device> inner, uint64_t base) {
    // A null device passes through, so the result of a failed open can be handed in directly, as
    // OpenRange does.
    if (!inner || base == 0) return inner;
    return std::make_unique<OffsetDevice>(std::move(inner), base);
}

}  // namespace plat::images
