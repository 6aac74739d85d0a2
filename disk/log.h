// The disk library's logger: one process-wide level table, a registry of modules, and one
// output file. Lines reach a file only after OpenLogFile with a path.
//
// Line format: " MODULE LEVEL  message\r\n", at most 2048 wide characters, converted to the
// system's ANSI code page and written in one write.
//
// Formats are the Windows wide printf formats exactly as the log texts are written:
//   %s %ws %ls  wide string (char16_t*, std::u16string)   %S %hs  narrow string (char*, std::string)
//   %d %i %u %x %X %o %c  with h, l, I32, I64, ll   %p   %%   flags - + 0 space #, width, precision, *
// The arguments are type-checked: a value of the wrong kind is printed as its kind allows and
// never read as something else. A narrow string with a width and no precision ("%4S", used for
// on-disk signatures that carry no terminator) reads at most `width` bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

enum LogLevel : int { LOG_INFO = 0, LOG_WARNING = 1, LOG_ERROR = 2 };

constexpr size_t kMaxLogLevels = 32;
constexpr size_t kMaxLogLine = 2048;       // wide characters, line end included
constexpr size_t kMaxLogPath = 255;        // characters of the remembered log path

struct LogModule {
    std::u16string name;
    uint8_t enabled[kMaxLogLevels] = {};
    bool showName = true;
    bool showLevel = true;
};

// One formatting argument, captured with its kind.
struct LogArg {
    enum Kind : uint8_t { Signed, Unsigned, Floating, Wide, Narrow, Pointer } kind;
    union {
        int64_t i;
        uint64_t u;
        double f;
        const void* p;
    };
    size_t length = 0;   // for strings: number of code units (SIZE_MAX: NUL-terminated)

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    LogArg(T v) : kind(Signed), i(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    LogArg(T v) : kind(Unsigned), u(v) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    LogArg(T v) : kind(Signed), i(static_cast<int64_t>(v)) {}
    LogArg(double v) : kind(Floating), f(v) {}
    LogArg(const char16_t* s) : kind(Wide), p(s), length(SIZE_MAX) {}
    LogArg(const char* s) : kind(Narrow), p(s), length(SIZE_MAX) {}
    LogArg(const std::u16string& s) : kind(Wide), p(s.data()), length(s.size()) {}
    LogArg(std::u16string_view s) : kind(Wide), p(s.data()), length(s.size()) {}
    LogArg(const std::string& s) : kind(Narrow), p(s.data()), length(s.size()) {}
    LogArg(std::string_view s) : kind(Narrow), p(s.data()), length(s.size()) {}
    LogArg(const void* v) : kind(Pointer), p(v) {}
    LogArg(const uint8_t* s) : kind(Narrow), p(s), length(SIZE_MAX) {}
};

// Formats `format` with `args` into at most `maxChars` wide characters (the rest is cut).
std::u16string FormatLogArgs(std::u16string_view format, const LogArg* args, size_t count,
                             size_t maxChars = SIZE_MAX);

template <class... A>
std::u16string FormatText(std::u16string_view format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        return FormatLogArgs(format, nullptr, 0);
    } else {
        const LogArg args[] = {LogArg(a)...};
        return FormatLogArgs(format, args, sizeof...(A));
    }
}

void InitLogger();   // runs once during static initialisation; calling it again is harmless
LogModule* FindLogModule(const std::u16string& name);
LogModule* GetLogModule(const std::u16string& name);
std::u16string EnableLogLevel(LogModule* module, const std::u16string& levelName);
bool OpenLogFile(const char16_t* path);   // null: logging off

bool IsLoggingOn();
bool LogFileOpenedThisRun();
std::u16string LastLogFilePath();
const std::vector<std::u16string>& LogLevelNames();

// True when a line of this module and level would be written (saves formatting otherwise).
bool LogWanted(const LogModule* module, int level);
void WriteLogArgs(LogModule* module, int level, std::u16string_view format, const LogArg* args,
                  size_t count);

template <class... A>
void WriteLog(LogModule* module, int level, std::u16string_view format, const A&... a) {
    if (!LogWanted(module, level)) return;
    if constexpr (sizeof...(A) == 0) {
        WriteLogArgs(module, level, format, nullptr, 0);
    } else {
        const LogArg args[] = {LogArg(a)...};
        WriteLogArgs(module, level, format, args, sizeof...(A));
    }
}

// The four modules created at start.
LogModule* NtfsLog();
LogModule* FatLog();
LogModule* RawLog();
LogModule* AppLog();
