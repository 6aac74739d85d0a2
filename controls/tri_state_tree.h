// CTriStateTreeCtrl: a tree view whose items carry a three-state check box as their state image
// (1 unticked, 2 ticked, 3 mixed; the owner supplies the state image list). Ticking or
// unticking an item does the same to everything below it, and a parent shows whether its
// children are all ticked, all unticked or mixed. A press on an item's box toggles it.
#pragma once
#include "ui/controls.h"

class CTriStateTreeCtrl : public ui::TreeView {
public:
    enum Mode : int { Check = 0, Uncheck = 1, Toggle = 2, Recompute = 3 };
    enum State : int { kUnticked = 1, kTicked = 2, kMixed = 3 };

    ~CTriStateTreeCtrl() override;
    // Takes over the messages of an existing tree view (a dialog's control).
    bool Attach(HWND hwnd);

    // False only when no item is given.
    bool ChangeItemState(HTREEITEM item, Mode mode);
    bool IsItemChecked(HTREEITEM item) const { return StateOf(item) == kTicked; }
    // The item's state image index (bits 12 to 15 of its state).
    int StateOf(HTREEITEM item) const;
    void SetState(HTREEITEM item, int state);

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR self);
};
