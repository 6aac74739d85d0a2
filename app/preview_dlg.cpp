/*
 * Decodes picture bytes, fits the image to the dialog's picture control and shows it there as a
 * bitmap. The constructor and ShowPicture both decode, but Display does nothing until a window
 * exists, so the first picture appears from OnInitDialog. Bitmaps change hands in SetBitmap, which
 * keeps bitmap_ as the handle this object must free.
 */
#include "app/preview_dlg.h"

#include <cstring>
#include <utility>

#include "imaging/fit.h"
#include "imaging/picture.h"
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
    // The window goes while this class's OnMessage can still run, so WM_DESTROY can detach the
    // bitmap first.
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (g_open == this) g_open = nullptr;
    if (bitmap_) ::DeleteObject(bitmap_);
}

CPicturePreviewDlg* CPicturePreviewDlg::Open() { return g_open; }

void CPicturePreviewDlg::Decode(const uint8_t* bytes, imaging::ImageFormat format, size_t size) {
    picture_ = imaging::Image();
    // The second reset guarantees an empty picture_ after a failed decode, which Display takes as
    // nothing to show.
    if (imaging::DecodePicture(format, bytes, size, picture_) != imaging::DecodeResult::Ok) picture_ = imaging::Image();
}

bool CPicturePreviewDlg::OnInitDialog() {
    // One preview at a time: an older window (there should be none) goes.
    if (g_open && g_open != this && g_open->Handle()) ::DestroyWindow(g_open->Handle());
    g_open = this;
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
        // The child control still exists during WM_DESTROY, so it can let go of the bitmap before
        // the handle is freed.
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
    if (!hwnd_) return;
    ::SetWindowTextW(hwnd_, plat::ToWide(kCaptionPrefix + name_).c_str());
    shown_ = imaging::Image();
    HWND control = Item(IDC_PREVIEW_PICTURE);
    if (picture_.empty() || !control) {
        SetBitmap(nullptr);
        return;
    }
    RECT r{};
    ::GetWindowRect(control, &r);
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
    // Rows of 32-bit pixels carry no padding, so one copy fills the section; shown_.bgra must hold
    // no more than width * height * 4 bytes.
    std::memcpy(bits, shown_.bgra.data(), shown_.bgra.size());
    SetBitmap(bitmap);
}

void CPicturePreviewDlg::SetBitmap(HBITMAP bitmap) {
    HWND control = hwnd_ ? Item(IDC_PREVIEW_PICTURE) : nullptr;
    if (control) {
        // The control may hand back a copy it made of our previous bitmap: that goes too.
        auto old = reinterpret_cast<HBITMAP>(::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
        // STM_SETIMAGE returns the image it replaces. If that is bitmap_, it is left to the
        // deletion below, so no handle is freed twice.
        if (old && old != bitmap_ && old != bitmap) ::DeleteObject(old);
    }
    // Freed only after the control has been given its replacement; passing the current handle
    // again keeps it alive.
    if (bitmap_ && bitmap_ != bitmap) ::DeleteObject(bitmap_);
    bitmap_ = bitmap;
}
