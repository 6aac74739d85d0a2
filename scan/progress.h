// The progress sink: what a long operation (a scan, the undelete, the search) reports to the
// user and asks of them while it runs. The Windows program implements it with its progress
// dialog, the CLI with a bar on the terminal (Ctrl-C cancels), tests with a script.
//
// Everything runs on one thread: the worker calls these at its own checkpoints, and between two
// checkpoints nothing of the sink runs.
#pragma once
#include <cstdint>
#include <string>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    // Makes the progress window visible (the scan dispatch does this once the drive is open).
    virtual void Show() {}
    // Replaces the window's line of text (the undelete names the file it is writing).
    virtual void SetMessage(const std::u16string& text) {}
    // The progress bar: a 32-bit range, a position inside it, and a step of the bar's increment.
    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPosition(int32_t position) = 0;
    virtual void Step() = 0;

    // Lets the pending messages of the progress window run, so that it repaints and its Cancel
    // button is handled: at most one of them, or all of them.
    enum class Pending { One, All };
    virtual void RunPendingMessages(Pending how) = 0;

    // True once the user asked to stop; never goes back to false.
    virtual bool cancelRequested() const = 0;
};
