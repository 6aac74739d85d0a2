// Shared by the physical drive tests: the log of one test, read back as lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "disk/log.h"
#include "disk/raw_detail.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/common/test_files.h"

using testfs::ReadAll;
using testfs::TempPath;

// Logs to a file of its own from construction until Lines() is called.
class LogCapture {
public:
    LogCapture() {
        path_ = TempPath(std::string("rawlog-") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        OpenLogFile(plat::Utf8ToUtf16(path_).c_str());
    }
    ~LogCapture() {
        OpenLogFile(nullptr);
        plat::DeleteFile(plat::Utf8ToUtf16(path_));
    }
    // Every line without its "\r\n"; stops the capture.
    std::vector<std::string> Lines() {
        OpenLogFile(nullptr);
        std::string all = ReadAll(path_);
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find("\r\n", pos);
            if (end == std::string::npos) end = all.size();
            out.push_back(all.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }

private:
    std::string path_;
};

inline std::string RawLine(const char* level, const std::string& message) {
    return std::string(" RAW ") + level + "  " + message;
}

inline size_t CountLevel(const std::vector<std::string>& lines, const char* level) {
    size_t n = 0;
    std::string prefix = std::string(" RAW ") + level + "  ";
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

// Every test starts and ends with an empty RAW table.
class RawTableTest : public ::testing::Test {
protected:
    void SetUp() override { RawDisks().ReleaseAll(); }
    void TearDown() override { RawDisks().ReleaseAll(); }
};
