/*
 * Gives the program its arguments, console state and locale name; the functions share no state.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"

namespace plat {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool StdinIsInteractive() { return ::isatty(STDIN_FILENO) != 0; }

// Terminals here take UTF-8 already.
void UseUtf8Console() {}

std::string UserLanguage() {
    // An empty variable counts as unset: LC_ALL="" with LANG=de_DE.UTF-8 yields de_DE.UTF-8.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

}  // namespace plat
