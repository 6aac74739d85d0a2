// Drive letters here belong to registered images and block devices only; none of them is read
// through a mounted file system (the engine reads them itself).
#include "platform/platform.h"

namespace plat {

bool MountedVolumeRoot(char16_t, std::u16string&) { return false; }

}  // namespace plat
