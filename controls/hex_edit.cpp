/*
 * Shows a block of bytes as rows of address, hex digits and characters, and lets the user move
 * through them, select, copy, paste over and overtype them in place. A view gets its messages
 * either by subclassing a window it is attached to or through a window class that makes its own
 * object; both ways end in WindowProc. Settings and new data mark the layout dirty, and
 * RecalcLayout then works out the metrics that painting, hit testing, the caret and the scroll
 * bars share. Selections are byte indices with both ends included, and -1 means none. Edits
 * overwrite bytes without changing the length and tell the parent with EN_CHANGE. Beside the view
 * stands a small filter that keeps an ordinary edit control to hex digits.
 */
#include "controls/hex_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include <commctrl.h>
#include <windowsx.h>

#include "ui/dpi.h"

namespace {

// Window property that leads from a handle back to its view object. Attach refuses a window that
// already carries it, so it has to be removed whenever the view lets go of the window.
const wchar_t kObjectProp[] = L"Solvane.HexView";
// Windows tells subclasses apart by procedure and id together, so the view and the edit filter can
// both use this value.
constexpr UINT_PTR kSubclassId = 0x4845;   // "HE"
const wchar_t kHexDigits[] = L"0123456789ABCDEF";

// GetKeyState sets the high bit of a SHORT while the key is down, which makes the result negative.
bool ShiftDown() { return ::GetKeyState(VK_SHIFT) < 0; }
bool ControlDown() { return ::GetKeyState(VK_CONTROL) < 0; }

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Text drawn into `dc` at (x, y) on one line, clipped to `rect`; opaque on the current
// background colour when `opaque`.
void DrawRow(HDC dc, int x, int y, const RECT& rect, const std::wstring& text, bool opaque) {
    ::ExtTextOutW(dc, x, y, ETO_CLIPPED | (opaque ? ETO_OPAQUE : 0), &rect, text.c_str(),
                  static_cast<UINT>(text.size()), nullptr);
}

// An opaque ExtTextOut without text paints the whole rectangle in the background colour, so no
// brush has to be made. The DC's own background colour is put back, because callers set theirs
// once and then draw many rows.
void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    COLORREF old = ::SetBkColor(dc, colour);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(dc, old);
}

}  // namespace

// May be called any number of times: each class is looked up first and registered only when it is
// absent. The result is false if a registration that was needed failed.
bool RegisterHexViewClasses() {
    HINSTANCE inst = ui::Instance();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS the window would get a second WM_LBUTTONDOWN in place of
    // WM_LBUTTONDBLCLK. The redraw styles repaint the whole view on a size change.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.hInstance = inst;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_IBEAM);
    // No background brush: Paint covers the whole client area itself, and erasing first would
    // flicker.
    wc.hbrBackground = nullptr;
    bool ok = true;
    WNDCLASSEXW have{};
    have.cbSize = sizeof have;
    if (!::GetClassInfoExW(inst, CHexEditBase::kClassName, &have)) {
        // A window of this class does nothing by itself; Attach gives it its behaviour by
        // subclassing it.
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.lpszClassName = CHexEditBase::kClassName;
        ok = ::RegisterClassExW(&wc) != 0 && ok;
    }
    if (!::GetClassInfoExW(inst, CHexEditBase::kSelfCreatedClassName, &have)) {
        // A window of this class, in contrast, needs no caller's object: its procedure makes one
        // at WM_NCCREATE and deletes it with the window. Both classes share the remaining fields
        // of `wc`.
        wc.lpfnWndProc = &CHexEditBase::SelfCreatedProc;
        wc.lpszClassName = CHexEditBase::kSelfCreatedClassName;
        ok = ::RegisterClassExW(&wc) != 0 && ok;
    }
    return ok;
}

// ---- construction and the three forms -------------------------------------------------------

CHexEditBase::CHexEditBase() {
    RegisterHexViewClasses();
    // Registering the same name gives the same format id in every process of the session, so
    // blocks can pass between programs.
    clipFormat_ = ::RegisterClipboardFormatW(L"BinaryData");
    // A stock font, so fontOwned_ has to stay false for it; ReleaseFont deletes only fonts created
    // here.
    font_ = static_cast<HFONT>(::GetStockObject(ANSI_FIXED_FONT));
}

CHexEditBase::~CHexEditBase() {
    // Only an attached view has a subclass and a property to take back. A self-created one comes
    // here from WM_NCDESTROY, with its property already removed and hwnd_ cleared.
    if (hwnd_ && attached_) Detach();
    ReleaseFont();
}

// One view serves one window at a time. It fails for a null window, for a view that already has a
// window, and for a window that another view holds. Nothing is stored in the object until the
// subclass is in place, so a failure leaves it as it was.
bool CHexEditBase::Attach(HWND window) {
    if (!window || hwnd_ || FromHandle(window)) return false;
    if (!::SetWindowSubclass(window, &CHexEditBase::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    hwnd_ = window;
    attached_ = true;
    ::SetPropW(window, kObjectProp, this);
    dirty_ = true;
    // No real DPI equals 0, so the next layout chooses the default font again for this window's
    // DPI instead of keeping the one chosen without a window.
    fontDpi_ = 0;
    Invalidate();
    return true;
}

// Gives the window back alive, or null when the view is not attached, which includes a
// self-created one. The timer and the caret go first, while hwnd_ still names the window.
HWND CHexEditBase::Detach() {
    HWND h = hwnd_;
    if (!h || !attached_) return nullptr;
    StopAutoScroll();
    DestroySystemCaret();
    ::RemoveWindowSubclass(h, &CHexEditBase::SubclassProc, kSubclassId);
    ::RemovePropW(h, kObjectProp);
    OnDetached();
    return h;
}

// Forgets the window but keeps data, font and settings, so the same object can be attached to
// another window afterwards.
void CHexEditBase::OnDetached() {
    hwnd_ = nullptr;
    attached_ = false;
    caretCreated_ = false;
    timerOn_ = false;
}

bool CHexEditBase::Create(HWND parent, int id, DWORD style, const RECT& rect, DWORD exStyle) {
    if (hwnd_ || !RegisterHexViewClasses()) return false;
    HWND h = ::CreateWindowExW(exStyle, kClassName, L"", style | WS_CHILD, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ui::Instance(), nullptr);
    if (!h) return false;
    // A window that could not be attached would stay behind as an inert child of `parent`, so it
    // is destroyed before the failure is reported.
    if (!Attach(h)) {
        ::DestroyWindow(h);
        return false;
    }
    return true;
}

CHexEditBase* CHexEditBase::FromHandle(HWND window) {
    return window ? static_cast<CHexEditBase*>(::GetPropW(window, kObjectProp)) : nullptr;
}

LRESULT CALLBACK CHexEditBase::SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<CHexEditBase*>(ref);
    // The last message a window gets. The object may outlive its window, so it is unhooked here.
    // The message then goes on through `hwnd`, since OnDetached has cleared hwnd_ and Default()
    // could no longer reach the window.
    if (msg == WM_NCDESTROY) {
        self->StopAutoScroll();
        ::RemoveWindowSubclass(hwnd, &CHexEditBase::SubclassProc, kSubclassId);
        ::RemovePropW(hwnd, kObjectProp);
        self->OnDetached();
        return ::DefSubclassProc(hwnd, msg, w, l);
    }
    return self->WindowProc(msg, w, l);
}

LRESULT CALLBACK CHexEditBase::SelfCreatedProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = static_cast<CHexEditBase*>(::GetPropW(hwnd, kObjectProp));
    // Windows can send a few messages before WM_NCCREATE; these find no object and take the
    // default path below. From WM_NCCREATE on, the property supplies the object for each message.
    if (!self && msg == WM_NCCREATE) {
        self = new CHexEditBase;
        self->selfCreated_ = true;
        self->hwnd_ = hwnd;
        ::SetPropW(hwnd, kObjectProp, self);
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, w, l);
    // The result is taken before the object may be deleted. Nothing below the delete may touch
    // `self`.
    LRESULT r = self->WindowProc(msg, w, l);
    if (msg == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kObjectProp);
        self->hwnd_ = nullptr;
        delete self;
    }
    return r;
}

