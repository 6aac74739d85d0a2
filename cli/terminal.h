// What the commands show on a terminal while they work: a progress bar on stderr (when stderr is
// a terminal) whose cancel request is Ctrl-C, and a prompter that turns the engine's messages
// into lines on stderr.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

#include "scan/progress.h"
#include "scan/prompter.h"

class CFileList;

namespace cli {

// Catches Ctrl-C (SIGINT) while it lives: the progress sinks then report a cancel request.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    static bool interrupted();

private:
    void (*previous_)(int);
};

class TerminalProgress : public ProgressSink {
public:
    TerminalProgress();
    ~TerminalProgress() override { Clear(); }
    void Show() override;
    void SetRange(int32_t low, int32_t high) override;
    void SetPosition(int32_t position) override;
    void Step() override { SetPosition(position_ + 1); }
    void RunPendingMessages(Pending) override {}
    bool cancelRequested() const override { return InterruptScope::interrupted(); }
    // Takes the bar off the line, so that the next output starts on a clean line.
    void Clear();

private:
    void Draw();
    bool tty_;
    bool shown_ = false, drawn_ = false;
    int32_t low_ = 0, high_ = 100, position_ = -1;
};

// The engine's messages: one line on stderr that names the source as the user gave it, never
// the drive key `key` the engine knows it by; the messages the CLI knows (a drive that cannot
// be opened, damaged NTFS metadata) in the CLI's language (cli/texts.h). Questions get their
// cautious answer (Cancel, No).
class CliPrompter : public engine::Prompter {
public:
    explicit CliPrompter(std::string source, std::u16string key = {})
        : source_(std::move(source)), key_(std::move(key)) {}
    int Message(const std::u16string& text, uint32_t type) override;
    bool shown() const { return shown_; }

private:
    std::string Translate(const std::u16string& text) const;
    std::string source_;
    std::u16string key_;
    bool shown_ = false;
};

// The scan that `scan` and `undelete` share: opens SOURCE, picks the volume (partition N of a
// whole disk when `partition` > 0; the whole disk otherwise) and scans it into `list` under
// `key` (the basic scan, or with `physical` the physical scan of units first ... end − 1), with
// the bar on the terminal and Ctrl-C as cancel (`cancelled`: the result is partial). kExitOk, or
// the exit status after the line that says why not.
int ScanSource(const std::string& source, int partition, CFileList& list, std::u16string& key,
               bool& cancelled, bool physical = false, uint64_t first = 0, uint64_t end = 0);

bool StdinIsTerminal();
bool StderrIsTerminal();

}  // namespace cli
