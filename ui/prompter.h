// Questions and messages to the user. The program shows message boxes titled "Solvane";
// tests install a prompter that answers instead, so that no modal box blocks them. A window
// prompter is also the engine's (core/prompter.h): one is installed, with engine::SetPrompter,
// and answers both the window's questions and the scans'.
#pragma once
#include <string>

#include "core/prompter.h"
#include "ui/window.h"

namespace ui {

// How the folder chooser ended.
enum class FolderChoice { Chosen, Cancelled, Failed, NotAFolder };

class Prompter : public engine::Prompter {
public:
    // A message box over `owner` with MB_* buttons and icon; returns the button chosen (IDOK, ...).
    virtual int Message(HWND owner, const std::u16string& text, UINT type) = 0;
    // The engine's messages (their flags are the MB_* values), over the active window.
    int Message(const std::u16string& text, uint32_t type) override;
    // The system's folder chooser over `owner`, titled `title`, limited to file-system folders,
    // with an edit box; `initial` (when it names an existing folder) is preselected. Chosen:
    // `path` holds the folder.
    virtual FolderChoice ChooseFolder(HWND owner, const std::u16string& title, const std::u16string& initial,
                                      std::u16string& path);
};

// The prompter in use (engine::CurrentPrompter) when it is a window prompter, else the
// message-box one.
Prompter& CurrentPrompter();

// Message boxes with the program's title.
class MessageBoxPrompter : public Prompter {
public:
    using Prompter::Message;
    int Message(HWND owner, const std::u16string& text, UINT type) override;
};

}  // namespace ui