LRESULT CHexEditBase::Default(UINT msg, WPARAM w, LPARAM l) {
    // An attached view has to pass messages down the subclass chain to the window's earlier
    // procedure; a self-created one has none beneath it but the system default.
    if (attached_) return ::DefSubclassProc(hwnd_, msg, w, l);
    return ::DefWindowProcW(hwnd_, msg, w, l);
}

// ---- settings ----------------------------------------------------------------------------------

bool CHexEditBase::IsMultiLine() const {
    // The style is read afresh on each call instead of being stored. Without a window the view
    // counts as single-line, and all bytes then stand in one row.
    return hwnd_ && (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & ES_MULTILINE) != 0;
}

bool CHexEditBase::HasFocus() const { return hwnd_ && ::GetFocus() == hwnd_; }

int CHexEditBase::Pad() const { return hwnd_ ? ui::ScaleFor(hwnd_, 5) : 5; }

void CHexEditBase::Invalidate() {
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

// Copies the bytes, so the caller may free its buffer on return. A null pointer or a zero length
// empties the view and gives its memory back. The selection is dropped first, because its indices
// belong to the old data, and the caret goes to the high digit of byte 0.
void CHexEditBase::SetData(const uint8_t* data, uint32_t length, bool redraw) {
    selStart_ = selEnd_ = -1;
    anchor_ = dragEnd_ = -1;
    if (data && length) {
        data_.assign(data, data + length);
        length_ = length;
    } else {
        data_.clear();
        data_.shrink_to_fit();
        length_ = 0;
    }
    dirty_ = true;
    if (redraw) Invalidate();
    SetCaret(0, true);
}

void CHexEditBase::SetReadOnly(bool on, bool redraw) {
    readOnly_ = on;
    if (redraw) Invalidate();
}

void CHexEditBase::SetShowAddress(bool on, bool redraw) {
    showAddress_ = on;
    dirty_ = true;
    // The hex column moves when the address column appears or goes, so the caret is placed again;
    // SetCaret runs the pending layout first if it has to place one.
    if (hwnd_) SetCaret(caret_, caretHigh_);
    if (redraw) Invalidate();
}

void CHexEditBase::SetShowChars(bool on, bool redraw) {
    showChars_ = on;
    dirty_ = true;
    if (hwnd_) SetCaret(caret_, caretHigh_);
    if (redraw) Invalidate();
}

void CHexEditBase::SetAddressDigits(uint8_t digits, bool redraw) {
    // A minimum for the printed digits, and the full width of the address column: a longer offset
    // is still formatted whole but clipped when drawn.
    addressDigits_ = digits;
    dirty_ = true;
    if (hwnd_) SetCaret(caret_, caretHigh_);
    if (redraw) Invalidate();
}

// Selects `start` to `end`, both included and in either order; a negative value for either clears
// the selection. The caret and the drag anchor stay as they are. Asking for the range already held
// returns at once, without scrolling.
void CHexEditBase::SetSelection(int32_t start, int32_t end, bool makeVisible, bool redraw) {
    if (start == selStart_ && end == selEnd_) return;
    // Signed 64-bit, so that empty data gives -1: each index then lies beyond `last`, is clamped
    // to -1, and the result is no selection.
    const int64_t last = static_cast<int64_t>(length_) - 1;
    auto clamp = [&](int32_t v) -> int32_t {
        if (v == -1) return -1;
        if (v < -1) return -1;
        return static_cast<int64_t>(v) > last ? static_cast<int32_t>(last) : v;
    };
    start = clamp(start);
    end = clamp(end);
    if (start != -1 && end != -1 && start > end) std::swap(start, end);
    if (start == -1 || end == -1) start = end = -1;
    if (makeVisible && start != -1) EnsureVisible(static_cast<uint32_t>(start), static_cast<uint32_t>(end), false);
    selStart_ = start;
    selEnd_ = end;
    if (redraw) Invalidate();
}

// ---- font ---------------------------------------------------------------------------------------

void CHexEditBase::ReleaseFont() {
    // Leaves font_ null, so a caller has to give it a new font before anything is measured or
    // drawn.
    if (fontOwned_ && font_) ::DeleteObject(font_);
    font_ = nullptr;
    fontOwned_ = false;
}

// The stock fixed font is a bitmap face made for 96 DPI; above that the view takes a scalable
// fixed-pitch face of the same size scaled to the window's DPI, so that its rows stay readable.
void CHexEditBase::ChooseDefaultFont(int stockFont) {
    int dpi = hwnd_ ? ui::DpiOf(hwnd_) : ui::kBaseDpi;
    // RecalcLayout calls this on each pass, so an unchanged DPI and stock font must cost nothing.
    // ReleaseFont makes the test fail by clearing font_.
    if (font_ && !fontChosen_ && fontDpi_ == dpi && defaultStockFont_ == stockFont) return;
    ReleaseFont();
    defaultStockFont_ = stockFont;
    fontDpi_ = dpi;
    auto stock = static_cast<HFONT>(::GetStockObject(stockFont));
    if (!stock) stock = static_cast<HFONT>(::GetStockObject(SYSTEM_FIXED_FONT));
    font_ = stock;
    if (dpi <= ui::kBaseDpi || !stock) return;
    LOGFONTW lf{};
    if (!::GetObjectW(stock, sizeof lf, &lf)) return;
    // A positive lfHeight means the cell height and a negative one the character height. The sign
    // is dropped and a minus put back, so the scaled font is asked for by character height either
    // way. Zero would leave the size to the font mapper, hence the 12.
    int height = lf.lfHeight;
    if (height == 0) height = 12;
    lf.lfHeight = -ui::Scale(std::abs(height), dpi);
    // Zero lets the font mapper choose the width that suits the new height; the bitmap face's own
    // width would squeeze the letters.
    lf.lfWidth = 0;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(lf.lfFaceName, L"Courier New");
    // If the scaled face cannot be made, the stock font chosen above stays in use, still not
    // owned.
    if (HFONT scaled = ::CreateFontIndirectW(&lf)) {
        font_ = scaled;
        fontOwned_ = true;
    }
}

void CHexEditBase::OnSetFont(HFONT font, bool redraw) {
    if (font) {
        LOGFONTW lf{};
        // The low two bits hold the pitch. Each column is laid out as a number of equal cells, so
        // a proportional font is ignored and the present one stays.
        if (!::GetObjectW(font, sizeof lf, &lf) || (lf.lfPitchAndFamily & 3) != FIXED_PITCH) return;
        // The view keeps its own copy, so the sender may delete its font at any time. The copy is
        // made before the old font is released: if it fails, the view still has a font to draw
        // with.
        HFONT copy = ::CreateFontIndirectW(&lf);
        if (!copy) return;
        ReleaseFont();
        font_ = copy;
        fontOwned_ = true;
        fontChosen_ = true;
    } else {
        // A null font goes back to the default. The flag is cleared first, so that later layouts
        // choose the font by DPI again, and the system fixed font becomes the default from here
        // on.
        fontChosen_ = false;
        ReleaseFont();
        ChooseDefaultFont(SYSTEM_FIXED_FONT);
    }
    dirty_ = true;
    if (redraw) Invalidate();
}

// ---- layout -------------------------------------------------------------------------------------

const CHexEditBase::Metrics& CHexEditBase::GetMetrics() {
    // The reference points into the object and shows new values after the next layout, so a caller
    // should not hold it across a change of settings.
    if (dirty_) RecalcLayout();
    return m_;
}

// Works out all sizes and positions into a local copy and stores it at the end. Scroll positions
// beyond the new limits are pulled back here, so shorter data or a larger window cannot leave the
// view scrolled past its end.
void CHexEditBase::RecalcLayout() {
    if (!fontChosen_) ChooseDefaultFont(defaultStockFont_);
    Metrics m;
    HDC dc = ::GetDC(hwnd_);
    if (dc) {
        HGDIOBJ old = ::SelectObject(dc, font_);
        SIZE size{};
        if (::GetTextExtentPoint32W(dc, L"0", 1, &size)) {
            m.cw = size.cx;
            m.ch = size.cy;
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(hwnd_, dc);
    }
    // A failed measurement must not leave zero here: the line count and the hit test divide by
    // these.
    if (m.cw <= 0) m.cw = 1;
    if (m.ch <= 0) m.ch = 1;
    const bool multi = IsMultiLine();
    const int pad = Pad();
    RECT rc{};
    if (hwnd_) ::GetClientRect(hwnd_, &rc);
    if (multi) {
        rc.left += pad;
        rc.top += pad;
        // A window narrower or lower than its margins gets an empty text area instead of one with
        // negative size.
        rc.right = std::max(rc.left, rc.right - pad);
        rc.bottom = std::max(rc.top, rc.bottom - pad);
    }
    m.textArea = rc;
    const int height = rc.bottom - rc.top;
    m.fullLines = static_cast<uint32_t>(height / m.ch);
    // With a height of 100 and 16-pixel lines there are 6 full lines and 4 pixels left, so 7 lines
    // are visible and the last is 4 high. With 96 there are 6 of each, and the last has its full
    // 16.
    const int rest = height % m.ch;
    m.visibleLines = m.fullLines + (rest > 0 ? 1 : 0);
    m.lastLineHeight = rest > 0 ? rest : m.ch;
    m.addressWidth = showAddress_ ? addressDigits_ * m.cw + pad : 0;
    // A single-line view puts all its data into one row. Empty data would make that 0, and the row
    // count below divides by it.
    m.bytesPerRow = multi ? bytesPerRow_ : length_;
    if (m.bytesPerRow == 0) m.bytesPerRow = 1;
    const int64_t n = m.bytesPerRow;
    m.hexStart = m.addressWidth;
    // Two digits a byte and a space between bytes, none after the last: 16 bytes take 47 cells,
    // then the gap before the character column. 64-bit, since one long row can be wider than an
    // int.
    m.hexWidth = (3 * n - 1) * m.cw + pad;
    m.charStart = m.hexStart + m.hexWidth;
    m.charWidth = showChars_ ? n * m.cw : 0;
    m.totalWidth = m.charStart + m.charWidth;
    // Rounded up: 33 bytes at 16 a row give (33 + 15) / 16 = 3 rows, and empty data gives 0.
    m.rows = static_cast<uint32_t>((static_cast<uint64_t>(length_) + n - 1) / n);
    m.maxTopLine = m.rows > m.fullLines ? m.rows - m.fullLines : 0;
    if (topLine_ > m.maxTopLine) topLine_ = m.maxTopLine;
    const int64_t excess = m.totalWidth - (rc.right - rc.left);
    m.maxHScroll = excess > 0 ? static_cast<uint32_t>(std::min<int64_t>(excess, INT32_MAX)) : 0;
    if (hScroll_ > m.maxHScroll) hScroll_ = m.maxHScroll;
    m_ = m;
    dirty_ = false;
    // Posted, not called: showing or hiding a bar changes the client area and brings a WM_SIZE,
    // which would run this function again in the middle of the paint or caret move that asked for
    // the layout.
    if (hwnd_) ::PostMessageW(hwnd_, kUpdateScrollBarsMsg, 0, 0);
}

// The width the whole window needs to show a full row without scrolling sideways, from the present
// layout, margins and borders.
int CHexEditBase::FittingWidth() {
    const Metrics& m = GetMetrics();
    int frame = 0;
    if (hwnd_) {
        RECT window{}, client{};
        ::GetWindowRect(hwnd_, &window);
        ::GetClientRect(hwnd_, &client);
        // Borders, edges and whatever scroll bar stands beside the client area now.
        frame = (window.right - window.left) - (client.right - client.left);
        // Room is kept for a vertical bar that is not there yet, so that its appearing later does
        // not cut into the columns.
        if (!(::GetWindowLongW(hwnd_, GWL_STYLE) & WS_VSCROLL)) frame += ::GetSystemMetrics(SM_CXVSCROLL);
    }
    const int64_t width = m.totalWidth + (IsMultiLine() ? 2 * Pad() : 0) + frame;
    return static_cast<int>(std::min<int64_t>(width, INT32_MAX));
}

void CHexEditBase::UpdateScrollBars() {
    if (!hwnd_ || !IsMultiLine()) return;
    if (dirty_) RecalcLayout();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    if (m_.maxTopLine > 0) {
        si.nMin = 0;
        // Windows stops the thumb at nMax - nPage + 1. With a greatest top line of 4 and 6 full
        // lines nMax is 9, and 9 - 6 + 1 gives 4 again, so the end of the bar is the last valid
        // top line.
        si.nMax = static_cast<int>(std::min<int64_t>(int64_t(m_.maxTopLine) + m_.fullLines - 1, INT32_MAX));
        si.nPage = m_.fullLines;
        si.nPos = static_cast<int>(topLine_);
        ::ShowScrollBar(hwnd_, SB_VERT, TRUE);
        ::SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
        ::EnableScrollBar(hwnd_, SB_VERT, ESB_ENABLE_BOTH);
    } else {
        ::ShowScrollBar(hwnd_, SB_VERT, FALSE);
    }
    const int width = m_.textArea.right - m_.textArea.left;
    if (m_.maxHScroll > 0) {
        si.nMin = 0;
        si.nMax = static_cast<int>(std::min<int64_t>(int64_t(m_.maxHScroll) + width - 1, INT32_MAX));
        si.nPage = static_cast<UINT>(width);
        si.nPos = static_cast<int>(hScroll_);
        ::ShowScrollBar(hwnd_, SB_HORZ, TRUE);
        ::SetScrollInfo(hwnd_, SB_HORZ, &si, TRUE);
        ::EnableScrollBar(hwnd_, SB_HORZ, ESB_ENABLE_BOTH);
    } else {
        ::ShowScrollBar(hwnd_, SB_HORZ, FALSE);
    }
}

// ---- row texts ----------------------------------------------------------------------------------

std::wstring CHexEditBase::AddressText(uint32_t row) const {
    // Multiplied in 64 bits. Row 2 at 16 bytes a row is offset 32, printed with 8 digits as
    // 00000020.
    const uint64_t offset = uint64_t(row) * m_.bytesPerRow;
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%0*llX", static_cast<int>(addressDigits_), static_cast<unsigned long long>(offset));
    return buf;
}

// Byte i of the row starts at character 3 * i, and no space follows the last byte. The selection
// in Paint and the cell arithmetic in HitTest, SetCaret and EnsureVisible depend on this spacing.
// A row past the end gives an empty text; the last row may be short.
std::wstring CHexEditBase::HexText(uint32_t row) const {
    std::wstring text;
    const uint64_t first = uint64_t(row) * m_.bytesPerRow;
    if (first >= length_) return text;
    const uint64_t last = std::min<uint64_t>(first + m_.bytesPerRow, length_);
    text.reserve(3 * (last - first));
    for (uint64_t i = first; i < last; ++i) {
        if (i != first) text.push_back(L' ');
        text.push_back(kHexDigits[data_[i] >> 4]);
        text.push_back(kHexDigits[data_[i] & 15]);
    }
    return text;
}

// One character for each byte, so that the columns line up: printable ASCII (0x20 to 0x7E) as
// itself, anything else as a dot.
std::wstring CHexEditBase::CharText(uint32_t row) const {
    std::wstring text;
    const uint64_t first = uint64_t(row) * m_.bytesPerRow;
    if (first >= length_) return text;
    const uint64_t last = std::min<uint64_t>(first + m_.bytesPerRow, length_);
    text.reserve(last - first);
    for (uint64_t i = first; i < last; ++i)
        text.push_back(data_[i] >= 0x20 && data_[i] <= 0x7E ? static_cast<wchar_t>(data_[i]) : L'.');
    return text;
}

// ---- painting -----------------------------------------------------------------------------------

void CHexEditBase::Paint(HDC target, const RECT& client) {
    // Everything is drawn into a memory bitmap and copied to the target in one step, so no
    // half-drawn state appears on the screen. At least one pixel each way keeps the bitmap usable
    // when the client area is empty.
    const int w = std::max<LONG>(1, client.right - client.left), h = std::max<LONG>(1, client.bottom - client.top);
    HDC dc = ::CreateCompatibleDC(target);
    HBITMAP bmp = ::CreateCompatibleBitmap(target, w, h);
    if (!dc || !bmp) {
        if (bmp) ::DeleteObject(bmp);
        if (dc) ::DeleteDC(dc);
        return;
    }
    HGDIOBJ oldBmp = ::SelectObject(dc, bmp);
    // Has to come before the font is selected: the layout may delete font_ and put another in its
    // place.
    if (dirty_) RecalcLayout();
    HGDIOBJ oldFont = ::SelectObject(dc, font_);
    // A new bitmap's contents are undefined, and the margins lie outside the clip region set
    // below, so the whole of it is filled first.
    FillSolid(dc, RECT{0, 0, w, h}, kBackground);
    const RECT& ta = m_.textArea;
    ::IntersectClipRect(dc, ta.left - 2, ta.top, ta.right + 2, ta.bottom);

    if (length_ > 0) {
        const int cw = m_.cw, ch = m_.ch, pad = Pad();
        // Left edge of the row after sideways scrolling. The three columns are placed from it and
        // so move together.
        const int64_t base = int64_t(ta.left) - hScroll_;
        const uint32_t n = m_.bytesPerRow;
        // Rows from the top line to the last visible line or the last row.
        const uint32_t lastRow = std::min<uint64_t>(uint64_t(topLine_) + m_.visibleLines, m_.rows);
        // Column edges are computed in 64 bits and then limited, because a long single row can put
        // them beyond what a RECT holds.
        auto column = [&](int64_t start, int64_t width) {
            RECT r{static_cast<LONG>(Clamp64(base + start, -0x4000000, 0x4000000)), ta.top,
                   static_cast<LONG>(Clamp64(base + start + width, -0x4000000, 0x4000000)), ta.bottom};
            return r;
        };
        if (showAddress_) {
            RECT col = column(0, m_.addressWidth);
            FillSolid(dc, col, kAddressBackground);
            ::SetTextColor(dc, kAddressText);
            ::SetBkColor(dc, kAddressBackground);
            for (uint32_t row = topLine_; row < lastRow; ++row) {
                int y = ta.top + static_cast<int>(row - topLine_) * ch;
                RECT cell{col.left, y, col.right - pad, y + ch};
                DrawRow(dc, col.left, y, cell, AddressText(row), true);
            }
        }
        RECT hex = column(m_.hexStart, m_.hexWidth);
        FillSolid(dc, hex, kHexBackground);
        ::SetBkMode(dc, TRANSPARENT);
        const bool focused = HasFocus();
        // A single-line view shows its selection only while it has the focus; a multi-line one
        // keeps showing it, in the grey of an inactive selection.
        const bool showSel = HasSelection() && (focused || IsMultiLine());
        const COLORREF selBack = ::GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
        const COLORREF selText = ::GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        for (uint32_t row = topLine_; row < lastRow; ++row) {
            int y = ta.top + static_cast<int>(row - topLine_) * ch;
            RECT cell{hex.left, y, hex.right - pad, y + ch};
            std::wstring text = HexText(row);
            ::SetTextColor(dc, kHexText);
            DrawRow(dc, hex.left, y, cell, text, false);
            if (!showSel) continue;
            const uint64_t first = uint64_t(row) * n, last = first + n - 1;
            if (uint64_t(selEnd_) < first || uint64_t(selStart_) > last) continue;
            // First and last selected column of this row. Selecting bytes 18 to 35 at 16 a row
            // gives row 1 (bytes 16 to 31) the columns 2 to 15: the band runs from cell 6 to cell
            // 47, which takes in the spaces between the bytes but not the gap after the last.
            const uint32_t c1 = static_cast<uint32_t>(std::max<uint64_t>(selStart_, first) - first);
            const uint32_t c2 = static_cast<uint32_t>(std::min<uint64_t>(selEnd_, last) - first);
            const int64_t x1 = hex.left + int64_t(3) * c1 * cw, x2 = hex.left + (int64_t(3) * c2 + 2) * cw;
            RECT band{static_cast<LONG>(Clamp64(x1, -0x4000000, 0x4000000)), y,
                      static_cast<LONG>(Clamp64(x2, -0x4000000, 0x4000000)), y + ch};
            RECT clip{};
            ::IntersectRect(&clip, &band, &cell);
            FillSolid(dc, clip, selBack);
            ::SetTextColor(dc, selText);
            // The selected digits are drawn a second time over the band, in the highlight colour.
            // Columns 2 to 15 give 3 * 13 + 2 = 41 characters, as many as the band has cells.
            std::wstring part = text.substr(size_t(3) * c1, size_t(3) * (c2 - c1) + 2);
            ::ExtTextOutW(dc, band.left, y, ETO_CLIPPED, &clip, part.c_str(), static_cast<UINT>(part.size()), nullptr);
        }
        ::SetBkMode(dc, OPAQUE);
        if (showChars_) {
            RECT col = column(m_.charStart, m_.charWidth);
            FillSolid(dc, col, kCharBackground);
            ::SetTextColor(dc, kCharText);
            ::SetBkColor(dc, kCharBackground);
            for (uint32_t row = topLine_; row < lastRow; ++row) {
                int y = ta.top + static_cast<int>(row - topLine_) * ch;
                RECT cell{col.left, y, col.right, y + ch};
                DrawRow(dc, col.left, y, cell, CharText(row), true);
            }
        }
    }
    ::SelectClipRgn(dc, nullptr);
    ::BitBlt(target, client.left, client.top, w, h, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBmp);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
}

// ---- caret, hit test, scrolling ----------------------------------------------------------------

void CHexEditBase::HitTest(POINT pt, uint32_t& byte, bool& highNibble) {
    if (dirty_) RecalcLayout();
    // Half a cell is added, so that a point in the right half of a digit counts for the cell after
    // it.
    int64_t x = int64_t(pt.x) + hScroll_ + m_.cw / 2;
    if (IsMultiLine()) x -= Pad();
    // The upper bound is included, so a point below the text area can give the row just under the
    // last visible one, and a drag can reach it.
    int64_t y = Clamp64(int64_t(pt.y) - m_.textArea.top, 0, int64_t(m_.visibleLines) * m_.ch);
    // Points over the addresses or the characters are drawn to the nearer end of the hex column.
    // At the right end the cell is 3 * n - 1, still the low digit of the row's last byte, so the
    // result cannot slip into the next row.
    x = Clamp64(x, m_.hexStart, m_.hexStart + m_.hexWidth - Pad());
    const int64_t k = (x - m_.hexStart) / m_.cw;
    // Cells repeat in threes: high digit, low digit, space. With cells 8 wide, an x of 50 within
    // the column is cell 6, the high digit of byte 2; a space counts as the low digit of the byte
    // before it.
    highNibble = k % 3 == 0;
    uint64_t b = uint64_t(k / 3) + (uint64_t(y / m_.ch) + topLine_) * m_.bytesPerRow;
    // Beyond the data the answer is the low digit of the last byte, or byte 0 when there is none;
    // callers need not check the row for its length.
    if (b >= length_) {
        b = length_ ? length_ - 1 : 0;
        highNibble = false;
    }
    byte = static_cast<uint32_t>(b);
}

void CHexEditBase::DestroySystemCaret() {
    // The caret belongs to the thread's message queue, not to the window, so only one made by this
    // view is destroyed.
    if (!caretCreated_) return;
    ::DestroyCaret();
    caretCreated_ = false;
    caretWidth_ = caretHeight_ = 0;
}

void CHexEditBase::SetCaret(uint32_t position, bool highNibble) {
    // The position is stored even when no caret can be shown; editing and keys work from it. It is
    // not checked against the length, so callers have to pass a valid byte. The system caret
    // exists only while the view has the focus and the digit lies within the visible area.
    caret_ = position;
    caretHigh_ = highNibble;
    if (length_ == 0 || !hwnd_) {
        DestroySystemCaret();
        return;
    }
    if (dirty_) RecalcLayout();
    const uint64_t n = m_.bytesPerRow;
    const uint64_t top = uint64_t(topLine_) * n;
    if (HasFocus() && position >= top && position < top + uint64_t(m_.visibleLines) * n) {
        const uint32_t row = static_cast<uint32_t>((position - top) / n);
        const uint32_t column = static_cast<uint32_t>(position % n);
        // On a row cut off at the bottom the caret is shortened to the part that shows, so it does
        // not run into the margin.
        const int lineHeight = row + 1 == m_.visibleLines ? m_.lastLineHeight : m_.ch;
        const RECT& ta = m_.textArea;
        int64_t x = int64_t(ta.left) + m_.hexStart - hScroll_ + int64_t(m_.cw) * (3 * int64_t(column) + (highNibble ? 0 : 1));
        const int y = ta.top + static_cast<int>(row) * m_.ch + 1;
        const int64_t left = std::max<int64_t>(x, ta.left - 2), right = std::min<int64_t>(x + m_.cw, ta.right + 2);
        const int height = lineHeight - 1;
        if (right > left && height > 0) {
            const int width = static_cast<int>(right - left);
            // A caret's size is fixed when it is created. It is made again only when the size
            // changes, as at a cut-off edge, and otherwise just moved.
            if (!caretCreated_ || width != caretWidth_ || height != caretHeight_) {
                if (caretCreated_) ::DestroyCaret();
                caretCreated_ = ::CreateCaret(hwnd_, nullptr, width, height) != 0;
                caretWidth_ = width;
                caretHeight_ = height;
            }
            if (caretCreated_) {
                ::SetCaretPos(static_cast<int>(left), y);
                ::ShowCaret(hwnd_);
            }
            return;
        }
    }
    // Reached when the focus is elsewhere or the digit is scrolled out of sight: a caret left over
    // from the earlier position must go.
    DestroySystemCaret();
}

void CHexEditBase::EnsureVisible(uint32_t start, uint32_t end, bool redraw) {
    if (dirty_) RecalcLayout();
    const int64_t n = m_.bytesPerRow;
    const int64_t top = int64_t(topLine_) * n, span = int64_t(m_.fullLines) * n;
    const int64_t s = start, e = end;
    // A range that reaches past both the top and the bottom fills the window already, and no
    // scrolling could show more of it.
    if (!(s <= top && e >= top + span)) {
        // A byte at top + span stands on the first row below the full lines: it needs a scroll
        // as much as any later one.
        if (e - s > span) {
            if (top < s)
                SetTopLine(static_cast<uint32_t>(s / n), false);
            else if (top + span > e)
                SetTopLine(static_cast<uint32_t>(std::max<int64_t>(0, (e - span) / n + 1)), false);
        } else {
            if (s < top)
                SetTopLine(static_cast<uint32_t>(s / n), false);
            else if (e >= top + span)
                SetTopLine(static_cast<uint32_t>(std::max<int64_t>(0, (e - span) / n + 1)), false);
        }
    }
    const RECT& ta = m_.textArea;
    const int64_t base = int64_t(ta.left) + m_.hexStart - hScroll_;
    int64_t x1 = base + 3 * (s % n) * m_.cw;
    int64_t x2 = base + (3 * (e % n) + 2) * m_.cw;
    // A range over several rows may end in a column left of the one it starts in.
    if (x1 > x2) std::swap(x1, x2);
    // A range wholly left or right of the text area is brought in as well as one that sticks
    // out on one side: End on a long single row must show the last byte.
    if (x1 < ta.left && x2 < ta.right)
        SetHScroll(static_cast<uint32_t>(std::max<int64_t>(0, int64_t(hScroll_) - (ta.left - x1))), false);
    else if (x1 >= ta.left && x2 >= ta.right)
        SetHScroll(static_cast<uint32_t>(std::min<int64_t>(int64_t(hScroll_) + (x2 - ta.right), UINT32_MAX)), false);
    if (redraw) Invalidate();
}

// The single door for vertical scrolling: limits the line, moves the thumb and places the caret
// again, which may have come into view or left it. A single-line view has no rows to scroll and
// ignores the call.
void CHexEditBase::SetTopLine(uint32_t line, bool redraw) {
    if (!IsMultiLine()) return;
    if (dirty_) RecalcLayout();
    line = std::min(line, m_.maxTopLine);
    ::SetScrollPos(hwnd_, SB_VERT, static_cast<int>(line), TRUE);
    const bool changed = line != topLine_;
    topLine_ = line;
    if (changed && redraw) Invalidate();
    SetCaret(caret_, caretHigh_);
}

void CHexEditBase::ScrollLines(int64_t delta, bool redraw) {
    const int64_t line = int64_t(topLine_) + delta;
    SetTopLine(static_cast<uint32_t>(Clamp64(line, 0, UINT32_MAX)), redraw);
}

void CHexEditBase::SetHScroll(uint32_t pixels, bool redraw) {
    if (!hwnd_) return;
    if (dirty_) RecalcLayout();
    pixels = std::min(pixels, m_.maxHScroll);
    ::SetScrollPos(hwnd_, SB_HORZ, static_cast<int>(pixels), TRUE);
    const bool changed = pixels != hScroll_;
    hScroll_ = pixels;
    // Without `redraw` the caret is left where it was drawn. EnsureVisible calls it that way, and
    // MoveCaret places the caret itself afterwards.
    if (changed && redraw) {
        Invalidate();
        SetCaret(caret_, caretHigh_);
    }
}

void CHexEditBase::ScrollPixels(int64_t delta, bool redraw) {
    const int64_t x = int64_t(hScroll_) + delta;
    SetHScroll(static_cast<uint32_t>(Clamp64(x, 0, UINT32_MAX)), redraw);
}

// Moves by `delta` bytes and puts the caret on the digit asked for; a delta of 0 only changes the
// digit. Without Shift the selection and its anchor are dropped. With Shift the selection runs
// from the anchor, which OnKeyDown has set before the move, to the target.
void CHexEditBase::MoveCaret(int64_t delta, bool highNibble) {
    if (length_ == 0) return;
    const bool shift = ShiftDown();
    if (!shift) {
        anchor_ = dragEnd_ = -1;
        selStart_ = selEnd_ = -1;
    }
    int64_t target = int64_t(caret_) + delta;
    // Beyond either end the caret stops at the outermost digit. With 20 bytes and 16 a row, Down
    // from byte 10 aims at 26 and lands on the low digit of 19; Up from byte 5 lands on the high
    // digit of 0.
    if (delta > 0 && target >= int64_t(length_)) {
        target = int64_t(length_) - 1;
        highNibble = false;
    } else if (delta < 0 && -delta > int64_t(caret_)) {
        target = 0;
        highNibble = true;
    }
    if (shift && anchor_ != -1) {
        selStart_ = static_cast<int32_t>(std::min<int64_t>(anchor_, target));
        selEnd_ = static_cast<int32_t>(std::max<int64_t>(anchor_, target));
        dragEnd_ = static_cast<int32_t>(target);
    }
    // Scrolling comes first, since SetCaret makes a system caret only for a position already in
    // view.
    EnsureVisible(static_cast<uint32_t>(target), static_cast<uint32_t>(target), true);
    SetCaret(static_cast<uint32_t>(target), highNibble);
}

// The anchor stays fixed while `position` moves, so the range can grow to either side of it and
// shrink back; both bytes are included. Without an anchor nothing happens.
void CHexEditBase::ExtendSelectionTo(uint32_t position) {
    if (anchor_ == -1) return;
    selStart_ = std::min<int32_t>(anchor_, static_cast<int32_t>(position));
    selEnd_ = std::max<int32_t>(anchor_, static_cast<int32_t>(position));
    dragEnd_ = static_cast<int32_t>(position);
}

void CHexEditBase::StopAutoScroll() {
    // May be called with no timer running. It needs hwnd_ to stop one, so it has to run before the
    // window is forgotten.
    if (timerOn_ && hwnd_) ::KillTimer(hwnd_, kAutoScrollTimer);
    timerOn_ = false;
    autoDir_ = 0;
}

// Reports a change as an edit control does, with EN_CHANGE and the control's id. It is sent, so
// the parent's handler has finished before the edit returns. Typing and pasting report; SetData
// does not.
void CHexEditBase::NotifyParent() {
    HWND parent = ::GetParent(hwnd_);
    if (!parent) return;
    const int id = ::GetDlgCtrlID(hwnd_);
    ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(hwnd_));
}

// ---- clipboard ----------------------------------------------------------------------------------

void CHexEditBase::SelectAll() {
    // Neither scrolls nor moves the caret.
    if (length_) SetSelection(0, static_cast<int32_t>(length_ - 1), false, true);
}

// Puts the selection on the clipboard in two forms: the raw bytes behind a 4-byte count, which
// Paste reads back, and the hex digits as text in rows like those of the view.
void CHexEditBase::Copy() {
    if (!HasSelection() || length_ == 0) return;
    if (dirty_) RecalcLayout();
    const uint32_t start = static_cast<uint32_t>(selStart_), end = static_cast<uint32_t>(selEnd_);
    const uint32_t count = end - start + 1;
    const uint32_t n = m_.bytesPerRow;

    std::string text;
    // A selection more than a row longer from end to start begins with an indent, so that its
    // columns line up. Bytes 18 to 40 at 16 a row start in column 2, after 6 spaces; a shorter
    // selection starts at the left.
    uint32_t column = end - start > n ? start % n : 0;
    text.reserve(size_t(3) * column + size_t(3) * count + count / n + 2);
    text.append(size_t(3) * column, ' ');
    for (uint32_t i = start; i <= end; ++i) {
        text.push_back(static_cast<char>(kHexDigits[data_[i] >> 4]));
        text.push_back(static_cast<char>(kHexDigits[data_[i] & 15]));
        if (++column == n || i == end) {
            text.push_back('\n');
            column = 0;
        } else {
            text.push_back(' ');
        }
    }

    // The count is stored in the block because GlobalSize may report more than was asked for. The
    // text block has one byte more for the closing zero that CF_TEXT requires.
    HGLOBAL binary = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, size_t(4) + count);
    HGLOBAL plain = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
    // Frees whatever is still this function's own. A block the clipboard has accepted is set to
    // null below, so the same call serves the failures and the normal end.
    auto release = [&] {
        if (binary) ::GlobalFree(binary);
        if (plain) ::GlobalFree(plain);
    };
    if (!binary || !plain) return release();
    auto* b = static_cast<uint8_t*>(::GlobalLock(binary));
    auto* t = static_cast<char*>(::GlobalLock(plain));
    if (!b || !t) {
        if (b) ::GlobalUnlock(binary);
        if (t) ::GlobalUnlock(plain);
        return release();
    }
    // Lowest byte first: a count of 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(count >> (8 * i));
    std::memcpy(b + 4, data_.data() + start, count);
    std::memcpy(t, text.c_str(), text.size() + 1);
    ::GlobalUnlock(binary);
    ::GlobalUnlock(plain);
    if (!::OpenClipboard(hwnd_)) return release();
    ::EmptyClipboard();
    // The clipboard owns each block it took.
    if (::SetClipboardData(clipFormat_, binary)) binary = nullptr;
    if (::SetClipboardData(CF_TEXT, plain)) plain = nullptr;
    ::CloseClipboard();
    release();
}

