/*
 * Formats log lines and appends them to one log file, filtered by module and level. A single
 * static Logger holds the level names, the modules and the open file, and a static initialiser
 * fills in the levels and the standard modules at start-up. WriteLogArgs first asks LogWanted,
 * then builds a prefix, has FormatLogArgs expand the format in the manner of printf, and writes
 * the converted line. Until OpenLogFile has opened a file, messages are dropped. The state is not
 * locked.
 */
#include "disk/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

struct Logger {
    // The position of a name is its level number, and it also indexes LogModule::enabled, so the
    // order must agree with the LOG_ constants.
    std::vector<std::u16string> levels;
    // Modules are held by pointer so that the LogModule addresses handed out stay valid while the
    // map grows.
    std::map<std::u16string, std::unique_ptr<LogModule>> modules;
    std::unique_ptr<plat::File> file;
    std::u16string lastPath;
    // Closing the file does not clear this; it records that a log file was opened at some time in
    // the run.
    bool openedThisRun = false;
    bool initialised = false;
};

// Built on first use, so it exists whichever static initialiser asks for it first.
Logger& TheLogger() {
    static Logger logger;
    return logger;
}

// Logging is ready before anything else of the program runs.
struct LoggerInit {
    LoggerInit() { InitLogger(); }
} loggerInit;

// The width is a minimum: a longer body is appended whole and never cut. Left alignment fills with
// spaces whatever pad says, since zeros behind a number would change its value.
void AppendPadded(std::u16string& out, std::u16string_view body, size_t width, bool left,
                  char16_t pad = u' ') {
    if (body.size() >= width) {
        out.append(body);
        return;
    }
    size_t n = width - body.size();
    if (left) {
        out.append(body);
        out.append(n, u' ');
    } else {
        out.append(n, pad);
        out.append(body);
    }
}

std::u16string Digits(uint64_t v, unsigned base, bool upper) {
    const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t buf[64];
    size_t n = 0;
    // The loop runs at least once, so 0 gives "0". Digits come out lowest first and are reversed
    // below; 64 places would hold a 64-bit value even in base 2.
    do {
        buf[n++] = static_cast<char16_t>(d[v % base]);
        v /= base;
    } while (v);
    std::u16string s;
    while (n) s.push_back(buf[--n]);
    return s;
}

// The limit is tested before the character is read, so a fixed-size field without a terminator is
// not read past its end.
size_t WideLength(const char16_t* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}
size_t NarrowLength(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

}  // namespace

