// The engine's string table: message and record texts by resource id. The table itself is
// core/strings.tbl; the Windows program carries the same texts as its STRINGTABLE, the CLI and
// the engine have them compiled in. The ids are the IDS_ names of core/string_ids.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string_ids.h"

// The text of string `id`, or empty when there is none.
std::u16string LoadStringText(uint32_t id);
// Every id of the table, in ascending order.
std::vector<uint32_t> StringIds();