// Overwrites from the start of the selection, or from the caret when there is none. The length of
// the data does not change, and the selection's own length does not limit how much is pasted.
void CHexEditBase::Paste() {
    if (readOnly_ || length_ == 0 || !::IsClipboardFormatAvailable(clipFormat_)) return;
    if (!::OpenClipboard(hwnd_)) return;
    const uint32_t p = HasSelection() ? static_cast<uint32_t>(selStart_) : caret_;
    uint32_t c = 0;
    if (HANDLE h = ::GetClipboardData(clipFormat_)) {
        const size_t size = ::GlobalSize(h);
        if (auto* src = static_cast<const uint8_t*>(::GlobalLock(h))) {
            // A block too short for the count is left alone, which also keeps the subtraction
            // below from going under zero.
            if (size >= 4) {
                c = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
                // A block from elsewhere may claim more bytes than it holds.
                c = static_cast<uint32_t>(std::min<uint64_t>(c, size - 4));
                // Cut off at the end of the data: 10 bytes pasted at byte 16 of 20 become 4.
                if (uint64_t(p) + c >= length_ || c >= length_) c = length_ - p;
                if (c) std::memcpy(data_.data() + p, src + 4, c);
            }
            ::GlobalUnlock(h);
        }
    }
    ::CloseClipboard();
    // Nothing was written, so the selection stays and the parent hears nothing. Otherwise the
    // pasted bytes become the selection, with the caret on the last of them.
    if (c == 0) return;
    SetSelection(static_cast<int32_t>(p), static_cast<int32_t>(p + c - 1), false, false);
    SetCaret(p + c - 1, false);
    Invalidate();
    NotifyParent();
}

