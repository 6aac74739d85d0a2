/*
 * Decodes the index file of one recycled item from memory into its original path, size and
 * deletion time. The fixed fields are read first, then the path in the form its version uses, and
 * last the long-path prefix is removed. Each length is checked before the bytes it covers are
 * read, and the first failed check decides the status returned.
 */
#include "scan/recycle_info.h"

#include "layout/bytes.h"

namespace {

using layout::Le32;
using layout::Le64;

// Up to `units` UTF-16 units from `p`, ending at the first zero. `terminated` tells whether a
// zero was met.
std::u16string Utf16Field(const uint8_t* p, size_t units, bool& terminated) {
    // The caller must have checked that 2 * units bytes are readable from p.
    std::u16string s;
    terminated = false;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (c == 0) {
            terminated = true;
            break;
        }
        s.push_back(c);
    }
    return s;
}

// Paths longer than the classic limit may carry the long-path prefix "\\?\"; the file they
// name is the same without it.
void DropLongPathPrefix(std::u16string& path) {
    static constexpr char16_t kPrefix[] = u"\\\\?\\";
    // A path of "\\?\C:\a.txt" becomes "C:\a.txt"; one shorter than four units cannot match and
    // stays as it is.
    if (path.compare(0, 4, kPrefix) == 0) path.erase(0, 4);
}

}  // namespace

RecycleInfoStatus ParseRecycleInfo(const uint8_t* data, size_t size, RecycleInfo& out) {
    out = RecycleInfo{};
    if (data == nullptr || size < kRecycleInfoV1Path) return RecycleInfoStatus::TooShort;
    const uint64_t version = Le64(data + kRecycleInfoVersion);
    // Compared in all 64 bits before the narrowing below, so 0x100000001 is refused and not taken
    // for 1.
    if (version != 1 && version != 2) return RecycleInfoStatus::BadVersion;
    out.version = static_cast<uint32_t>(version);
    out.size = Le64(data + kRecycleInfoSize);
    out.deletionTime = Le64(data + kRecycleInfoDeleted);

    bool terminated = false;
    if (version == 1) {
        if (size < kRecycleInfoV1Bytes) return RecycleInfoStatus::TooShort;
        out.path = Utf16Field(data + kRecycleInfoV1Path, kRecycleInfoV1PathUnits, terminated);
        if (!terminated) return RecycleInfoStatus::NoTerminator;
    } else {
        if (size < kRecycleInfoV2Path) return RecycleInfoStatus::TooShort;
        const uint32_t units = Le32(data + kRecycleInfoV2Length);
        if (units == 0 || units > kRecycleInfoMaxPathUnits ||
            size_t{units} > (size - kRecycleInfoV2Path) / 2)
            return RecycleInfoStatus::BadLength;
        out.path = Utf16Field(data + kRecycleInfoV2Path, units, terminated);
    }
    DropLongPathPrefix(out.path);
    // Reached when the first unit is zero or the path was nothing but the prefix.
    if (out.path.empty()) return RecycleInfoStatus::EmptyPath;
    return RecycleInfoStatus::Ok;
}

const char16_t* RecycleInfoStatusText(RecycleInfoStatus status) {
    switch (status) {
    case RecycleInfoStatus::Ok: return u"ok";
    case RecycleInfoStatus::TooShort: return u"truncated";
    case RecycleInfoStatus::BadVersion: return u"unknown version";
    case RecycleInfoStatus::NoTerminator: return u"path without end";
    case RecycleInfoStatus::BadLength: return u"bad path length";
    case RecycleInfoStatus::EmptyPath: return u"empty path";
    }
    return u"";
}