// Arguments are taken strictly in order, including those for a * width or precision. Each carries
// its kind, so a format that does not match converts or replaces the value instead of misreading
// memory. The result has at most maxChars characters.
std::u16string FormatLogArgs(std::u16string_view fmt, const LogArg* args, size_t count,
                             size_t maxChars) {
    std::u16string out;
    size_t next = 0;
    // Once the arguments run out this yields null, which the conversions below print as 0, "?" or
    // "(null)".
    auto take = [&]() -> const LogArg* { return next < count ? &args[next++] : nullptr; };
    size_t i = 0;
    while (i < fmt.size() && out.size() < maxChars) {
        char16_t c = fmt[i++];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        if (i >= fmt.size()) break;
        if (fmt[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        bool left = false, plus = false, space = false, zero = false, alt = false;
        for (; i < fmt.size(); ++i) {
            char16_t f = fmt[i];
            if (f == u'-') left = true;
            else if (f == u'+') plus = true;
            else if (f == u' ') space = true;
            else if (f == u'0') zero = true;
            else if (f == u'#') alt = true;
            else break;
        }
        size_t width = 0;
        bool hasWidth = false;
        if (i < fmt.size() && fmt[i] == u'*') {
            ++i;
            const LogArg* a = take();
            int64_t w = a ? (a->kind == LogArg::Unsigned ? static_cast<int64_t>(a->u) : a->i) : 0;
            // As in C, a negative * width means left alignment with the positive width: -8 acts
            // like "%-8".
            if (w < 0) { left = true; w = -w; }
            width = static_cast<size_t>(std::min<int64_t>(w, 4096));
            hasWidth = true;
        } else {
            while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                // Capping after each digit keeps a long run of digits from overflowing and limits
                // the padding to 4096 characters.
                width = std::min<size_t>(width * 10 + (fmt[i] - u'0'), 4096);
                hasWidth = true;
                ++i;
            }
        }
        bool hasPrecision = false;
        size_t precision = 0;
        if (i < fmt.size() && fmt[i] == u'.') {
            ++i;
            // A dot without digits counts as precision 0, which is not the same as having no
            // precision.
            hasPrecision = true;
            if (i < fmt.size() && fmt[i] == u'*') {
                ++i;
                const LogArg* a = take();
                int64_t p = a ? (a->kind == LogArg::Unsigned ? static_cast<int64_t>(a->u) : a->i) : 0;
                if (p < 0) hasPrecision = false;
                else precision = static_cast<size_t>(std::min<int64_t>(p, 1 << 20));
            } else {
                while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                    precision = std::min<size_t>(precision * 10 + (fmt[i] - u'0'), 1 << 20);
                    ++i;
                }
            }
        }
        // Length modifiers: h hh l ll L w I I32 I64 z j t.
        enum { None, Short, Long, Wide } len = None;
        bool is64 = false;
        // Modifiers are read until another character appears. "hh" therefore acts like "h" and
        // keeps 16 bits, and a lone "I" selects 64 bits like "I64", whereas "I32" leaves the
        // 32-bit default.
        for (bool more = true; more && i < fmt.size();) {
            switch (fmt[i]) {
            case u'h': len = Short; ++i; break;
            case u'l': len = Long; ++i; if (i < fmt.size() && fmt[i] == u'l') { is64 = true; ++i; } break;
            case u'L': case u'z': case u'j': case u't': is64 = true; ++i; break;
            case u'w': len = Wide; ++i; break;
            case u'I':
                if (fmt.substr(i, 3) == u"I64") { is64 = true; i += 3; }
                else if (fmt.substr(i, 3) == u"I32") { i += 3; }
                else { is64 = true; ++i; }
                break;
            default: more = false;
            }
        }
        // A format that ends inside a conversion drops the unfinished part.
        if (i >= fmt.size()) break;
        char16_t conv = fmt[i++];
        const LogArg* a = nullptr;
        switch (conv) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': {
            a = take();
            bool isSigned = (conv == u'd' || conv == u'i');
            uint64_t raw = 0;
            if (a) {
                if (a->kind == LogArg::Signed) raw = static_cast<uint64_t>(a->i);
                else if (a->kind == LogArg::Unsigned) raw = a->u;
                else if (a->kind == LogArg::Floating) raw = static_cast<uint64_t>(static_cast<int64_t>(a->f));
                else raw = reinterpret_cast<uintptr_t>(a->p);
            }
            // Without I64/ll the value is 32 bits wide, as the Windows formatter reads it.
            if (!is64) {
                raw &= 0xFFFFFFFFull;
                if (len == Short) raw &= 0xFFFF;
                if (isSigned) {
                    // Narrowing and widening again extends the sign: 0xFFFFFFFF becomes -1 under
                    // %d, while under %u it skips this step and prints 4294967295.
                    int64_t s = len == Short ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
                    raw = static_cast<uint64_t>(s);
                }
            }
            bool neg = isSigned && static_cast<int64_t>(raw) < 0;
            // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose
            // magnitude does not fit in int64_t.
            uint64_t mag = neg ? (~raw + 1) : raw;
            unsigned base = conv == u'x' || conv == u'X' ? 16 : conv == u'o' ? 8 : 10;
            // Zero with an explicit precision of 0 prints no digits, as in C.
            std::u16string digits = (hasPrecision && precision == 0 && mag == 0)
                                        ? std::u16string() : Digits(mag, base, conv == u'X');
            if (hasPrecision && digits.size() < precision)
                digits.insert(0, precision - digits.size(), u'0');
            std::u16string prefix;
            if (neg) prefix = u"-";
            else if (isSigned && plus) prefix = u"+";
            else if (isSigned && space) prefix = u" ";
            if (alt && mag != 0 && base == 16) prefix += conv == u'X' ? u"0X" : u"0x";
            if (alt && base == 8 && (digits.empty() || digits[0] != u'0')) digits.insert(0, u"0");
            // Zeros go between the sign and the digits: -42 under "%05d" gives "-0042". As in C,
            // left alignment or a precision switches this off.
            if (zero && !left && !hasPrecision && prefix.size() + digits.size() < width)
                digits.insert(0, width - prefix.size() - digits.size(), u'0');
            AppendPadded(out, prefix + digits, width, left);
            break;
        }
        case u'c': case u'C': {
            a = take();
            char16_t ch = u'?';
            // A plain %C keeps the low byte only; %c and %wC keep 16 bits. An argument that is not
            // an integer leaves the "?".
            if (a && (a->kind == LogArg::Signed || a->kind == LogArg::Unsigned))
                ch = static_cast<char16_t>(a->u & (conv == u'C' && len != Wide ? 0xFF : 0xFFFF));
            AppendPadded(out, std::u16string_view(&ch, 1), width, left);
            break;
        }
        case u's': case u'S': {
            a = take();
            bool wantWide = conv == u's' ? (len != Short) : (len == Wide || len == Long);
            (void)wantWide;  // the argument's own kind decides how it is read
            // For a narrow string the limit counts bytes before conversion. A narrow "MSDOS5.0"
            // under "%5S" is cut to "MSDOS" by the rule below, where other strings would treat 5
            // as a minimum.
            size_t limit = hasPrecision ? precision : SIZE_MAX;
            // A narrow string with a width and no precision is a fixed-size on-disk field.
            if (!hasPrecision && hasWidth && a && a->kind == LogArg::Narrow && conv == u'S')
                limit = width;
            std::u16string body;
            if (!a || (a->kind != LogArg::Wide && a->kind != LogArg::Narrow) || !a->p) {
                body = u"(null)";
                if (body.size() > limit) body.resize(limit);
            } else if (a->kind == LogArg::Wide) {
                auto s = static_cast<const char16_t*>(a->p);
                // A length of SIZE_MAX means the length is unknown and the string is scanned for
                // its terminator; a known length is only capped by the limit. The text then still
                // ends at the first null character inside it.
                size_t n = a->length == SIZE_MAX ? WideLength(s, limit) : std::min(a->length, limit);
                body.assign(s, n);
                size_t nul = body.find(u'\0');
                if (nul != std::u16string::npos) body.resize(nul);
            } else {
                auto s = static_cast<const char*>(a->p);
                size_t n = a->length == SIZE_MAX ? NarrowLength(s, limit) : std::min(a->length, limit);
                std::string_view sv(s, n);
                size_t nul = sv.find('\0');
                if (nul != std::string_view::npos) sv = sv.substr(0, nul);
                body = plat::AnsiToUtf16(sv);
            }
            AppendPadded(out, body, width, left);
            break;
        }
        case u'p': {
            a = take();
            // Pointers print as 16 upper-case hex digits whatever the process width, so they line
            // up in the log.
            uint64_t v = a ? (a->kind == LogArg::Pointer ? reinterpret_cast<uintptr_t>(a->p) : a->u) : 0;
            std::u16string d = Digits(v, 16, true);
            if (d.size() < 16) d.insert(0, 16 - d.size(), u'0');
            AppendPadded(out, d, width, left);
            break;
        }
        case u'f': case u'g': case u'e': {
            a = take();
            double v = 0;
            if (a) v = a->kind == LogArg::Floating ? a->f : a->kind == LogArg::Signed ? double(a->i) : double(a->u);
            char buf[64];
            char conversion[16];
            // Builds a small format of its own, such as "%.2f", from the parsed precision, with 6
            // as the default and 30 as the cap. The width is applied afterwards by AppendPadded.
            std::snprintf(conversion, sizeof conversion, "%%.%zu%c", hasPrecision ? std::min<size_t>(precision, 30) : 6,
                          static_cast<char>(conv));
            // snprintf stops at the buffer size, so a very large value under %f is cut to 63
            // characters.
            std::snprintf(buf, sizeof buf, conversion, v);
            AppendPadded(out, plat::Utf8ToUtf16(buf), width, left);
            break;
        }
        default:
            // Unknown conversion: written as it stands.
            out.push_back(u'%');
            out.push_back(conv);
        }
    }
    // The loop tests the length only between conversions, so the last one can overshoot maxChars.
    if (out.size() > maxChars) out.resize(maxChars);
    return out;
}

