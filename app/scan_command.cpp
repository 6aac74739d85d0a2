/*
 * Brackets one call of BuildFileList with a progress window, then marks the scan found under the
 * key with whether it was cancelled and whether it was physical.
 */
#include "app/scan_command.h"

#include "app/progress_dlg.h"
#include "core/settings.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
#include "ui/prompter.h"

bool ScanWithProgress(HWND owner, CFileList& files, const std::u16string& key, bool physical, uint64_t firstUnit,
                      uint64_t endUnit) {
    CProgressDlg progress(LoadStringText(IDS_SCANNING), LoadStringText(IDS_APP_TITLE), owner);
    progress.Create();
    const bool stored = files.BuildFileList(key, ScanContext(&progress, ui::CurrentPrompter(), AppSettings(), TheTypeCatalogue()),
                                           physical, firstUnit, endUnit);
    const bool cancelled = progress.cancelRequested();
    progress.Destroy();
    // Looked up by key, whatever `stored` says: with no scan under the key there is nothing to
    // mark.
    if (DriveScan* scan = files.FindDriveScan(key)) {
        scan->cancelled = cancelled;
        // A physical drive is always scanned sector by sector.
        scan->physical = physical || (!key.empty() && key[0] > u'z');
    }
    return stored;
}
