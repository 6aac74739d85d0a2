/*
 * Runs scans of a source for the command line and reports to the terminal. ScanSource resolves the
 * source to one volume, one partition, the recognised partitions of a disk, or a disk's raw
 * sectors, and has ScanOne scan each after its checks. ScanOne ties the engine to the terminal
 * through three objects: CliPrompter prints its messages and answers its questions,
 * TerminalProgress draws the bar on stderr, and InterruptScope turns Ctrl-C into a flag that
 * serves as the cancel request. Volumes scanned with success go to the caller in `volumes`.
 */
#include "cli/terminal.h"

#include <cstdio>

#include "cli/command.h"
#include "cli/texts.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
#include "disk/raw.h"
#include "layout/boot.h"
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
// volatile sig_atomic_t is a type that a signal handler may portably write; the handler does
// nothing but set it.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

InterruptScope::InterruptScope() {
    // Cleared before the handler goes in, so a Ctrl-C from an earlier scope doesn't cancel the
    // next scan.
    g_interrupted = 0;
    previous_ = std::signal(SIGINT, OnInterrupt);
}

// SIG_ERR is a failure result, not a handler, so the default takes its place. Nested scopes must
// end in reverse order to bring back the right handler.
InterruptScope::~InterruptScope() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

bool InterruptScope::interrupted() { return g_interrupted != 0; }

bool StdinIsTerminal() { return plat::StdinIsInteractive(); }
bool StdoutIsTerminal() { return SOLVANE_ISATTY(SOLVANE_FILENO(stdout)) != 0; }

void BufferStdoutForFiles() {
    // Files and pipes get 64 KiB of full buffering. setvbuf has to come before any other operation
    // on the stream.
    if (!StdoutIsTerminal()) std::setvbuf(stdout, nullptr, _IOFBF, size_t{1} << 16);
}

bool StderrIsTerminal() { return SOLVANE_ISATTY(SOLVANE_FILENO(stderr)) != 0; }

TerminalProgress::TerminalProgress() : tty_(StderrIsTerminal()) {}

void TerminalProgress::Show() {
    shown_ = true;
    Draw();
}

void TerminalProgress::SetRange(int32_t low, int32_t high) {
    low_ = low;
    // Keeps the range at least 1 wide, because Draw divides by it.
    high_ = high > low ? high : low + 1;
}

void TerminalProgress::SetPosition(int32_t position) {
    if (position == position_) return;
    position_ = position;
    Draw();
}

void TerminalProgress::Clear() {
    // The bar takes 47 columns (two brackets, 40 cells, a blank and 4 for the percentage), so 60
    // blanks wipe it; the second \r puts the cursor back for the next message.
    if (tty_ && drawn_) std::fprintf(stderr, "\r%60s\r", "");
    drawn_ = false;
}

void TerminalProgress::Draw() {
    if (!tty_ || !shown_) return;
    // Clamped so that `filled` stays within 0 and 40; printf ignores a negative precision and
    // would print the whole string.
    int64_t pos = position_ < low_ ? low_ : (position_ > high_ ? high_ : position_);
    // Computed in 64 bits, as the product with 100 can exceed 32. With range 0 to 200 and position
    // 50 this gives 25 percent, hence 10 of 40 cells.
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
    // The low four bits of `type` choose the set of buttons. The user isn't asked: OK/Cancel is
    // answered with Cancel and Yes/No with No, so a question is always declined.
    switch (type & 0x0F) {
    case engine::kMsgOkCancel: return engine::kAnswerCancel;
    case engine::kMsgYesNo: return engine::kAnswerNo;
    default: return engine::kAnswerOk;
    }
}

