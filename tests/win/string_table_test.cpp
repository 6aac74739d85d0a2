// The STRINGTABLE of Solvane.exe and the engine's compiled-in table come from one source: every
// id carries the same text in both.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/strings.h"
#include "ui/window.h"

namespace {

TEST(StringTable, ResourcesAndEngineAgree) {
    std::vector<uint32_t> ids = StringIds();
    ASSERT_FALSE(ids.empty());
    for (uint32_t id : ids) {
        const wchar_t* text = nullptr;
        int n = ::LoadStringW(ui::Instance(), id, reinterpret_cast<wchar_t*>(&text), 0);
        ASSERT_GT(n, 0) << "string " << id << " is not in the resources";
        std::u16string fromResources(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
        EXPECT_EQ(fromResources, LoadStringText(id)) << "string " << id;
    }
}

}  // namespace
