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

bool IsReservedDeviceName(const std::u16string& name) {
    // The part before the first dot, compared without case: "con", "Nul.txt", "COM1.tar.gz".
    std::u16string base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (char16_t& c : base)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    static const char16_t* const kNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* n : kNames)
        if (base == n) return true;
    if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0)) {
        const char16_t d = base[3];
        // COM0 and LPT0 too, and the superscript digits Windows also reserves.
        return (d >= u'0' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
    }
    return false;
}

bool IsRefusedCharacter(char16_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
    case u'/': case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return true;
    default:
        return false;
    }
}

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
    explicit BufferedOutput(plat::File* file) : file_(file) { buffer_.reserve(kOutputBlock); }
    bool Write(const uint8_t* data, size_t n) {
        if (buffer_.size() + n > kOutputBlock && !Flush()) return false;
        if (n >= kOutputBlock) return file_->Write(data, n);
        buffer_.insert(buffer_.end(), data, data + n);
        return true;
    }
    bool Flush() {
        if (buffer_.empty()) return true;
        const bool ok = file_->Write(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

private:
    plat::File* file_;
    std::vector<uint8_t> buffer_;
};

// The modification time the file list shows for the record, as FILETIME in UTC.
bool ModifiedTimeUtc(const FileRecord& r, uint64_t& utc) {
    plat::SystemTime local;
    uint64_t localTime = 0;
    return RecordModifiedTime(r, local) && plat::SystemTimeToFileTime(local, localTime) &&
           plat::LocalFileTimeToFileTime(localTime, utc);
}

}  // namespace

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

std::u16string OutputPath(const std::u16string& destination, const std::u16string& name) {
    if (destination.empty()) return name;
    const char16_t last = destination.back();
    if (last == u'\\' || last == u'/' || last == plat::PathSeparator()) return destination + name;
    return destination + plat::PathSeparator() + name;
}

bool DestinationOnDrive(const std::u16string& destination, char16_t driveLetter) {
    // The drive component: "X:" at the start, also in the long form "\\?\X:".
    std::u16string d = destination;
    if (d.rfind(u"\\\\?\\", 0) == 0) d = d.substr(4);
    if (d.size() < 2 || d[1] != u':') return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return lower(d[0]) == lower(driveLetter);
}

bool RememberRestoreFolder(CAppSettings& settings, const std::u16string& folder) {
    settings.RestoreFolder = folder;
    return settings.SaveSettings();
}

