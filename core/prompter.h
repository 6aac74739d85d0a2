// The engine's questions and messages to the user. The scans, the undelete and the search never
// show anything themselves: they hand the text (from the string table) to the prompter in use,
// which each front end implements. The Windows program shows a message box titled "Solvane"
// (its prompter, ui/prompter.h, is one of these and answers the window's own questions too),
// the CLI prints the text on stderr, tests record it. There is one prompter in use per process.
#pragma once
#include <cstdint>
#include <string>

namespace engine {

// Buttons and icon of a message, with the values of the Win32 MB_* flags so that the Windows
// program passes them straight through.
constexpr uint32_t kMsgOk = 0x00000000;            // MB_OK
constexpr uint32_t kMsgOkCancel = 0x00000001;      // MB_OKCANCEL
constexpr uint32_t kMsgYesNo = 0x00000004;         // MB_YESNO
constexpr uint32_t kMsgIconError = 0x00000010;     // MB_ICONHAND
constexpr uint32_t kMsgIconQuestion = 0x00000020;  // MB_ICONQUESTION
constexpr uint32_t kMsgIconWarning = 0x00000030;   // MB_ICONEXCLAMATION
constexpr uint32_t kMsgIconInfo = 0x00000040;      // MB_ICONASTERISK

// Answers, with the values of the Win32 ID* codes.
constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7;

// Answers of the undelete's overwrite question, with the result values of its dialog.
constexpr int kOverwriteNo = 0, kOverwriteAll = 1, kOverwriteYes = 2;

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows `text` with the buttons and icon of `type` and returns the answer.
    virtual int Message(const std::u16string& text, uint32_t type) = 0;
    // The undelete's question whether an existing file may be replaced ("Yes", "Yes to all",
    // "No"): kOverwriteYes, kOverwriteAll or kOverwriteNo. Unless a front end asks, the
    // answer is No.
    virtual int AskOverwrite(const std::u16string& text) { return kOverwriteNo; }
    // The undelete's error report at the end of a batch that met errors.
    virtual void ShowUndeleteLog(const std::u16string& log) {}
};

// The prompter in use. Without one installed, messages go to stderr (UTF-8) and questions get
// their cautious answer (OK for a plain message, Cancel, No).
Prompter& CurrentPrompter();
// Installs `p` (null: back to the default) and returns the one it replaces.
Prompter* SetPrompter(Prompter* p);

}  // namespace engine
