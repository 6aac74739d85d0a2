// The undelete as the window runs it: the folder chooser (the last folder preselected), the
// same-drive question, the progress window and, after a batch with a failure, the error report.
// Command 138 hands it the tree's or the list's selection; the cluster viewer hands it its one
// record and, for "反删除选定内容", the units the user chose.
#pragma once
#include <string>
#include <vector>

#include "platform/win32/win.h"
#include "recovery/undelete.h"
#include "scan/file_list.h"

struct UndeleteCommandResult {
    bool ran = false;            // a folder was chosen and the records were restored
    bool failed = false;         // a record failed
    std::u16string destination;  // the folder chosen
    std::u16string log;          // the UndeleteLog of the batch
    int restored = 0;            // files written whole
    int failures = 0;            // files (and folders) that failed
    bool cancelled = false;      // the user stopped it
    bool reportDue = false;      // a batch had a failure: its error report is to be shown
};

// The status-bar line after a restore: how many files went where, how many failed, and whether
// it was stopped. Empty when nothing ran.
std::u16string UndeleteResultText(const UndeleteCommandResult& result);

// Restores `selection` into a folder the user chooses, every dialog owned by `owner`. The error
// report is left to ShowUndeleteReport, so that the caller can put the result in its status bar
// first: the report then stands over the count it explains.
// `units` (may be null) restricts each file to the units listed; `freeze` (may be null) is a
// window whose redrawing stays off while the files are written. An empty selection does nothing.
UndeleteCommandResult UndeleteWithDialogs(HWND owner, const CFileList& files,
                                          const std::vector<const FileRecord*>& selection,
                                          const recovery::ClusterSelection* units, HWND freeze);
// Shows the batch's error report (the undelete log) when `result` calls for one.
void ShowUndeleteReport(const UndeleteCommandResult& result);
