// What the commands show on a terminal while they work: a progress bar on stderr (when stderr is
// a terminal) whose cancel request is Ctrl-C, and a prompter that turns the engine's messages
// into lines on stderr.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/progress.h"
#include "core/prompter.h"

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

// One volume a command scanned: a volume image, a partition of a whole disk, or the whole disk
// (its thorough physical scan).
struct ScannedVolume {
    std::u16string key;       // the drive key the scan is stored under
    int partition = 0;        // the partition's number on its disk; 0: not a partition
    bool physical = false;    // a physical scan: its records were carved
    std::string prefix;       // "partition N/" before the paths of a whole disk's default scan
    std::string fileSystem;   // "FAT32", "NTFS", ...; empty for the whole disk
};

// What a command asks to scan.
struct ScanRequest {
    int partition = 0;        // --partition N; 0: the volume, or every partition of a disk
    bool physical = false;    // --physical
    uint64_t first = 0, end = 0;   // units of the physical scan (end 0: to the end)
    uint64_t base = 0;        // --offset, in bytes
};

// The scan that `scan`, `search` and `undelete` share: opens SOURCE and scans into `list`, with
// the bar on the terminal and Ctrl-C as cancel (`cancelled`: the result is partial). A volume
// gets its basic (or physical) scan; partition N of a whole disk likewise. A whole disk without
// --partition gets the basic scan of every partition that holds a known file system (stderr says
// which), or with --physical the thorough scan of every sector. `volumes` receives what was
// scanned, in partition order. kExitOk, or the exit status after the line that says why not.
int ScanSource(const std::string& source, const ScanRequest& request, CFileList& list,
               std::vector<ScannedVolume>& volumes, bool& cancelled);

// The id of a record as every command prints and `undelete --id` takes it: the record's number,
// after "c" for a file of a physical scan, after "P:" for a record of partition P of a disk
// ("8", "1:8", "c12", "1:c12"). Numbers in JSON when it is a plain number.
std::string RecordRef(const ScannedVolume& volume, uint64_t id);

bool StdinIsTerminal();
// A standard output that is not a terminal (a file, a pipe) gets a large buffer: a listing of
// many records then costs a system call per 64 KiB, not per 4 KiB. Call before any output.
void BufferStdoutForFiles();
// Whether standard output is a terminal, where each line is shown as soon as it is printed.
bool StdoutIsTerminal();
bool StderrIsTerminal();

}  // namespace cli
