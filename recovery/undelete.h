// The undelete: writes found files and folders into a destination folder, file by file through
// the data reader, with the overwrite question, progress, cancelling and a per-file log.
//
// A front end gathers the selection and the destination (the Windows program with its folder
// chooser and the same-drive question, solvane-cli from its options) and then calls
// UndeleteRecords, or drives an Undelete itself (RecoverRecord per record) when it places each
// record in a folder of its own. Questions and messages go through the context's prompter,
// progress through its progress sink; nothing here touches a window or a terminal.
//
// Names come from the disk: RestoredName makes each one safe for the destination's file system
// before it becomes part of a path, and nothing is ever written outside the destination.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "scan/file_list.h"
#include "scan/progress.h"
#include "core/prompter.h"

struct CAppSettings;

namespace recovery {

// The units the user chose in the cluster viewer, in order.
using ClusterSelection = std::vector<uint64_t>;

// Texts of the progress window (the Windows program's dialog 9) during an undelete.
constexpr char16_t kUndeleteProgressText[] = u"正在反删除文件...";
constexpr char16_t kUndeleteFileText[] = u"正在反删除“%s”...";   // %s: the stored name

// Lines of the UndeleteLog.
constexpr char16_t kLogFilePrefix[] = u"File ";
constexpr char16_t kLogSucceeded[] = u"Succeeded\r\n";
constexpr char16_t kLogFailed[] = u"Failed\r\n";
constexpr char16_t kLogFailedWith[] = u"失败于错误 ";
constexpr char16_t kLogFolderFailed[] = u"Failed to create directory ";

// Distinct forms tried for a name that this undelete has already used ("dup (2).txt" up to
// "dup (10000).txt").
constexpr unsigned kMaxDistinctNames = 10000;

// Folder levels below a selected folder that are restored; deeper ones fail like a folder that
// cannot be created (they would not fit a path anyway).
constexpr int kMaxFolderDepth = 512;

// The name a record is restored under: its stored name with "?" (a deleted FAT entry's first
// byte) as "_", and made safe for any file system the destination may be on: no path
// separators, no ":" (an NTFS stream), none of the other characters Windows refuses, no control
// characters, no trailing dot or space, not "." or "..", and reserved device names (CON, NUL,
// COM1 ... with or without an extension) prefixed with "_". An empty name becomes
// "unnamed-<id>".
std::u16string RestoredName(const FileRecord& record);

// destination + separator (only when the destination does not end with one) + name.
std::u16string OutputPath(const std::u16string& destination, const std::u16string& name);

// The n-th form (n >= 2) of a name that is taken: "dup.txt" -> "dup (2).txt", a folder or a
// name without extension "dup" -> "dup (2)", ".profile" -> ".profile (2)".
std::u16string DistinctName(const std::u16string& name, bool folder, unsigned n);

// The same-drive test of the Windows program: whether the drive component of `destination`
// ("D:\Restored", "d:") names the drive with letter `driveLetter` (case does not matter).
// Physical drives' codes never equal a letter.
bool DestinationOnDrive(const std::u16string& destination, char16_t driveLetter);

// Remembers the chosen destination as RestoreFolder and saves the settings at once.
bool RememberRestoreFolder(CAppSettings& settings, const std::u16string& folder);

// 0 for a record that is not deleted; the size of a deleted file; for a deleted folder the sum
// over its children (each looked up in the DriveScan of the folder's drive; none: passed over).
uint64_t TotalRecoverableSize(const FileRecord& record, const CFileList& files);
// Right shifts that bring `total` to at most 0x7FFF.
uint32_t ProgressShift(uint64_t total);

// How a file's entry ended, for front ends that list the files.
enum class FileOutcome : uint8_t {
    Succeeded,   // written whole
    Declined,    // an existing file was kept (the user answered No)
    Failed,      // "Failed": a Recycle Bin copy that did not succeed
    Error,       // a message ended the entry (its text is in `message`)
    Cancelled,   // the user stopped the undelete inside this file; the partial file is gone
};

struct FileReport {
    const FileRecord* record = nullptr;
    std::u16string path;          // the output path
    bool renamed = false;         // written under a distinct form of its name (path tells which)
    uint64_t bytes = 0;           // bytes written
    FileOutcome outcome = FileOutcome::Succeeded;
    std::u16string message;       // the message text of Error (and Failed, when known)
    // What the message is, for front ends that word it themselves: a string id (with the
    // cluster of IDS_CLUSTER_READ_FAILED, or with IDS_WRITE_FAILED the system's error code of
    // the write when it gave one: a full disk), or a system error code alone; a folder that
    // could not be created has the system error code only.
    uint32_t messageId = 0;
    int32_t messageCluster = 0;
    uint32_t systemError = 0;
    bool folder = false;          // a folder that could not be created
};

struct UndeleteContext {
    explicit UndeleteContext(engine::Prompter& answers) : prompter(&answers) {}