// ---- input ----------------------------------------------------------------------------------------

void CHexEditBase::OnKeyDown(UINT key) {
    if (ControlDown()) {
        switch (key) {
        case 'A': SelectAll(); return;
        case 'C': Copy(); return;
        case 'V': Paste(); return;
        default: break;
        }
    }
    // The anchor has to be taken before the key moves the caret, so that the selection includes
    // the byte it started on. One that exists is kept, and further Shift keys extend the same
    // range.
    if (ShiftDown() && anchor_ == -1) anchor_ = static_cast<int32_t>(caret_);
    if (dirty_) RecalcLayout();
    const int64_t n = m_.bytesPerRow;
    // One row less than is visible, so that neighbouring pages share a row: 7 visible lines of 16
    // bytes make a step of 96.
    const int64_t page = (int64_t(m_.visibleLines) - 1) * n;
    switch (key) {
    case VK_TAB:
        // The view asks for all keys, so the dialog does not act on Tab and the view has to pass
        // the focus on itself. A wParam of 1 means the previous control, 0 the next.
        if (HWND parent = ::GetParent(hwnd_)) ::SendMessageW(parent, WM_NEXTDLGCTL, ShiftDown() ? 1 : 0, FALSE);
        break;
    case VK_PRIOR: MoveCaret(-page, caretHigh_); break;
    case VK_NEXT: MoveCaret(page, caretHigh_); break;
    // For data shorter than these steps, the limits in MoveCaret turn them into the last low digit
    // and the first high digit.
    case VK_END: MoveCaret(0x7FFFFFF, false); break;
    case VK_HOME: MoveCaret(-0x8000000, true); break;
    // Left and Right go digit by digit: from a low digit to the high one of the same byte, and
    // from there to the low digit of the byte before. On the very first digit the caret stays.
    case VK_LEFT:
        if (!caretHigh_) MoveCaret(0, true);
        else MoveCaret(-1, false);
        break;
    case VK_RIGHT:
        if (caretHigh_) MoveCaret(0, false);
        else MoveCaret(1, true);
        break;
    case VK_UP: MoveCaret(-n, caretHigh_); break;
    case VK_DOWN: MoveCaret(n, caretHigh_); break;
    default: break;
    }
}

