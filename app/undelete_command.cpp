#include "app/undelete_command.h"

#include "app/progress_dlg.h"
#include "disk/log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "resources/resource.h"
#include "scan/prompter.h"
#include "ui/prompter.h"

namespace {
// Asks for the destination until the user settles on one. False when the command ends here.
bool ChooseDestination(HWND owner, const FileRecord* first, std::u16string& destination) {
    CAppSettings& settings = AppSettings();
    ui::Prompter& prompter = ui::CurrentPrompter();
    std::u16string title = LoadStringText(IDS_CHOOSE_FOLDER);
    for (;;) {
        switch (prompter.ChooseFolder(owner, title, settings.RestoreFolder, destination)) {
        case ui::FolderChoice::Chosen: break;
        case ui::FolderChoice::Cancelled: return false;
        case ui::FolderChoice::Failed:
            prompter.Message(owner, LoadStringText(IDS_FOLDER_CHOOSER_FAILED), MB_OK | MB_ICONWARNING);
            return false;
        case ui::FolderChoice::NotAFolder:
            prompter.Message(owner, LoadStringText(IDS_INVALID_FOLDER), MB_OK | MB_ICONWARNING);
            return false;
        }
        recovery::RememberRestoreFolder(settings, destination);
        // Only the first record's drive is compared. An opened image has a letter of its own, so
        // a folder beside the image file is not on "the same drive".
        if (!settings.SameDriveWarn || !first || !recovery::DestinationOnDrive(destination, first->driveLetter))
            return true;
        if (prompter.Message(owner, LoadStringText(IDS_SAME_DRIVE_WARNING), MB_YESNO | MB_ICONWARNING) == IDYES)
            return true;
        title = LoadStringText(IDS_CHOOSE_OTHER_FOLDER);
    }
}
}  // namespace

UndeleteCommandResult UndeleteWithDialogs(HWND owner, const CFileList& files,
                                          const std::vector<const FileRecord*>& selection,
                                          const recovery::ClusterSelection* units, HWND freeze) {
    UndeleteCommandResult result;
    if (selection.empty()) return result;
    // The progress window takes the focus; it goes back where it was when the window goes.
    HWND focus = ::GetFocus();
    if (!ChooseDestination(owner, selection.front(), result.destination)) return result;
    result.ran = true;

    if (freeze) ::SendMessageW(freeze, WM_SETREDRAW, FALSE, 0);
    CProgressDlg progress(recovery::kUndeleteProgressText, LoadStringText(IDS_APP_TITLE), owner);
    progress.Create();
    progress.Show();
    recovery::UndeleteContext context;
    context.progress = &progress;
    context.files = &files;
    context.onFile = [&result](const recovery::FileReport& report) {
        if (report.outcome == recovery::FileOutcome::Succeeded) {
            if (report.record && !report.record->isFolder) ++result.restored;
        } else if (report.outcome == recovery::FileOutcome::Error || report.outcome == recovery::FileOutcome::Failed) {
            ++result.failures;
        }
    };
    const bool batch = !(selection.size() == 1 && selection.front() && !selection.front()->isFolder);
    recovery::Undelete undelete(std::move(context), batch);
    undelete.Prepare(selection);
    for (const FileRecord* r : selection) {
        if (undelete.cancelled() || progress.cancelRequested()) break;
        if (!r || (!r->isDeleted && !r->isFolder)) continue;
        if (!undelete.RecoverRecord(*r, units, result.destination)) result.failed = true;
    }
    result.cancelled = undelete.cancelled() || progress.cancelRequested();
    progress.Destroy();
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    result.log = undelete.log();
    // The list draws again before the report comes up, so that it is whole behind it.
    if (freeze) {
        ::SendMessageW(freeze, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(freeze, nullptr, TRUE);
    }
    if (batch && result.failed) engine::CurrentPrompter().ShowUndeleteLog(result.log);
    return result;
}

std::u16string UndeleteResultText(const UndeleteCommandResult& result) {
    if (!result.ran) return {};
    std::u16string text = FormatText(LoadStringText(IDS_RESTORED_TO), result.restored, result.destination);
    if (result.failures > 0) text += FormatText(LoadStringText(IDS_RESTORE_FAILURES), result.failures);
    if (result.cancelled) text += LoadStringText(IDS_RESTORE_STOPPED);
    return text;
}
