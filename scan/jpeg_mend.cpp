/*
 * Goes through a scan's deleted JPEG records and gives those whose data lies in several pieces a
 * run list. `Clusters` hides whether FAT or exFAT calls do the work, so the loop only asks for a
 * cluster's size, state and bytes. Cheap checks on the record come first, then a look at one
 * cluster, and only then the costly search by `JoinJpeg`.
 */
#include "scan/jpeg_mend.h"

#include <string>
#include <vector>

#include "detectors/jpeg_join.h"
#include "detectors/type_filter.h"
#include "disk/exfat.h"
#include "disk/fat.h"

namespace {

bool JpegName(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    std::u16string ext = name.substr(dot + 1);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif";
}

class Clusters {
public:
    // A size of 0 means unusable geometry, and the caller must stop on it: `Read` divides by
    // `sector_`.
    Clusters(DeviceHandle h, RecordKind kind) : h_(h), kind_(kind) {
        if (kind == RecordKind::Fat) {
            FAT_GetClusterSize(h, &size_);
            FAT_GetSectorSize(h, &sector_);
            if (sector_ == 0 || size_ % sector_ != 0) size_ = 0;
        } else {
            EXFAT_GetClusterSize(h, &size_);
        }
    }
    uint32_t size() const { return size_; }
    // A failed query counts as not free, so a cluster of unknown state is never taken as file
    // data.
    bool Free(uint64_t c) const {
        if (kind_ == RecordKind::Fat) {
            uint64_t entry = ~uint64_t{0};
            return FAT_GetClusterChain(h_, c, &entry, 1) == DS_OK && entry == 0;
        }
        bool free = false;
        return EXFAT_IsClusterFree(h_, c, &free) == DS_OK && free;
    }
    bool Read(uint64_t c, uint8_t* buffer) const {
        if (kind_ == RecordKind::Fat) {
            uint64_t s = 0;
            return FAT_GetFirstSectorOfCluster(h_, c, &s) == DS_OK &&
                   FAT_ReadSectors(h_, s, size_ / sector_, buffer) == DS_OK;
        }
        return EXFAT_ReadClusters(h_, c, 1, buffer) == DS_OK;
    }

private:
    DeviceHandle h_;
    RecordKind kind_;
    uint32_t size_ = 0, sector_ = 0;
};

}  // namespace

uint64_t MendFragmentedJpegs(DriveScan& scan, DeviceHandle device, RecordKind kind, uint64_t endUnit) {
    const Clusters clusters(device, kind);
    const uint32_t u = clusters.size();
    if (u == 0) return 0;
    std::vector<uint8_t> buffer(u);
    uint64_t mended = 0;
    for (FileRecord& r : scan) {
        if (!r.isDeletedFile() || r.kind != kind || r.size < 4 || r.firstUnit < 2 || !r.runs.empty()) continue;
        if (r.size > MaxCarvedSize || !JpegName(r.name)) continue;
        const uint64_t n = (r.size + u - 1) / u;
        // Comparing `firstUnit` first keeps the subtraction from wrapping.
        if (r.firstUnit >= endUnit || n > endUnit - r.firstUnit) continue;
        // Whole where it lies: the end of image where the size says, in a free cluster.
        const uint64_t last = r.firstUnit + n - 1;
        // With 4096-byte clusters and a size of 10000, n is 3 and the marker is due at 9998 % 4096
        // = 1806 of the third cluster. With 8193 it straddles two clusters (`at` is 4095), so this
        // shortcut is passed over and `JoinJpeg` decides.
        const uint64_t at = (r.size - 2) % u;
        if (clusters.Free(last) && clusters.Read(last, buffer.data()) && at + 1 < u && buffer[at] == 0xFF &&
            buffer[at + 1] == 0xD9)
            continue;
        if (!clusters.Free(r.firstUnit)) continue;   // its first cluster is another file's now
        // Any free cluster may continue it: the first cluster of another deleted entry often lies
        // inside a newer file that was deleted since.
        const JpegJoin j = JoinJpeg(
            r.firstUnit, endUnit, u, r.size,
            [&](uint64_t c, uint8_t* b) { return clusters.Free(c) && clusters.Read(c, b); }, nullptr);
        // A single run says no more than the consecutive reading a record without runs already
        // gets.
        if (!j.whole || j.runs.size() < 2) continue;
        r.runs = j.runs;
        r.chance = RecoveryChance::Good;
        ++mended;
    }
    return mended;
}
