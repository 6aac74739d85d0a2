// CRangeSlider: a horizontal slider with two handles that chooses a sub-range [left, right] of
// [min, max]. It paints itself through CMemDC (no flicker while dragging), follows the mouse
// and the Left and Right keys, and tells its parent of every change with the registered message
// WM_RANGE_CHANGED (wParam 0: the left end moved, 1: the right end, 2: the whole range).
//
// A dialog template places the control by its class name "MFCRangeSlider", which the
// constructor registers; the owner then attaches the object to the window.
#pragma once
#include "ui/window.h"

// The change notification, registered once for the process.
extern const UINT WM_RANGE_CHANGED;

// Drawing into an off-screen bitmap over the wrapped context's clip box, copied to the screen
// when the CMemDC ends. A printer context is drawn on directly.
class CMemDC {
public:
    explicit CMemDC(HDC dc);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;
    HDC Handle() const { return offscreen_ ? memory_ : dc_; }
    operator HDC() const { return Handle(); }

private:
    HDC dc_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    RECT rect_{};
    bool offscreen_ = false;
};

class CRangeSlider : public ui::Window {
public:
    static constexpr const wchar_t* kClassName = L"MFCRangeSlider";

    CRangeSlider();   // registers the window class when absent
    ~CRangeSlider() override;

    // Takes over the messages of an existing window of the class (a dialog's control).
    bool Attach(HWND hwnd);
    // Creates a child window of the class and attaches to it (tests, scenes).
    bool Create(HWND parent, int id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP);

    void SetBounds(double a, double b);
    void SetPositions(double left, double right);
    double GetLeft() const { return left_; }
    double GetRight() const { return right_; }
    double GetMin() const { return min_; }
    double GetMax() const { return max_; }

    // The geometry of the last paint (tests read it).
    int ArrowWidth() const { return arrowWidth_; }
    int TrackLength() const { return trackLength_; }
    const RECT& LeftHandle() const { return leftRect_; }
    const RECT& RightHandle() const { return rightRect_; }

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR self);
    LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l);
    void ClampPositions();
    void Notify(int which);
    void Repaint() { if (hwnd_) ::InvalidateRect(hwnd_, nullptr, FALSE); }
    void Layout();   // arrow width, track length and handle rectangles from the client size
    int PixelOf(double v) const;
    void OnPaint();
    void OnLButtonDown(POINT pt);
    void OnMouseMove(POINT pt);
    void OnKeyDown(WPARAM key);

    double min_ = 0, max_ = 1, left_ = 0, right_ = 1;
    int arrowWidth_ = 10;
    int trackLength_ = 0;
    bool tracking_ = false;
    int dragged_ = 0;   // 0 left handle, 1 right handle, 2 the bar
    int dragX_ = 0, dragY_ = 0;
    RECT leftRect_{}, rightRect_{};
};
