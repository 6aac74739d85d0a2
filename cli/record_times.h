// The times a record's format stores, in UTC, for the JSON output, `--utc` and the body file:
// NTFS's four times of $STANDARD_INFORMATION (created, modified, MFT changed, accessed; 100 ns);
// FAT's modification (2 s), creation (10 ms) and access (the day only), as local times taken to
// UTC in this computer's time zone; exFAT's modification (1 s: the odd second of its 10 ms
// field), creation (10 ms) and access (2 s), kept in UTC; the modification time of Recycle Bin
// entries (UTC; 2 s). Also an NTFS file's first cluster, which its record, not the scan, knows.
#pragma once
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "scan/record.h"

namespace cli {

struct RecordTimes {
    // FILETIMEs (100-ns units since 1601, UTC); 0 when the format does not store the time.
    uint64_t created = 0, modified = 0, accessed = 0, changed = 0;
    int digits = 0;              // the stored precision: digits after the second
    int createdDigits = 0;       // the same for the creation time
    uint64_t firstCluster = 0;   // NTFS: the first cluster of a non-resident $DATA; else 0
    bool mftRecord = false;      // an NTFS file known by its MFT record (the record's id)
};

// False when the record stores no time at all (a carved file).
bool ReadRecordTimes(const FileRecord& record, RecordTimes& out);

// "2025-03-14T09:30:00Z", with `digits` decimals of the second before the "Z"; `separator`
// between the date and the time. Empty for 0.
std::string UtcText(uint64_t fileTime, int digits, char separator = 'T');
// UtcText appended to `out` (nothing for 0).
void AppendUtcText(std::string& out, uint64_t fileTime, int digits, char separator = 'T');
// "2025-03-14T09:30:00" of `time` (RecordTimeStamp's form) appended to `out`.
void AppendTimeStamp(std::string& out, const plat::SystemTime& time, char separator);
// Seconds since 1970 (the body file's times); 0 for 0.
int64_t UnixSeconds(uint64_t fileTime);

}  // namespace cli