void CHexEditBase::OnChar(UINT ch) {
    if (ch > 255 || length_ == 0 || readOnly_) return;
    ch = static_cast<UINT>(std::towlower(static_cast<wint_t>(ch)));
    uint8_t value;
    if (ch >= '0' && ch <= '9') value = static_cast<uint8_t>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') value = static_cast<uint8_t>(ch - 'a' + 10);
    else return;
    uint8_t& b = data_[caret_];
    // Replaces one half of the byte and keeps the other. Typing F on the high digit of 3A gives FA
    // and moves to the low digit; on the low digit it gives 3F and moves to the next byte. After
    // the last byte the caret stays on its low digit.
    if (caretHigh_) {
        b = static_cast<uint8_t>((b & 0x0F) | (value << 4));
        MoveCaret(0, false);
    } else {
        b = static_cast<uint8_t>((b & 0xF0) | value);
        MoveCaret(1, true);
    }
    Invalidate();
    NotifyParent();
}

void CHexEditBase::OnMouseMove(UINT flags, POINT pt) {
    // Without an anchor the button was not pressed on data in this view, so the move is no drag.
    if (!(flags & MK_LBUTTON) || anchor_ == -1 || length_ == 0) return;
    // Small movements after a click must not start a selection. Once the pointer has left the
    // rectangle it is emptied, and each later move counts, even back at the starting point.
    if (!::IsRectEmpty(&dragRect_)) {
        if (::PtInRect(&dragRect_, pt)) return;
        ::SetRectEmpty(&dragRect_);
    }
    if (dirty_) RecalcLayout();
    const RECT& ta = m_.textArea;
    if (IsMultiLine() && (pt.y < ta.top || pt.y >= ta.bottom)) {
        int speed;
        if (pt.y < ta.top) {
            // The further the pointer is outside, the faster it scrolls. 26 pixels above gives 27
            // / 5 = 5 and a delay of 2 ticks; the cap of 6 keeps the delay at 1 or more.
            speed = std::min<int>((ta.top - pt.y + 1) / 5, 6);
            autoDir_ = -1;
        } else {
            speed = std::min<int>((pt.y - ta.bottom + 1) / 5, 6);
            autoDir_ = 1;
        }
        autoDelay_ = 7 - speed;
        // A pointer held still sends no more moves, so the timer extends the selection from this
        // stored point.
        autoPoint_ = pt;
        // A timer already running keeps its countdown; restarting it with each move would hold the
        // scrolling back while the mouse moves.
        if (!timerOn_) {
            timerOn_ = ::SetTimer(hwnd_, kAutoScrollTimer, 5, nullptr) != 0;
            autoCountdown_ = autoDelay_;
        }
    } else {
        StopAutoScroll();
    }
    uint32_t byte;
    bool high;
    HitTest(pt, byte, high);
    SetCaret(byte, high);
    ExtendSelectionTo(byte);
    Invalidate();
}

