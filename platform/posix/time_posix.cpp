// The clock and local time on POSIX systems.
#include <ctime>

#include "platform/platform.h"
#include "platform/posix/time_posix.h"

namespace plat {

using posix::UnixToFileTime;

uint64_t CurrentFileTime() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToFileTime(ts);
}

namespace {
// 134774 days of 86400 seconds lie between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDiff = 11644473600ll;
int64_t OffsetAt(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm lt;
    if (!::localtime_r(&t, &lt)) return 0;
    return lt.tm_gmtoff;
}
}  // namespace

bool FileTimeToLocalFileTime(uint64_t utc, uint64_t& local) {
    int64_t secs = static_cast<int64_t>(utc / 10000000ull) - kEpochDiff;
    int64_t off = OffsetAt(secs) * 10000000ll;
    if (off < 0 && utc < static_cast<uint64_t>(-off)) return false;
    local = static_cast<uint64_t>(static_cast<int64_t>(utc) + off);
    return true;
}

bool LocalFileTimeToFileTime(uint64_t local, uint64_t& utc) {
    int64_t secs = static_cast<int64_t>(local / 10000000ull) - kEpochDiff;
    // The offset depends on the UTC time being sought, so a first guess reads the local time as
    // UTC. In New York on the spring change day, 04:00 local first finds -5 h, hence 09:00 UTC,
    // where the offset is -4 h, so the result is 08:00 UTC.
    int64_t off = OffsetAt(secs - OffsetAt(secs)) * 10000000ll;
    if (off > 0 && local < static_cast<uint64_t>(off)) return false;
    utc = static_cast<uint64_t>(static_cast<int64_t>(local) - off);
    return true;
}

}  // namespace plat
