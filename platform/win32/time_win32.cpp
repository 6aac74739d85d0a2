// The clock and local time on Windows.
#include "platform/win32/win.h"

#include "platform/platform.h"

namespace plat {

using win::FromFileTime;
using win::TakeLastError;
using win::ToFileTime;

uint64_t CurrentFileTime() {
    // The system clock in UTC, as 100-nanosecond steps since 1601.
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return FromFileTime(ft);
}

bool FileTimeToLocalFileTime(uint64_t utc, uint64_t& local) {
    FILETIME in = ToFileTime(utc), out;
    // The leading :: selects the system's function; without it the name would mean this one. The
    // system applies the present daylight-saving offset, not that of the date converted.
    if (!::FileTimeToLocalFileTime(&in, &out)) {
        TakeLastError();
        return false;
    }
    local = FromFileTime(out);
    return true;
}

bool LocalFileTimeToFileTime(uint64_t local, uint64_t& utc) {
    FILETIME in = ToFileTime(local), out;
    if (!::LocalFileTimeToFileTime(&in, &out)) {
        TakeLastError();
        return false;
    }
    // Written only on success; after a failure utc is unchanged.
    utc = FromFileTime(out);
    return true;
}

}  // namespace plat