void CHexEditBase::OnContextMenu(POINT screen) {
    POINT client = screen;
    // Windows sends -1, -1 when the menu is asked for from the keyboard. It then opens near the
    // view's corner, and caret and selection stay as they are.
    if (screen.x == -1 && screen.y == -1) {
        client = POINT{5, 5};
        screen = client;
        ::ClientToScreen(hwnd_, &screen);
    } else {
        ::ScreenToClient(hwnd_, &client);
        if (length_ > 0) {
            uint32_t byte;
            bool high;
            HitTest(client, byte, high);
            // The caret goes to the clicked byte, so that Paste lands there. A click inside the
            // selection keeps it for Copy; one outside drops it first.
            if (!HasSelection()) {
                SetCaret(byte, true);
            } else if (int64_t(byte) < selStart_ || int64_t(byte) > selEnd_) {
                SetSelection(-1, -1, false, true);
                SetCaret(byte, true);
            }
        }
    }
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING | (HasSelection() ? 0 : MF_GRAYED), kCmdCopy, copyText_.c_str());
    const bool canPaste = ::IsClipboardFormatAvailable(clipFormat_) && !readOnly_;
    ::AppendMenuW(menu, MF_STRING | (canPaste ? 0 : MF_GRAYED), kCmdPaste, pasteText_.c_str());
    // Runs once the two standard entries are in place and before the menu is shown. The command
    // chosen comes back to this window as WM_COMMAND.
    OnPrepareContextMenu(menu);
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, hwnd_, nullptr);
    ::DestroyMenu(menu);
}

