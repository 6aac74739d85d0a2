#include <cstdio>

#include "cli/command.h"
#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace cli {

CommonOptions& Common() {
    static CommonOptions o;
    return o;
}

void PrintError(const std::string& source, const std::string& reason) {
    std::fprintf(stderr, "solvane-cli: %s: %s\n", source.c_str(), reason.c_str());
}

namespace {
bool CannotOpen(const std::string& path) {
    PrintError(path, "cannot open: " + plat::Utf16ToUtf8(plat::ErrorText(plat::LastError())));
    return false;
}
}  // namespace

bool OpenSource(const std::string& path, Source& out) {
    out.path = path;
    std::u16string wide = plat::Utf8ToUtf16(path);
#ifdef _WIN32
    // A volume of this system ("d:", "d:\", "\\.\d:") is read as it is. Anything else, a whole
    // drive "\\.\PhysicalDriveN" included, is read like a disk image: its partition table and
    // volumes from its own sectors.
    if (char16_t letter = plat::images::LetterOf(wide)) {
        std::u16string device = u"\\\\.\\";
        device += letter;
        device += u':';
        if (!plat::OpenDevice(device)) return CannotOpen(path);
        out.letter = letter;
        return true;
    }
#endif
    auto drive = plat::RegisterImage(wide);
    if (!drive) return CannotOpen(path);
    out.wholeDisk = drive->wholeDisk;
    out.letter = drive->letter;
    out.driveNumber = drive->driveNumber;
    return true;
}

}  // namespace cli