    ProgressSink* progress = nullptr;   // may be null: no bar, no cancelling
    engine::Prompter* prompter;         // never null: the questions, the messages and the log
    const CFileList* files = nullptr;   // where a folder's children are looked up
    // Existing files start out replaced without asking ("--overwrite all").
    bool overwriteAll = false;
    // The restored file gets the record's modification time (solvane-cli --keep-times); the
    // Windows program leaves the times the system gives a new file.
    bool keepTimes = false;
    // Called for every file entry (and every folder that cannot be created).
    std::function<void(const FileReport&)> onFile;
    // The end of a file's log entry that a message ended (its outcome is Error), in place of
    // "失败于错误 \"message\"", for a front end that keeps the log in another language; the CR LF
    // follows. Null: the program's own line.
    std::function<std::u16string(const FileReport&)> logFailure;
    // Asked before an existing file is replaced: false keeps it and ends the entry with an
    // error (the CLI protects its source image this way).
    std::function<bool(const std::u16string& path)> mayReplace;
};

class Undelete {
public:
    // `batchMode`: failures go to the log instead of message boxes.
    Undelete(UndeleteContext context, bool batchMode);

    // The progress total of `selection`, the shift and the bar's range; the progress window's
    // text.
    void Prepare(const std::vector<const FileRecord*>& selection);

    // Restores one record into `destination` (a folder with everything below it). True when
    // the record counts as done (also when the user kept an existing file or stopped the
    // undelete), false when it failed.
    //
    // Within one Undelete nothing it wrote is written again: a name that an earlier record of
    // the same undelete took (in any case, where the file system ignores case) gets a distinct
    // form, and only files that were there before are subject to the overwrite question and
    // modes. Nothing is written through a link: where one stands, the record gets a distinct
    // name and the link stays as it is.
    bool RecoverRecord(const FileRecord& record, const ClusterSelection* selection, plat::Folder& destination);
    // The same into a folder given by its path (opened for this record).
    bool RecoverRecord(const FileRecord& record, const ClusterSelection* selection,
                       const std::u16string& destination);

    // The folder that `folder` (a record of the scan's tree) is restored as inside `parent`:
    // an existing folder of that name that this undelete did not make for another record, or
    // a new one (a distinct name where a file, a link or another record's folder stands).
    // `created` tells whether it was made now. Null with `error` (a system error code) when it
    // cannot be made.
    std::unique_ptr<plat::Folder> PlaceFolder(const FileRecord& folder, plat::Folder& parent, bool& created,
                                              uint32_t& error);

    const std::u16string& log() const { return log_; }
    bool cancelled() const;
    bool batchMode() const { return batchMode_; }
    bool overwriteAll() const { return overwriteAll_; }
    uint64_t counter() const { return counter_; }
    uint32_t progressShift() const { return progressShift_; }

private:
    struct IdHash {
        size_t operator()(const plat::EntryId& e) const { return std::hash<uint64_t>()(e.index * 1000003u ^ e.volume); }
    };
    enum class Opened { Yes, Declined, Error };
    bool RecoverFolder(const FileRecord& record, plat::Folder& parent, int depth);
    bool RecoverFile(const FileRecord& record, const ClusterSelection* selection, plat::Folder& parent);
    bool RecoverRecycled(const FileRecord& record, plat::Folder& parent, const std::u16string& used,
                         FileReport& report, std::unique_ptr<plat::File> out);
    Opened OpenOutput(const FileRecord& record, plat::Folder& parent, const std::u16string& name,
                      std::unique_ptr<plat::File>& out, std::u16string& used, uint32_t& error);
    std::unique_ptr<plat::Folder> PlaceFolderNamed(const FileRecord& folder, plat::Folder& parent,
                                                   std::u16string& used, bool& created, uint32_t& error);
    bool Report(FileReport& report, uint32_t icon);   // report.message & co. set
    bool ReportId(FileReport& report, uint32_t id, uint32_t icon = 0x30);
    bool ReportSystem(FileReport& report, uint32_t error);
    // A folder that could not be made: logged and reported as an error; false.
    bool ReportFolderFailed(const FileRecord& record, const std::u16string& path, uint32_t error);
    void Finish(FileReport& report, FileOutcome outcome);
    void Advance(uint64_t bytes);
    bool Pump();   // one pending message, then the cancel test
    // The page-aligned buffer files are read into, kept from file to file: large pieces come
    // straight from the system into it. Null when the memory cannot be had.
    uint8_t* PieceBuffer(size_t size);
    bool Recover(const FileRecord& record, const ClusterSelection* selection, plat::Folder& destination,
                 int depth);

    UndeleteContext ctx_;
    engine::Prompter* prompter_;
    bool batchMode_;
    bool overwriteAll_;
    bool cancelled_ = false;
    uint64_t counter_ = 0;
    uint32_t progressShift_ = 0;
    std::u16string log_;
    std::unordered_set<RecordId> foldersOnPath_;
    // What this undelete wrote: the files, and the folders it made with the record of each.
    std::unordered_set<plat::EntryId, IdHash> ownFiles_;
    std::unordered_map<plat::EntryId, RecordId, IdHash> ownFolders_;
    plat::AlignedBuffer piece_;
    std::vector<uint8_t> output_;   // the output's block (BufferedOutput)
};

struct UndeleteResult {
    std::u16string log;
    bool failed = false;
    bool batchMode = false;
    bool cancelled = false;
};

// The undelete of a selection into `destination`: prepares the progress, restores each
// selected record that is deleted or a folder (others are passed over), stops at a cancel, and
// shows the log through the prompter when a batch met a failure.
UndeleteResult UndeleteRecords(const std::vector<const FileRecord*>& selection,
                               const ClusterSelection* clusterSelection,
                               const std::u16string& destination, UndeleteContext context);

}  // namespace recovery
