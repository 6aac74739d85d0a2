#include "app/engine_prompter.h"

#include "platform/win32/win.h"
#include "ui/prompter.h"

int CEnginePrompter::Message(const std::u16string& text, uint32_t type) {
    return ui::CurrentPrompter().Message(::GetActiveWindow(), text, static_cast<UINT>(type));
}

void InstallEnginePrompter() {
    static CEnginePrompter prompter;
    engine::SetPrompter(&prompter);
}
