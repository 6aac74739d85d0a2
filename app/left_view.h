// CLeftView: the folder tree (the left pane, view 0). It holds its two fixed groups with the
// drives below them and, once a drive is scanned, its folders; search nodes are top-level
// nodes of their own. Selecting a node tells the frame, which shows the node in the right pane.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/view.h"

// Counts the node data alive, so that tests see every path free what it made.
struct LiveCount {
    LiveCount() { ++count; }
    LiveCount(const LiveCount&) { ++count; }
    LiveCount& operator=(const LiveCount&) = default;
    ~LiveCount() { --count; }
    static inline int count = 0;
};

// The data of a tree node other than the two fixed groups.
struct TreeItemData {
    char16_t drive = 0;        // the drive letter, or 0x7B + n for physical drive n
    uint8_t populated = 0;     // the node's child folders are inserted (search nodes: always)
    uint64_t record = 0;       // the folder shown: 5 for drive nodes, 0 for search nodes
    uint64_t parentRecord = 0; // the parent folder (0 for drive nodes)
    LiveCount live{};
    bool isPhysical() const { return drive > u'z'; }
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
    // Inserts a node with a copy of `data` (kept by the view until the node goes), shown with
    // `image`, or `openImage` while selected (-1: `image`).
    HTREEITEM InsertNode(HTREEITEM parent, const std::u16string& text, int image, const TreeItemData& data,
                         HTREEITEM after = TVI_LAST, int openImage = -1);
    // Inserts a node with no data (a fixed group).
    HTREEITEM InsertGroup(const std::u16string& text, int image, HTREEITEM after = TVI_LAST);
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
    HTREEITEM FindDriveIn(HTREEITEM group, char16_t drive) const;
    ui::TreeView tree_;
    HWND frame_ = nullptr;
    // The data of the nodes by key; a node's lParam is its key (0: a group, no data). Keys are
    // never used twice, so a stale lParam finds nothing.
    std::unordered_map<LPARAM, TreeItemData> nodes_;
    LPARAM nextKey_ = 1;
};
