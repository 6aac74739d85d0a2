#include "core/strings.h"

#include <algorithm>
#include <iterator>

#include "platform/text.h"

namespace {
struct Entry {
    uint32_t id;
    const char* text;   // UTF-8
};
#define STR(id, text) {id, text},
constexpr Entry kTable[] = {
#include "resources/strings.inc"
};
#undef STR
}  // namespace

std::u16string LoadStringText(uint32_t id) {
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                               [](const Entry& e, uint32_t v) { return e.id < v; });
    if (it == std::end(kTable) || it->id != id) return {};
    return plat::Utf8ToUtf16(it->text);
}
