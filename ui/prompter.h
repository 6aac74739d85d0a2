// Questions and messages to the user. The program shows message boxes titled "Solvane";
// tests install a prompter that answers instead, so that no modal box blocks them.
#pragma once
#include <string>

#include "ui/window.h"

namespace ui {

// How the folder chooser ended.
enum class FolderChoice { Chosen, Cancelled, Failed, NotAFolder };

class Prompter {
public:
    virtual ~Prompter() = default;
    // A message box over `owner` with MB_* buttons and icon; returns the button chosen (IDOK, ...).
    virtual int Message(HWND owner, const std::u16string& text, UINT type) = 0;
    // The system's folder chooser over `owner`, titled `title`, limited to file-system folders,
    // with an edit box; `initial` (when it names an existing folder) is preselected. Chosen:
    // `path` holds the folder.
    virtual FolderChoice ChooseFolder(HWND owner, const std::u16string& title, const std::u16string& initial,
                                      std::u16string& path);
};

// The prompter in use: the message-box one unless SetPrompter installed another.
Prompter& CurrentPrompter();
// Installs `p` (null: back to message boxes) and returns the one it replaces.
Prompter* SetPrompter(Prompter* p);

// Message boxes with the program's title.
class MessageBoxPrompter : public Prompter {
public:
    int Message(HWND owner, const std::u16string& text, UINT type) override;
};

}  // namespace ui
