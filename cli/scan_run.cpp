/*
 * Runs one scan for a command and reports on stderr while it works. The source and partition are
 * resolved to a drive key, the file list is built under that key, and the caller then reads the
 * records from the list. During the scan, messages are printed and answered without waiting for
 * anyone, a progress bar is drawn if stderr is a terminal, and Ctrl+C only sets a flag that can be
 * polled. The rest formats the records found.
 */
#include "cli/scan_run.h"

#include <cstdio>

#include "cli/command.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/prompter.h"
#include "scan/record_view.h"
#include "scan/scan_context.h"
#include "scan/tree.h"

#ifdef _WIN32
#include <io.h>
#define SOLVANE_ISATTY _isatty
#define SOLVANE_FILENO _fileno
#else
#include <unistd.h>
#define SOLVANE_ISATTY isatty
#define SOLVANE_FILENO fileno
#endif

namespace cli {
namespace {

// Written by the signal handler, hence the volatile sig_atomic_t, the kind of object the C++
// standard lets a handler set. It keeps its value after the InterruptScope ends, until the next
// one begins.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// The scan's messages: one line on stderr that names the source.
class CliPrompter : public engine::Prompter {
public:
    explicit CliPrompter(std::string source) : source_(std::move(source)) {}
    // Nobody is asked: the low four bits of `type` tell which buttons the message has, and the
    // answer is Cancel or No where there is a choice, so the scan never gets a consent the user
    // did not give.
    int Message(const std::u16string& text, uint32_t type) override {
        std::string line = plat::Utf16ToUtf8(text);
        // "A\nB" becomes "A - B". The replacement holds no line break, so the loop ends.
        for (size_t i; (i = line.find('\n')) != std::string::npos;) line.replace(i, 1, " - ");
        PrintError(source_, line);
        shown_ = true;
        switch (type & 0x0F) {
        case engine::kMsgOkCancel: return engine::kAnswerCancel;
        case engine::kMsgYesNo: return engine::kAnswerNo;
        default: return engine::kAnswerOk;
        }
    }
    std::string source_;
    // Tells ScanSource that a message was already printed, so that it adds no general one.
    bool shown_ = false;
};

std::string TimeText(const plat::SystemTime& t, char separator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", t.year, t.month, t.day, separator,
                  t.hour, t.minute, t.second);
    return buf;
}

}  // namespace

bool Interrupted() { return g_interrupted != 0; }

// The flag is cleared before the handler is installed; the other way round, a Ctrl+C between the
// two steps would be lost.
InterruptScope::InterruptScope() {
    g_interrupted = 0;
    previous_ = std::signal(SIGINT, OnInterrupt);
}

// SIG_ERR means the handler could not be installed and there is no earlier one to put back, so the
// default is set.
InterruptScope::~InterruptScope() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

TerminalProgress::TerminalProgress() : tty_(SOLVANE_ISATTY(SOLVANE_FILENO(stderr)) != 0) {}

void TerminalProgress::Show() {
    shown_ = true;
    Draw();
}

// `high_` is kept above `low_` because Draw divides by their difference: a range of 0 to 0 becomes
// 0 to 1.
void TerminalProgress::SetRange(int32_t low, int32_t high) {
    low_ = low;
    high_ = high > low ? high : low + 1;
}

void TerminalProgress::SetPosition(int32_t position) {
    if (position == position_) return;
    position_ = position;
    Draw();
}

void TerminalProgress::Clear() {
    // The bar takes 47 columns, so 60 blanks cover it. The second "\r" lets the next output start
    // at the left edge.
    if (tty_ && drawn_) std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
}

void TerminalProgress::Draw() {
    if (!tty_ || !shown_) return;
    // A position outside the range is drawn as 0% or 100%. The 64-bit type keeps the
    // multiplication by 100 from overflowing.
    int64_t pos = position_ < low_ ? low_ : (position_ > high_ ? high_ : position_);
    const int percent = static_cast<int>((pos - low_) * 100 / (int64_t(high_) - low_));
    // At position 50 of 0 to 200, `percent` is 25 and `filled` is 10: the precisions cut the two
    // strings to 10 marks and 30 dots.
    const int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################", 40 - filled,
                 "........................................", percent);
    std::fflush(stderr);
    drawn_ = true;
}

