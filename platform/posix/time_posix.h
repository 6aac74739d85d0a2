// FILETIME from the POSIX clock.
#pragma once
#include <ctime>
#include <cstdint>

namespace plat::posix {

// 100-ns intervals since 1601 of a POSIX time.
inline uint64_t UnixToFileTime(const struct timespec& ts) {
    return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace plat::posix
