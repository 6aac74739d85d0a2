// What `scan` and `search` share: the scan of SOURCE (or of one partition of it) with a bar on
// the terminal and Ctrl-C as cancel, and how a record is printed.
#pragma once
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>

#include "scan/file_list.h"
#include "scan/progress.h"

namespace cli {

// Ctrl-C: set by the SIGINT handler while a ScanRun or an InterruptScope is alive.
bool Interrupted();
// Routes SIGINT to Interrupted() for its lifetime.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    void (*previous_)(int);
};

// Progress on stderr: a bar when stderr is a terminal, nothing otherwise. Ctrl-C (within an
// InterruptScope) requests the cancel.
class TerminalProgress : public ProgressSink {
public:
    TerminalProgress();
    ~TerminalProgress() override { Clear(); }
    void Show() override;
    void SetRange(int32_t low, int32_t high) override;
    void SetPosition(int32_t position) override;
    void Step() override { SetPosition(position_ + 1); }
    void RunPendingMessages(Pending) override {}
    bool cancelRequested() const override { return Interrupted(); }
    void Clear();

private:
    void Draw();
    bool tty_;
    bool shown_ = false, drawn_ = false;
    int32_t low_ = 0, high_ = 100, position_ = -1;
};

// Scans SOURCE into `list`: a volume, partition `partition` (1-based, 0: none) of a whole disk,
// or with `physical` the physical scan of the volume's units first ... end - 1 (end 0: to the
// end); a whole disk without a partition takes the thorough scan of its sectors. Returns
// kExitOk with `key` the scanned drive's key and `cancelled` whether Ctrl-C stopped the scan
// early; otherwise the error has been printed and the result is the exit status.
int ScanSource(const std::string& sourcePath, int partition, bool physical, uint64_t first, uint64_t end,
               CFileList& list, DriveKey& key, bool& cancelled);

// A record as `scan` prints it: its JSON Lines object (keys id, parent, path, name, folder,
// deleted, size, chance, kind, first_unit, modified) and, for a file, the text after its name
// (size, time, status, "(existing)"). `path` is the record's path from the root, "/" between
// the names. Every record of a physical scan (`carved`) has the kind "physical", whatever the
// drive's file system.
nlohmann::json RecordJson(FileRecord& record, const std::string& path, bool carved);
std::string FileDetails(FileRecord& record);
// One JSON Lines line on stdout.
void PrintJsonLine(const nlohmann::json& j);

}  // namespace cli