uint64_t TotalRecoverableSize(const FileRecord& record, const CFileList& files) {
    if (!record.isDeleted) return 0;
    if (!record.isFolder) return record.size;
    // Folders nest as deep as the disk says: walk them with a stack of our own, each once.
    uint64_t total = 0;
    std::vector<const FileRecord*> stack{&record};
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

uint32_t ProgressShift(uint64_t total) {
    uint32_t shift = 0;
    while ((total >> shift) > 0x7FFF) ++shift;
    return shift;
}

Undelete::Undelete(UndeleteContext context, bool batchMode)
    : ctx_(std::move(context)),
      prompter_(ctx_.prompter ? ctx_.prompter : &engine::CurrentPrompter()),
      batchMode_(batchMode),
      overwriteAll_(ctx_.overwriteAll) {}

void Undelete::Prepare(const std::vector<const FileRecord*>& selection) {
    uint64_t total = 0;
    for (const FileRecord* r : selection) {
        const uint64_t t = r && ctx_.files ? TotalRecoverableSize(*r, *ctx_.files) : (r && r->isDeletedFile() ? r->size : 0);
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

bool Undelete::cancelled() const { return cancelled_ || (ctx_.progress && ctx_.progress->cancelRequested()); }

void Undelete::Advance(uint64_t bytes) {
    counter_ += bytes;
    if (ctx_.progress) ctx_.progress->SetPosition(static_cast<int32_t>(counter_ >> progressShift_));
}

bool Undelete::Pump() {
    if (!ctx_.progress) return false;
    ctx_.progress->RunPendingMessages(ProgressSink::Pending::One);
    return ctx_.progress->cancelRequested();
}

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
    if (batchMode_) log_ += kLogFailedWith + (u"\"" + report.message + u"\"\r\n");
    else prompter_->Message(report.message, engine::kMsgOk | icon);
    Finish(report, FileOutcome::Error);
    return false;
}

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

bool Undelete::RecoverRecord(const FileRecord& record, const ClusterSelection* selection,
                             const std::u16string& destination) {
    foldersOnPath_.clear();
    return Recover(record, selection, destination, 0);
}

bool Undelete::Recover(const FileRecord& record, const ClusterSelection* selection,
                       const std::u16string& destination, int depth) {
    if (record.isFolder) return RecoverFolder(record, destination, depth);
    return RecoverFile(record, selection, destination);
}

bool Undelete::RecoverFolder(const FileRecord& record, const std::u16string& destination, int depth) {
    const std::u16string path = OutputPath(destination, RestoredName(record));
    const bool loop = !foldersOnPath_.insert(record.id).second;
    bool ok = !loop && depth < kMaxFolderDepth;
    if (ok && plat::GetFileAttributes(path) == plat::kInvalidAttributes) ok = plat::CreateDirectory(path);
    if (!ok) {
        if (!loop) foldersOnPath_.erase(record.id);
        log_ += kLogFolderFailed + path + u"\"\r\n";
        if (ctx_.onFile) {
            FileReport report;
            report.record = &record;
            report.path = path;
            report.folder = true;
            report.outcome = FileOutcome::Error;
            report.message = kLogFolderFailed + path;
            ctx_.onFile(report);
        }
        return false;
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
            const bool done = Recover(*child, nullptr, path, depth + 1);
            batchMode_ = batch;
            result = done && result;
        }
    foldersOnPath_.erase(record.id);
    return result;
}

bool Undelete::RecoverRecycled(const FileRecord& record, const std::u16string& path, FileReport& report) {
    Advance(record.size);
    auto copied = [&](bool replace) {
        const bool ok = plat::CopyFile(record.recyclePath, path, !replace);
        if (!ok) {
            report.systemError = plat::LastError();
            report.message = plat::ErrorText(report.systemError);
        }
        return ok;
    };
    const auto exists = [] {
        const uint32_t e = plat::LastError();
        return e == plat::kErrorFileExists || e == plat::kErrorAlreadyExists;
    };
    bool replace = overwriteAll_;
    if (replace && ctx_.mayReplace && !ctx_.mayReplace(path)) {
        report.systemError = plat::kErrorAccessDenied;
        report.message = plat::ErrorText(plat::kErrorAccessDenied);
        Finish(report, FileOutcome::Failed);
        return true;
    }
    if (copied(replace)) {
        report.bytes = record.size;
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    if (!replace && exists()) {
        const int answer = prompter_->AskOverwrite(FormatText(LoadStringText(IDS_FILE_EXISTS), record.name));
        if (answer == engine::kOverwriteNo || (ctx_.mayReplace && !ctx_.mayReplace(path))) {
            report.message.clear();
            Finish(report, FileOutcome::Declined);
            return true;
        }
        if (answer == engine::kOverwriteAll) overwriteAll_ = true;
        if (copied(true)) {
            report.bytes = record.size;
            Finish(report, FileOutcome::Succeeded);
            return true;
        }
    }
    Finish(report, FileOutcome::Failed);
    return true;
}

bool Undelete::RecoverFile(const FileRecord& record, const ClusterSelection* selection,
                           const std::u16string& destination) {
    const std::u16string path = OutputPath(destination, RestoredName(record));
    FileReport report;
    report.record = &record;
    report.path = path;
    log_ += kLogFilePrefix + record.name + u": ";

    // A stored item the system lists is copied by the system; one inside an image is read from
    // the volume like any other file.
    if (record.kind == RecordKind::RecycleBin && RecycledDataOf(record) == RecycledData::HostFile)
        return RecoverRecycled(record, path, report);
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

    std::unique_ptr<plat::File> out = plat::OpenFile(path, plat::CreateMode::CreateNew, true);
    if (!out) {
        const uint32_t error = plat::LastError();
        const bool exists = error == plat::kErrorFileExists || error == plat::kErrorAlreadyExists;
        if (!exists) return ReportSystem(report, error);
        if (!overwriteAll_) {
            const int answer = prompter_->AskOverwrite(FormatText(LoadStringText(IDS_FILE_EXISTS), record.name));
            if (answer != engine::kOverwriteYes && answer != engine::kOverwriteAll) {
                Finish(report, FileOutcome::Declined);
                return true;
            }
            if (answer == engine::kOverwriteAll) overwriteAll_ = true;
        }
        if (ctx_.mayReplace && !ctx_.mayReplace(path))
            return ReportSystem(report, plat::kErrorAccessDenied);
        out = plat::OpenFile(path, plat::CreateMode::CreateAlways, true);
        if (!out) return ReportSystem(report, plat::LastError());
    }

    BufferedOutput written(out.get());
    // Ends the entry with a message, the partial output removed.
    auto failRemoved = [&](uint32_t id, uint64_t cluster = 0) {
        out.reset();
        plat::DeleteFile(path);
        report.messageCluster = static_cast<int32_t>(cluster);
        return ReportId(report, id);
    };
    auto cancelInside = [&] {
        out.reset();
        plat::DeleteFile(path);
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
        if (!written.Write(reader.residentValue(), n) || !finished()) return failRemoved(IDS_WRITE_FAILED);
        Advance(n);
        report.bytes = n;
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    case DataLayout::Contiguous: {
        std::vector<uint8_t> buffer(unitSize);
        const DataExtent& e = reader.extents()[0];
        uint64_t counted = 0;
        bool broken = false;
        for (uint64_t i = 0; i < e.count && !broken; ++i) {
            const uint64_t unit = e.unit + i;
            if (!inSelection(unit)) {
                counted += unitSize;
                Advance(unitSize);
                continue;
            }
            const uint64_t rest = record.size % unitSize;
            const size_t n = i + 1 == e.count && rest ? static_cast<size_t>(rest) : unitSize;
            if (reader.ReadUnit(unit, buffer.data()) != DS_OK || !written.Write(buffer.data(), n)) {
                broken = true;
                break;
            }
            counted += n;
            report.bytes += n;
            Advance(n);
            if (i % 10 == 0 && Pump()) return cancelInside();
        }
        if (counted < record.size || !finished()) return failRemoved(IDS_WRITE_FAILED);
        Finish(report, FileOutcome::Succeeded);
        return true;
    }
    case DataLayout::RunList: {
        std::vector<uint8_t> buffer(unitSize);
        uint64_t counted = 0;
        const uint64_t dataClusters = reader.dataSize() / unitSize + (reader.dataSize() % unitSize ? 1 : 0);
        for (const DataExtent& e : reader.extents()) {
            if (e.sparse) {
                // A hole holds zeros: the output skips over it (a hole too where the file system
                // makes one), up to the end of the data. A cluster selection has none of its units.
                if (selection || e.vcn >= dataClusters) continue;
                const uint64_t n = std::min(e.count, dataClusters - e.vcn);
                if (!written.Flush() || !out->Seek((e.vcn + n) * unitSize)) return failRemoved(IDS_WRITE_FAILED);
                counted += n * unitSize;
                Advance(n * unitSize);
                continue;
            }
            for (uint64_t j = 0; j < e.count; ++j) {
                const uint64_t unit = e.unit + j;
                if (!inSelection(unit)) {
                    counted += unitSize;
                    Advance(unitSize);
                    continue;
                }
                if (reader.ReadUnit(unit, buffer.data()) != DS_OK)
                    return failRemoved(IDS_CLUSTER_READ_FAILED, e.unit);
                if (!written.Write(buffer.data(), unitSize)) return failRemoved(IDS_WRITE_FAILED);
                counted += unitSize;
                report.bytes += unitSize;
                Advance(unitSize);
                if (Pump()) return cancelInside();
            }
        }
        const uint64_t D = reader.dataSize();
        if (counted < D || counted - D > unitSize) {
            // The data is kept for what it is worth, and the user told that it is not whole.
            if (!finished()) return failRemoved(IDS_WRITE_FAILED);
            out.reset();
            return ReportId(report, IDS_INTEGRITY_FAILED, engine::kMsgIconInfo);
        }
        if (!written.Flush() || (!selection && (!out->Seek(D) || !out->SetEnd())) || !finished())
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
    engine::Prompter* prompter = context.prompter ? context.prompter : &engine::CurrentPrompter();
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
