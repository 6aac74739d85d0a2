// CRecordListView: a list whose rows stand for records of a scan, the base of the file list
// and the search results. Both are owner-data lists: the view answers the control's questions
// (a cell's text and image, a typed prefix, a sort by a column header, a right click) from
// RowRecord and CellText, and the two lists differ only in their rows and columns.
#pragma once
#include <string>

#include "core/recovery_chance.h"
#include <vector>

#include "app/view.h"

class CRecordListView : public CListPaneView {
public:
    ~CRecordListView() override;
    // The record of a row, or null.
    virtual FileRecord* RowRecord(int row) const = 0;
    // The text of a cell as the list shows it.
    virtual std::u16string CellText(int row, int column) const = 0;
    // The number of rows.
    virtual int RowCount() const = 0;
    // What the list says while it has no rows (centred, in grey); empty: nothing.
    virtual std::u16string EmptyText() const { return {}; }
    // Appends the records of the selected rows, in row order; returns how many.
    int GetSelectedRecords(std::vector<FileRecord*>& out) const;
    ListSelection Selection() const override;
    // The first row from `start` on (wrapping around) whose name begins with `prefix`
    // (without regard to case), or -1.
    int FindRow(const std::u16string& prefix, int start) const;

    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }
    // Sorts by `column` as a header click does (the same column again flips the direction).
    void ClickColumn(int column);
    // Column widths: sized to the rows' texts as rows are shown and the name column widened
    // into the window's spare width (or, where the fitted columns are wider than the list, the
    // name and folder columns narrowed, the widest first, so that every column shows), until
    // the user sizes a column; from then on the user's widths stay, and are kept in the
    // settings under `key` (read back when the list is made).
    void SetColumnKey(const char16_t* key) { columnKey_ = key; }
    bool UserSizedColumns() const;
    void SaveColumns() const;
    // Sizes the columns to the header texts and the shown rows' texts (the first 200).
    void FitColumns();
    // Shows the sort column with the program's own arrow bitmaps instead of the header's sort
    // arrows (the systems whose headers have none); chosen from the system's version.
    void UseSortBitmaps(bool on);

protected:
    CRecordListView();
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    // The number of columns.
    virtual int ColumnCount() const = 0;
    // Puts the rows in the order of sortColumn_ and ascending_; then shows them sorted.
    virtual void SortRows() = 0;
    virtual void ShowSorted() = 0;
    // An open picture preview follows the selection to deleted picture `record`.
    virtual void FollowPreview(const FileRecord& record) = 0;
    // The status text while fewer than two rows are selected, and the string id of the text
    // for more ("%d" the number selected).
    virtual std::u16string CountStatus() const = 0;
    virtual uint32_t SelectedStatusId() const = 0;
    // The widest text of a column whose cells are not measured one by one when the columns are
    // fitted (those that would read the disk: dates and ratings); empty: measure the rows.
    virtual std::u16string ColumnSample(int column) const { return {}; }
    // Whether `column` is narrowed when the fitted columns are wider than the list (its texts
    // are names or paths, whose cut-off ends show in label tips).
    virtual bool GivesWay(int column) const { return column == 0; }
    // The widest of the date texts and of the rating names.
    static std::u16string DateSample();
    static std::u16string ChanceSample();
    // The context popup for a right click with `selected` selected (-1: none).
    virtual int ContextPopupFor(const std::vector<FileRecord*>& selected) const = 0;
    void ShowSelectionStatus();
    // Moves the header's sort mark from `oldColumn` to `newColumn` (-1: none).
    void SetSortIndicator(int oldColumn, int newColumn, bool ascending);
    // The text of the status column of `record`: its recovery chance (rated on first use).
    static std::u16string ChanceCell(FileRecord& record);

    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    // Called by the views once their rows are there: fits the columns to them (until the user
    // sizes a column) and widens the name column into the spare width.
    void RowsShown();
    // Applies the widths stored under the column key (the user's from an earlier run).
    void LoadColumns();

    int sortColumn_ = 0;
    bool ascending_ = true;

private:
    void FillSpareWidth();
    void SetWidth(int column, int width);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW& draw);
    // The column that shows the recovery chance (coloured by it), or -1.
    virtual int ChanceColumn() const { return -1; }
public:
    // The colours of a row: the selection while the list has not the focus, and the text of
    // the chance column by rating.
    static COLORREF InactiveSelectionColour();
    static COLORREF ChanceColour(RecoveryChance chance);
private:
    const char16_t* columnKey_ = nullptr;
    bool userWidths_ = false;    // the user sized a column (or did in an earlier run)
    bool sizing_ = false;        // the view is setting widths itself
    std::vector<int> fitted96_;  // the widths the fit chose (96 DPI), before the spare width
    std::vector<int> least96_;   // the narrowest a column that gives way becomes (its header)
    std::vector<int> set_;       // the widths the view set last (pixels): others are the user's
    bool selectedRow_ = false;   // the row being drawn shows the focused selection
    std::wstring cell_;          // the text last handed to the control
    bool sortArrows_ = true;     // the header draws the arrows (else bitmaps 137 and 136)
    HBITMAP sortBitmaps_[2] = {};   // ascending, descending
};

// Ascending order of the file list's column `column` (0 to 4: name, size, type, date, status):
// true when a goes before b.
bool FileColumnLess(int column, FileRecord& a, FileRecord& b);

