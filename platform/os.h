// What each system's implementation gives the portable parts of the platform layer.
#pragma once
#include <memory>
#include <string>

#include "platform/platform.h"

namespace plat::os {

// Opens a file or block device by its native path, read-only, for the image layer.
std::unique_ptr<Device> OpenRawPath(const std::u16string& path);

// Zeroed, page-aligned memory for unbuffered device reads, and its release.
void* AllocatePages(size_t size);
void FreePages(void* p);

// Letters used by the system's own drives (bit 0 = 'a'); 0 where there are none.
uint32_t RealDriveLetters();

}  // namespace plat::os