void CHexEditBase::OnScroll(bool vertical, UINT code) {
    if (length_ == 0) return;
    if (dirty_) RecalcLayout();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // The scroll message carries the thumb position in 16 bits only; the tracking position is
    // asked for separately so that long data can be dragged through in full.
    si.fMask = SIF_TRACKPOS;
    if (vertical) {
        switch (code) {
        case SB_LINEUP: ScrollLines(-1); break;
        case SB_LINEDOWN: ScrollLines(1); break;
        case SB_PAGEUP: ScrollLines(-int64_t(m_.fullLines)); break;
        case SB_PAGEDOWN: ScrollLines(m_.fullLines); break;
        case SB_THUMBTRACK:
            if (::GetScrollInfo(hwnd_, SB_VERT, &si)) SetTopLine(static_cast<uint32_t>(std::max(0, si.nTrackPos)));
            break;
        default: break;
        }
    } else {
        const int width = m_.textArea.right - m_.textArea.left;
        switch (code) {
        case SB_LINELEFT: ScrollPixels(-m_.cw); break;
        case SB_LINERIGHT: ScrollPixels(m_.cw); break;
        case SB_PAGELEFT: ScrollPixels(-width); break;
        case SB_PAGERIGHT: ScrollPixels(width); break;
        case SB_THUMBTRACK:
            if (::GetScrollInfo(hwnd_, SB_HORZ, &si)) SetHScroll(static_cast<uint32_t>(std::max(0, si.nTrackPos)));
            break;
        default: break;
        }
    }
}

