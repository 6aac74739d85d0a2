// Errors of the POSIX implementation: errno as the portable (Win32) error codes.
#pragma once
#include <cstdint>

namespace plat::posix {

uint32_t FromErrno(int e);
// Sets LastError from errno.
void SetErrno();

}  // namespace plat::posix
