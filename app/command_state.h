// When each command of the main frame is enabled. The frame gathers the state (which view the
// right pane shows, the selections, the history) and asks here; menus, popups and the toolbar
// are greyed by the same answer.
#pragma once
#include <optional>

#include "app/views.h"

struct CommandState {
    int rightPane = kViewDrives;   // the view id shown in the right pane
    ListSelection list;            // the right pane's selection (file list or search results)
    bool treeFocus = false;        // the keyboard focus is in the folder tree
    bool treeSelection = false;    // the tree has a selected item
    bool treeHasParent = false;    // ... which has a parent
    bool treePhysical = false;     // ... which is a physical drive or lies below one
    bool treeFolderOrDeleted = false;  // ... which stands for a folder or a deleted record
    bool canBack = false, canForward = false;
    bool haveRestoreFolder = false;   // a restore has run: its folder can be opened
};

// Whether command `id` is enabled in `state`. No value: a command the frame does not rule
// (the platform's defaults: always enabled).
std::optional<bool> CommandEnabled(unsigned id, const CommandState& state);
