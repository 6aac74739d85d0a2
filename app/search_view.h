// CSearchView: the results of one search (the right pane's view 2): a row for each RecordId of
// the result record's children, in their order, the records being those of the drive's own scan.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/record_list_view.h"

class CLeftView;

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
    FileRecord* RowRecord(int row) const override;
    std::u16string CellText(int row, int column) const override;
    std::u16string EmptyText() const override;
    int RowCount() const override { return rows_; }

protected:
    bool CreateControl() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void ActivateRow(int row) override;
    int ColumnCount() const override { return 6; }
    void SortRows() override;
    void ShowSorted() override;
    void FollowPreview(const FileRecord& record) override;
    std::u16string CountStatus() const override;
    uint32_t SelectedStatusId() const override;
    int ContextPopupFor(const std::vector<FileRecord*>& selected) const override;
    std::u16string ColumnSample(int column) const override;
    int ChanceColumn() const override { return 5; }
    bool GivesWay(int column) const override { return column <= 1; }

private:
    FileRecord* ResultRecord() const;
    void Recount();

    const CLeftView* tree_ = nullptr;
    std::u16string resultName_;   // the node's text, the result set's key
    int rows_ = 0;
    std::function<void(const FileRecord&)> previewFollower_;
};

// The folder of a record relative to the drive's root: each ancestor below the root, from the
// topmost down, followed by "\" (empty for a record in the root).
std::u16string RecordFolderText(const DriveScan& scan, const FileRecord& record);
