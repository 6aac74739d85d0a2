#include <cstdio>

#include "cli/command.h"
#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace cli {

std::vector<CommandEntry>& Commands() {
    static std::vector<CommandEntry> commands;
    return commands;
}

Command::Command(const char* name, const char* description, Setup setup) {
    Commands().push_back({name, description, std::move(setup)});
}

CommonOptions& Common() {
    static CommonOptions o;
    return o;
}

void PrintError(const std::string& source, const std::string& reason) {
    std::fprintf(stderr, "solvane-cli: %s: %s\n", source.c_str(), reason.c_str());
}

#ifdef _WIN32
namespace {
// A drive of this system: "d:", "d:\", "\\.\d:" or "\\.\PhysicalDriveN". False when `wide` names
// none (it is then taken as an image file).
bool OpenSystemDrive(const std::string& path, const std::u16string& wide, Source& out, bool& ok) {
    if (char16_t letter = plat::images::LetterOf(wide)) {
        std::u16string device = u"\\\\.\\";
        device += letter;
        device += u':';
        ok = plat::OpenDevice(device) != nullptr;
        if (!ok) {
            PrintError(path, "cannot open: " + plat::Utf16ToUtf8(plat::ErrorText(plat::LastError())));
            return true;
        }
        out.letter = letter;
        return true;
    }
    if (plat::images::DriveNumberOf(wide) < 0) return false;
    // A whole drive is read like a disk image: its partition table and volumes from its sectors.
    auto drive = plat::RegisterImage(wide);
    ok = drive.has_value();
    if (!ok) {
        PrintError(path, "cannot open: " + plat::Utf16ToUtf8(plat::ErrorText(plat::LastError())));
        return true;
    }
    out.wholeDisk = drive->wholeDisk;
    out.letter = drive->letter;
    out.driveNumber = drive->driveNumber;
    return true;
}
}  // namespace
#endif

bool OpenSource(const std::string& path, Source& out) {
    out.path = path;
    std::u16string wide = plat::Utf8ToUtf16(path);
#ifdef _WIN32
    bool ok = false;
    if (OpenSystemDrive(path, wide, out, ok)) return ok;
#endif
    auto drive = plat::RegisterImage(wide);
    if (!drive) {
        PrintError(path, "cannot open: " + plat::Utf16ToUtf8(plat::ErrorText(plat::LastError())));
        return false;
    }
    out.wholeDisk = drive->wholeDisk;
    out.letter = drive->letter;
    out.driveNumber = drive->driveNumber;
    return true;
}

}  // namespace cli
