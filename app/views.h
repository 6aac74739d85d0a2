// The views of the main frame's splitter. Each view is a window of its own class that hosts
// one control filling it, receives that control's notifications (OnNotify) and answers the
// frame's questions about its selection for the command table.
//
//   CLeftView    the folder tree (left pane, view 0)
//   CFileView    a folder's deleted files (view 1)      CSearchView  search results (view 2)
//   CDriveView   the logical drives (view 3)            CHDView      the physical drives (view 4)
//
// The frame owns the layout, the switching and the commands; what a view lists is its own.
// The tree holds its two fixed groups with the drives below them and, once a drive is scanned,
// its folders; the file list shows the folder of the tree's node; the two drive lists list the
// drives, and activating a row selects the drive's node.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "controls/splitter_multi_wnd.h"
#include "scan/file_list.h"
#include "ui/controls.h"

// The private messages between the views (wParam and lParam as each receiver describes).
constexpr UINT WM_SHOW_NODE = WM_USER + 1;      // tree -> right-hand view: show this node
constexpr UINT WM_SELECT_CHILD = WM_USER + 2;   // list -> tree: select the child node of this row
constexpr UINT WM_SELECT_RECORD = WM_USER + 3;  // -> file list: select the row of this record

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

// The data of a tree node other than the two fixed groups (owned by the tree).
// Counts the node data alive, so that tests see every path free what it made.
struct LiveCount {
    LiveCount() { ++count; }
    LiveCount(const LiveCount&) { ++count; }
    LiveCount& operator=(const LiveCount&) = default;
    ~LiveCount() { --count; }
    static inline int count = 0;
};

struct TreeItemData {
    char16_t drive = 0;        // the drive letter, or 0x7B + n for physical drive n
    uint8_t populated = 0;     // the node's child folders are inserted (search nodes: always)
    uint64_t record = 0;       // the folder shown: 5 for drive nodes, 0 for search nodes
    uint64_t parentRecord = 0; // the parent folder (0 for drive nodes)
    LiveCount live{};
    bool isPhysical() const { return drive > u'z'; }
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

class CLeftView : public CView {
public:
    static constexpr const char16_t* kLogicalDrives = u"逻辑驱动器";
    static constexpr const char16_t* kPhysicalDrives = u"物理驱动器";

    HWND Control() const override { return tree_.Handle(); }
    ui::TreeView& Tree() { return tree_; }
    const ui::TreeView& Tree() const { return tree_; }
    // The data of a node; null for the fixed groups.
    TreeItemData* Data(HTREEITEM item) const;
    // Inserts a node that owns `data` (null for a group).
    HTREEITEM InsertNode(HTREEITEM parent, const std::u16string& text, int image, TreeItemData* data,
                         HTREEITEM after = TVI_LAST);
    // Deletes a node with its children, freeing their data.
    void DeleteNode(HTREEITEM item);
    void DeleteChildren(HTREEITEM item);
    // Inserts the drive nodes that are missing under the two groups (creating the groups).
    void RefreshDrives();
    // Rebuilds a drive node's children from its scan result, when there is one (no scan here).
    void RebuildChildren(HTREEITEM item);
    // Scans the node's drive when it has no result yet (a physical drive after the user agreed)
    // and inserts the node's child folders once. False when the node stays unpopulated.
    bool PopulateNode(HTREEITEM item);
    // Forgets the node's children: unpopulated, collapsed, child nodes deleted with their data.
    void ClearNode(HTREEITEM item);
    // The drive node (below either group) whose data carries `drive`, or null.
    HTREEITEM FindDriveNode(char16_t drive) const;
    // The child node of `item` that shows folder `record`, or null.
    HTREEITEM FindChildNode(HTREEITEM item, uint64_t record) const;
    // The scan and record a node stands for (null when there is none).
    DriveScan* ScanOf(HTREEITEM item) const;
    FileRecord* RecordOf(HTREEITEM item) const;
    // Sets a node's has-children state (1, 0 or I_CHILDRENCALLBACK).
    void SetChildren(HTREEITEM item, int children);
    // The frame is told of every selection change (its history).
    void SetSelectionHandler(HWND frame) { frame_ = frame; }
    // Frees the data of every node (the window is going).
    void ReleaseAllData();

protected:
    bool CreateControl() override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    void SetText(HTREEITEM item, const std::u16string& text);
    ui::TreeView tree_;
    HWND frame_ = nullptr;
};

// A list whose rows stand for records of a scan: the file list and the search results.
class CRecordListView : public CListPaneView {
public:
    // The record of a row, or null.
    virtual FileRecord* RowRecord(int row) const = 0;
    // Appends the records of the selected rows, in row order; returns how many.
    int GetSelectedRecords(std::vector<FileRecord*>& out) const;
    ListSelection Selection() const override;
};

class CFileView : public CRecordListView {
public:
    CFileView();
    ~CFileView() override;
    // Shows the sort column with the program's own arrow bitmaps instead of the header's sort
    // arrows (the systems whose headers have none); chosen from the system's version.
    void UseSortBitmaps(bool on);
    // The tree whose nodes WM_SHOW_NODE names.
    void SetTree(const CLeftView* tree) { tree_ = tree; }
    // Shows the folder of tree node `item` (the WM_SHOW_NODE handler; null: nothing).
    void ShowFolder(const CLeftView& tree, HTREEITEM item);
    DriveScan* CurrentScan() const { return scan_; }
    FileRecord* CurrentFolder() const;
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }
    // Sorts by `column` as a header click does (the same column again flips the direction).
    void ClickColumn(int column);
    // The position in the current folder's children of row `row` (-1 when there is none).
    int RowToChild(int row) const;
    FileRecord* RowRecord(int row) const override;
    // The text of a cell as the list shows it.
    std::u16string CellText(int row, int column) const;

protected:
    bool CreateControl() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    void ActivateRow(int row) override;

private:
    void Recount();
    void SortChildren();
    void SetSortIndicator(int oldColumn, int newColumn, bool ascending);
    void ShowCountStatus();
    int FindRow(const std::u16string& prefix, int start) const;
    int RowOfRecord(uint64_t id) const;

