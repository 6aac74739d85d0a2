// The engine's string table: message and record texts by resource id. The Windows program
// compiles the same table (resources/strings.inc) into its resources; the CLI and the engine
// use it compiled in.
#pragma once
#include <cstdint>
#include <string>

// The text of string `id`, or empty when there is none.
std::u16string LoadStringText(uint32_t id);
