// Whole-disk block devices of /sys/block as physical drives 0 to 15, in a stable order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::sysblock {

std::vector<uint32_t> DriveNumbers();
std::u16string DevicePath(uint32_t n);   // "/dev/sda"; empty when there is no drive n
bool Geometry(uint32_t n, DriveGeometry& out);
bool Model(uint32_t n, std::string& vendor, std::string& product);

}  // namespace plat::sysblock
