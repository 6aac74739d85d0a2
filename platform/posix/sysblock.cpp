#include "platform/posix/sysblock.h"

// The drive list is built by the physical drive work; until then Linux has no real drives.
namespace plat::sysblock {
std::vector<uint32_t> DriveNumbers() { return {}; }
std::u16string DevicePath(uint32_t) { return {}; }
bool Geometry(uint32_t, DriveGeometry&) { return false; }
bool Model(uint32_t, std::string&, std::string&) { return false; }
}  // namespace plat::sysblock
