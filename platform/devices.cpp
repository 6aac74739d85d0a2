// Device paths and the volume and drive questions, routed once for every system: a registered
// image answers from its own bytes; anything else goes to the system (platform/os.h). An image
// that cannot answer fails the same way everywhere: the error of opening its file, or "the
// volume holds no file system the program knows".
#include "platform/images.h"
#include "platform/os.h"
#include "platform/platform.h"

namespace plat {

namespace {
bool IsImageLetter(char16_t letter) {
    return letter >= u'a' && letter <= u'z' && (images::UsedLetters() & (1u << (letter - u'a')));
}
bool IsImageDrive(uint32_t n) { return FindImageByDriveNumber(n) != nullptr; }

// The letter of a root such as "c:\"; sets the error and gives 0 when there is none.
char16_t RootLetter(const std::u16string& root) {
    const char16_t letter = images::LetterOf(root);
    if (!letter) SetLastError(kErrorInvalidParameter);
    return letter;
}

// The failure of an image's answer: the open's own error when its file could not be opened.
bool ImageFails(char16_t letter) {
    auto dev = images::OpenVolume(letter);
    if (dev) SetLastError(kErrorUnrecognizedVolume);
    return false;
}
}  // namespace

std::unique_ptr<Device> OpenDevice(const std::u16string& path) {
    if (char16_t letter = images::LetterOf(path)) {
        if (!IsImageLetter(letter)) return os::OpenSystemVolume(letter);
        return images::OpenVolume(letter);
    }
    const int64_t n = images::DriveNumberOf(path);
    if (n >= 0 && n <= 0xFFFF) {
        if (!IsImageDrive(static_cast<uint32_t>(n))) return os::OpenSystemDrive(static_cast<uint32_t>(n));
        return images::OpenDisk(static_cast<uint32_t>(n));
    }
    SetLastError(kErrorFileNotFound);
    return nullptr;
}

bool GetDiskFreeSpace(const std::u16string& root, FreeSpace& out) {
    const char16_t letter = RootLetter(root);
    if (!letter) return false;
    if (!IsImageLetter(letter)) return os::SystemFreeSpace(letter, out);
    return images::FreeSpaceOf(letter, out) || ImageFails(letter);
}

DriveType GetDriveType(const std::u16string& root) {
    const char16_t letter = images::LetterOf(root);
    if (!letter) return DriveType::NoRootDir;
    if (IsImageLetter(letter)) return DriveType::Fixed;
    return os::SystemDriveType(letter);
}

std::vector<std::u16string> GetLogicalDrives() {
    const uint32_t used = images::UsedLetters() | os::RealDriveLetters();
    std::vector<std::u16string> out;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        if (used & (1u << (c - u'a'))) out.push_back(std::u16string{c, u':', u'\\'});
    return out;
}

bool GetPartitionInfo(const std::u16string& root, PartitionInfo& out) {
    const char16_t letter = RootLetter(root);
    if (!letter) return false;
    if (!IsImageLetter(letter)) return os::SystemPartitionInfo(letter, out);
    return images::PartitionInfoOf(letter, out) || ImageFails(letter);
}

bool GetFileSystemName(const std::u16string& root, std::u16string& out) {
    const char16_t letter = RootLetter(root);
    if (!letter) return false;
    if (!IsImageLetter(letter)) return os::SystemFileSystemName(letter, out);
    return images::FileSystemNameOf(letter, out) || ImageFails(letter);
}

bool GetDriveGeometry(uint32_t n, DriveGeometry& out) {
    if (IsImageDrive(n)) return images::GeometryOf(n, out);
    return os::SystemDriveGeometry(n, out);
}

bool GetDriveModel(uint32_t n, std::string& vendor, std::string& product) {
    if (IsImageDrive(n)) return images::ModelOf(n, vendor, product);
    return os::SystemDriveModel(n, vendor, product);
}

std::vector<uint32_t> GetPhysicalDriveNumbers() {
    std::vector<uint32_t> v = os::SystemDriveNumbers();
    for (uint32_t n : images::DriveNumbers()) v.push_back(n);
    return v;
}

}  // namespace plat
