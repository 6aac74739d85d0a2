/*
 * Turns picture bytes held in memory into a bitmap in a dialog's static control, or into a text
 * saying why there is none. Decode fills either picture_ or reason_, Display turns those into the
 * caption, the fitted shown_ and a bitmap, and SetBitmap hands that bitmap to the control and owns
 * it from then on. Decode has to run before Display, and Display does nothing until the window
 * exists, so the constructor only decodes and OnInitDialog does the first display. g_open follows
 * the window: it is set in OnInitDialog and cleared at WM_DESTROY.
 */
#include "app/preview_dlg.h"

#include <cstring>
#include <utility>

#include "imaging/fit.h"
#include "imaging/picture.h"
#include "core/strings.h"
#include "platform/text.h"
#include "resources/resource.h"

namespace {
CPicturePreviewDlg* g_open = nullptr;
}  // namespace

CPicturePreviewDlg::CPicturePreviewDlg(std::u16string name, const uint8_t* bytes, imaging::ImageFormat format,
                                       size_t size, HWND parent)
    : ui::Dialog(IDD_PREVIEW), parent_(parent), name_(std::move(name)) {
    Decode(bytes, format, size);
}

CPicturePreviewDlg::~CPicturePreviewDlg() {
    // Destroyed here, while the object is still a CPicturePreviewDlg: once this body ends, a
    // virtual call would no longer reach the OnMessage below, which clears g_open and releases the
    // bitmap.
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (g_open == this) g_open = nullptr;
    if (bitmap_) ::DeleteObject(bitmap_);
}

CPicturePreviewDlg* CPicturePreviewDlg::Open() { return g_open; }

void CPicturePreviewDlg::Decode(const uint8_t* bytes, imaging::ImageFormat format, size_t size) {
    picture_ = imaging::Image();
    reason_.clear();
    // An empty file never reaches the decoder; it counts as failed and gets its own reason below.
    const imaging::DecodeResult decoded =
        size == 0 ? imaging::DecodeResult::Failed : imaging::DecodePicture(format, bytes, size, picture_);
    if (decoded == imaging::DecodeResult::Ok && !picture_.empty()) return;
    // A decoder may have filled part of the picture before it failed. Dropping it keeps the rule
    // that picture_ and reason_ are never both set.
    picture_ = imaging::Image();
    // The last case also covers a decoder that reports Ok but leaves an empty picture.
    const uint32_t why = size == 0                                    ? IDS_PREVIEW_EMPTY_FILE
                         : decoded == imaging::DecodeResult::NoCodec ? IDS_PREVIEW_UNSUPPORTED
                                                                      : IDS_PREVIEW_TRUNCATED;
    reason_ = LoadStringText(IDS_PREVIEW_CANNOT_SHOW) + u"\n\n" + LoadStringText(why);
}

bool CPicturePreviewDlg::OnInitDialog() {
    // One preview at a time: an older window (there should be none) goes.
    if (g_open && g_open != this && g_open->Handle()) ::DestroyWindow(g_open->Handle());
    g_open = this;
    // The program's icon in the caption (a dialog of this style would show the system's
    // generic one), as the main window has it.
    if (auto icon = static_cast<HICON>(::LoadImageW(ui::Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                    LR_SHARED)))
        Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // In the picture's place when it cannot be shown: why (hidden until then).
    if (HWND picture = Item(IDC_PREVIEW_PICTURE)) {
        const RECT r = ui::ChildRect(hwnd_, picture);
        // Made without WS_VISIBLE and with the picture control's exact rectangle. It must exist
        // before Display runs, which finds it by its id and switches between the two controls.
        HWND reason = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX, r.left, r.top,
                                        r.right - r.left, r.bottom - r.top, hwnd_,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PREVIEW_REASON)),
                                        ui::Instance(), nullptr);
        if (reason) ::SendMessageW(reason, WM_SETFONT, ::SendMessageW(hwnd_, WM_GETFONT, 0, 0), FALSE);
    }
    Display();
    return true;
}

bool CPicturePreviewDlg::OnMessage(UINT msg, WPARAM, LPARAM, INT_PTR& result) {
    if (msg == WM_CLOSE) {   // the close box: closed at once
        End(IDCANCEL);
        result = 0;
        return true;
    }
    if (msg == WM_DESTROY) {
        if (g_open == this) g_open = nullptr;
        SetBitmap(nullptr);
    }
    return false;   // the close button (IDOK) and Escape (IDCANCEL) destroy it too
}

void CPicturePreviewDlg::ShowPicture(std::u16string name, const uint8_t* bytes, imaging::ImageFormat format,
                                     size_t size) {
    name_ = std::move(name);
    Decode(bytes, format, size);
    Display();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void CPicturePreviewDlg::Display() {
    // ShowPicture may come before the window exists; the new name and picture are then kept, and
    // OnInitDialog displays them.
    if (!hwnd_) return;
    ::SetWindowTextW(hwnd_, plat::ToWide(kCaptionPrefix + name_).c_str());
    shown_ = imaging::Image();
    HWND control = Item(IDC_PREVIEW_PICTURE);
    // A picture that cannot be shown leaves the reason in its place.
    if (HWND reason = Item(IDC_PREVIEW_REASON)) {
        // The leading line breaks move the reason down from the control's top edge.
        std::u16string text = reason_.empty() ? std::u16string() : u"\n\n\n" + reason_;
        ::SetWindowTextW(reason, plat::ToWide(text).c_str());
        ::ShowWindow(reason, reason_.empty() ? SW_HIDE : SW_SHOW);
        if (control) ::ShowWindow(control, reason_.empty() ? SW_SHOW : SW_HIDE);
    }
    // The old bitmap must go here too, or the control would keep the previous file's picture.
    if (picture_.empty() || !control) {
        SetBitmap(nullptr);
        return;
    }
    RECT r{};
    ::GetWindowRect(control, &r);
    // Fitted from picture_ each time, not from an earlier shown_, so no scaling loss builds up.
    shown_ = imaging::FitOnCanvas(picture_, static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top));
    if (shown_.empty()) {
        SetBitmap(nullptr);
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(shown_.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(shown_.height);   // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) ::DeleteObject(bitmap);
        SetBitmap(nullptr);
        return;
    }
    // Rows of 32-bit pixels need no padding, so one copy fills the bitmap. This relies on bgra
    // holding exactly width * height * 4 bytes; more would run past the bitmap's memory.
    std::memcpy(bits, shown_.bgra.data(), shown_.bgra.size());
    SetBitmap(bitmap);
}

void CPicturePreviewDlg::SetBitmap(HBITMAP bitmap) {
    HWND control = hwnd_ ? Item(IDC_PREVIEW_PICTURE) : nullptr;
    if (control) {
        // The control may hand back a copy it made of our previous bitmap: that goes too.
        auto old = reinterpret_cast<HBITMAP>(::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
        // Only a handle that is neither ours nor the new one is deleted here. If the control
        // returns bitmap_ itself, it is left to the next test, so that it is not deleted twice.
        if (old && old != bitmap_ && old != bitmap) ::DeleteObject(old);
    }
    // Comes after STM_SETIMAGE, when the control no longer uses the old bitmap.
    if (bitmap_ && bitmap_ != bitmap) ::DeleteObject(bitmap_);
    bitmap_ = bitmap;
}
