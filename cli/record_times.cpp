#include "cli/record_times.h"

#include <cstdio>
#include <vector>

#include "layout/bytes.h"
#include "layout/ntfs_attr.h"
#include "layout/ntfs_record.h"
#include "platform/platform.h"
#include "reader/data_reader.h"

namespace cli {

namespace {

namespace ntfs = layout::ntfs;

// The 10 ms field of a creation time in 100-ns units (a value past 199 is not one: none).
uint64_t TenMs(uint8_t tenMs) { return tenMs < 200 ? uint64_t{tenMs} * 100000 : 0; }

bool NtfsTimes(const FileRecord& r, RecordTimes& out) {
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
    if (!recovery::ReadMftRecord(r.device, r.id, buffer, size) || size > buffer.size()) return false;
    out.mftRecord = true;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    ntfs::StandardTimes times;
    if (ntfs::GetResidentValue(ntfs::FindAttribute(buffer.data(), size, ntfs::kTypeStandardInformation), &value, &length) &&
        ntfs::ReadStandardTimes(value, length, times)) {
        out.created = times.created;
        out.modified = times.modified;
        out.changed = times.mftChanged;
        out.accessed = times.accessed;
        out.digits = 7;
        out.createdDigits = 7;
    }
    if (const uint8_t* data = ntfs::FindAttribute(buffer.data(), size, ntfs::kTypeData); data && data[ntfs::kAttrNonResident]) {
        ntfs::ClusterRun run{};
        uint32_t count = 0;
        ntfs::DecodeRuns(data, &run, 1, count);
        if (count == 1 && run.lcn > 0) out.firstCluster = static_cast<uint64_t>(run.lcn);
    }
    return out.modified != 0;
}

// A FAT entry's local date and time (and tens of milliseconds past it) in UTC, by this
// computer's time zone; false when the date is not set or not valid.
bool LocalDosTime(uint16_t date, uint16_t time, uint8_t tenMs, uint64_t& utc) {
    uint64_t local = 0;
    return plat::DosDateTimeToFileTime(date, time, local) && plat::LocalFileTimeToFileTime(local + TenMs(tenMs), utc);
}

}  // namespace

bool ReadRecordTimes(const FileRecord& r, RecordTimes& out) {
    out = RecordTimes{};
    uint64_t t = 0;
    if (r.kind == RecordKind::Fat) {
        // Local time as the volume stores it.
        if (!LocalDosTime(r.dosDate, r.dosTime, 0, t)) return false;
        out.modified = t;
        if (LocalDosTime(r.createdDate, r.createdTime, r.created10ms, out.created)) out.createdDigits = 2;
        LocalDosTime(r.accessedDate, 0, 0, out.accessed);
        return true;
    }
    if (r.kind == RecordKind::Ntfs && r.firstUnit == 0 && r.id < RecycleIdBase && r.id != OrphanRecordId &&
        r.id != RootRecordId)
        return NtfsTimes(r, out);
    if (r.kind == RecordKind::Exfat || r.kind == RecordKind::RecycleBin || r.kind == RecordKind::Ntfs) {
        if (!plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, t)) return false;
        out.modified = t;
        if (r.kind == RecordKind::Exfat) {
            // Kept in UTC: the modification with the odd second its 10 ms field gives, the
            // creation with its 10 ms.
            if (r.oddSecond) out.modified += 10000000;
            if (plat::DosDateTimeToFileTime(r.createdDate, r.createdTime, t)) {
                out.created = t + TenMs(r.created10ms);
                out.createdDigits = 2;
            }
            if (plat::DosDateTimeToFileTime(r.accessedDate, r.accessedTime, t)) out.accessed = t;
        }
        return true;
    }
    return false;
}

std::string UtcText(uint64_t fileTime, int digits, char separator) {
    plat::SystemTime s;
    if (fileTime == 0 || !plat::FileTimeToSystemTime(fileTime, s)) return {};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", s.year, s.month, s.day, separator, s.hour,
                          s.minute, s.second);
    if (digits > 0) {
        // The 100-ns units within the second, cut to `digits`.
        uint64_t fraction = fileTime % 10000000;
        for (int d = 7; d > digits; --d) fraction /= 10;
        n += std::snprintf(buf + n, sizeof buf - n, ".%0*llu", digits, static_cast<unsigned long long>(fraction));
    }
    std::snprintf(buf + n, sizeof buf - n, "Z");
    return buf;
}

int64_t UnixSeconds(uint64_t fileTime) {
    constexpr uint64_t kEpoch = 116444736000000000ull;   // 1970-01-01 in FILETIME
    if (fileTime == 0) return 0;
    return fileTime >= kEpoch ? int64_t((fileTime - kEpoch) / 10000000) : -int64_t((kEpoch - fileTime + 9999999) / 10000000);
}

}  // namespace cli
