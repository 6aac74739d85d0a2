/*
 * Turns the raw bytes of an NTFS folder index into a flat list of entries. The root value and an
 * index block wrap the same kind of header, so each parser checks its own wrapper and hands the
 * header to one shared entry walk. The walk appends without clearing, so one list can gather a
 * whole folder; sub-nodes are not followed, and blocks must be passed in one by one.
 */
#include "scan/recycle_index.h"

#include <cstring>

#include "disk/ntfs.h"
#include "layout/ntfs_record.h"

namespace {

constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;
// Fixups protect every 512 bytes of an index block, whatever the sector size.
constexpr uint32_t kIndexFixupStride = 512;

}  // namespace

bool ParseIndexEntries(const uint8_t* header, size_t size, std::vector<IndexEntry>& out) {
    if (!header || size < kIndexHeaderSize) return false;
    const size_t first = NtfsLe32(header + kIndexHeaderFirstEntry);
    size_t end = NtfsLe32(header + kIndexHeaderEntriesEnd);
    if (end > size) end = size;
    if (first < kIndexHeaderSize || first > end) return false;
    size_t pos = first;
    while (end - pos >= kIndexEntryKey) {
        const uint8_t* e = header + pos;
        const size_t length = NtfsLe16(e + kIndexEntryLength);
        const size_t keyLength = NtfsLe16(e + kIndexEntryKeyLength);
        const uint32_t flags = NtfsLe32(e + kIndexEntryFlags);
        // A length of at least 16 makes pos advance, and the upper bound keeps pos <= end, so end
        // - pos cannot wrap.
        if (length < kIndexEntryKey || length > end - pos || (length & 7) != 0) return false;
        if (flags & kIndexEntryLast) return true;
        if (keyLength > length - kIndexEntryKey) return false;
        const uint8_t* key = e + kIndexEntryKey;
        // A malformed key drops only this entry, since length still leads to the next.
        if (layout::ntfs::FileNameFits(key, keyLength)) {
            IndexEntry entry;
            const uint64_t reference = NtfsLe64(e + kIndexEntryReference);
            // For example, reference 0x0005000000000027 gives record 39 and sequence 5.
            entry.record = reference & kRecordNumberMask;
            entry.sequence = static_cast<uint16_t>(reference >> 48);
            entry.parent = layout::ntfs::FileNameParent(key);
            entry.nameSpace = key[kFnNamespace];
            entry.name = layout::ntfs::FileNameText(key);
            out.push_back(std::move(entry));
        }
        pos += length;
    }
    // The entries ran out without the last-entry marker.
    return false;
}

bool ParseIndexRoot(const uint8_t* value, size_t size, std::vector<IndexEntry>& out, bool& large,
                    uint32_t& blockSize) {
    large = false;
    blockSize = 0;
    if (!value || size < kIndexRootHeader + kIndexHeaderSize) return false;
    if (NtfsLe32(value + kIndexRootType) != _AH_TYPE_FN) return false;
    blockSize = NtfsLe32(value + kIndexRootBlockSize);
    const uint8_t* header = value + kIndexRootHeader;
    // Set before the entries are parsed, so the caller can go on to the blocks even when the
    // root's entries are damaged.
    large = (header[kIndexHeaderFlags] & kIndexHeaderLarge) != 0;
    return ParseIndexEntries(header, size - kIndexRootHeader, out);
}

bool ParseIndexBlock(uint8_t* block, size_t size, std::vector<IndexEntry>& out) {
    if (!block || size < kIndexBlockHeader + kIndexHeaderSize || size > kMaxIndexBlock) return false;
    if (std::memcmp(block, kIndexBlockSignature, 4) != 0) return false;
    // Must precede parsing: on disk the last two bytes of each 512 hold check values in place of
    // index data.
    if (!layout::ntfs::ApplyFixups(block, static_cast<uint32_t>(size), kIndexFixupStride)) return false;
    return ParseIndexEntries(block + kIndexBlockHeader, size - kIndexBlockHeader, out);
}
