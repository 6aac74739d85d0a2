// What each system's implementation gives the portable parts of the platform layer. The
// portable parts (platform/devices.cpp) answer registered images first and ask here for
// everything else; these functions know nothing of images.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::os {

// Opens a file or block device by its native path, read-only, for the image layer.
std::unique_ptr<Device> OpenRawPath(const std::u16string& path);

// The system's own volume "x:" and physical drive n, read through the read cache. Null (with
// LastError set) when the system has no such device.
std::unique_ptr<Device> OpenSystemVolume(char16_t letter);
std::unique_ptr<Device> OpenSystemDrive(uint32_t driveNumber);

// Page-aligned memory for unbuffered device reads (zeroed unless `zeroed` is false, for memory
// that is read into before it is looked at), and its release.
void* AllocatePages(size_t size, bool zeroed = true);
void FreePages(void* p);

// Letters used by the system's own drives (bit 0 = 'a'); 0 where there are none.
uint32_t RealDriveLetters();

// The volume and drive questions of platform.h for the system's own volumes (by lower-case
// letter) and drives. Each sets LastError when it fails.
bool SystemFreeSpace(char16_t letter, FreeSpace& out);
DriveType SystemDriveType(char16_t letter);
bool SystemPartitionInfo(char16_t letter, PartitionInfo& out);
bool SystemFileSystemName(char16_t letter, std::u16string& out);
bool SystemDriveGeometry(uint32_t driveNumber, DriveGeometry& out);
bool SystemDriveModel(uint32_t driveNumber, std::string& vendor, std::string& product);
std::vector<uint32_t> SystemDriveNumbers();

}  // namespace plat::os