void InitLogger() {
    Logger& l = TheLogger();
    // Only the first call has an effect; a later one keeps the modules and their level settings.
    if (l.initialised) return;
    l.initialised = true;
    l.openedThisRun = false;
    // The levels must be set before the modules are made: GetLogModule switches on one flag per
    // known level and would switch on none while the list is empty.
    l.levels = {u"INFO", u"WARNING", u"ERROR"};
    GetLogModule(u"NTFS");
    GetLogModule(u"FAT");
    GetLogModule(u"RAW");
    GetLogModule(u"APP");
}

// Unlike GetLogModule, this does not create a missing module but returns null.
LogModule* FindLogModule(const std::u16string& name) {
    Logger& l = TheLogger();
    auto it = l.modules.find(name);
    return it == l.modules.end() ? nullptr : it->second.get();
}

// Returns the module of that name, creating it on first request with each known level switched on.
// The logger keeps ownership, so callers must not delete the pointer.
LogModule* GetLogModule(const std::u16string& name) {
    Logger& l = TheLogger();
    auto it = l.modules.find(name);
    if (it != l.modules.end()) return it->second.get();
    auto m = std::make_unique<LogModule>();
    m->name = name;
    for (size_t i = 0; i < l.levels.size() && i < kMaxLogLevels; ++i) m->enabled[i] = 1;
    // Taken before the move, because m is empty afterwards.
    LogModule* raw = m.get();
    l.modules.emplace(name, std::move(m));
    return raw;
}

