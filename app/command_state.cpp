/*
 * Answers, from a snapshot of the frame's state alone, whether a command may be used. It changes
 * nothing, so it can be asked as often as menus and toolbar need.
 */
#include "app/command_state.h"

#include "resources/resource.h"

std::optional<bool> CommandEnabled(unsigned id, const CommandState& s) {
    const bool files = s.rightPane == kViewFiles;
    const bool lists = files || s.rightPane == kViewSearch;
    switch (id) {
    case ID_UNDELETE:
        // The focus decides whose selection counts: with the tree focused, a deleted file selected
        // in the list does not enable the command.
        return lists && (s.treeFocus ? s.treeSelection && s.treeFolderOrDeleted : s.list.anyDeletedOrFolder);
    case ID_SEARCH:
        // Having no tree selection does not block a search; only a selection on or below a
        // physical drive does.
        return files && !(s.treeSelection && s.treePhysical);
    case ID_VIEW_CLUSTERS:
        return lists && s.list.rows == 1 && s.list.oneDeletedFile;
    case ID_PREVIEW:
        return lists && s.list.rows == 1 && s.list.oneDeletedFile && s.list.onePicture;
    case ID_GOTO_FOLDER:
        return s.rightPane == kViewSearch && s.list.rows == 1;
    case ID_REFRESH:
        return files;
    case ID_BACK:
        return s.canBack;
    case ID_FORWARD:
        return s.canForward;
    case ID_UP:
        return s.treeSelection && s.treeHasParent;
    case ID_OPEN_RESTORED:
        return s.haveRestoreFolder;
    case ID_PROPERTIES:   // nothing handles it: always shown disabled
        return false;
    case ID_PHYSICAL_SCAN:
    case ID_WIZARD:
    case ID_OPTIONS:
    case ID_LOGGING:
    case ID_OPEN_IMAGE:
        return true;
    default:
        return std::nullopt;
    }
}