// Every failure returns kExitBadSource. `cancelled` is set only once a scan has run, and a
// cancelled scan whose list was stored still returns kExitOk, so the caller must look at both.
int ScanSource(const std::string& sourcePath, int partition, bool physical, uint64_t first, uint64_t end,
               CFileList& list, DriveKey& key, bool& cancelled) {
    Source src;
    if (!OpenSource(sourcePath, src)) return kExitBadSource;
    if (partition > 0) {
        if (!src.wholeDisk) {
            PrintError(sourcePath, "--partition needs a whole disk with a partition table; this is a volume");
            return kExitBadSource;
        }
        const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
        // Stays null both when the drive is not found and when no entry has this index, which
        // gives the same error. The match is on the entry's own index, not its place in the list.
        const plat::PartitionEntry* p = nullptr;
        if (d)
            for (const auto& e : d->partitions)
                if (e.index == static_cast<uint32_t>(partition)) p = &e;
        if (!p) {
            PrintError(sourcePath, "there is no partition " + std::to_string(partition));
            return kExitBadSource;
        }
        if (!p->letter) {
            PrintError(sourcePath, "partition " + std::to_string(partition) + " has no drive letter");
            return kExitBadSource;
        }
        key = LogicalDriveKey(p->letter);
    } else if (src.wholeDisk) {
        // A whole disk without a partition chosen: the thorough scan of every sector.
        key = PhysicalDriveKey(src.driveNumber);
    } else {
        key = LogicalDriveKey(src.letter);
    }

    CliPrompter prompter(sourcePath);
    InterruptScope interrupt;
    bool stored;
    {
        TerminalProgress progress;
        stored = list.BuildFileList(key, ScanContext(&progress, prompter, AppSettings()), physical, first, end);
        // Copied here because `progress` ends with this block.
        cancelled = progress.cancelRequested();
    }
    // Success needs both: the build must report a stored list, and the list must hold a scan under
    // this key.
    if (!stored || !list.FindDriveScan(key)) {
        if (!prompter.shown_) PrintError(sourcePath, "the drive could not be scanned");
        return kExitBadSource;
    }
    return kExitOk;
}

nlohmann::json RecordJson(FileRecord& r, const std::string& path, bool carved) {
    plat::SystemTime t;
    const bool haveTime = RecordModifiedTime(r, t);
    nlohmann::json j;
    j["id"] = r.id;
    j["parent"] = r.parentId;
    j["path"] = path;
    j["name"] = plat::Utf16ToUtf8(r.name);
    j["folder"] = r.isFolder;
    j["deleted"] = r.isDeleted;
    j["size"] = r.size;
    std::u16string status;
    // Must come before `r.chance` is read on the next line.
    RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
    j["chance"] = r.isDeletedFile() ? RecoveryChanceKey(r.chance) : "";
    j["kind"] = carved ? "physical" : RecordKindKey(r.kind);
    j["first_unit"] = r.firstUnit;
    j["modified"] = haveTime ? nlohmann::json(TimeText(t, 'T')) : nlohmann::json(nullptr);
    return j;
}

std::string FileDetails(FileRecord& r) {
    std::u16string status;
    RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
    plat::SystemTime t;
    std::string line = std::to_string(r.size);
    line += "  " + (RecordModifiedTime(r, t) ? TimeText(t, ' ') : std::string("-"));
    // An empty status adds no column, so the number of columns after the time varies.
    if (!status.empty()) line += "  " + plat::Utf16ToUtf8(status);
    if (!r.isDeleted) line += "  (existing)";
    return line;
}

void PrintJsonLine(const nlohmann::json& j) {
    std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace cli