std::string CliPrompter::Translate(const std::u16string& text) const {
    if (!key_.empty()) {
        const std::u16string cannotOpen = FormatText(LoadStringText(IDS_CANNOT_OPEN_DRIVE), key_);
        // Messages are recognised by comparing whole texts, so the string and the key must be
        // those the engine formatted with; a text that doesn't match takes the general path below.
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
    // Moves past the inserted source, which may itself contain the key; searching it again would
    // replace without end. An empty key skips the loop.
    for (size_t i = 0; !key.empty() && (i = line.find(key, i)) != std::string::npos; i += source_.size())
        line.replace(i, key.size(), source_);
    for (size_t i; (i = line.find('\n')) != std::string::npos;) line.replace(i, 1, " - ");
    return line;
}

std::string RecordRef(const ScannedVolume& v, uint64_t id) {
    // Partition 2, physical, id 17 gives 2:c17; without a partition it is c17, and an ordinary
    // volume gives plain 17.
    std::string ref = v.partition ? std::to_string(v.partition) + ":" : std::string();
    if (v.physical) ref += "c";
    return ref + std::to_string(id);
}

namespace {

// Scans one volume (or the whole disk) into `list`; false after the line that says why not.
bool ScanOne(const std::string& sourcePath, const ScannedVolume& v, const ScanRequest& request, CFileList& list,
             bool& cancelled) {
    CliPrompter prompter(sourcePath, v.key);
    InterruptScope interrupts;
    bool stored;
    {
        // The inner block ends the bar's life before the error line below, so the bar is wiped
        // first and the two don't share a line.
        TerminalProgress progress;
        stored = list.BuildFileList(v.key, ScanContext(&progress, prompter, AppSettings(), TheTypeCatalogue()), v.physical,
                                    request.first, request.end);
        // Combined with the old value, so a cancel seen during an earlier partition isn't lost:
        // each InterruptScope clears the flag anew.
        cancelled = cancelled || progress.cancelRequested();
    }
    DriveScan* scan = stored ? list.FindDriveScan(v.key) : nullptr;
    if (!scan) {
        if (!prompter.shown()) PrintError(sourcePath, Say(Text::DriveNotScanned));
        return false;
    }
    // The physical scan's folders are named by file type: in the CLI's language, in the
    // listing, the paths to match and the folders restored alike.
    if (const FileRecord* root = v.physical ? scan->Find(RootRecordId) : nullptr)
        for (RecordId id : root->children)
            if (FileRecord* folder = scan->Find(id); folder && folder->isFolder)
                folder->name = plat::Utf8ToUtf16(EngineText(plat::Utf16ToUtf8(folder->name)));
    return true;
}

// --first past the last unit of what a physical scan examines (`end`, the unit after the last;
// 0 when unknown): false after the line that says so.
bool FirstWithin(const std::string& sourcePath, const ScanRequest& request, uint64_t end) {
    // With `end` 1000 a --first of 1000 is refused, and the message names 999 as the last unit.
    if (!request.physical || end == 0 || request.first < end) return true;
    PrintError(sourcePath, Say(Text::FirstPastEnd, {std::to_string(request.first), std::to_string(end - 1)}));
    return false;
}

// The unit after the last of a volume's physical scan: its clusters as the family numbers them.
uint64_t VolumeEnd(const VolumeFacts& f) {
    // 1000 clusters numbered from 2 end at 1001, so the result is 1002. Without the facts it is 0,
    // which FirstWithin takes as unknown.
    return f.haveSpace && f.family ? uint64_t(f.space.totalClusters) + f.family->firstDataUnit : 0;
}

// The sectors of a whole disk, as the thorough scan counts them.
uint64_t DiskEnd(uint32_t driveNumber) {
    const DeviceHandle h = RAW_OpenDevice(driveNumber);
    // A disk that can't be opened or measured yields 0, which turns the check of --first off
    // instead of ending the run here.
    if (h == kInvalidDeviceHandle) return 0;
    uint64_t total = 0;
    if (RAW_GetTotalSectors(h, &total) != DS_OK) total = 0;
    RAW_CloseDevice(h);
    return total;
}

}  // namespace

int ScanSource(const std::string& sourcePath, const ScanRequest& request, CFileList& list,
               std::vector<ScannedVolume>& volumes, bool& cancelled) {
    volumes.clear();
    cancelled = false;
    Source src;
    if (!OpenSource(sourcePath, src, request.base) || !UsableCutSource(src, request.physical, true))
        return kExitBadSource;
    const int partition = request.partition;
    // A disk without partitions (no table, or an empty one) has only its sectors to search.
    const plat::ImageDrive* disk = src.wholeDisk ? plat::FindImageByDriveNumber(src.driveNumber) : nullptr;
    const bool noPartitions = disk && disk->partitions.empty();
    // Two cases enter: a partition was named, or a disk with partitions is scanned without
    // --physical. A disk without partitions goes on to the sector scan at the end.
    if (partition > 0 || (src.wholeDisk && !request.physical && !noPartitions)) {
        if (!src.wholeDisk) {
            PrintError(sourcePath, Say(Text::PartitionNeedsDisk));
            return kExitBadSource;
        }
        const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
        if (!d) return kExitBadSource;
        if (partition > 0) {
            const std::string number = std::to_string(partition);
            const plat::PartitionEntry* p = nullptr;
            for (const auto& e : d->partitions)
                if (e.index == static_cast<uint32_t>(partition)) p = &e;
            if (!p) {
                PrintError(sourcePath, Say(Text::NoSuchPartition, {number}));
                return kExitBadSource;
            }
            if (!p->letter) {
                PrintError(sourcePath, p->startOffset >= d->size
                                           ? Say(Text::PartitionPastEnd, {number, std::to_string(p->startOffset),
                                                                          std::to_string(d->size)})
                                           : Say(Text::PartitionNoLetter, {number}));
                return kExitBadSource;
            }
            // The same checks, and the same messages, as `info`.
            VolumeFacts facts;
            if (!CheckVolume(sourcePath, p->letter, &facts) || !FirstWithin(sourcePath, request, VolumeEnd(facts)))
                return kExitBadSource;
            ScannedVolume v{LogicalDriveKey(p->letter), partition, request.physical, "", layout::VolumeKindName(facts.kind)};
            if (!ScanOne(sourcePath, v, request, list, cancelled)) return kExitBadSource;
            volumes.push_back(v);
            return kExitOk;
        }
        // Every partition with a known file system, each below "partition N/"; the others are
        // named on stderr, each with why it was left, and the way to reach them.
        std::string scanned, skipped;
        size_t pastEnd = 0, unusable = 0;
        for (const auto& e : d->partitions) {
            const std::string name = Say(Text::PartitionName, {std::to_string(e.index)});
            VolumeFacts facts;
            if (e.letter) facts = ProbeVolume(e.letter);
            std::string why;
            if (facts.kind == layout::VolumeKind::Unknown) {
                const bool past = e.startOffset >= d->size;
                pastEnd += past;
                why = Say(past ? Text::PartitionNamePastEnd : Text::PartitionNameUnknown, {name});
            } else {
                ScannedVolume v{LogicalDriveKey(e.letter), static_cast<int>(e.index), false,
                                "partition " + std::to_string(e.index) + "/",
                                layout::VolumeKindName(facts.kind)};
                // Its messages name the partition they are about.
                if (CheckVolume(sourcePath + ": " + name, e.letter) && ScanOne(sourcePath, v, request, list, cancelled)) {
                    scanned += (scanned.empty() ? "" : Say(Text::ListSeparator)) +
                               Say(Text::PartitionNameScanned, {name, v.fileSystem});
                    volumes.push_back(v);
                    // The partition in hand is already recorded; those after it appear in neither
                    // `scanned` nor `skipped`.
                    if (cancelled) break;
                    continue;
                }
                ++unusable;
                why = Say(Text::PartitionNameUnusable, {name, v.fileSystem});
            }
            skipped += (skipped.empty() ? "" : Say(Text::ListSeparator)) + why;
        }
        if (volumes.empty()) {
            // The disk has partitions here, as noPartitions keeps the others out, so equal counts
            // mean that every one starts past the end. With none past the end and none unusable,
            // no file system was recognised; mixed cases list their reasons.
            PrintError(sourcePath, pastEnd == d->partitions.size() ? Say(Text::EveryPartitionPastEnd, {std::to_string(d->size)})
                                   : pastEnd == 0 && unusable == 0 ? std::string(Say(Text::NoPartitionScanned))
                                                                   : Say(Text::NoPartitionUsable, {skipped}));
            return kExitBadSource;
        }
        std::string line = Say(Text::PartitionsScanned, {scanned});
        if (!skipped.empty()) line += Say(Text::PartitionsNotScanned, {skipped});
        PrintError(sourcePath, line);
        return kExitOk;
    }
    ScannedVolume v;
    // A whole disk gets here without --physical only when it has no partitions, and its sectors
    // are scanned all the same.
    v.physical = request.physical || src.wholeDisk;
    if (src.wholeDisk) {
        // The thorough scan of every sector.
        v.key = PhysicalDriveKey(src.driveNumber);
        if (!FirstWithin(sourcePath, request, DiskEnd(src.driveNumber))) return kExitBadSource;
    } else {
        VolumeFacts facts;
        if (!CheckVolume(sourcePath, src.letter, &facts) || !FirstWithin(sourcePath, request, VolumeEnd(facts)))
            return kExitBadSource;
        v.key = LogicalDriveKey(src.letter);
        v.fileSystem = layout::VolumeKindName(facts.kind);
    }
    if (!ScanOne(sourcePath, v, request, list, cancelled)) return kExitBadSource;
    // Added only after ScanOne has succeeded, so kExitOk comes with at least one entry in
    // `volumes`.
    volumes.push_back(v);
    return kExitOk;
}

}  // namespace cli
