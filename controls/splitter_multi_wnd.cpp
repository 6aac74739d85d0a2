/*
 * Lays out one row of panes side by side with draggable bars between them, where each pane can
 * switch between several views. views_ owns the views by view id, and current_ remembers which one
 * belongs to each pane. The child window's control id marks the view on show: it is PaneId while
 * shown and 0 while hidden, and RecalcLayout finds the windows to move by it. CreateStatic must
 * come first, then AddView, then ShowView or SwitchView.
 */
#include "controls/splitter_multi_wnd.h"

#include <windowsx.h>

#include "ui/dpi.h"

bool CSplitterMultiWnd::CreateStatic(HWND parent, int id, int columns) {
    columns_ = columns > 0 ? columns : 1;
    // Sized before the window is created, as creation can already send messages that read the
    // columns.
    cols_.assign(static_cast<size_t>(columns_), Column{});
    if (!RegisterClass(kClassName, nullptr, CS_DBLCLKS)) return false;
    return Create(kClassName, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), 0, 0, 0, 0);
}

int CSplitterMultiWnd::AddView(int row, int column, std::unique_ptr<CPaneWindow> view, int viewId) {
    if (!view || !hwnd_ || column < 0 || column >= columns_ || row != 0) return -1;
    if (!view->CreatePane(hwnd_, 0)) return -1;
    // The splitter owns the view from here on; using a view id again destroys the view stored
    // under it.
    views_[viewId] = std::move(view);
    current_[PaneIndex(row, column)] = viewId;
    // A new view stays hidden, with control id 0, until ShowView or SwitchView is called for it.
    HideView(row, column);
    return 1;
}

CPaneWindow* CSplitterMultiWnd::GetView(int viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second.get();
}

int CSplitterMultiWnd::HideView(int row, int column) {
    auto cur = current_.find(PaneIndex(row, column));
    if (cur != current_.end()) {
        if (CPaneWindow* view = GetView(cur->second)) {
            ::SetWindowLongPtrW(view->Handle(), GWLP_ID, 0);
            view->Show(SW_HIDE);
        }
    }
    return 1;
}

void CSplitterMultiWnd::ShowView(int row, int column, int viewId) {
    CPaneWindow* view = GetView(viewId);
    if (!view) return;
    ::SetWindowLongPtrW(view->Handle(), GWLP_ID, PaneId(row, column));
    current_[PaneIndex(row, column)] = viewId;
    // Has to follow the id change, because the layout looks the pane up by that id; hidden views
    // are not resized, so this also brings the size up to date.
    RecalcLayout();
    view->Show(SW_SHOW);
}

void CSplitterMultiWnd::SwitchView(int row, int column, int viewId) {
    // Hiding first frees the pane's control id, so two children never carry it at once. If viewId
    // is unknown, the pane is left empty.
    HideView(row, column);
    ShowView(row, column, viewId);
}

int CSplitterMultiWnd::CurrentView(int row, int column) const {
    auto cur = current_.find(PaneIndex(row, column));
    if (cur == current_.end()) return -1;
    CPaneWindow* view = GetView(cur->second);
    // current_ still names a view after it is hidden, so the control id decides whether it is
    // really on show.
    return view && ::GetDlgCtrlID(view->Handle()) == PaneId(row, column) ? cur->second : -1;
}

void CSplitterMultiWnd::SetColumnInfo(int column, int ideal, int minimum) {
    if (column < 0 || column >= columns_) return;
    // Stored at the base DPI and scaled on reading; the new widths show at the next RecalcLayout.
    cols_[static_cast<size_t>(column)] = {ideal, minimum};
}

int CSplitterMultiWnd::ColumnWidth(int column) const {
    if (column < 0 || column >= columns_) return 0;
    int dpi = ui::DpiOf(hwnd_);
    const Column& c = cols_[static_cast<size_t>(column)];
    return std::max(ui::Scale(c.ideal, dpi), ui::Scale(c.minimum, dpi));
}

int CSplitterMultiWnd::BarWidth() const { return ui::ScaleFor(hwnd_, 4); }

// Returns the column to the left of the bar under x, or -1. With a first column of 200 pixels and
// a bar of 4, x from 200 to 203 gives 0. The last column has no bar.
int CSplitterMultiWnd::BarAt(int x) const {
    int left = 0;
    for (int c = 0; c + 1 < columns_; ++c) {
        left += ColumnWidth(c);
        if (x >= left && x < left + BarWidth()) return c;
        left += BarWidth();
    }
    return -1;
}

void CSplitterMultiWnd::RecalcLayout() {
    if (!hwnd_) return;
    RECT rc{};
    ::GetClientRect(hwnd_, &rc);
    int left = 0;
    for (int c = 0; c < columns_; ++c) {
        bool last = c + 1 == columns_;
        // The last column takes what is left of the client area, whatever its stored width, and
        // never less than zero.
        int width = last ? std::max(0, static_cast<int>(rc.right) - left) : ColumnWidth(c);
        if (HWND pane = ::GetDlgItem(hwnd_, PaneId(0, c)))
            ::MoveWindow(pane, left, 0, width, rc.bottom, TRUE);
        left += width + BarWidth();
    }
}

bool CSplitterMultiWnd::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
    case WM_SIZE:
        RecalcLayout();
        return false;
    case WM_SETCURSOR:
        // Child windows pass this message up to their parent, so the handle check limits the
        // sizing cursor to the splitter's own surface.
        if (LOWORD(l) == HTCLIENT && reinterpret_cast<HWND>(w) == hwnd_) {
            POINT pt{};
            ::GetCursorPos(&pt);
            ::ScreenToClient(hwnd_, &pt);
            if (BarAt(pt.x) >= 0) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
                result = TRUE;
                return true;
            }
        }
        return false;
    case WM_LBUTTONDOWN:
        dragging_ = BarAt(GET_X_LPARAM(l));
        if (dragging_ >= 0) ::SetCapture(hwnd_);
        result = 0;
        return true;
    case WM_MOUSEMOVE:
        if (dragging_ >= 0) {
            int left = 0;
            for (int c = 0; c < dragging_; ++c) left += ColumnWidth(c) + BarWidth();
            int dpi = ui::DpiOf(hwnd_);
            int width = std::max(GET_X_LPARAM(l) - left, ui::Scale(cols_[static_cast<size_t>(dragging_)].minimum, dpi));
            // Converted back to the base DPI: at one and a half times that DPI, a drag to 300
            // pixels stores 200.
            cols_[static_cast<size_t>(dragging_)].ideal = ::MulDiv(width, ui::kBaseDpi, dpi);
            RecalcLayout();
        }
        result = 0;
        return true;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        // ReleaseCapture sends WM_CAPTURECHANGED back here before it returns; the test on msg
        // avoids a second release. Losing the capture to another window ends the drag too.
        if (dragging_ >= 0 && msg == WM_LBUTTONUP) ::ReleaseCapture();
        dragging_ = -1;
        result = 0;
        return true;
    case WM_NOTIFY:
    case WM_COMMAND:
        // The views' notifications and commands belong to the frame.
        result = ::SendMessageW(::GetParent(hwnd_), msg, w, l);
        return true;
    case WM_DESTROY:
        // From here on CurrentView answers -1 and HideView finds no view to touch.
        current_.clear();
        return false;
    default:
        return false;
    }
}
