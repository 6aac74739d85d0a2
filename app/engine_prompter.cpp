/*
 * Routes the engine's questions and reports to dialogs over the active window.
 */
#include "app/engine_prompter.h"

#include "platform/win32/win.h"
#include "recovery/win32/undelete_dlgs.h"

int CEnginePrompter::AskOverwrite(const std::u16string& text) {
    switch (CYesNoDlg(text, ::GetActiveWindow()).Ask()) {
    case CYesNoDlg::kYes: return engine::kOverwriteYes;
    case CYesNoDlg::kYesToAll: return engine::kOverwriteAll;
    // Any other way of leaving the dialog counts as No, so nothing is overwritten without a clear
    // yes.
    default: return engine::kOverwriteNo;
    }
}

void CEnginePrompter::ShowUndeleteLog(const std::u16string& log) { CLogDlg(log, ::GetActiveWindow()).Show(); }

void InstallEnginePrompter() {
    // Static, because the engine keeps using this address after the function returns.
    static CEnginePrompter prompter;
    engine::SetPrompter(&prompter);
}
