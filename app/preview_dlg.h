// The picture preview (command 32933): a deleted picture read whole through the data reader,
// decoded from memory and shown scaled down to fit in a modeless window owned by the main
// frame. At most one is open; previewing another picture while it is open reuses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/formats.h"
#include "imaging/image.h"
#include "ui/dialog.h"

class CPicturePreviewDlg : public ui::Dialog {
public:
    // The caption is this followed by the file's name.
    static constexpr const char16_t* kCaptionPrefix = u"Previewing: ";

    // Decodes the bytes at once into the dialog's picture (the bytes are not kept); Create
    // then makes the window (dialog 241) with `parent` as its owner.
    CPicturePreviewDlg(std::u16string name, const uint8_t* bytes, imaging::ImageFormat format, size_t size,
                       HWND parent);
    ~CPicturePreviewDlg() override;
    bool Create() { return ui::Dialog::Create(parent_); }

    // Replaces the picture of the open window: new caption, new picture (an empty area when
    // the bytes do not decode), the window redrawn.
    void ShowPicture(std::u16string name, const uint8_t* bytes, imaging::ImageFormat format, size_t size);

    // The open preview window, if any.
    static CPicturePreviewDlg* Open();

    const std::u16string& Name() const { return name_; }
    // The decoded picture (empty when decoding failed) and the area as shown (empty then too).
    const imaging::Image& Picture() const { return picture_; }
    const imaging::Image& Shown() const { return shown_; }
    // Why the picture cannot be shown (the text the window shows in its place); empty when it
    // is shown.
    const std::u16string& Reason() const { return reason_; }

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    void Decode(const uint8_t* bytes, imaging::ImageFormat format, size_t size);
    // The shared display steps: caption, fitting into the picture control, its bitmap.
    void Display();
    void SetBitmap(HBITMAP bitmap);

    HWND parent_;
    std::u16string name_;
    imaging::Image picture_;
    imaging::Image shown_;
    std::u16string reason_;
    HBITMAP bitmap_ = nullptr;   // what the picture control shows (ours)
};

// Whether the record is a deleted picture the preview takes (imaging::IsPreviewable).
using imaging::IsPreviewable;
