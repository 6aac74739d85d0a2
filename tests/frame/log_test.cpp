/*
 * Checks the logger's modules and levels, the lines it writes to a file, and the printf-style
 * formatter. OpenLogFile() turns logging on with a path and off with null, and that state is
 * global, so the file tests share a fixture that closes the log after each of them. Contents()
 * also closes it before reading. Modules stay registered after a test ends, so the tests that
 * create one use different names.
 */
#include <gtest/gtest.h>



#include "disk/log.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_util.h"

namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests do not share a file. Deleting leftovers
        // matters to the test that expects no file at all.
        path_ = TempPath(std::string("log-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        wpath_ = plat::Utf8ToUtf16(path_);
        plat::DeleteFile(wpath_);
    }
    void TearDown() override {
        // The log is closed first, since Windows may refuse to delete an open file and a later
        // test would otherwise keep writing to it.
        OpenLogFile(nullptr);
        plat::DeleteFile(wpath_);
    }
    // Logging is off afterwards, so anything a test writes after this call is lost.
    std::string Contents() {
        OpenLogFile(nullptr);   // closes, so everything is on disk
        return ReadAll(path_);
    }
    std::string path_;
    std::u16string wpath_;
};

TEST(Logger, StartsWithTheFixedLevelsAndModules) {
    InitLogger();   // a second call changes nothing
    const auto& levels = LogLevelNames();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[LOG_INFO], u"INFO");
    EXPECT_EQ(levels[LOG_WARNING], u"WARNING");
    EXPECT_EQ(levels[LOG_ERROR], u"ERROR");
    for (const char16_t* name : {u"NTFS", u"FAT", u"RAW", u"APP"}) {
        LogModule* m = FindLogModule(name);
        ASSERT_NE(m, nullptr);
        // The flags are 0 or 1, so a sum of 3 means that all three named levels are on. Slot 3 has
        // no level name and has to start off.
        EXPECT_EQ(m->enabled[0] + m->enabled[1] + m->enabled[2], 3);
        EXPECT_EQ(m->enabled[3], 0);
    }
    EXPECT_EQ(FindLogModule(u"fat"), nullptr);   // names compare exactly
    // Asking for a known name returns the existing module and not a second one.
    EXPECT_EQ(GetLogModule(u"FAT"), FatLog());
}

TEST(Logger, GetLogModuleCreatesWithAllLevelsEnabled) {
    // Looking a name up does not register it: the result is null until GetLogModule() creates the
    // module.
    EXPECT_EQ(FindLogModule(u"TESTMOD"), nullptr);
    LogModule* m = GetLogModule(u"TESTMOD");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FindLogModule(u"TESTMOD"), m);
    EXPECT_TRUE(m->enabled[LOG_INFO] && m->enabled[LOG_WARNING] && m->enabled[LOG_ERROR]);
}

TEST(Logger, EnableLogLevelMessages) {
    LogModule* m = GetLogModule(u"ENABLE");
    // New modules start with every level on, so the level is switched off first to show that the
    // call switches it on. The first message says the level was enabled for the module, the second
    // that the level does not exist.
    m->enabled[LOG_WARNING] = 0;
    EXPECT_EQ(EnableLogLevel(m, u"WARNING"), u"启用日志级别 WARNING 对于模块 ENABLE");
    EXPECT_EQ(m->enabled[LOG_WARNING], 1);
    EXPECT_EQ(EnableLogLevel(m, u"DEBUG"), u"级别 DEBUG 不存在");
    std::u16string longName(300, u'x');
    // The name alone has 300 characters, but the message is cut to 127.
    EXPECT_EQ(EnableLogLevel(m, longName).size(), 127u);
}

TEST_F(LogFileTest, LoggingOffWritesNothing) {
    OpenLogFile(nullptr);
    WriteLog(FatLog(), LOG_INFO, u"FAT_OpenDevice(%s): Device is FAT32", u"c:");
    WriteLog(AppLog(), LOG_ERROR, u"nothing");
    EXPECT_FALSE(IsLoggingOn());
    EXPECT_FALSE(FileExists(path_));
}

TEST_F(LogFileTest, LineFormatAndLevels) {
    OpenLogFile(wpath_.c_str());
    ASSERT_TRUE(IsLoggingOn());
    EXPECT_TRUE(LogFileOpenedThisRun());
    EXPECT_EQ(LastLogFilePath(), wpath_);
    WriteLog(FatLog(), LOG_INFO, u"FAT_OpenDevice(%s): Device is FAT32", u"c:");
    WriteLog(NtfsLog(), LOG_WARNING, u"FindAttribute(): attribute 0x%x not found", 0x80);
    // 2^40 needs the 64-bit conversion: read as 32 bits it would print 0.
    WriteLog(RawLog(), LOG_ERROR, u"RAW_ReadSectors(%d, %I64d): failed", 3, int64_t(1) << 40);
    // An unknown level, a null module and a disabled level are each dropped without a trace, so
    // only the three lines before them are expected.
    WriteLog(AppLog(), 32, u"level 32 is never written");
    WriteLog(nullptr, LOG_INFO, u"no module");
    LogModule* quiet = GetLogModule(u"QUIET");
    quiet->enabled[LOG_INFO] = 0;
    WriteLog(quiet, LOG_INFO, u"disabled level");
    EXPECT_EQ(Contents(),
              " FAT INFO  FAT_OpenDevice(c:): Device is FAT32\r\n"
              " NTFS WARNING  FindAttribute(): attribute 0x80 not found\r\n"
              " RAW ERROR  RAW_ReadSectors(3, 1099511627776): failed\r\n");
}

