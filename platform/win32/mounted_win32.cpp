// Volumes that the system has mounted under a drive letter: their folders are ordinary folders.
#include "platform/win32/win.h"

#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

bool MountedVolumeRoot(char16_t letter, std::u16string& root) {
    letter = AsciiLower(letter);
    if (letter < u'a' || letter > u'z') return false;
    // A registered image holds the letter for us alone: the system has nothing mounted there.
    if (images::UsedLetters() & (1u << (letter - u'a'))) return false;
    const wchar_t path[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    const UINT type = ::GetDriveTypeW(path);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return false;
    // No message box for a drive without a medium; it has no file system to read.
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL present = ::GetVolumeInformationW(path, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
    ::SetErrorMode(oldMode);
    if (!present) return false;
    root = std::u16string{letter, u':'};
    return true;
}

}  // namespace plat
