/*
 * Converts FILETIME ticks (100 ns since 1601) to and from calendar fields and packed DOS date and
 * time, and joins paths. Calendar arithmetic runs on days counted from 1970, shifted by a constant
 * to the 1601 epoch. The DOS conversions go through SystemTime, so they share its range checks. No
 * time zone is applied anywhere.
 */
#include "platform/platform.h"

namespace plat {

namespace {
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: 1 March gives 0 and 1 January gives 306. For 1970-01-01 era
    // is 4, yoe 369 and doe 135080, so the result is 584388 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing. The last term matters on the final day of a
    // 400-year era: 146096 gives 145999 / 365 = 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return k[m - 1];
}
}  // namespace

bool FileTimeToSystemTime(uint64_t ft, SystemTime& st) {
    if (ft >= 0x8000000000000000ull) return false;
    uint64_t secs = ft / kTicksPerSecond;
    int64_t days = static_cast<int64_t>(secs / 86400) - kDaysFrom1601To1970;
    uint64_t rem = secs % 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    if (y > 30827) return false;
    st.year = static_cast<uint16_t>(y);
    st.month = static_cast<uint16_t>(m);
    st.day = static_cast<uint16_t>(d);
    // The remainder is negative before 1970, hence the added 7: 1601-01-01 is day -134774,
    // remainder -3, which gives 1, a Monday.
    st.dayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);   // 1970-01-01 was a Thursday
    st.hour = static_cast<uint16_t>(rem / 3600);
    st.minute = static_cast<uint16_t>((rem / 60) % 60);
    st.second = static_cast<uint16_t>(rem % 60);
    st.milliseconds = static_cast<uint16_t>((ft % kTicksPerSecond) / 10000);
    return true;
}

bool SystemTimeToFileTime(const SystemTime& st, uint64_t& ft) {
    // The month must be checked before DaysInMonth, which uses it as a table index.
    if (st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.day < 1 ||
        st.day > DaysInMonth(st.year, st.month) || st.hour > 23 || st.minute > 59 || st.second > 59 ||
        st.milliseconds > 999)
        return false;
    int64_t days = DaysFromCivil(st.year, st.month, st.day) + kDaysFrom1601To1970;
    uint64_t secs = static_cast<uint64_t>(days) * 86400 + st.hour * 3600u + st.minute * 60u + st.second;
    ft = secs * kTicksPerSecond + st.milliseconds * 10000ull;
    return true;
}

bool DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t& ft) {
    SystemTime st;
    st.year = static_cast<uint16_t>(1980 + (date >> 9));
    st.month = (date >> 5) & 0x0F;
    st.day = date & 0x1F;
    st.hour = time >> 11;
    st.minute = (time >> 5) & 0x3F;
    // Stored in two-second steps; raw values 30 and 31 become 60 and 62, which
    // SystemTimeToFileTime refuses, as it does a zero month or day.
    st.second = static_cast<uint16_t>((time & 0x1F) * 2);
    return SystemTimeToFileTime(st, ft);
}

bool FileTimeToDosDateTime(uint64_t ft, uint16_t& date, uint16_t& time) {
    SystemTime st;
    // The year field has 7 bits, so it ends at 1980 + 127 = 2107.
    if (!FileTimeToSystemTime(ft, st) || st.year < 1980 || st.year > 2107) return false;
    date = static_cast<uint16_t>(((st.year - 1980) << 9) | (st.month << 5) | st.day);
    time = static_cast<uint16_t>((st.hour << 11) | (st.minute << 5) | (st.second / 2));
    return true;
}

char16_t PathSeparator() {
#ifdef _WIN32
    return u'\\';
#else
    return u'/';
#endif
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    char16_t last = folder.back();
    if (last == u'/' || last == u'\\') return folder + name;
    return folder + PathSeparator() + name;
}

}  // namespace plat
