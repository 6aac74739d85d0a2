#pragma once
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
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
    auto f = plat::OpenFile(plat::Utf8ToUtf16(path), plat::CreateMode::OpenExisting, false);
    std::string out;
    if (!f) return out;
    char buf[65536];
    size_t got = 0;
    while (f->Read(buf, sizeof buf, got) && got > 0) out.append(buf, got);
    return out;
}

inline bool FileExists(const std::string& path) {
    return plat::GetFileAttributes(plat::Utf8ToUtf16(path)) != plat::kInvalidAttributes;
}
