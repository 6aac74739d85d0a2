// The POSIX File over an open descriptor, for the parts of the platform that open it themselves.
#pragma once
#include <memory>

#include "platform/platform.h"

namespace plat::posix {

// Takes ownership of `fd`.
std::unique_ptr<File> MakeFile(int fd);

}  // namespace plat::posix
