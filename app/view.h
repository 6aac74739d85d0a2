// The base of the views of the main frame's splitter. Each view is a window of its own class
// that hosts one control filling it, receives that control's notifications (OnNotify) and
// answers the frame's questions about its selection for the command table.
//
//   CLeftView    the folder tree (left pane, view 0)             app/left_view.h
//   CFileView    a folder's deleted files (view 1)                app/file_view.h
//   CSearchView  search results (view 2)                          app/search_view.h
//   CDriveView   the logical drives (view 3)                      app/drive_view.h
//   CHDView      the physical drives (view 4)                     app/hd_view.h
//
// The frame owns the layout, the switching and the commands; what a view lists is its own.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "controls/splitter_multi_wnd.h"
#include "scan/file_list.h"
#include "ui/controls.h"

// The private messages between the views (wParam and lParam as each receiver describes).
constexpr UINT WM_SHOW_NODE = WM_USER + 1;      // tree -> right-hand view: show this node
constexpr UINT WM_SELECT_CHILD = WM_USER + 2;   // list -> tree: select the child node of this row
constexpr UINT WM_SELECT_RECORD = WM_USER + 3;  // -> file list: select the row of this record
// Posts WM_NOTIFY-free selection changes: the frame's message that the tree selection moved.
constexpr UINT WM_TREE_SELECTED = WM_APP + 1;   // wParam: 0, lParam: HTREEITEM

// The view ids of the splitter's panes.
enum ViewId : int { kViewTree = 0, kViewFiles = 1, kViewSearch = 2, kViewDrives = 3, kViewDisks = 4 };

// What the command table needs to know of a list's selection.
struct ListSelection {
    int rows = 0;                    // selected rows
    bool oneDeletedFile = false;     // exactly one selected row, a deleted file (not a folder)
    bool onePicture = false;         // ... and its extension is a picture type
    bool anyDeletedOrFolder = false; // a selected row stands for a deleted record or a folder
    uint64_t firstRecordSize = 0;    // size of the first selected record
};

class CView : public CPaneWindow {
public:
    bool CreatePane(HWND parent, int id) override;
    virtual ListSelection Selection() const { return {}; }
    // The hosted control (the view's keyboard focus goes there).
    virtual HWND Control() const = 0;
    // The scan results the view shows (the frame's).
    void SetFileList(CFileList* files) { files_ = files; }
    // Where the view's status texts go (the frame's message pane).
    void SetStatusHandler(std::function<void(const std::u16string&)> status) { status_ = std::move(status); }

protected:
    virtual bool CreateControl() = 0;
    void ShowStatus(const std::u16string& text) const { if (status_) status_(text); }
    CFileList* files_ = nullptr;
    std::function<void(const std::u16string&)> status_;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
};

// A report-mode list with the shared small images and the given columns (96-DPI widths).
class CListPaneView : public CView {
public:
    HWND Control() const override { return list_.Handle(); }
    ui::ListView& List() { return list_; }
    const ui::ListView& List() const { return list_; }

protected:
    struct ColumnSpec { const char16_t* title; int width; int format; };
    bool CreateList(std::initializer_list<ColumnSpec> columns, DWORD extraStyle = 0);
    // A row opened by a double click or by Enter on the focused row.
    virtual void ActivateRow(int row) {}
    // The list's LVN_ITEMACTIVATE and NM_RETURN as one activation: true when `header` is one.
    bool OnActivation(NMHDR* header, LRESULT& result);
    ui::ListView list_;
};

// A list of drives (the logical and the physical drives): activating a row selects the
// drive's node in the tree, which looks the row's item data up.
class CDriveListView : public CListPaneView {
public:
    // Empties the list and fills it again.
    void RefillDriveList();
    // Adds or updates the rows of the drives there are now.
    virtual void FillDriveList() = 0;

protected:
    void ActivateRow(int row) override;
};

// Positions of the context popups in resource 143 (IDR_CONTEXT).
enum ContextPopup : int {
    kPopupSearchOne = 0, kPopupFilesOne = 1, kPopupFilesMany = 2, kPopupFilesNone = 3, kPopupUnused = 4,
    kPopupSearchMany = 5, kPopupSearchNone = 6, kPopupTreeDrive = 7, kPopupTreeFolder = 8,
    kPopupPhysical = 9, kPopupTreeSearch = 10
};
// Shows popup `index` of resource 143 at `screen`, owned by the main frame (`from`'s top-level
// window), which greys its items by the command table and runs the chosen command.
void ShowContextPopup(HWND from, int index, POINT screen);

// Lower case of ASCII letters, for the views' case-blind comparisons of names and drive letters.
std::u16string LowerText(std::u16string text);
