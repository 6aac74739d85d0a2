#include "app/undelete_command.h"

#include <algorithm>

#include "app/progress_dlg.h"
#include "disk/log.h"
#include "core/settings.h"
#include "core/string_ids.h"
#include "core/strings.h"
#include "recovery/destination.h"
#include "resources/resource.h"
#include "core/prompter.h"
#include "ui/prompter.h"

namespace {
// What the drives of `selection` are read from.
std::vector<std::u16string> SourcesOf(const std::vector<const FileRecord*>& selection) {
    std::vector<std::u16string> sources;
    for (const FileRecord* r : selection) {
        if (!r) continue;
        const std::u16string s = recovery::SourceOfDrive(DriveKey{r->driveLetter, u':'});
        if (std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
    }
    return sources;
}

uint32_t ProblemText(recovery::DestinationProblem p) {
    using P = recovery::DestinationProblem;
    switch (p) {
    case P::NotAFolder: return IDS_DEST_NOT_FOLDER;
    case P::IsSource: return IDS_DEST_IS_SOURCE;
    case P::OnSource: return IDS_DEST_ON_SOURCE;
    case P::NotWritable: return IDS_DEST_NOT_WRITABLE;
    case P::TooLong: return IDS_DEST_TOO_LONG;
    default: return IDS_DEST_CANNOT_CREATE;
    }
}

// Asks for the destination until the user settles on one, and prepares it: nothing is written
// before the checks of the prepared destination have passed. False when the command ends here.
bool ChooseDestination(HWND owner, const std::vector<const FileRecord*>& selection, std::u16string& destination,
                       recovery::PreparedDestination& prepared) {
    CAppSettings& settings = AppSettings();
    ui::Prompter& prompter = ui::CurrentPrompter();
    const FileRecord* first = selection.empty() ? nullptr : selection.front();
    const std::vector<std::u16string> sources = SourcesOf(selection);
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
        // The question comes when the first record's drive letter is the folder's, and also when
        // the folder lies on the storage of any selected drive in another way (an image's own
        // file, a volume mounted into a folder). An opened image has a letter of its own, so a
        // folder beside the image file is not on "the same drive". With the warning switched
        // off, the user has said yes once and for all.
        prepared = recovery::PrepareDestination(destination, sources, !settings.SameDriveWarn);
        const bool sameLetter = settings.SameDriveWarn && first && recovery::DestinationOnDrive(destination, first->driveLetter);
        const bool onSource = prepared.problem == recovery::DestinationProblem::OnSource;
        if (sameLetter || onSource) {
            if (prompter.Message(owner, LoadStringText(IDS_SAME_DRIVE_WARNING), MB_YESNO | MB_ICONWARNING) != IDYES) {
                title = LoadStringText(IDS_CHOOSE_OTHER_FOLDER);
                continue;
            }
            if (onSource) prepared = recovery::PrepareDestination(destination, sources, true);
        }
        if (prepared.ok()) return true;
        prompter.Message(owner, FormatText(LoadStringText(ProblemText(prepared.problem)), prepared.at),
                         MB_OK | MB_ICONWARNING);
        return false;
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
    recovery::PreparedDestination prepared;
    if (!ChooseDestination(owner, selection, result.destination, prepared)) return result;
    result.ran = true;

    if (freeze) ::SendMessageW(freeze, WM_SETREDRAW, FALSE, 0);
    CProgressDlg progress(recovery::kUndeleteProgressText, LoadStringText(IDS_APP_TITLE), owner);
    progress.Create();
    progress.Show();
    recovery::UndeleteContext context(engine::CurrentPrompter());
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
        if (!undelete.RecoverRecord(*r, units, *prepared.root)) result.failed = true;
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
    result.reportDue = batch && result.failed;
    return result;
}

void ShowUndeleteReport(const UndeleteCommandResult& result) {
    if (result.reportDue) engine::CurrentPrompter().ShowUndeleteLog(result.log);
}

std::u16string UndeleteResultText(const UndeleteCommandResult& result) {
    if (!result.ran) return {};
    std::u16string text = FormatText(LoadStringText(IDS_RESTORED_TO), result.restored, result.destination);
    if (result.failures > 0) text += FormatText(LoadStringText(IDS_RESTORE_FAILURES), result.failures);
    if (result.cancelled) text += LoadStringText(IDS_RESTORE_STOPPED);
    return text;
}