    const CLeftView* tree_ = nullptr;
    DriveScan* scan_ = nullptr;
    uint64_t folder_ = 0;
    bool haveFolder_ = false;
    int sortColumn_ = 0;
    bool ascending_ = true;
    std::vector<size_t> rows_;   // row -> position in the folder's children
    std::wstring cell_;          // the text last handed to the control
    bool sortArrows_ = true;     // the header draws the arrows (else bitmaps 137 and 136)
    HBITMAP sortBitmaps_[2] = {};   // ascending, descending
    // How each folder (by scan and record) was last sorted: column and direction.
    std::map<std::pair<const DriveScan*, uint64_t>, std::pair<int, bool>> sortMemo_;
};

// The texts of the file list's columns for a record.
std::u16string FileSizeText(const FileRecord& record);
std::u16string FileTypeText(const FileRecord& record);
std::u16string FileDateText(const FileRecord& record);
// Ascending order of column `column` (0 to 4): true when a goes before b.
bool FileColumnLess(int column, FileRecord& a, FileRecord& b);

// Shows the sort mark of `newColumn` (none for -1) in the header of `list` and takes it off
// `oldColumn`: the header's own arrows when `arrows`, else bitmap 137 (ascending) or 136
// (descending) right of the text, made once into `bitmaps` (ascending, descending; the caller
// deletes them).
void SetHeaderSortMark(HWND list, int oldColumn, int newColumn, bool ascending, bool arrows, HBITMAP (&bitmaps)[2]);
// Whether this system's headers draw sort arrows themselves.
bool HeaderDrawsSortArrows();

// The results of one search: a row for each RecordId of the result record's children, in
// their order, the records being those of the drive's own scan.
class CSearchView : public CRecordListView {
public:

    char16_t driveLetter = 0;   // the drive the results are of
    // The tree whose nodes WM_SHOW_NODE names.
    void SetTree(const CLeftView* tree) { tree_ = tree; }
    // Called with the record of a row whose state changed when it is a deleted picture, so that
    // an open picture preview can follow the selection (the frame's).
    void SetPreviewFollower(std::function<void(const FileRecord&)> follow) { previewFollower_ = std::move(follow); }
    // Shows the result set of search node `item` (the WM_SHOW_NODE handler).
    void ShowResults(const CLeftView& tree, HTREEITEM item);
    // The drive's scan and the shown result set (null when there is none).
    DriveScan* CurrentScan() const;
    DriveScan* Results() const;
    const std::u16string& ResultName() const { return resultName_; }
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }
    // Sorts by `column` as a header click does (the same column again flips the direction).
    void ClickColumn(int column);
    FileRecord* RowRecord(int row) const override;
    std::u16string CellText(int row, int column) const;
    // The first row from `start` on (wrapping around) whose name begins with `prefix`
    // (without regard to case), or -1.
    int FindRow(const std::u16string& prefix, int start) const;

protected:
    bool CreateControl() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    void ActivateRow(int row) override;

private:
    FileRecord* ResultRecord() const;
    void Recount();
    void SortRows();
    void SetSortIndicator(int oldColumn, int newColumn, bool ascending);
    void ShowSelectionStatus();

    const CLeftView* tree_ = nullptr;
    std::u16string resultName_;   // the node's text, the result set's key
    int rows_ = 0;
    int sortColumn_ = 0;
    bool ascending_ = true;
    std::wstring cell_;
    std::function<void(const FileRecord&)> previewFollower_;
    bool sortArrows_ = HeaderDrawsSortArrows();
    HBITMAP sortBitmaps_[2] = {};
public:
    ~CSearchView() override;
};

// The folder of a record relative to the drive's root: each ancestor below the root, from the
// topmost down, followed by "\" (empty for a record in the root).
std::u16string RecordFolderText(const DriveScan& scan, const FileRecord& record);

class CDriveView : public CListPaneView {
public:
    // Adds a row for every logical drive that has none yet (item data: the drive letter).
    void FillDriveList();
    void RefillDriveList();

protected:
    bool CreateControl() override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    void ActivateRow(int row) override;
};

class CHDView : public CListPaneView {
public:
    // Sets or adds the row of every physical drive that opens (item data: the drive code, the
    // drive number + 0x7B), named by its place among them; rows of drives gone stay.
    void FillDriveList();
    void RefillDriveList();

protected:
    bool CreateControl() override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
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

// The name a logical drive is shown with: the shell's display name, or for a registered disk
// image its file name and the letter it got ("card.img (Z:)").
std::u16string DriveDisplayName(const std::u16string& root);
// "%.1f Gb", "%.1f Mb", "%.1f Kb" or "%d 字节" for a size in bytes.
std::u16string DriveListSizeText(uint64_t bytes);
// Posts WM_NOTIFY-free selection changes: the frame's message that the tree selection moved.
constexpr UINT WM_TREE_SELECTED = WM_APP + 1;   // wParam: 0, lParam: HTREEITEM
