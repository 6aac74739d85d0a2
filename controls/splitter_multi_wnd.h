// CSplitterMultiWnd: a static splitter of one row and several columns whose panes each hold
// several views, one shown at a time. Views are created once and switched, never recreated.
// The shown view of a pane carries the pane's child id (kFirstPaneId + row * 16 + column),
// which is how the splitter finds what to lay out; hidden views carry the id 0.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "ui/window.h"

// A window that a splitter pane can hold.
class CPaneWindow : public ui::CustomWindow {
public:
    // Creates the window as a hidden child of `parent` with child id `id`.
    virtual bool CreatePane(HWND parent, int id) = 0;
};

class CSplitterMultiWnd : public ui::CustomWindow {
public:
    static constexpr int kFirstPaneId = 0xE900;
    static constexpr const wchar_t* kClassName = L"SolvaneSplitter";

    // A static splitter with `columns` panes in one row.
    bool CreateStatic(HWND parent, int id, int columns);

    // Creates `view` in the pane and registers it under `viewId`, hidden. -1 when the window
    // cannot be created (nothing changes), 1 otherwise. The splitter owns the view.
    int AddView(int row, int column, std::unique_ptr<CPaneWindow> view, int viewId);
    CPaneWindow* GetView(int viewId) const;
    int HideView(int row, int column);
    void ShowView(int row, int column, int viewId);
    void SwitchView(int row, int column, int viewId);
    // The view id shown in a pane, or -1.
    int CurrentView(int row, int column) const;

    // Column widths at 96 DPI: the ideal width and the smallest the user may drag it to.
    void SetColumnInfo(int column, int ideal, int minimum);
    int ColumnWidth(int column) const;   // in pixels, at the window's DPI
    void RecalcLayout();
    int PaneId(int row, int column) const { return kFirstPaneId + row * 16 + column; }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    int PaneIndex(int row, int column) const { return row * columns_ + column; }
    int BarWidth() const;
    int BarAt(int x) const;   // the bar under x, or -1
    struct Column { int ideal = 0, minimum = 0; };
    int columns_ = 1;
    std::vector<Column> cols_;
    std::map<int, std::unique_ptr<CPaneWindow>> views_;
    std::map<int, int> current_;
    int dragging_ = -1;
};
