// The progress dialog (resource 9) that every long operation shows: a message, a progress bar
// and a Cancel button. It is the Windows program's progress sink: the worker drives the bar and,
// at its checkpoints, lets the dialog's pending messages run (all of them, every 50 ms at the
// most), which is how the window paints and Cancel (or Esc) gets pressed.
#pragma once
#include <string>

#include "scan/progress.h"
#include "ui/dialog.h"

class CProgressDlg : public ui::Dialog, public ProgressSink {
public:
    CProgressDlg(const std::u16string& message, const std::u16string& title, HWND parent = nullptr);

    // Creates the window (hidden) over the parent given at construction.
    bool Create() { return ui::Dialog::Create(parent_); }

    // ProgressSink
    void Show() override;
    void SetMessage(const std::u16string& text) override;
    void SetRange(int32_t low, int32_t high) override;
    void SetPosition(int32_t position) override;
    void Step() override;
    void RunPendingMessages(Pending how) override;
    bool cancelRequested() const override { return cancelRequested_; }

    const std::u16string& Title() const { return title_; }
    const std::u16string& Message() const { return message_; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    // Enter and Esc do not close the window: the caller destroys it when the work returns.
    void OnOK() override {}
    void OnCancel() override;

private:
    void PaintOwnerBars();
    std::u16string message_, title_;
    HWND parent_;
    bool cancelRequested_ = false;
    // When the pending messages were last handled (the checkpoints in between skip it).
    static constexpr DWORD kPumpIntervalMs = 50;
    bool pumped_ = false;
    DWORD lastPump_ = 0;
};
