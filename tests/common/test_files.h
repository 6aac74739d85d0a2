// Scratch files for tests, through the platform layer so that the same code runs natively and
// under Wine. Names carry the process id: ctest runs several test programs at once.
#pragma once
#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "platform/text.h"

namespace testfs {

inline std::string TempPath(const std::string& name) {
#ifdef _WIN32
    const char* base = std::getenv("TEMP");
    return std::string(base ? base : "C:\\windows\\temp") + "\\solvane-" + std::to_string(::_getpid()) + "-" + name;
#else
    const char* base = std::getenv("TMPDIR");
    return std::string(base ? base : "/tmp") + "/solvane-" + std::to_string(::getpid()) + "-" + name;
#endif
}

// The whole of a file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
    auto f = plat::OpenFile(plat::Utf8ToUtf16(path), plat::CreateMode::OpenExisting, false);
    std::string out;
    if (!f) return out;
    char buf[65536];
    size_t got = 0;
    while (f->Read(buf, sizeof buf, got) && got > 0) out.append(buf, got);
    return out;
}

inline bool WriteAll(const std::string& path, const std::string& data) {
    auto f = plat::OpenFile(plat::Utf8ToUtf16(path), plat::CreateMode::CreateAlways, true);
    return f && f->Write(data.data(), data.size());
}

inline void Remove(const std::string& path) { plat::DeleteFile(plat::Utf8ToUtf16(path)); }

inline bool Exists(const std::string& path) {
    return plat::GetFileAttributes(plat::Utf8ToUtf16(path)) != plat::kInvalidAttributes;
}

}  // namespace testfs
