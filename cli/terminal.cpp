#include "cli/terminal.h"

#include <cstdio>

#include "cli/command.h"
#include "cli/texts.h"
#include "core/strings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"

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
}  // namespace

InterruptScope::InterruptScope() {
    g_interrupted = 0;
    previous_ = std::signal(SIGINT, OnInterrupt);
}

InterruptScope::~InterruptScope() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

bool InterruptScope::interrupted() { return g_interrupted != 0; }

bool StdinIsTerminal() { return plat::StdinIsInteractive(); }
bool StderrIsTerminal() { return SOLVANE_ISATTY(SOLVANE_FILENO(stderr)) != 0; }

TerminalProgress::TerminalProgress() : tty_(StderrIsTerminal()) {}

void TerminalProgress::Show() {
    shown_ = true;
    Draw();
}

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
    if (tty_ && drawn_) std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
}

void TerminalProgress::Draw() {
    if (!tty_ || !shown_) return;
    int64_t pos = position_ < low_ ? low_ : (position_ > high_ ? high_ : position_);
    const int percent = static_cast<int>((pos - low_) * 100 / (int64_t(high_) - low_));
    const int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                 40 - filled, "........................................", percent);
    std::fflush(stderr);
    drawn_ = true;
}

int CliPrompter::Message(const std::u16string& text, uint32_t type) {
    PrintError(source_, Translate(text));
    shown_ = true;
    switch (type & 0x0F) {
    case engine::kMsgOkCancel: return engine::kAnswerCancel;
    case engine::kMsgYesNo: return engine::kAnswerNo;
    default: return engine::kAnswerOk;
    }
}

std::string CliPrompter::Translate(const std::u16string& text) const {
    if (!key_.empty()) {
        const std::u16string cannotOpen = FormatText(LoadStringText(IDS_CANNOT_OPEN_DRIVE), key_);
        if (text == FormatText(LoadStringText(IDS_NTFS_OPEN_FAILED), key_))
            return Say(Text::MetadataDamaged, {Say(Text::DamagedMft)});
        if (text.rfind(cannotOpen, 0) == 0) {
            std::u16string detail = text.substr(cannotOpen.size());
            if (!detail.empty() && detail[0] == u'\n') detail.erase(0, 1);
            if (detail == LoadStringText(IDS_UNKNOWN_PARTITION)) return Say(Text::NotAVolume);
            return Say(Text::CannotOpen, {plat::Utf16ToUtf8(detail)});
        }
    }
    // Any other message as the engine wrote it, with the source in place of the drive key.
    std::string line = plat::Utf16ToUtf8(text);
    const std::string key = plat::Utf16ToUtf8(key_);
    for (size_t i = 0; !key.empty() && (i = line.find(key, i)) != std::string::npos; i += source_.size())
        line.replace(i, key.size(), source_);
    for (size_t i; (i = line.find('\n')) != std::string::npos;) line.replace(i, 1, " - ");
    return line;
}

int ScanSource(const std::string& sourcePath, int partition, CFileList& list, std::u16string& key,
               bool& cancelled, bool physical, uint64_t first, uint64_t end) {
    Source src;
    if (!OpenSource(sourcePath, src)) return kExitBadSource;
    char16_t volume = 0;
    if (partition > 0) {
        const std::string number = std::to_string(partition);
        if (!src.wholeDisk) {
            PrintError(sourcePath, Say(Text::PartitionNeedsDisk));
            return kExitBadSource;
        }
        const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
        const plat::PartitionEntry* p = nullptr;
        if (d)
            for (const auto& e : d->partitions)
                if (e.index == static_cast<uint32_t>(partition)) p = &e;
        if (!p) {
            PrintError(sourcePath, Say(Text::NoSuchPartition, {number}));
            return kExitBadSource;
        }
        if (!p->letter) {
            PrintError(sourcePath, Say(Text::PartitionNoLetter, {number}));
            return kExitBadSource;
        }
        volume = p->letter;
    } else if (src.wholeDisk) {
        // A whole disk without a partition chosen: the thorough scan of every sector.
        key = PhysicalDriveKey(src.driveNumber);
    } else {
        volume = src.letter;
    }
    if (volume) {
        // The same checks, and the same messages, as `info`.
        if (!CheckVolume(sourcePath, volume)) return kExitBadSource;
        key = LogicalDriveKey(volume);
    }

    CliPrompter prompter(sourcePath, key);
    InterruptScope interrupts;
    bool stored;
    {
        TerminalProgress progress;
        stored = list.BuildFileList(key, ScanContext(&progress, prompter, AppSettings()), physical, first, end);
        cancelled = progress.cancelRequested();
    }
    if (!stored || !list.FindDriveScan(key)) {
        if (!prompter.shown()) PrintError(sourcePath, Say(Text::DriveNotScanned));
        return kExitBadSource;
    }
    return kExitOk;
}

}  // namespace cli
