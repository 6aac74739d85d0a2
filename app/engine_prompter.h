// The engine's messages (a drive that cannot be scanned, and the like) shown the Windows way:
// through the program's prompter, as message boxes titled "Solvane" over the active window.
#pragma once
#include "scan/prompter.h"

class CEnginePrompter : public engine::Prompter {
public:
    int Message(const std::u16string& text, uint32_t type) override;
    // The undelete's questions: the overwrite dialog (173) and the error report (219).
    int AskOverwrite(const std::u16string& text) override;
    void ShowUndeleteLog(const std::u16string& log) override;
};

// Installs the one CEnginePrompter of the program (start-up does this once).
void InstallEnginePrompter();