TEST_F(LogFileTest, ChineseTextIsWrittenInFull) {
    OpenLogFile(wpath_.c_str());
    WriteLog(AppLog(), LOG_INFO, u"BuildFileList(%s): 驱动器是 FAT", u"d:");
    // The file holds ANSI text, so the expected line goes through the same conversion. Chinese
    // characters can take more bytes than UTF-16 units, and a length counted in units would lose
    // the end of the line.
    std::string expected = plat::Utf16ToAnsi(u" APP INFO  BuildFileList(d:): 驱动器是 FAT\r\n");
    EXPECT_EQ(Contents(), expected);
}

TEST_F(LogFileTest, OverlongLineIsCutAndStillEnds) {
    OpenLogFile(wpath_.c_str());
    std::u16string big(5000, u'a');
    WriteLog(FatLog(), LOG_INFO, u"%s", big);
    std::string c = Contents();
    // The limit covers the whole line: 11 bytes of prefix, as much of the message as fits, and the
    // two bytes of the line end, which must survive the cut.
    ASSERT_EQ(c.size(), kMaxLogLine);
    EXPECT_EQ(c.substr(0, 11), " FAT INFO  ");
    EXPECT_EQ(c.substr(c.size() - 2), "\r\n");
    EXPECT_EQ(c[c.size() - 3], 'a');
}

TEST_F(LogFileTest, ReopeningTruncates) {
    OpenLogFile(wpath_.c_str());
    WriteLog(FatLog(), LOG_INFO, u"first run");
    OpenLogFile(wpath_.c_str());
    WriteLog(FatLog(), LOG_INFO, u"second");
    EXPECT_EQ(Contents(), " FAT INFO  second\r\n");
}

TEST_F(LogFileTest, UncreatableFileLeavesLoggingOff) {
    // The folder in this path does not exist, so the file cannot be created. The write that
    // follows must simply do nothing.
    std::u16string bad = plat::Utf8ToUtf16(path_ + "-missing-dir") + plat::PathSeparator() + u"x.log";
    OpenLogFile(bad.c_str());
    EXPECT_FALSE(IsLoggingOn());
    WriteLog(FatLog(), LOG_INFO, u"lost");
}

struct FormatCase {
    const char16_t* format;
    std::u16string expected;
};

TEST(Formatter, WindowsPrintfFormats) {
    // For this raw pointer the 4 in %4S also limits how much is read, unlike a width in standard
    // printf. Without that limit the result would run on into XY and past the array.
    const char sig[] = {'F', 'I', 'L', 'E', 'X', 'Y'};   // no terminator
    std::u16string wide = u"卷";
    std::string narrow = "FAT32   ";
    // Some rows need working out. 0x1FFFFFFFF read as 32 bits is 0xFFFFFFFF, which prints as -1.
    // In %*d and %.*s the width 4 and the precision 2 come from the arguments, before the values 7
    // and "xyz". An unknown conversion is copied as it stands, while a lone % at the end is
    // dropped.
    struct Row { std::u16string got, want; } rows[] = {
        {FormatText(u"%s|%ws|%ls", u"a", wide, std::u16string(u"b")), u"a|卷|b"},
        {FormatText(u"%S|%hs", "narrow", narrow), u"narrow|FAT32   "},
        {FormatText(u"[%4S]", static_cast<const char*>(sig)), u"[FILE]"},
        {FormatText(u"%d %i %u", -5, 7, 4000000000u), u"-5 7 4000000000"},
        {FormatText(u"%I64d %I64u %lld", int64_t(-1) << 40, uint64_t(1) << 63, int64_t(9)),
         u"-1099511627776 9223372036854775808 9"},
        {FormatText(u"%x %X %08x %#x", 255, 255, 0xBEEF, 16), u"ff FF 0000beef 0x10"},
        {FormatText(u"%5d|%-5d|%05d|%+d", 42, 42, 42, 42), u"   42|42   |00042|+42"},
        {FormatText(u"%.3s|%10s|%-4s|", u"abcdef", u"right", u"l"), u"abc|     right|l   |"},
        {FormatText(u"%c%c %%", u'x', 0x4E2D), u"x中 %"},
        {FormatText(u"%*d|%.*s", 4, 7, 2, u"xyz"), u"   7|xy"},
        // 32-bit conversions read 32 bits, as on Windows.
        {FormatText(u"%d %x", uint64_t(0x1FFFFFFFF), int64_t(-1)), u"-1 ffffffff"},
        // Missing and mismatched arguments never read memory they were not given.
        {FormatText(u"%s %d %s"), u"(null) 0 (null)"},
        {FormatText(u"%s", 12), u"(null)"},
        {FormatText(u"%q"), u"%q"},
        {FormatText(u"trailing %"), u"trailing "},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

}  // namespace
