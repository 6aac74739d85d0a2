/*
 * Runs a slider with two handles on a window that it subclasses. Messages arrive in SubclassProc
 * and go on to Dispatch; the mouse and key handlers turn pixels into values, store them in left_
 * and right_, notify the parent and invalidate the window. Painting turns the values back into
 * pixels through Layout and PixelOf, so the handle rectangles are derived data, refreshed before
 * they are drawn or hit-tested. Until Attach or Create succeeds, the setters only store and clamp.
 */
#include "controls/range_slider.h"

#include <cmath>
#include <stdexcept>

#include <commctrl.h>

// The number is assigned at run time, so a parent has to compare against this variable; it cannot
// be a case label.
const UINT WM_RANGE_CHANGED =
    ::RegisterWindowMessageW(L"RANGE_CHANGED{2E7439A4-12DB-42a2-BB95-3462B3EC39CE}CRangeSlider");

// CMemDC

CMemDC::CMemDC(HDC dc) : dc_(dc) {
    // With offscreen_ still false, Handle() returns the wrapped context and the destructor does
    // nothing. An empty clip box or a failed bitmap ends the same way, so callers draw identically
    // in each case.
    if (!dc_ || ::GetDeviceCaps(dc_, TECHNOLOGY) == DT_RASPRINTER) return;
    ::GetClipBox(dc_, &rect_);
    int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    if (w <= 0 || h <= 0) return;
    memory_ = ::CreateCompatibleDC(dc_);
    bitmap_ = memory_ ? ::CreateCompatibleBitmap(dc_, w, h) : nullptr;
    if (!bitmap_) {
        if (memory_) ::DeleteDC(memory_);
        memory_ = nullptr;
        return;
    }
    // The bitmap covers only the clip box. Moving the window origin to the box's corner lets
    // callers keep client coordinates: with a box starting at (40, 0), a point drawn at x = 40
    // lands in bitmap column 0.
    oldBitmap_ = ::SelectObject(memory_, bitmap_);
    ::SetWindowOrgEx(memory_, rect_.left, rect_.top, nullptr);
    HBRUSH background = ::CreateSolidBrush(::GetBkColor(dc_));
    ::FillRect(memory_, &rect_, background);
    ::DeleteObject(background);
    offscreen_ = true;
}

// The bitmap has to be selected out of the memory context before it is deleted, hence the order
// after the copy.
CMemDC::~CMemDC() {
    if (!offscreen_) return;
    ::BitBlt(dc_, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, memory_, rect_.left,
             rect_.top, SRCCOPY);
    ::SelectObject(memory_, oldBitmap_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(memory_);
}

// CRangeSlider

CRangeSlider::CRangeSlider() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // GetClassInfoExW may have written to wc, so the fields needed for registration are all set
    // after it.
    if (::GetClassInfoExW(ui::Instance(), kClassName, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    // The class itself has only default behaviour; a window of it becomes a slider when Attach
    // subclasses it.
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ui::Instance();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc)) throw std::runtime_error("cannot register the MFCRangeSlider window class");
}

CRangeSlider::~CRangeSlider() {
    if (hwnd_) ::RemoveWindowSubclass(hwnd_, &CRangeSlider::SubclassProc, 1);
}

