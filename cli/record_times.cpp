#include "cli/record_times.h"

#include "platform/platform.h"

namespace cli {

namespace {

// `value` in decimal at `p`, `width` digits with zeros in front; returns the end. A value of
// more digits (a year past 9999) gets them all.
char* PutPadded(char* p, unsigned value, int width) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n) *p++ = digits[--n];
    return p;
}

// The stamp of `s` at `p`; returns the end (at most 22 bytes).
char* PutStamp(char* p, const plat::SystemTime& s, char separator) {
    p = PutPadded(p, s.year, 4);
    *p++ = '-';
    p = PutPadded(p, s.month, 2);
    *p++ = '-';
    p = PutPadded(p, s.day, 2);
    *p++ = separator;
    p = PutPadded(p, s.hour, 2);
    *p++ = ':';
    p = PutPadded(p, s.minute, 2);
    *p++ = ':';
    return PutPadded(p, s.second, 2);
}

}  // namespace

void AppendTimeStamp(std::string& out, const plat::SystemTime& s, char separator) {
    char text[32];
    out.append(text, static_cast<size_t>(PutStamp(text, s, separator) - text));
}

void AppendUtcText(std::string& out, uint64_t fileTime, int digits, char separator) {
    plat::SystemTime s;
    if (fileTime == 0 || !plat::FileTimeToSystemTime(fileTime, s)) return;
    char text[64];
    char* p = PutStamp(text, s, separator);
    if (digits > 0) {
        // The 100-ns units within the second, cut to `digits`.
        unsigned fraction = static_cast<unsigned>(fileTime % 10000000);
        if (digits > 24) digits = 24;   // the buffer's room
        for (int d = 7; d > digits; --d) fraction /= 10;
        *p++ = '.';
        p = PutPadded(p, fraction, digits);
    }
    *p++ = 'Z';
    out.append(text, static_cast<size_t>(p - text));
}

std::string UtcText(uint64_t fileTime, int digits, char separator) {
    std::string text;
    AppendUtcText(text, fileTime, digits, separator);
    return text;
}

int64_t UnixSeconds(uint64_t fileTime) {
    constexpr uint64_t kEpoch = 116444736000000000ull;   // 1970-01-01 in FILETIME
    if (fileTime == 0) return 0;
    return fileTime >= kEpoch ? int64_t((fileTime - kEpoch) / 10000000) : -int64_t((kEpoch - fileTime + 9999999) / 10000000);
}

}  // namespace cli
