#include "platform/platform.h"

namespace plat {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// Terminals here take UTF-8 already.
void UseUtf8Console() {}

}  // namespace plat
