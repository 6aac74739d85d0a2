// How solvane-cli writes the times a record stores (RecordStoredTimes, scan/record_view.h): in
// UTC for the JSON output, `--utc` and the body file.
#pragma once
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace cli {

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
