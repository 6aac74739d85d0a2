#pragma once
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"

// A scratch folder for one test, removed by the caller's tear-down if it wants.
inline std::string TempPath(const std::string& name) {
#ifdef _WIN32
    const char* base = std::getenv("TEMP");
    std::string dir = base ? base : "C:\\windows\\temp";
    return dir + "\\solvane-" + name;
#else
    const char* base = std::getenv("TMPDIR");
    std::string dir = base ? base : "/tmp";
    return dir + "/solvane-" + std::to_string(::getpid()) + "-" + name;
#endif
}

inline std::string ReadAll(const std::string& path) {
    std::u16string w = plat::Utf8ToUtf16(path);
    std::ifstream in(
#ifdef _WIN32
        plat::ToWide(w),
#else
        path,
#endif
        std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool FileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}
