// solvane-cli scan SOURCE [--json] [--partition N]: the basic scan of a volume (or of one
// partition of a whole disk), printed as an indented tree or as JSON Lines.
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/command.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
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

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// The scan's progress on stderr: a bar when stderr is a terminal, nothing otherwise. Ctrl-C
// requests the cancel.
class TerminalProgress : public ProgressSink {
public:
    TerminalProgress() : tty_(SOLVANE_ISATTY(SOLVANE_FILENO(stderr)) != 0) {}
    ~TerminalProgress() override { Clear(); }
    void Show() override { shown_ = true; Draw(); }
    void SetRange(int32_t low, int32_t high) override {
        low_ = low;
        high_ = high > low ? high : low + 1;
    }
    void SetPosition(int32_t position) override {
        if (position == position_) return;
        position_ = position;
        Draw();
    }
    void Step() override { SetPosition(position_ + 1); }
    void RunPendingMessages(Pending) override {}
    bool cancelRequested() const override { return g_interrupted != 0; }
    void Clear() {
        if (tty_ && drawn_) std::fprintf(stderr, "\r%60s\r", "");
        drawn_ = false;
    }

private:
    void Draw() {
        if (!tty_ || !shown_) return;
        int64_t pos = position_ < low_ ? low_ : (position_ > high_ ? high_ : position_);
        const int percent = static_cast<int>((pos - low_) * 100 / (int64_t(high_) - low_));
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                     40 - filled, "........................................", percent);
        std::fflush(stderr);
        drawn_ = true;
    }
    bool tty_;
    bool shown_ = false, drawn_ = false;
    int32_t low_ = 0, high_ = 100, position_ = -1;
};

// The scan's messages: one line on stderr that names the source.
class CliPrompter : public engine::Prompter {
public:
    explicit CliPrompter(std::string source) : source_(std::move(source)) {}
    int Message(const std::u16string& text, uint32_t type) override {
        std::string line = plat::Utf16ToUtf8(text);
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
    bool shown_ = false;
};

std::string TimeText(const plat::SystemTime& t, char separator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", t.year, t.month, t.day, separator,
                  t.hour, t.minute, t.second);
    return buf;
}

int RunScan(const std::string& sourcePath, bool json, int partition) {
    Source src;
    if (!OpenSource(sourcePath, src)) return kExitBadSource;
    DriveKey key;
    if (partition > 0) {
        if (!src.wholeDisk) {
            PrintError(sourcePath, "--partition needs a whole disk with a partition table; this is a volume");
            return kExitBadSource;
        }
        const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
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
        if (!PhysicalScanAvailable()) {
            PrintError(sourcePath, "a whole disk needs the physical scan, which this build does not have yet; "
                                   "scan one partition with --partition N");
            return kExitBadSource;
        }
        key = PhysicalDriveKey(src.driveNumber);
    } else {
        key = LogicalDriveKey(src.letter);
    }

    CliPrompter prompter(sourcePath);
    g_interrupted = 0;
    auto oldHandler = std::signal(SIGINT, OnInterrupt);
    CFileList list;
    bool stored;
    bool cancelled;
    {
        TerminalProgress progress;
        stored = list.BuildFileList(key, ScanContext(&progress, prompter, AppSettings()), false, 0, 0);
        cancelled = progress.cancelRequested();
    }
    std::signal(SIGINT, oldHandler == SIG_ERR ? SIG_DFL : oldHandler);
    DriveScan* scan = list.FindDriveScan(key);
    if (!stored || !scan) {
        if (!prompter.shown_) PrintError(sourcePath, "the drive could not be scanned");
        return kExitBadSource;
    }

    size_t deletedFiles = 0, deletedFolders = 0;
    std::vector<std::string> folders;   // the names of the folders above the record
    WalkViewOrder(*scan, [&](FileRecord& r, int depth) {
        folders.resize(static_cast<size_t>(depth));
        std::string path;
        for (const std::string& f : folders) path += f + "/";
        const std::string name = plat::Utf16ToUtf8(r.name);
        path += name;
        if (r.isFolder) folders.push_back(name);
        std::u16string status;
        RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
        plat::SystemTime t;
        const bool haveTime = RecordModifiedTime(r, t);
        if (r.isDeletedFile()) ++deletedFiles;
        else if (r.isDeleted) ++deletedFolders;
        if (json) {
            nlohmann::json j;
            j["id"] = r.id;
            j["parent"] = r.parentId;
            j["path"] = path;
            j["name"] = name;
            j["folder"] = r.isFolder;
            j["deleted"] = r.isDeleted;
            j["size"] = r.size;
            j["chance"] = r.isDeletedFile() ? RecoveryChanceKey(r.chance) : "";
            j["kind"] = RecordKindKey(r.kind);
            j["first_unit"] = r.firstUnit;
            j["modified"] = haveTime ? nlohmann::json(TimeText(t, 'T')) : nlohmann::json(nullptr);
            std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return;
        }
        std::string line(2 * static_cast<size_t>(depth), ' ');
        line += name;
        if (r.isFolder) {
            line += "/";
            if (r.isDeleted) line += "  (deleted)";
        } else {
            line += "  " + std::to_string(r.size);
            line += "  " + (haveTime ? TimeText(t, ' ') : std::string("-"));
            if (!status.empty()) line += "  " + plat::Utf16ToUtf8(status);
            if (!r.isDeleted) line += "  (existing)";
        }
        std::printf("%s\n", line.c_str());
    });
    if (!json)
        std::printf("%zu deleted file(s), %zu deleted folder(s)%s\n", deletedFiles, deletedFolders,
                    cancelled ? " (scan cancelled: partial result)" : "");
    std::fflush(stdout);
    return cancelled ? kExitCancelled : kExitOk;
}

struct ScanOptions {
    std::string source;
    bool json = false;
    int partition = 0;
};

}  // namespace

std::function<int()> SetupScan(CLI::App& sub) {
    auto o = std::make_shared<ScanOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device")->required();
    sub.add_flag("--json", o->json, "JSON Lines: one object per record");
    sub.add_option("--partition", o->partition, "Scan partition N (1-based) of a whole disk")
        ->check(CLI::PositiveNumber);
    return [o] { return RunScan(o->source, o->json, o->partition); };
}

}  // namespace cli
