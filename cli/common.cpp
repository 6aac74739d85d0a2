#include <cstdio>

#include "cli/command.h"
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

bool OpenSource(const std::string& path, Source& out) {
    out.path = path;
    std::u16string wide = plat::Utf8ToUtf16(path);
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
