// Volume and drive questions on POSIX systems. The system's own volumes have no drive letters
// here (a volume is scanned by registering its device as an image), so only the physical drives
// of /sys/block answer.
#include "platform/os.h"
#include "platform/posix/sysblock.h"

namespace plat::os {

namespace {
constexpr uint32_t kMaxRealDrives = 16;
bool NoVolume() {
    SetLastError(kErrorFileNotFound);
    return false;
}
}  // namespace

uint32_t RealDriveLetters() { return 0; }
bool SystemFreeSpace(char16_t, FreeSpace&) { return NoVolume(); }
DriveType SystemDriveType(char16_t) { return DriveType::NoRootDir; }
bool SystemPartitionInfo(char16_t, PartitionInfo&) { return NoVolume(); }
bool SystemFileSystemName(char16_t, std::u16string&) { return NoVolume(); }

bool SystemDriveGeometry(uint32_t n, DriveGeometry& out) {
    if (n < kMaxRealDrives) return sysblock::Geometry(n, out);   // sets its own error code
    return NoVolume();
}

bool SystemDriveModel(uint32_t n, std::string& vendor, std::string& product) {
    if (n < kMaxRealDrives) return sysblock::Model(n, vendor, product);
    return NoVolume();
}

std::vector<uint32_t> SystemDriveNumbers() { return sysblock::DriveNumbers(); }

}  // namespace plat::os