// The window keeps a raw pointer to this object, which must therefore stay at its address while
// attached. The destructor removes the subclass if the window still exists.
bool CRangeSlider::Attach(HWND hwnd) {
    if (!hwnd || !::SetWindowSubclass(hwnd, &CRangeSlider::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    hwnd_ = hwnd;
    Layout();
    return true;
}

bool CRangeSlider::Create(HWND parent, int id, const RECT& rect, DWORD style) {
    HWND h = ::CreateWindowExW(0, kClassName, L"", style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               ui::Instance(), nullptr);
    return h && Attach(h);
}

void CRangeSlider::SetBounds(double a, double b) {
    min_ = a < b ? a : b;
    max_ = a < b ? b : a;
    ClampPositions();
    Repaint();
}

void CRangeSlider::SetPositions(double left, double right) {
    left_ = left;
    right_ = right;
    ClampPositions();
    Repaint();
}

// Pulls both ends into [min_, max_], and an end that would be overtaken follows the other. With 2
// and 3 stored, new bounds 5 to 8 move left_ to 5 and then right_ to 5, sending notifications 0
// and 1.
void CRangeSlider::ClampPositions() {
    if (min_ > left_) {
        left_ = min_;
        Notify(0);
        if (left_ > right_) {
            right_ = left_;
            Notify(1);
        }
    }
    if (right_ > max_) {
        right_ = max_;
        Notify(1);
        if (right_ < left_) {
            left_ = right_;
            Notify(0);
        }
    }
}

// SendMessageW returns only after the parent has handled the message, so callers store the new
// value first and the parent can read it back at once.
void CRangeSlider::Notify(int which) {
    if (!hwnd_) return;
    if (HWND parent = ::GetParent(hwnd_)) ::SendMessageW(parent, WM_RANGE_CHANGED, static_cast<WPARAM>(which), 0);
}

int CRangeSlider::PixelOf(double v) const {
    // An empty range would divide by zero; both ends then sit at the start of the track.
    if (max_ == min_) return 0;
    return static_cast<int>(std::floor(trackLength_ * (v - min_) / (max_ - min_) + 0.5));
}

void CRangeSlider::Layout() {
    if (!hwnd_) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    int w = client.right - client.left, h = client.bottom - client.top;
    arrowWidth_ = h * 3 / 4;
    // One arrow width is kept free for each handle. A client area of 230 by 20 gives arrows of 15
    // and a track of 200. A very narrow window gives zero or less, which the mouse and key
    // handlers check for.
    trackLength_ = w - 2 * arrowWidth_;
    int pl = PixelOf(left_), pr = PixelOf(right_);
    leftRect_ = {pl, 0, pl + arrowWidth_, h};
    // Shifted by one arrow width, so that handles with equal values stand side by side instead of
    // overlapping. With a track of 200 and the range 0 to 1, values 0.25 and 0.75 give handles at
    // 50 to 65 and 165 to 180.
    rightRect_ = {pr + arrowWidth_, 0, pr + 2 * arrowWidth_, h};
}

void CRangeSlider::OnPaint() {
    PAINTSTRUCT ps;
    HDC paint = ::BeginPaint(hwnd_, &ps);
    Layout();
    {
        // The inner block ends the CMemDC, and so copies the picture to the window, while the
        // paint context is still valid.
        CMemDC dc(paint);
        ::SetMapMode(dc, MM_TEXT);
        RECT client{};
        ::GetClientRect(hwnd_, &client);
        const bool enabled = ::IsWindowEnabled(hwnd_) != 0;
        ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
        HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
        ::Rectangle(dc, client.left, client.top, client.right, client.bottom);
        UINT inactive = enabled ? 0 : DFCS_INACTIVE;
        RECT r = leftRect_;
        ::DrawFrameControl(dc, &r, DFC_SCROLL,
                           DFCS_SCROLLLEFT | inactive | (tracking_ && dragged_ == 0 ? DFCS_PUSHED : 0));
        r = rightRect_;
        ::DrawFrameControl(dc, &r, DFC_SCROLL,
                           DFCS_SCROLLRIGHT | inactive | (tracking_ && dragged_ == 1 ? DFCS_PUSHED : 0));
        HBRUSH bar = enabled ? ::CreateSolidBrush(RGB(0, 127, 0)) : ::GetSysColorBrush(COLOR_BTNFACE);
        ::SelectObject(dc, ::GetStockObject(NULL_PEN));
        ::SelectObject(dc, bar);
        ::Rectangle(dc, PixelOf(left_) + arrowWidth_ + 1, 1, PixelOf(right_) + arrowWidth_, client.bottom - 1);
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        // Only the created brush is ours to delete, and only once it is no longer selected; the
        // system colour brush is shared.
        if (enabled) ::DeleteObject(bar);
    }
    ::EndPaint(hwnd_, &ps);
}

void CRangeSlider::OnLButtonDown(POINT pt) {
    ::SetFocus(hwnd_);
    Repaint();
    if (tracking_) return;
    // The setters only invalidate, so the rectangles may be older than the values until the next
    // paint.
    Layout();
    RECT bar = {leftRect_.right + 1, 0, rightRect_.left - 1, leftRect_.bottom};
    const RECT* parts[3] = {&leftRect_, &rightRect_, &bar};
    for (int part = 0; part < 3; ++part) {
        if (!::PtInRect(parts[part], pt)) continue;
        tracking_ = true;
        dragged_ = part;
        // The distance from the part's centre to the click is kept, so the part does not jump to
        // the pointer when the drag begins.
        dragX_ = pt.x - (parts[part]->left + parts[part]->right) / 2;
        dragY_ = pt.y - (parts[part]->top + parts[part]->bottom) / 2;
        ::SetCapture(hwnd_);
        break;
    }
}

void CRangeSlider::OnMouseMove(POINT pt) {
    if (!tracking_ || trackLength_ <= 0) return;
    // The wanted centre of the dragged part. Each case subtracts that part's centre offset from
    // its track position: half an arrow for the left handle, one and a half for the right, one for
    // the bar.
    const double x = pt.x - dragX_;
    const double t = trackLength_, range = max_ - min_;
    const int a = arrowWidth_;
    switch (dragged_) {
    case 0:
        left_ = min_ + (x - a / 2) / t * range;
        if (left_ >= right_) left_ = right_;
        if (left_ <= min_) left_ = min_;
        Notify(0);
        break;
    case 1:
        right_ = min_ + (x - 3 * a / 2) / t * range;
        if (right_ <= left_) right_ = left_;
        if (right_ >= max_) right_ = max_;
        Notify(1);
        break;
    default: {
        // The bar moves both ends and keeps their distance, also at the limits: with a width of
        // 0.5 on 0 to 1, a centre of 0.1 gives 0 and 0.5.
        const double width = right_ - left_;
        const double centre = min_ + (x - a) / t * range;
        left_ = centre - width / 2;
        right_ = centre + width / 2;
        if (left_ <= min_) {
            left_ = min_;
            right_ = min_ + width;
        }
        if (right_ >= max_) {
            right_ = max_;
            left_ = max_ - width;
        }
        Notify(2);
        break;
    }
    }
    Repaint();
}

void CRangeSlider::OnKeyDown(WPARAM key) {
    if ((key != VK_LEFT && key != VK_RIGHT) || ::GetKeyState(VK_CONTROL) < 0) return;
    Layout();
    if (trackLength_ <= 0) return;
    // The value of one pixel. Both ends are rounded to whole pixels and stepped by one: on a track
    // of 200 over 0 to 1, an end at 0.25 is pixel 50 and Right takes it to 0.255. Shift moves the
    // right end alone.
    const double s = (max_ - min_) / trackLength_;
    if (s == 0) return;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    long long i = static_cast<long long>(std::floor((left_ - min_) / s + 0.5));
    long long j = static_cast<long long>(std::floor((right_ - min_) / s + 0.5));
    const int step = key == VK_RIGHT ? 1 : -1;
    j += step;
    if (!shift) i += step;
    // A step that would leave the track or cross the ends is dropped whole, so the range is not
    // squeezed against a limit.
    if (i >= 0 && j <= trackLength_ && j >= i) {
        left_ = min_ + static_cast<double>(i) * s;
        right_ = min_ + static_cast<double>(j) * s;
    }
    Notify(shift ? 1 : 2);
    Repaint();
}

LRESULT CALLBACK CRangeSlider::SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self) {
    auto* slider = reinterpret_cast<CRangeSlider*>(self);
    if (msg == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, &CRangeSlider::SubclassProc, 1);
        // Clearing the handle keeps the destructor and later setter calls away from the destroyed
        // window.
        slider->hwnd_ = nullptr;
        slider->tracking_ = false;
        return ::DefSubclassProc(hwnd, msg, w, l);
    }
    return slider->Dispatch(msg, w, l);
}

LRESULT CRangeSlider::Dispatch(UINT msg, WPARAM w, LPARAM l) {
    // A local copy, because hwnd_ becomes null if a parent destroys the window while handling a
    // notification.
    HWND h = hwnd_;
    switch (msg) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;   // everything is painted through the off-screen bitmap
    case WM_SIZE:
        Layout();
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown({static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))});
        break;
    case WM_MOUSEMOVE:
        OnMouseMove({static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))});
        break;
    case WM_LBUTTONUP:
        if (tracking_) {
            tracking_ = false;
            ::ReleaseCapture();
            Repaint();
        }
        break;
    case WM_KEYDOWN:
        OnKeyDown(w);
        break;
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move the focus between controls.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Repaint();
        break;
    default:
        break;
    }
    return ::DefSubclassProc(h, msg, w, l);
}
