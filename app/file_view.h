// CFileView: the deleted files of the folder of the tree's node (the right pane's view 1).
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "app/record_list_view.h"

class CLeftView;

class CFileView : public CRecordListView {
public:
    // The tree whose nodes WM_SHOW_NODE names.
    void SetTree(const CLeftView* tree) { tree_ = tree; }
    // Shows the folder of tree node `item` (the WM_SHOW_NODE handler; null: nothing).
    void ShowFolder(const CLeftView& tree, HTREEITEM item);
    DriveScan* CurrentScan() const { return scan_; }
    FileRecord* CurrentFolder() const;
    // The position in the current folder's children of row `row` (-1 when there is none).
    int RowToChild(int row) const;
    FileRecord* RowRecord(int row) const override;
    std::u16string CellText(int row, int column) const override;
    std::u16string EmptyText() const override;
    int RowCount() const override { return static_cast<int>(rows_.size()); }

protected:
    bool CreateControl() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void ActivateRow(int row) override;
    int ColumnCount() const override { return 5; }
    void SortRows() override;
    void ShowSorted() override;
    void FollowPreview(const FileRecord& record) override;
    std::u16string CountStatus() const override;
    uint32_t SelectedStatusId() const override;
    int ContextPopupFor(const std::vector<FileRecord*>& selected) const override;
    std::u16string ColumnSample(int column) const override;
    int ChanceColumn() const override { return 4; }

private:
    void Recount();
    int RowOfRecord(uint64_t id) const;

    const CLeftView* tree_ = nullptr;
    DriveScan* scan_ = nullptr;
    uint64_t folder_ = 0;
    bool haveFolder_ = false;
    std::vector<size_t> rows_;   // row -> position in the folder's children
    // How each folder (by scan and record) was last sorted: column and direction.
    std::map<std::pair<const DriveScan*, uint64_t>, std::pair<int, bool>> sortMemo_;
};
