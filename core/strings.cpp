/*
 * Finds compiled-in UTF-8 texts by id with a binary search and returns them as UTF-16.
 */
#include "core/strings.h"

#include <algorithm>
#include <iterator>

#include "platform/text.h"

namespace {
struct Entry {
    uint32_t id;
    const char* text;   // UTF-8
};
// Entries must ascend by id: lower_bound relies on it, and StringIds returns them in table order.
constexpr Entry kTable[] = {
#include "core/string_table.inc"
};
}  // namespace

std::u16string LoadStringText(uint32_t id) {
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                               [](const Entry& e, uint32_t v) { return e.id < v; });
    if (it == std::end(kTable) || it->id != id) return {};
    return plat::Utf8ToUtf16(it->text);
}

std::vector<uint32_t> StringIds() {
    std::vector<uint32_t> ids;
    for (const Entry& e : kTable) ids.push_back(e.id);
    return ids;
}
