// The image side of the platform layer: registered image files and block devices, answered
// from their own bytes. Both system implementations ask here first.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::images {

// Drive letter of a root or device path ("c:\", "c:", "\\.\c:"), lower case; 0 when none.
char16_t LetterOf(const std::u16string& rootOrPath);
// Physical drive number of "\\.\PhysicalDriveN"; -1 when the path is not one.
int64_t DriveNumberOf(const std::u16string& path);

// A reader over a registered image or one of its partitions (null when not registered).
std::unique_ptr<Device> OpenVolume(char16_t letter);
std::unique_ptr<Device> OpenDisk(uint32_t driveNumber);

bool FreeSpaceOf(char16_t letter, FreeSpace& out);
bool PartitionInfoOf(char16_t letter, PartitionInfo& out);
bool FileSystemNameOf(char16_t letter, std::u16string& out);
bool GeometryOf(uint32_t driveNumber, DriveGeometry& out);
bool ModelOf(uint32_t driveNumber, std::string& vendor, std::string& product);
uint32_t UsedLetters();   // bit 0 = 'a'
std::vector<uint32_t> DriveNumbers();

// Unreadable sectors, for tests: every read of the image file `path` that touches a byte of
// [from, to) fails, as a read of a damaged device would (the rest of the file reads as it is).
// Applies to devices opened after the call; an empty list removes the faults of `path`.
struct ByteRange {
    uint64_t from = 0, to = 0;
};
void SetUnreadableRanges(const std::u16string& path, std::vector<ByteRange> ranges);

}  // namespace plat::images
