/*
 * Subclasses an existing tree view so that a press on an item's state image toggles it.
 * SubclassProc hit-tests the press and calls ChangeItemState, which writes the item, recurses into
 * its children and recomputes its parent. The states are kept in the control's items, not in this
 * object.
 */
#include "controls/tri_state_tree.h"

CTriStateTreeCtrl::~CTriStateTreeCtrl() {
    if (hwnd_) ::RemoveWindowSubclass(hwnd_, &CTriStateTreeCtrl::SubclassProc, 1);
}

// The subclass keeps a raw pointer to this object, so the object must stay at its address until
// the destructor or WM_NCDESTROY removes it.
bool CTriStateTreeCtrl::Attach(HWND hwnd) {
    if (!hwnd ||
        !::SetWindowSubclass(hwnd, &CTriStateTreeCtrl::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    hwnd_ = hwnd;
    return true;
}

int CTriStateTreeCtrl::StateOf(HTREEITEM item) const {
    if (!item) return 0;
    return static_cast<int>((Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) &
                             TVIS_STATEIMAGEMASK) >> 12);
}

void CTriStateTreeCtrl::SetState(HTREEITEM item, int state) {
    TVITEMW tv{};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.state = INDEXTOSTATEIMAGEMASK(state);
    // Limits the write to the state image bits, leaving selection and expansion as they are.
    tv.stateMask = TVIS_STATEIMAGEMASK;
    Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

bool CTriStateTreeCtrl::ChangeItemState(HTREEITEM item, Mode mode) {
    if (!item) return false;
    const int s = StateOf(item);
    // A toggle ticks a mixed item. Resolving Toggle before childMode is copied makes the children
    // follow the item instead of each flipping its own state.
    if (mode == Toggle) mode = (s == kUnticked || s == kMixed) ? Check : Uncheck;
    int state = 0;
    Mode childMode = mode;
    switch (mode) {
    case Check:
        if (s == kTicked) return true;
        state = kTicked;
        break;
    case Uncheck:
        if (s == kUnticked) return true;
        state = kUnticked;
        break;
    default: {   // Recompute
        HTREEITEM child = Child(item);
        if (!child) return true;
        int unticked = 0, others = 0;
        // One unticked and two ticked children give unticked 1 and others 2, so the item becomes
        // mixed.
        for (; child; child = Sibling(child)) (StateOf(child) == kUnticked ? unticked : others)++;
        SetState(item, others == 0 ? kUnticked : unticked == 0 ? kTicked : kMixed);
        return true;
    }
    }
    SetState(item, state);
    for (HTREEITEM child = Child(item); child; child = Sibling(child)) ChangeItemState(child, childMode);
    if (HTREEITEM parent = Parent(item)) ChangeItemState(parent, Recompute);
    return true;
}

LRESULT CALLBACK CTriStateTreeCtrl::SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR,
                                                 DWORD_PTR self) {
    auto* tree = reinterpret_cast<CTriStateTreeCtrl*>(self);
    if (msg == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, &CTriStateTreeCtrl::SubclassProc, 1);
        // Keeps the destructor from using the handle of a destroyed window.
        tree->hwnd_ = nullptr;
    } else if (msg == WM_LBUTTONDOWN) {
        TVHITTESTINFO hit{};
        hit.pt = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        HTREEITEM item = reinterpret_cast<HTREEITEM>(::SendMessageW(hwnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (item && (hit.flags & TVHT_ONITEMSTATEICON)) tree->ChangeItemState(item, Toggle);
    }
    return ::DefSubclassProc(hwnd, msg, w, l);
}
