#include "recovery/undelete.h"

#include <algorithm>

#include "core/settings.h"
#include "core/string_ids.h"
#include "core/strings.h"
#include "disk/log.h"
#include "platform/platform.h"
#include "reader/data_reader.h"
#include "scan/record_view.h"

namespace recovery {

namespace {

// Spaces before the first dot are dropped as well, so "con .txt" is cut to "con ", then "con", and
// matches as "CON".
bool IsReservedDeviceName(const std::u16string& name) {
    // The part before the first dot, compared without case: "con", "Nul.txt", "COM1.tar.gz".
    std::u16string base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    // ASCII upper-casing is enough, as the names compared below hold no other letters.
    for (char16_t& c : base)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    static const char16_t* const kNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* n : kNames)
        if (base == n) return true;
    // Exactly four characters are required: "COM1" is reserved, while "COM10" has five and passes.
    if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0)) {
        const char16_t d = base[3];
        // COM0 and LPT0 too, and the superscript digits Windows also reserves.
        return (d >= u'0' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
    }
    return false;
}

// Names come from the scanned disk. A slash or backslash left in one would add path components,
// and on NTFS a colon would address an alternate stream instead of a file.
bool IsRefusedCharacter(char16_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
    case u'/': case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return true;
    default:
        return false;
    }
}

// The lowest digit comes first and later ones are inserted in front: 305 grows as "5", "05",
// "305". Testing v after the first pass makes 0 give "0" and not an empty string.
std::u16string Decimal(uint64_t v) {
    std::u16string s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    return s;
}

DriveKey KeyOf(const FileRecord& r) { return DriveKey{r.driveLetter, u':'}; }

