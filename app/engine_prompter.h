// The program's prompter: message boxes titled "Solvane" over the active window for the
// window's and the engine's messages alike, and the undelete's own dialogs for its questions.
#pragma once
#include "ui/prompter.h"

class CEnginePrompter : public ui::MessageBoxPrompter {
public:
    // The undelete's questions: the overwrite dialog (173) and the error report (219).
    int AskOverwrite(const std::u16string& text) override;
    void ShowUndeleteLog(const std::u16string& log) override;
};

// Installs the one CEnginePrompter of the program (start-up does this once).
void InstallEnginePrompter();
