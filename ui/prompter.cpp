#include "ui/prompter.h"

#include "platform/text.h"

namespace ui {

namespace {
Prompter* installed = nullptr;
}

int MessageBoxPrompter::Message(HWND owner, const std::u16string& text, UINT type) {
    return ::MessageBoxW(owner, plat::ToWide(text).c_str(), L"Solvane", type);
}

Prompter& CurrentPrompter() {
    static MessageBoxPrompter boxes;
    return installed ? *installed : boxes;
}

Prompter* SetPrompter(Prompter* p) {
    Prompter* old = installed;
    installed = p;
    return old;
}

}  // namespace ui