// Writes to the output in blocks of kOutputBlock bytes: a cluster at a time would cost one
// system call per cluster. A failed write shows at the next Write or at Flush.
constexpr size_t kOutputBlock = size_t{1} << 20;
class BufferedOutput {
public:
    // `buffer`: kept by the caller, so that its memory serves every file.
    BufferedOutput(plat::File* file, std::vector<uint8_t>& buffer) : file_(file), buffer_(buffer) {
        buffer_.clear();
        buffer_.reserve(kOutputBlock);
    }
    bool Write(const uint8_t* data, size_t n) {
        if (Failed() || (buffer_.size() + n > kOutputBlock && !Flush())) return false;
        if (n >= kOutputBlock) return file_->Write(data, n);
        buffer_.insert(buffer_.end(), data, data + n);
        return true;
    }
    // The file's last piece: when nothing is held it goes out from the caller's buffer at once
    // (the same single write, one copy fewer), its failure showing as a Write's would, with the
    // system's error of the write.
    bool WriteLast(const uint8_t* data, size_t n) {
        if (failed_ || !buffer_.empty() || n == 0) return Write(data, n);
        if (!file_->Write(data, n)) {
            failed_ = true;
            error_ = plat::LastError();
        }
        return true;
    }
    bool Flush() {
        if (Failed()) return false;
        if (buffer_.empty()) return true;
        const bool ok = file_->Write(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

private:
    // A failed last piece: the error is the write's again, whatever was called since.
    bool Failed() {
        if (failed_) plat::SetLastError(error_);
        return failed_;
    }

    plat::File* file_;
    std::vector<uint8_t>& buffer_;
    bool failed_ = false;
    uint32_t error_ = 0;
};

// The modification time the file list shows for the record, as FILETIME in UTC.
bool ModifiedTimeUtc(const FileRecord& r, uint64_t& utc) {
    // The value of utc counts only when the whole chain succeeds, since the first failing
    // conversion ends it.
    plat::SystemTime local;
    uint64_t localTime = 0;
    return RecordModifiedTime(r, local) && plat::SystemTimeToFileTime(local, localTime) &&
           plat::LocalFileTimeToFileTime(localTime, utc);
}

}  // namespace

// The steps depend on their order: characters first, then the tail, then the checks on the whole
// name. "?ILE.TXT" becomes "_ILE.TXT", ".." becomes "__", "con.txt" becomes "_con.txt", and an
// empty name with id 57 becomes "unnamed-57".
std::u16string RestoredName(const FileRecord& record) {
    std::u16string name = record.name;
    // Deleted FAT entries keep "?" for their lost first byte: "_" in its place (and the other
    // refused characters below get the same).
    for (char16_t& c : name)
        if (IsRefusedCharacter(c)) c = u'_';
    // Windows drops trailing dots and spaces, which would turn "a." into "a".
    // (and "." and ".." would name the folder itself or its parent).
    for (size_t i = name.size(); i > 0 && (name[i - 1] == u'.' || name[i - 1] == u' '); --i) name[i - 1] = u'_';
    if (name.empty()) return u"unnamed-" + Decimal(record.id);
    if (IsReservedDeviceName(name)) name.insert(name.begin(), u'_');
    return name;
}

// An empty destination yields the bare name, a relative path. Both slash kinds count as an
// existing separator, so none is doubled.
std::u16string OutputPath(const std::u16string& destination, const std::u16string& name) {
    if (destination.empty()) return name;
    const char16_t last = destination.back();
    if (last == u'\\' || last == u'/' || last == plat::PathSeparator()) return destination + name;
    return destination + plat::PathSeparator() + name;
}

// Compares text and does not ask the system. "\\?\D:\out" loses its first four characters and is
// then judged as "D:\out"; relative and network paths have no colon in second place and give
// false.
bool DestinationOnDrive(const std::u16string& destination, char16_t driveLetter) {
    // The drive component: "X:" at the start, also in the long form "\\?\X:".
    std::u16string d = destination;
    if (d.rfind(u"\\\\?\\", 0) == 0) d = d.substr(4);
    if (d.size() < 2 || d[1] != u':') return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return lower(d[0]) == lower(driveLetter);
}

// The folder is changed in the settings object even when saving fails; the result tells about the
// saving.
bool RememberRestoreFolder(CAppSettings& settings, const std::u16string& folder) {
    settings.RestoreFolder = folder;
    return settings.SaveSettings();
}

// Adds up sizes for the progress range. Children that are not deleted are left out, and such a
// subfolder is not entered.
uint64_t TotalRecoverableSize(const FileRecord& record, const CFileList& files) {
    if (!record.isDeleted) return 0;
    if (!record.isFolder) return record.size;
    // Folders nest as deep as the disk says: walk them with a stack of our own, each once.
    uint64_t total = 0;
    std::vector<const FileRecord*> stack{&record};
    // Seeded with the starting folder, so a damaged tree that leads back to it, or to another
    // folder already met, ends instead of looping.
    std::unordered_set<RecordId> seen{record.id};
    while (!stack.empty()) {
        const FileRecord* f = stack.back();
        stack.pop_back();
        const DriveScan* scan = files.FindDriveScan(KeyOf(*f));
        if (!scan) continue;
        for (RecordId id : f->children) {
            const FileRecord* c = scan->Find(id);
            if (!c || !c->isDeleted) continue;
            if (!c->isFolder) total += c->size;
            else if (seen.insert(id).second) stack.push_back(c);
        }
    }
    return total;
}

// Finds the smallest shift that brings the total down to 0x7FFF or less. For 100000, a shift of 1
// gives 50000, still too much, and 2 gives 25000, so the result is 2; a total of 0 needs none.
uint32_t ProgressShift(uint64_t total) {
    uint32_t shift = 0;
    while ((total >> shift) > 0x7FFF) ++shift;
    return shift;
}

Undelete::Undelete(UndeleteContext context, bool batchMode)
    : ctx_(std::move(context)),
      prompter_(ctx_.prompter),
      batchMode_(batchMode),
      overwriteAll_(ctx_.overwriteAll) {}

// Has to run before the first Advance, which scales by the shift computed here.
void Undelete::Prepare(const std::vector<const FileRecord*>& selection) {
    uint64_t total = 0;
    for (const FileRecord* r : selection) {
        const uint64_t t = r && ctx_.files ? TotalRecoverableSize(*r, *ctx_.files) : (r && r->isDeletedFile() ? r->size : 0);
        // ~total is the room left before overflow, so a sum that would wrap stays at the largest
        // value. Sizes read from a damaged disk can be that large.
        total = t > ~total ? ~uint64_t{0} : total + t;
    }
    progressShift_ = ProgressShift(total);
    if (ctx_.progress) {
        ctx_.progress->SetMessage(kUndeleteProgressText);
        ctx_.progress->SetRange(0, static_cast<int32_t>(total >> progressShift_));
        ctx_.progress->SetPosition(0);
        ctx_.progress->Show();
    }
}

uint8_t* Undelete::PieceBuffer(size_t size) {
    if (piece_.size() < size) piece_ = plat::AlignedBuffer(size, plat::AlignedBuffer::kUninitialised);
    return piece_.data();
}

bool Undelete::cancelled() const { return cancelled_ || (ctx_.progress && ctx_.progress->cancelRequested()); }

// The running byte count is shifted, not the single step: with a shift of 10, steps of 512 bytes
// would each round to 0 and the bar would stand still.
void Undelete::Advance(uint64_t bytes) {
    counter_ += bytes;
    if (ctx_.progress) ctx_.progress->SetPosition(static_cast<int32_t>(counter_ >> progressShift_));
}

// Lets the progress window handle input, so a click on cancel can be noticed during a copy. True
// means stop.
bool Undelete::Pump() {
    if (!ctx_.progress) return false;
    ctx_.progress->RunPendingMessages(ProgressSink::Pending::One);
    return ctx_.progress->cancelRequested();
}

// Ends an entry in the log and passes the report on. Error adds no text here, as Report has
// already logged or shown the message.
void Undelete::Finish(FileReport& report, FileOutcome outcome) {
    report.outcome = outcome;
    switch (outcome) {
    case FileOutcome::Succeeded: log_ += kLogSucceeded; break;
    case FileOutcome::Declined:
    case FileOutcome::Failed: log_ += kLogFailed; break;
    default: break;
    }
    if (ctx_.onFile) ctx_.onFile(report);
}

bool Undelete::Report(FileReport& report, uint32_t icon) {
    if (batchMode_) {
        report.outcome = FileOutcome::Error;
        log_ += ctx_.logFailure ? ctx_.logFailure(report) : kLogFailedWith + (u"\"" + report.message + u"\"");
        log_ += u"\r\n";
    } else {
        prompter_->Message(report.message, engine::kMsgOk | icon);
    }
    Finish(report, FileOutcome::Error);
    return false;
}

// The cluster message is formatted from report.messageCluster, which must be set before the call.
bool Undelete::ReportId(FileReport& report, uint32_t id, uint32_t icon) {
    report.messageId = id;
    report.message = id == IDS_CLUSTER_READ_FAILED ? FormatText(LoadStringText(id), report.messageCluster)
                                                   : LoadStringText(id);
    return Report(report, icon);
}

bool Undelete::ReportSystem(FileReport& report, uint32_t error) {
    report.systemError = error;
    report.message = plat::ErrorText(error);
    return Report(report, engine::kMsgIconWarning);
}

bool Undelete::ReportFolderFailed(const FileRecord& record, const std::u16string& path, uint32_t error) {
    log_ += kLogFolderFailed + path + u"\"\r\n";
    if (ctx_.onFile) {
        FileReport report;
        report.record = &record;
        report.path = path;
        report.folder = true;
        report.outcome = FileOutcome::Error;
        report.systemError = error;
        report.message = kLogFolderFailed + path;
        ctx_.onFile(report);
    }
    return false;
}

bool Undelete::RecoverRecord(const FileRecord& record, const ClusterSelection* selection,
                             plat::Folder& destination) {
    foldersOnPath_.clear();
    return Recover(record, selection, destination, 0);
}

bool Undelete::RecoverRecord(const FileRecord& record, const ClusterSelection* selection,
                             const std::u16string& destination) {
    std::unique_ptr<plat::Folder> folder = plat::OpenFolder(destination);
    if (!folder && !record.isFolder) {
        // The file's own entry tells why it could not be written.
        const uint32_t error = plat::LastError();
        FileReport report;
        report.record = &record;
        report.path = OutputPath(destination, RestoredName(record));
        log_ += kLogFilePrefix + record.name + u": ";
        return ReportSystem(report, error);
    }
    if (!folder) {
        const uint32_t error = plat::LastError();
        return ReportFolderFailed(record, destination, error);
    }
    return RecoverRecord(record, selection, *folder);
}

bool Undelete::Recover(const FileRecord& record, const ClusterSelection* selection, plat::Folder& destination,
                       int depth) {
    if (record.isFolder) return RecoverFolder(record, destination, depth);
    return RecoverFile(record, selection, destination);
}

std::u16string DistinctName(const std::u16string& name, bool folder, unsigned n) {
    const std::u16string suffix = u" (" + Decimal(n) + u")";
    const size_t dot = folder ? std::u16string::npos : name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::unique_ptr<plat::Folder> Undelete::PlaceFolderNamed(const FileRecord& record, plat::Folder& parent,
                                                         std::u16string& used, bool& created, uint32_t& error) {
    const std::u16string name = RestoredName(record);
    created = false;
    error = plat::kErrorFileExists;
    for (unsigned n = 1; n <= kMaxDistinctNames; ++n) {
        used = n == 1 ? name : DistinctName(name, true, n);
        plat::EntryId id;
        const plat::EntryKind kind = parent.Kind(used, &id);
        if (kind == plat::EntryKind::None) {
            if (!parent.MakeFolder(used)) {
                error = plat::LastError();
                if (error == plat::kErrorAlreadyExists || error == plat::kErrorFileExists) continue;
                return nullptr;
            }
            std::unique_ptr<plat::Folder> folder = parent.Enter(used);
            if (!folder) {
                error = plat::LastError();
                return nullptr;
            }
            ownFolders_[folder->id()] = record.id;
            created = true;
            return folder;
        }
        // A file, a link, a device: the folder goes under another name, and so it does where
        // this undelete made the folder for another record.
        if (kind != plat::EntryKind::Folder) continue;
        const auto own = ownFolders_.find(id);
        if (own != ownFolders_.end() && own->second != record.id) continue;
        // A folder that was there before (or ours for this record): the children go into it,
        // unless it is another volume mounted there.
        if (std::unique_ptr<plat::Folder> folder = parent.Enter(used)) return folder;
    }
    return nullptr;
}

std::unique_ptr<plat::Folder> Undelete::PlaceFolder(const FileRecord& folder, plat::Folder& parent, bool& created,
                                                    uint32_t& error) {
    std::u16string used;
    return PlaceFolderNamed(folder, parent, used, created, error);
}

bool Undelete::RecoverFolder(const FileRecord& record, plat::Folder& parent, int depth) {
    std::u16string used = RestoredName(record);
    const bool loop = !foldersOnPath_.insert(record.id).second;
    bool created = false;
    uint32_t error = 0;
    std::unique_ptr<plat::Folder> folder;
    if (!loop && depth < kMaxFolderDepth) folder = PlaceFolderNamed(record, parent, used, created, error);
    const std::u16string path = OutputPath(parent.path(), used);
    if (!folder) {
        if (!loop) foldersOnPath_.erase(record.id);
        return ReportFolderFailed(record, path, error);
    }
    bool result = true;
    const DriveScan* scan = ctx_.files ? ctx_.files->FindDriveScan(KeyOf(record)) : nullptr;
    if (!scan) result = false;
    else
        for (RecordId id : record.children) {
            if (cancelled()) break;
            const FileRecord* child = scan->Find(id);
            if (!child) continue;
            // Children always run in batch mode, without a cluster selection.
            const bool batch = batchMode_;
            batchMode_ = true;
            const bool done = Recover(*child, nullptr, *folder, depth + 1);
            batchMode_ = batch;
            result = done && result;
        }
    foldersOnPath_.erase(record.id);
    // A folder made for children that did not come back is not left behind empty.
    if (!result && created) {
        const plat::EntryId id = folder->id();
        folder.reset();
        if (parent.RemoveFolder(used)) ownFolders_.erase(id);
    }
    return result;
}

Undelete::Opened Undelete::OpenOutput(const FileRecord& record, plat::Folder& parent, const std::u16string& name,
                                      std::unique_ptr<plat::File>& out, std::u16string& used, uint32_t& error) {
    for (unsigned n = 1; n <= kMaxDistinctNames; ++n) {
        used = n == 1 ? name : DistinctName(name, false, n);
        plat::EntryId id;
        out = parent.NewFile(used, false, &id);
        if (out) {
            ownFiles_.insert(id);
            return Opened::Yes;
        }
        error = plat::LastError();
        if (error != plat::kErrorFileExists && error != plat::kErrorAlreadyExists) return Opened::Error;
        // Only a file that was there before the undelete, under the record's own name, is
        // asked about; a file this undelete wrote, a folder, a link or a distinct form that is
        // taken make the next distinct form.
        plat::EntryId existing;
        if (n != 1 || parent.Kind(used, &existing) != plat::EntryKind::File || ownFiles_.count(existing)) continue;
        if (!overwriteAll_) {
            const int answer = prompter_->AskOverwrite(FormatText(LoadStringText(IDS_FILE_EXISTS), record.name));
            if (answer != engine::kOverwriteYes && answer != engine::kOverwriteAll) return Opened::Declined;
            if (answer == engine::kOverwriteAll) overwriteAll_ = true;
        }
        if (ctx_.mayReplace && !ctx_.mayReplace(OutputPath(parent.path(), used))) {
            error = plat::kErrorAccessDenied;
            return Opened::Error;
        }
        out = parent.NewFile(used, true, &id);
        if (!out) {
            error = plat::LastError();
            return Opened::Error;
        }
        ownFiles_.insert(id);
        return Opened::Yes;
    }
    error = plat::kErrorFileExists;
    return Opened::Error;
}

bool Undelete::RecoverRecycled(const FileRecord& record, plat::Folder& parent, const std::u16string& used,
                               FileReport& report, std::unique_ptr<plat::File> out) {
    // The stored item is copied as it is; every failure ends the entry with "Failed" and
    // leaves no partial copy.
    std::unique_ptr<plat::File> in = plat::OpenFile(record.recyclePath, plat::CreateMode::OpenExisting, false);
    bool ok = in != nullptr;
    std::vector<uint8_t> buffer(kOutputBlock);
    for (size_t got = 0; ok;) {
        ok = in->Read(buffer.data(), buffer.size(), got);
        if (!ok || got == 0) break;
        ok = out->Write(buffer.data(), got);
        report.bytes += got;
    }
    if (!ok) {
        report.systemError = plat::LastError();
        report.message = plat::ErrorText(report.systemError);
        report.bytes = 0;
        out.reset();
        plat::EntryId id;
        if (parent.Kind(used, &id) == plat::EntryKind::File) ownFiles_.erase(id);
        parent.RemoveFile(used);
        Finish(report, FileOutcome::Failed);
        return true;
    }
    Finish(report, FileOutcome::Succeeded);
    return true;
}

bool Undelete::RecoverFile(const FileRecord& record, const ClusterSelection* selection, plat::Folder& parent) {
    const std::u16string name = RestoredName(record);
    FileReport report;
    report.record = &record;
    report.path = OutputPath(parent.path(), name);
    log_ += kLogFilePrefix + record.name;
    const size_t entryNameEnd = log_.size();
    log_ += u": ";
    const bool recycled = record.kind == RecordKind::RecycleBin && RecycledDataOf(record) == RecycledData::HostFile;

    // The output, under the record's name or, where this undelete already wrote that name or a
    // link stands there, a distinct form of it.
    std::unique_ptr<plat::File> out;
    std::u16string used = name;
    auto open = [&]() -> Opened {
        uint32_t error = 0;
        const Opened o = OpenOutput(record, parent, name, out, used, error);
        report.path = OutputPath(parent.path(), used);
        if (used != name) {
            report.renamed = true;
            log_.insert(entryNameEnd, u" (" + used + u")");
        }
        if (o == Opened::Error) report.systemError = error;
        return o;
    };

    // A stored item the system lists is copied as it is; one inside an image is read from the
    // volume like any other file.
    if (recycled) {
        Advance(record.size);
        const Opened o = open();
        if (o == Opened::Declined) {
            Finish(report, FileOutcome::Declined);
            return true;
        }
        if (o == Opened::Error) {
            report.message = plat::ErrorText(report.systemError);
            Finish(report, FileOutcome::Failed);
            return true;
        }
        return RecoverRecycled(record, parent, used, report, std::move(out));
    }
    if (record.size == 0) return ReportId(report, IDS_NO_DATA);
    if (ctx_.progress) ctx_.progress->SetMessage(FormatText(kUndeleteFileText, record.name));

    // Where the data lies, before anything is created: a record that cannot be read leaves
    // no empty file behind, and an existing file is not replaced for nothing.
    RecordDataReader reader(record, kUndeletePolicy);
    const ReadFailure opened = reader.Open();
    if (!opened) {
        const uint32_t id = opened.status == ReadStatus::MftUnreadable ? IDS_MFT_RECORD_UNREADABLE : IDS_NO_DATA;
        return ReportId(report, id);
    }

    switch (open()) {
    case Opened::Declined: Finish(report, FileOutcome::Declined); return true;
    case Opened::Error: return ReportSystem(report, report.systemError);
    default: break;
    }
    const std::u16string path = report.path;
    // The partial output goes, and with it the claim that this undelete wrote the name.
    auto removeOutput = [&] {
        plat::EntryId id;
        if (parent.Kind(used, &id) == plat::EntryKind::File) ownFiles_.erase(id);
        parent.RemoveFile(used);
    };

    BufferedOutput written(out.get(), output_);
    // Ends the entry with a message, the partial output removed.
    auto failRemoved = [&](uint32_t id, uint64_t cluster = 0) {
        // A write that failed says why (a full disk), before the removal sets another error.
        if (id == IDS_WRITE_FAILED) report.systemError = plat::LastError();
        out.reset();
        removeOutput();
        report.messageCluster = static_cast<int32_t>(cluster);
        return ReportId(report, id);
    };
    auto cancelInside = [&] {
        out.reset();
        removeOutput();
        cancelled_ = true;
        report.bytes = 0;
        report.outcome = FileOutcome::Cancelled;
        if (ctx_.onFile) ctx_.onFile(report);
        return true;
    };
    // Everything written out, then the time: a later write would change it again.
    auto finished = [&] {
        if (!written.Flush()) return false;
        uint64_t utc = 0;
        if (ctx_.keepTimes && ModifiedTimeUtc(record, utc)) out->SetModifiedTime(utc);
        return true;
    };
    std::vector<uint64_t> chosen;
    if (selection) {
        chosen = *selection;
        std::sort(chosen.begin(), chosen.end());
    }
    auto inSelection = [&](uint64_t unit) { return !selection || std::binary_search(chosen.begin(), chosen.end(), unit); };

    const uint32_t unitSize = reader.unitSize();
    switch (reader.layout()) {
    case DataLayout::Resident: {
        const size_t n = static_cast<size_t>(reader.dataSize());
        if (!written.WriteLast(reader.residentValue(), n) || !finished()) return failRemoved(IDS_WRITE_FAILED);
        Advance(n);
        report.bytes = n;
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    case DataLayout::Contiguous: {
        // Without a selection the units are read in large pieces straight into the buffer
        // that is written out; a selection goes unit by unit.
        const DataExtent& e = reader.extents()[0];
        const uint32_t perPiece = selection ? 1 : reader.unitsPerPiece();
        uint8_t* buffer = PieceBuffer(size_t{perPiece} * unitSize);
        if (!buffer) return failRemoved(IDS_WRITE_FAILED);
        uint64_t counted = 0;
        for (uint64_t i = 0; i < e.count;) {
            const uint64_t unit = e.unit + i;
            if (!inSelection(unit)) {
                counted += unitSize;
                Advance(unitSize);
                ++i;
                continue;
            }
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(perPiece, e.count - i));
            i += n;
            uint64_t bytes = uint64_t{n} * unitSize;
            const uint64_t rest = record.size % unitSize;
            if (i == e.count && rest) bytes -= unitSize - rest;
            if (reader.ReadUnits(unit, n, buffer) != DS_OK ||
                !(i == e.count ? written.WriteLast(buffer, static_cast<size_t>(bytes))
                               : written.Write(buffer, static_cast<size_t>(bytes))))
                break;
            counted += bytes;
            report.bytes += bytes;
            Advance(bytes);
            if ((selection ? i % 10 == 1 : true) && Pump()) return cancelInside();
        }
        if (counted < record.size || !finished()) return failRemoved(IDS_WRITE_FAILED);
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    case DataLayout::RunList: {
        const uint32_t perPiece = selection ? 1 : reader.unitsPerPiece();
        uint8_t* buffer = PieceBuffer(size_t{perPiece} * unitSize);
        if (!buffer) return failRemoved(IDS_WRITE_FAILED);
        const uint64_t D = reader.dataSize();
        // The units every run holds: when they make the data size (the last cluster part
        // used), the output is cut at D as it is written.
        const uint64_t dataClusters = D / unitSize + (D % unitSize ? 1 : 0);
        uint64_t total = 0;
        for (const DataExtent& e : reader.extents()) {
            uint64_t n = e.count;
            if (e.sparse) n = selection || e.vcn >= dataClusters ? 0 : std::min(e.count, dataClusters - e.vcn);
            total = n > (UINT64_MAX - total) / unitSize ? UINT64_MAX : total + n * unitSize;
        }
        const uint64_t limit = !selection && total >= D && total - D <= unitSize ? D : UINT64_MAX;
        // The extent whose last piece is the last that is written.
        const DataExtent* lastData = nullptr;
        for (const DataExtent& e : reader.extents())
            if (!e.sparse) lastData = &e;
        uint64_t counted = 0;
        uint64_t position = 0;   // where the output's next byte goes
        uint64_t end = 0;        // where the output ends: a hole skipped over does not extend it
        for (const DataExtent& e : reader.extents()) {
            if (e.sparse) {
                // A hole holds zeros: the output skips over it (a hole too where the file system
                // makes one), up to the end of the data. A cluster selection has none of its units.
                if (selection || e.vcn >= dataClusters) continue;
                const uint64_t n = std::min(e.count, dataClusters - e.vcn);
                if (!written.Flush() || !out->Seek((e.vcn + n) * unitSize)) return failRemoved(IDS_WRITE_FAILED);
                counted += n * unitSize;
                position = counted;
                Advance(n * unitSize);
                continue;
            }
            for (uint64_t j = 0; j < e.count;) {
                const uint64_t unit = e.unit + j;
                if (!inSelection(unit)) {
                    counted += unitSize;
                    Advance(unitSize);
                    ++j;
                    continue;
                }
                // A piece never passes its run's end.
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(perPiece, e.count - j));
                j += n;
                if (reader.ReadUnits(unit, n, buffer) != DS_OK)
                    return failRemoved(IDS_CLUSTER_READ_FAILED, e.unit);
                const uint64_t bytes = uint64_t{n} * unitSize;
                const uint64_t kept = counted >= limit ? 0 : std::min(bytes, limit - counted);
                const bool last = &e == lastData && j == e.count;
                if (!(last ? written.WriteLast(buffer, static_cast<size_t>(kept))
                           : written.Write(buffer, static_cast<size_t>(kept))))
                    return failRemoved(IDS_WRITE_FAILED);
                position += kept;
                if (kept) end = position;
                counted += bytes;
                report.bytes += bytes;
                Advance(bytes);
                if (Pump()) return cancelInside();
            }
        }
        if (counted < D || counted - D > unitSize) {
            // The data is kept for what it is worth, and the user told that it is not whole.
            if (!finished()) return failRemoved(IDS_WRITE_FAILED);
            out.reset();
            return ReportId(report, IDS_INTEGRITY_FAILED, engine::kMsgIconInfo);
        }
        // A stream that ends in a hole ends where the data size says.
        if (!written.Flush() || (!selection && end != D && (!out->Seek(D) || !out->SetEnd())) || !finished())
            return failRemoved(IDS_WRITE_FAILED);
        if (!selection) report.bytes = D;
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    case DataLayout::Compressed: {
        std::vector<uint8_t> unit(reader.compressionUnitBytes());
        uint64_t remaining = reader.dataSize();
        for (uint64_t k = 0; remaining > 0; ++k) {
            const ReadFailure f = reader.ReadCompressionUnit(k, unit.data());
            if (!f)
                return failRemoved(IDS_CLUSTER_READ_FAILED, f.extentStart);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(unit.size(), remaining));
            if (!written.Write(unit.data(), n)) return failRemoved(IDS_WRITE_FAILED);
            remaining -= n;
            report.bytes += n;
            Advance(n);
            if (Pump()) return cancelInside();
        }
        if (!finished()) return failRemoved(IDS_WRITE_FAILED);
        if (reader.dataSizeCut()) {
            // Kept, and the user told that it is not the size the record claims.
            out.reset();
            return ReportId(report, IDS_INTEGRITY_FAILED, engine::kMsgIconInfo);
        }
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    default: break;
    }
    return failRemoved(IDS_NO_DATA);
}

UndeleteResult UndeleteRecords(const std::vector<const FileRecord*>& selection,
                               const ClusterSelection* clusterSelection,
                               const std::u16string& destination, UndeleteContext context) {
    UndeleteResult result;
    result.batchMode = !(selection.size() == 1 && selection[0] && !selection[0]->isFolder);
    engine::Prompter* prompter = context.prompter;
    Undelete undelete(std::move(context), result.batchMode);
    undelete.Prepare(selection);
    for (const FileRecord* r : selection) {
        if (undelete.cancelled()) break;
        if (!r || (!r->isDeleted && !r->isFolder)) continue;
        if (!undelete.RecoverRecord(*r, clusterSelection, destination)) result.failed = true;
    }
    result.log = undelete.log();
    result.cancelled = undelete.cancelled();
    if (result.batchMode && result.failed) prompter->ShowUndeleteLog(result.log);
    return result;
}

}  // namespace recovery