// ---- the message switch ---------------------------------------------------------------------------

LRESULT CHexEditBase::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd_, &ps);
        if (dc) {
            RECT client;
            ::GetClientRect(hwnd_, &client);
            Paint(dc, client);
        }
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        ::GetClientRect(hwnd_, &client);
        Paint(reinterpret_cast<HDC>(w), client);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased; Paint covers it in full.
        return 1;
    case WM_SIZE:
        // The line counts depend on the window's size, so the layout is done first and the caret
        // and the bars are set from it.
        RecalcLayout();
        SetCaret(caret_, caretHigh_);
        UpdateScrollBars();
        return Default(msg, w, l);
    case kUpdateScrollBarsMsg:
        UpdateScrollBars();
        return 0;
    case WM_DPICHANGED_AFTERPARENT:
        // The next layout compares the DPI and replaces a default font. A font given by WM_SETFONT
        // is kept, and only its measurements are taken again.
        dirty_ = true;
        Invalidate();
        return Default(msg, w, l);
    case WM_SETFONT:
        OnSetFont(reinterpret_cast<HFONT>(w), LOWORD(l) != 0);
        return 0;
    case WM_GETFONT:
        // A pending DPI change is applied first, so the sender gets the font the view will draw
        // with.
        if (dirty_ && !fontChosen_) ChooseDefaultFont(defaultStockFont_);
        return reinterpret_cast<LRESULT>(font_);
    case WM_GETDLGCODE: {
        // Every key is the view's (Tab included: it moves on by itself), except Escape, which
        // still closes the dialog the view stands in.
        const MSG* m = reinterpret_cast<const MSG*>(l);
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE) return 0;
        return DLGC_WANTALLKEYS;
    }
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(w));
        return 0;
    case WM_CHAR:
        OnChar(static_cast<UINT>(w));
        return 0;
    case WM_SETFOCUS:
        if (length_ > 0) {
            // The system caret is made anew each time the focus arrives. The repaint is for the
            // selection, whose colours depend on the focus.
            SetCaret(caret_, caretHigh_);
            Invalidate();
        }
        return 0;
    case WM_KILLFOCUS:
        DestroySystemCaret();
        Invalidate();
        return 0;
    case WM_LBUTTONDOWN: {
        ::SetFocus(hwnd_);
        if (length_ == 0) return 0;
        POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        uint32_t byte;
        bool high;
        HitTest(pt, byte, high);
        SetCaret(byte, high);
        const int dx = ::GetSystemMetrics(SM_CXDRAG), dy = ::GetSystemMetrics(SM_CYDRAG);
        // A rectangle of the system's drag size around the click; OnMouseMove ignores the pointer
        // until it leaves it.
        dragRect_ = RECT{pt.x - dx / 2, pt.y - dy / 2, pt.x - dx / 2 + dx, pt.y - dy / 2 + dy};
        selStart_ = selEnd_ = -1;
        dragEnd_ = -1;
        // A click alone selects nothing: it sets the fixed end, and OnMouseMove adds the other.
        // The capture that follows lets a drag go on outside the window.
        anchor_ = static_cast<int32_t>(caret_);
        ::SetCapture(hwnd_);
        Invalidate();
        return 0;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(w), POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return 0;
    case WM_TIMER:
        if (w != kAutoScrollTimer) return Default(msg, w, l);
        // A WM_TIMER already waiting in the queue can still arrive after the timer was stopped.
        if (length_ == 0 || !timerOn_) return 0;
        if (autoCountdown_ > 0) {
            --autoCountdown_;
            return 0;
        }
        autoCountdown_ = autoDelay_;
        // Scrolls one row, then tests the stored point again: another byte lies under it now, and
        // the selection grows to that byte.
        ScrollLines(autoDir_, false);
        {
            uint32_t byte;
            bool high;
            HitTest(autoPoint_, byte, high);
            SetCaret(byte, high);
            ExtendSelectionTo(byte);
        }
        Invalidate();
        return 0;
    case WM_LBUTTONUP:
        if (::GetCapture() == hwnd_) ::ReleaseCapture();
        StopAutoScroll();
        Invalidate();
        return 0;
    case WM_CAPTURECHANGED:
        // Another window may take the capture in the middle of a drag, and no button-up would then
        // come to stop the timer.
        StopAutoScroll();
        return 0;
    case WM_LBUTTONDBLCLK: {
        ::SetFocus(hwnd_);
        if (length_ == 0) return 0;
        uint32_t byte;
        bool high;
        HitTest(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, byte, high);
        SetCaret(byte, high);
        // A double click selects the single byte under it, as both ends are included.
        selStart_ = selEnd_ = static_cast<int32_t>(byte);
        Invalidate();
        return 0;
    }
    case WM_MOUSEWHEEL:
        // A positive wheel delta means away from the user, so the sign is turned: one notch of 120
        // scrolls one row up, -240 two rows down.
        ScrollLines(-static_cast<int>(GET_WHEEL_DELTA_WPARAM(w)) / WHEEL_DELTA, true);
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return 0;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case kCmdCopy: Copy(); return 0;
        case kCmdPaste: Paste(); return 0;
        case kCmdSelectAll: SelectAll(); return 0;
        default: break;
        }
        return Default(msg, w, l);
    case WM_VSCROLL:
        OnScroll(true, LOWORD(w));
        return 0;
    case WM_HSCROLL:
        OnScroll(false, LOWORD(w));
        return 0;
    case WM_DESTROY:
        // The window still exists here, so its timer and caret can be given back before the handle
        // becomes invalid.
        StopAutoScroll();
        DestroySystemCaret();
        return Default(msg, w, l);
    default:
        return Default(msg, w, l);
    }
}

// ---- CHexEdit ---------------------------------------------------------------------------------------

CHexEdit::~CHexEdit() { Detach(); }

bool CHexEdit::Accepts(wchar_t ch) {
    // 8 is Backspace, which also arrives as a character. Zero is ruled out first, because wcschr
    // would find it as the end of the string.
    return ch == 8 || (ch != 0 && std::wcschr(L"0123456789aAbBcCdDeEfF", ch) != nullptr);
}

// Fails for a null window or when the filter already has one. The edit control keeps its own
// behaviour; Proc only holds back some of its messages.
bool CHexEdit::Attach(HWND edit) {
    if (!edit || hwnd_) return false;
    if (!::SetWindowSubclass(edit, &CHexEdit::Proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
    hwnd_ = edit;
    return true;
}

// Returns the window it was on, or null if there was none, so the destructor can call it in either
// state.
HWND CHexEdit::Detach() {
    HWND h = hwnd_;
    if (h) ::RemoveWindowSubclass(h, &CHexEdit::Proc, kSubclassId);
    hwnd_ = nullptr;
    return h;
}

LRESULT CALLBACK CHexEdit::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
    switch (msg) {
    case WM_CHAR:
        if (!Accepts(static_cast<wchar_t>(w))) {
            ::MessageBeep(0);
            return 0;
        }
        break;
    // Pasted text would reach the control without passing the check on typed characters, so the
    // message is dropped.
    case WM_PASTE:
        return 0;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, &CHexEdit::Proc, kSubclassId);
        // The object may outlive the control; with the handle cleared, its destructor has nothing
        // left to unhook.
        reinterpret_cast<CHexEdit*>(ref)->hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, msg, w, l);
}