// Switches on a level whose name matches exactly, including case, and returns a message for the
// user that says whether the level exists. A null module changes nothing but still gets the
// success text, with an empty module name. The message is cut to 127 characters.
std::u16string EnableLogLevel(LogModule* module, const std::u16string& levelName) {
    Logger& l = TheLogger();
    bool matched = false;
    for (size_t i = 0; i < l.levels.size() && i < kMaxLogLevels; ++i) {
        if (l.levels[i] == levelName) {
            if (module) module->enabled[i] = 1;
            matched = true;
        }
    }
    std::u16string text = matched
        ? FormatText(u"启用日志级别 %s 对于模块 %s", levelName, module ? module->name : std::u16string())
        : FormatText(u"级别 %s 不存在", levelName);
    if (text.size() > 127) text.resize(127);
    return text;
}

// Closes the current log first, so a null path simply turns logging off. An existing file at the
// path is overwritten. The result is true on each path, even when the file cannot be opened;
// IsLoggingOn tells whether logging is active.
bool OpenLogFile(const char16_t* path) {
    Logger& l = TheLogger();
    l.file.reset();
    if (!path) return true;
    std::u16string p(path);
    if (p.size() > kMaxLogPath) p.resize(kMaxLogPath);
    // Stored before the open is tried, so LastLogFilePath also reports a path that failed.
    l.lastPath = p;
    l.file = plat::OpenFile(p, plat::CreateMode::CreateAlways, true);
    if (l.file) l.openedThisRun = true;
    return true;
}

bool IsLoggingOn() { return TheLogger().file != nullptr; }
bool LogFileOpenedThisRun() { return TheLogger().openedThisRun; }
std::u16string LastLogFilePath() { return TheLogger().lastPath; }
const std::vector<std::u16string>& LogLevelNames() { return TheLogger().levels; }

bool LogWanted(const LogModule* module, int level) {
    // The range test has to come before enabled[level] is read below. A null module is accepted
    // and means nothing is logged.
    if (!module || level < 0 || level >= static_cast<int>(kMaxLogLevels)) return false;
    if (!TheLogger().file) return false;
    return module->enabled[level] != 0;
}

void WriteLogArgs(LogModule* module, int level, std::u16string_view format, const LogArg* args,
                  size_t count) {
    // Tested before any formatting, so a message that is not wanted costs little, and l.file is
    // known to be open for the write below.
    if (!LogWanted(module, level)) return;
    Logger& l = TheLogger();
    std::u16string line;
    line.reserve(256);
    line.push_back(u' ');
    line.append(module->name);
    line.push_back(u' ');
    if (static_cast<size_t>(level) < l.levels.size()) line.append(l.levels[level]);
    line.append(u"  ");
    // Two characters are kept back for the line end. Cutting the prefix here also keeps the
    // subtraction on the next line from wrapping below zero when a module name is very long.
    if (line.size() > kMaxLogLine - 2) line.resize(kMaxLogLine - 2);
    line.append(FormatLogArgs(format, args, count, kMaxLogLine - 2 - line.size()));
    line.append(u"\r\n");
    std::string bytes = plat::Utf16ToAnsi(line);
    l.file->Write(bytes.data(), bytes.size());   // write errors are ignored
}

// The static pointer saves a map lookup on each log call; it stays valid because modules are never
// removed from the map.
LogModule* NtfsLog() { static LogModule* m = GetLogModule(u"NTFS"); return m; }
LogModule* FatLog() { static LogModule* m = GetLogModule(u"FAT"); return m; }
LogModule* RawLog() { static LogModule* m = GetLogModule(u"RAW"); return m; }
LogModule* AppLog() { static LogModule* m = GetLogModule(u"APP"); return m; }
