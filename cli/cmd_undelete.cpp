// solvane-cli undelete SOURCE --to DIR [--partition N] [--all | --id N ... | --path PATTERN ...]
// [--overwrite ask|all|never] [--keep-times] [--force] [--json] [--physical [--types LIST]
// [--first N] [--end N] [--min-chance C]]: the scan of `scan` (basic, or with --physical the physical scan), then
// the chosen records restored below DIR in the tree the scan shows.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "cli/command.h"
#include "cli/physical_options.h"
#include "cli/record_output.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "core/string_ids.h"
#include "cli/undelete.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "recovery/destination.h"
#include "recovery/undelete.h"
#include "scan/record_view.h"
#include "search/wildcard.h"

namespace cli {

bool ParseRecordRef(const std::string& text, IdRef& out) {
    out = IdRef{};
    size_t at = 0;
    const auto number = [&](uint64_t& n) {
        const size_t from = at;
        n = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (n > (UINT64_MAX - 9) / 10) return false;
            n = n * 10 + uint64_t(text[at] - '0');
        }
        return at > from;
    };
    uint64_t n = 0;
    if (at < text.size() && text[at] != 'c') {
        if (!number(n)) return false;
        if (at < text.size() && text[at] == ':') {
            if (n == 0 || n > 0x7FFFFFFF) return false;
            out.partition = static_cast<int>(n);
            ++at;
        } else {
            out.number = n;
            return at == text.size();
        }
    }
    if (at < text.size() && text[at] == 'c') {
        out.carved = true;
        ++at;
    }
    if (!number(out.number)) return false;
    return at == text.size();
}

namespace {

// The volume of `volumes` an id belongs to; null when none.
const ScannedVolume* VolumeOf(const IdRef& ref, const std::vector<ScannedVolume>& volumes) {
    for (const ScannedVolume& v : volumes) {
        // A plain number stands for the one partition chosen with --partition.
        const int partition = ref.partition == 0 && volumes.size() == 1 && v.prefix.empty() ? v.partition : ref.partition;
        if (v.partition == partition && v.physical == ref.carved) return &v;
    }
    return nullptr;
}

}  // namespace

bool CheckRecordRef(const std::string& source, const std::string& id, const std::vector<ScannedVolume>& volumes) {
    IdRef ref;
    if (!ParseRecordRef(id, ref)) {
        PrintError(source, Say(Text::UndeleteBadId, {id}));
        return false;
    }
    if (VolumeOf(ref, volumes)) return true;
    const bool physical = !volumes.empty() && volumes.front().physical;
    if (ref.carved && !physical) PrintError(source, Say(Text::UndeleteIdCarved, {id}));
    else if (!ref.carved && physical) PrintError(source, Say(Text::UndeleteIdBasic, {id}));
    else if (ref.partition == 0) PrintError(source, Say(Text::UndeleteIdNeedsPartition, {id, "1:" + id}));
    else PrintError(source, Say(Text::UndeleteIdOtherPartition, {id, std::to_string(ref.partition)}));
    return false;
}

std::vector<ChosenRecord> ChooseRecords(const CFileList& list, const std::vector<ScannedVolume>& volumes,
                                        const RecordChoice& choice, std::vector<std::string>& unmatched) {
    std::vector<std::u16string> patterns;
    for (const auto& p : choice.patterns) patterns.push_back(plat::Utf8ToUtf16(SlashPath(p)));
    std::vector<bool> patternUsed(patterns.size(), false);
    std::vector<bool> idUsed(choice.ids.size(), false);
    std::vector<IdRef> refs(choice.ids.size());
    for (size_t i = 0; i < refs.size(); ++i) ParseRecordRef(choice.ids[i], refs[i]);

    std::vector<ChosenRecord> out;
    for (const ScannedVolume& v : volumes) {
        DriveScan* scan = list.FindDriveScan(v.key);
        if (!scan) continue;
        std::unordered_map<uint64_t, size_t> ids;   // record number -> index in choice.ids
        for (size_t i = 0; i < refs.size(); ++i)
            if (VolumeOf(refs[i], volumes) == &v) ids.emplace(refs[i].number, i);
        const std::u16string prefix = plat::Utf8ToUtf16(v.prefix);
        std::u16string top = prefix;
        if (!top.empty()) top.pop_back();   // the folder "partition N" without its "/"
        std::vector<const FileRecord*> folders;   // the folders above the visited record
        std::vector<std::u16string> names;
        int chosenDepth = -1;                      // depth of the chosen folder being walked, or -1
        WalkViewOrder(*scan, [&](FileRecord& r, int depth) {
            folders.resize(static_cast<size_t>(depth));
            names.resize(static_cast<size_t>(depth));
            if (chosenDepth >= depth) chosenDepth = -1;
            std::u16string path = prefix;
            for (const auto& n : names) path += n + u"/";
            path += r.name;
            bool wanted = false;
            if (choice.all) wanted = r.isDeleted;
            if (auto it = ids.find(r.id); it != ids.end()) {
                wanted = true;
                idUsed[it->second] = true;
            }
            for (size_t i = 0; i < patterns.size(); ++i)
                if (MatchWildcard(patterns[i], path)) {
                    wanted = true;
                    patternUsed[i] = true;
                }
            if (wanted && chosenDepth < 0) {
                out.push_back(ChosenRecord{&r, folders, top, &v});
                if (r.isFolder) chosenDepth = depth;
            }
            if (r.isFolder) {
                folders.push_back(&r);
                names.push_back(r.name);
            }
        });
    }
    for (size_t i = 0; i < choice.ids.size(); ++i)
        if (!idUsed[i]) unmatched.push_back("--id " + choice.ids[i]);
    for (size_t i = 0; i < patterns.size(); ++i)
        if (!patternUsed[i]) unmatched.push_back("--path " + choice.patterns[i]);
    return out;
}

namespace {

// Fixed words for the JSON, independent of the CLI's language. Declined is written as "skipped",
// and outcomes not listed count as "failed".
const char* OutcomeKey(recovery::FileOutcome o) {
    switch (o) {
    case recovery::FileOutcome::Succeeded: return "succeeded";
    case recovery::FileOutcome::Declined: return "skipped";
    case recovery::FileOutcome::Cancelled: return "cancelled";
    default: return "failed";
    }
}

// The overwrite question on the terminal ("--overwrite ask"), or a fixed answer.
class UndeletePrompter : public engine::Prompter {
public:
    UndeletePrompter(std::string mode, TerminalProgress& progress) : mode_(std::move(mode)), progress_(progress) {}
    // The messages of a file end up in its line: nothing more to show.
    int Message(const std::u16string&, uint32_t type) override {
        return (type & 0x0F) == engine::kMsgYesNo ? engine::kAnswerNo : engine::kAnswerOk;
    }
    int AskOverwrite(const std::u16string& text) override {
        if (mode_ == "all") return engine::kOverwriteAll;
        if (mode_ != "ask" || !StdinIsTerminal()) return engine::kOverwriteNo;
        progress_.Clear();
        for (;;) {
            std::fprintf(stderr, "%s%s", PrintableText(EngineText(plat::Utf16ToUtf8(text))).c_str(),
                         Say(Text::UndeleteOverwriteAnswers));
            std::fflush(stderr);
            std::string answer;
            if (!std::getline(std::cin, answer)) return engine::kOverwriteNo;
            if (answer == "y" || answer == "Y" || answer == "yes") return engine::kOverwriteYes;
            if (answer == "a" || answer == "A" || answer == "all") return engine::kOverwriteAll;
            if (answer == "n" || answer == "N" || answer == "no" || answer.empty()) return engine::kOverwriteNo;
        }
    }

private:
    std::string mode_;
    TerminalProgress& progress_;
};

// A file of size 0: the undelete has nothing to write ("no data").
bool IsEmptyFile(const recovery::FileReport& r) {
    return r.outcome == recovery::FileOutcome::Error && !r.folder && !r.systemError && r.messageId == IDS_NO_DATA &&
           r.record && !r.record->isFolder && r.record->size == 0;
}

// A system error of the destination side: no hint about reading devices.
std::string ErrorWords(uint32_t code) {
    if (code == plat::kErrorNameTooLong) return Say(Text::UndeleteNameTooLong);
    if (code == plat::kErrorAccessDenied) return Say(Text::UndeleteAccessDenied);
    if (code == plat::kErrorIsLink) return Say(Text::UndeleteLinkStands);
    return SystemErrorText(code);
}

// Why a file's entry failed, in the CLI's language.
std::string Why(const recovery::FileReport& r) {
    if (r.outcome == recovery::FileOutcome::Declined) return Say(Text::UndeleteKept);
    if (r.folder && r.systemError) return Say(Text::UndeleteFolderFailedWhy, {ErrorWords(r.systemError)});
    if (r.folder) return Say(Text::UndeleteFolderFailed);
    if (r.messageId == IDS_WRITE_FAILED && r.systemError)
        return Say(Text::UndeleteWriteFailedWhy, {ErrorWords(r.systemError)});
    if (r.systemError) return ErrorWords(r.systemError);
    switch (r.messageId) {
    case IDS_NO_DATA: return Say(Text::UndeleteNoData);
    case IDS_MFT_RECORD_UNREADABLE: return Say(Text::UndeleteMftUnreadable);
    case IDS_WRITE_FAILED: return Say(Text::UndeleteWriteFailed);
    case IDS_INTEGRITY_FAILED: return Say(Text::UndeleteIntegrity);
    case IDS_CLUSTER_READ_FAILED: return Say(Text::UndeleteClusterUnreadable, {std::to_string(r.messageCluster)});
    default: return plat::Utf16ToUtf8(r.message);
    }
}

// Why a file's entry did not succeed, in the CLI's language; an empty file is skipped rather
// than failed.
std::string WhyNot(const recovery::FileReport& r) { return IsEmptyFile(r) ? Say(Text::UndeleteEmpty) : Why(r); }

// A name of DIR that is not taken yet: NAME.EXT, else NAME-2.EXT, NAME-3.EXT, ...
std::u16string FreeName(const std::u16string& dir, const std::u16string& name, const std::u16string& ext) {
    std::u16string path = recovery::OutputPath(dir, name + ext);
    for (int n = 2; plat::GetFileAttributes(path) != plat::kInvalidAttributes; ++n)
        path = recovery::OutputPath(dir, name + u"-" + plat::Utf8ToUtf16(std::to_string(n)) + ext);
    return path;
}

// Closes and removes the file `path` that this run created and could not write whole: a full
// disk leaves no empty or cut log or report behind.
void DiscardNewFile(std::unique_ptr<plat::File> f, const std::u16string& path) {
    f.reset();
    plat::DeleteFile(path);
}

// Writes `text` as the new file `path` (removed again when it cannot be written whole). False
// with LastError telling why.
bool WriteNewFile(const std::u16string& path, const std::string& text) {
    auto f = plat::OpenFile(path, plat::CreateMode::CreateNew, true);
    if (!f) return false;
    if (f->Write(text.data(), text.size())) return true;
    const uint32_t error = plat::LastError();
    DiscardNewFile(std::move(f), path);
    plat::SetLastError(error);
    return false;
}

std::u16string LogPath(const std::u16string& dir) { return FreeName(dir, u"solvane-undelete", u".log"); }

// A path as the output shows it: on Windows with "\\" alone between the names.
std::string DisplayPath(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

// DIR/solvane-report.json: what was restored from where, for the examiner's notes.
// The report's list of files, built one entry at a time as the report prints it: each entry
// takes its text and not a tree of objects, so that a restore of many files does not grow by
// a kilobyte per file.
class ReportFiles {
public:
    // `text`: the entry as RestoreEntryJson writes it with an indent of 2.
    void Add(const std::string& text) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        std::string& out = Room(6 + text.size() + 4 * lines);
        out += any_ ? ",\n    " : "[\n    ";
        any_ = true;
        for (char c : text) {
            out += c;
            if (c == '\n') out += "    ";   // the entry's place in the report: two levels down
        }
    }
    // Writes the list as the report's "files" value.
    bool WriteTo(plat::File& f) const {
        if (!any_) return f.Write("[]", 2);
        for (const std::string& piece : pieces_)
            if (!f.Write(piece.data(), piece.size())) return false;
        return f.Write("\n  ]", 4);
    }

private:
    // The text is kept in pieces of a MiB or more, each filled before the next is begun: a
    // report of many files grows without copying what it holds into ever larger memory.
    std::string& Room(size_t n) {
        if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < n) {
            pieces_.emplace_back();
            pieces_.back().reserve(std::max<size_t>(n, size_t{1} << 20));
        }
        return pieces_.back();
    }
    std::vector<std::string> pieces_;
    bool any_ = false;
};

void WriteReport(const RestoreOptions& o, const std::u16string& dir, const ReportFiles& files,
                 const nlohmann::json& summary) {
    nlohmann::json j;
    j["command"] = Common().commandLine;
    j["source"] = o.source;
    j["source_size"] = o.sourceSize;
    j["partition"] = o.partition ? nlohmann::json(o.partition) : nlohmann::json(nullptr);
    j["offset"] = o.offset;
    j["destination"] = DisplayPath(o.to);
    nlohmann::json hashes = nlohmann::json::array();
    for (plat::HashKind k : o.hashes) hashes.push_back(k == plat::HashKind::Md5 ? "md5" : "sha256");
    j["hashes"] = hashes;
    j["files"] = nlohmann::json::array();
    j["summary"] = summary;
    const std::u16string path = FreeName(dir, u"solvane-report", u".json");
    const std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The files go where the empty list stands: a key of the top level (no text inside a string
    // holds an unescaped quote).
    const std::string empty = "\n  \"files\": []";
    const size_t at = text.find(empty);
    auto f = plat::OpenFile(path, plat::CreateMode::CreateNew, true);
    bool ok = f != nullptr;
    if (ok && at == std::string::npos) {
        ok = f->Write(text.data(), text.size());
    } else if (ok) {
        const size_t list = at + empty.size() - 2;
        ok = f->Write(text.data(), list) && files.WriteTo(*f) && f->Write(text.data() + list + 2, text.size() - list - 2);
    }
    if (!ok) {
        const uint32_t error = plat::LastError();
        if (f) DiscardNewFile(std::move(f), path);
        PrintError(o.to, Say(Text::UndeleteReportFailed, {plat::Utf16ToUtf8(path), ErrorWords(error)}));
    }
}

// Refuses a destination that cannot be used, with what is wrong and where. True when it can.
bool DestinationUsable(const recovery::PreparedDestination& d, const RestoreOptions& o) {
    using P = recovery::DestinationProblem;
    const std::string at = plat::Utf16ToUtf8(d.at);
    switch (d.problem) {
    case P::None: return true;
    case P::NotAFolder: PrintError(o.to, Say(Text::UndeleteDestNotFolder, {at})); break;
    case P::IsSource: PrintError(o.to, Say(Text::UndeleteDestIsSource, {at})); break;
    case P::OnSource: PrintError(o.to, Say(Text::UndeleteOnSource, {plat::Utf16ToUtf8(d.source)})); break;
    case P::NotWritable: PrintError(o.to, Say(Text::UndeleteDestNotWritable, {at, ErrorWords(d.systemError)})); break;
    case P::TooLong: PrintError(o.to, Say(Text::UndeleteDestTooLong, {at})); break;
    case P::CannotCreate: PrintError(o.to, Say(Text::UndeleteDestCannotCreate, {at, ErrorWords(d.systemError)})); break;
    case P::CannotOpen: PrintError(o.to, Say(Text::UndeleteBadDestination, {ErrorWords(d.systemError)})); break;
    }
    return false;
}

}  // namespace

std::string RestoreEntryJson(const RestoreEntry& e, int indent) {
    std::string out = "{";
    const std::string pad = indent < 0 ? std::string() : "\n" + std::string(static_cast<size_t>(indent), ' ');
    bool first = true;
    auto key = [&](const char* k) {
        if (!first) out += ',';
        first = false;
        out += pad;
        out += '"';
        out += k;
        out += indent < 0 ? "\":" : "\": ";
    };
    auto digest = [&](plat::HashKind kind, const char* k) {
        for (const auto& [which, hex] : e.digests)
            if (which == kind) {
                key(k);
                AppendJsonString(out, hex);
            }
    };
    // The keys in nlohmann::json's order: sorted.
    if (e.folder) {
        key("folder");
        out += "true";
    }
    key("id");
    if (e.id.is_string()) AppendJsonString(out, e.id.get_ref<const std::string&>());
    else out += e.id.dump();
    digest(plat::HashKind::Md5, "md5");
    if (e.hasMessage) {
        key("message");
        AppendJsonString(out, e.message);
    }
    key("outcome");
    AppendJsonString(out, e.outcome);
    key("path");
    AppendJsonString(out, e.path);
    if (e.renamed) {
        key("renamed");
        out += "true";
    }
    digest(plat::HashKind::Sha256, "sha256");
    key("size");
    out += std::to_string(e.size);
    key("written");
    out += std::to_string(e.written);
    out += indent < 0 ? "}" : "\n}";
    return out;
}

int RestoreRecords(const CFileList& list, const std::vector<ChosenRecord>& chosen, const RestoreOptions& o) {
    const std::u16string source = plat::Utf8ToUtf16(o.source);
    // Everything the records are read from: SOURCE as given and the storage of each drive.
    std::vector<std::u16string> sources{source};
    for (const ChosenRecord& c : chosen) {
        const std::u16string s = recovery::SourceOfDrive(DriveKey{c.record->driveLetter, u':'});
        if (std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
    }
    recovery::PreparedDestination destination = recovery::PrepareDestination(plat::Utf8ToUtf16(o.to), sources, o.force);
    if (!DestinationUsable(destination, o)) return kExitBadSource;
    const std::u16string dir = destination.root->path();

    TerminalProgress progress;
    UndeletePrompter prompter(o.overwrite, progress);
    const bool stdoutTerminal = StdoutIsTerminal();
    size_t restored = 0, failed = 0, skipped = 0;
    recovery::UndeleteContext ctx(prompter);
    ctx.progress = &progress;
    ctx.files = &list;
    ctx.overwriteAll = o.overwrite == "all";
    ctx.keepTimes = o.keepTimes;
    // Never into SOURCE, whatever the answer to the overwrite question.
    ctx.mayReplace = [&](const std::u16string& path) { return !plat::SameFile(path, source); };
    // The log in the CLI's language: in Chinese it is the Windows program's log, word for word;
    // otherwise its lines say why a file failed as the output does.
    if (CurrentLanguage() != Language::Chinese)
        ctx.logFailure = [](const recovery::FileReport& r) {
            return plat::Utf8ToUtf16(Say(Text::UndeleteLogFailedWith, {WhyNot(r)}));
        };
    const ScannedVolume* current = nullptr;    // the volume of the record being restored
    ReportFiles reportFiles;
    size_t empty = 0;   // files of size 0: nothing to restore, skipped rather than failed
    ctx.onFile = [&](const recovery::FileReport& r) {
        if (r.outcome == recovery::FileOutcome::Cancelled) return;
        const bool isEmpty = IsEmptyFile(r);
        if (r.outcome == recovery::FileOutcome::Succeeded) ++restored;
        else if (r.outcome == recovery::FileOutcome::Declined || isEmpty) ++skipped;
        else ++failed;
        if (isEmpty) ++empty;
        progress.Clear();
        const std::string path = DisplayPath(plat::Utf16ToUtf8(r.path));
        const std::string shownPath = PrintableText(path);
        const std::string why = r.outcome == recovery::FileOutcome::Succeeded ? std::string() : WhyNot(r);
        RestoreEntry e;
        e.path = path;
        if (r.record && current) e.id = RefJson(*current, r.record->id);
        e.size = r.record ? r.record->size : 0;
        e.written = r.bytes;
        e.outcome = isEmpty ? "skipped" : OutcomeKey(r.outcome);
        e.folder = r.folder;
        e.renamed = r.renamed;
        e.hasMessage = r.outcome != recovery::FileOutcome::Succeeded;
        e.message = why;
        // The digests of what was written, read back from the destination.
        std::string digests;
        if (r.outcome == recovery::FileOutcome::Succeeded && !r.folder)
            for (plat::HashKind kind : o.hashes) {
                const char* name = kind == plat::HashKind::Md5 ? "md5" : "sha256";
                const std::string hex = plat::HashFile(r.path, kind);
                e.digests.emplace_back(kind, hex);
                digests += std::string("  ") + name + " " + hex;
            }
        reportFiles.Add(RestoreEntryJson(e, 2));
        if (o.json) {
            std::printf("%s\n", RestoreEntryJson(e, -1).c_str());
        } else if (r.outcome == recovery::FileOutcome::Succeeded && r.renamed && r.record) {
            std::printf("%s\n", Say(Text::UndeleteRenamedLine, {shownPath, std::to_string(r.bytes),
                                                                plat::Utf16ToUtf8(recovery::RestoredName(*r.record))}).c_str());
        } else if (r.outcome == recovery::FileOutcome::Succeeded) {
            std::printf("%s%s\n", Say(Text::UndeleteRestoredLine, {shownPath, std::to_string(r.bytes)}).c_str(),
                        digests.c_str());
        } else if (r.outcome == recovery::FileOutcome::Declined) {
            std::printf("%s\n", Say(Text::UndeleteSkippedLine, {shownPath}).c_str());
        } else if (isEmpty) {
            std::printf("%s\n", Say(Text::UndeleteEmptyLine, {shownPath}).c_str());
        } else {
            std::printf("%s\n", Say(Text::UndeleteFailedLine, {shownPath, why}).c_str());
        }
        // On a terminal each line shows at once, before the progress bar is drawn again; a
        // file or a pipe gets its lines in the buffer's pieces.
        if (stdoutTerminal) std::fflush(stdout);
    };

    InterruptScope interrupts;
    recovery::Undelete undelete(ctx, true);
    std::vector<const FileRecord*> records;
    for (const auto& c : chosen) records.push_back(c.record);
    undelete.Prepare(records);
    bool anyFailed = false;
    for (const ChosenRecord& c : chosen) {
        if (undelete.cancelled()) break;
        current = c.volume;
        // The folders above the record, made as the scan names them (or entered where they
        // are already), below "partition N" for a partition of a whole disk.
        struct Step {
            std::unique_ptr<plat::Folder> folder;
            bool created = false;
        };
        std::vector<Step> way;
        plat::Folder* into = destination.root.get();
        std::u16string failedAt;
        uint32_t error = 0;
        if (!c.top.empty()) {
            Step step;
            step.folder = into->Enter(c.top);
            if (!step.folder && into->Kind(c.top) == plat::EntryKind::None && into->MakeFolder(c.top)) {
                step.created = true;
                step.folder = into->Enter(c.top);
            }
            if (step.folder) {
                into = step.folder.get();
                way.push_back(std::move(step));
            } else {
                error = plat::LastError();
                failedAt = recovery::OutputPath(into->path(), c.top);
            }
        }
        for (const FileRecord* f : c.folders) {
            if (!failedAt.empty()) break;
            Step step;
            step.folder = undelete.PlaceFolder(*f, *into, step.created, error);
            if (!step.folder) {
                failedAt = recovery::OutputPath(into->path(), recovery::RestoredName(*f));
                break;
            }
            into = step.folder.get();
            way.push_back(std::move(step));
        }
        bool done = false;
        if (failedAt.empty()) {
            const size_t failedBefore = failed, emptyBefore = empty;
            done = undelete.RecoverRecord(*c.record, nullptr, *into);
            // A false result that only empty files caused is no failure of the run.
            if (!done && failed == failedBefore && empty > emptyBefore) done = true;
        } else {
            recovery::FileReport r;
            r.record = c.record;
            r.path = failedAt;
            r.folder = true;
            r.outcome = recovery::FileOutcome::Error;
            r.systemError = error;
            r.message = recovery::kLogFolderFailed + failedAt;
            ctx.onFile(r);
        }
        if (!done) {
            anyFailed = true;
            // Folders made only on the way to what failed are not left behind empty.
            for (size_t i = way.size(); i > 0; --i) {
                if (!way[i - 1].created) break;
                plat::Folder& parent = i > 1 ? *way[i - 2].folder : *destination.root;
                std::u16string name = way[i - 1].folder->path().substr(parent.path().size());
                while (!name.empty() && (name[0] == u'/' || name[0] == u'\\')) name.erase(0, 1);
                way[i - 1].folder.reset();
                if (!parent.RemoveFolder(name)) break;
            }
        }
    }
    progress.Clear();
    const bool cancelled = undelete.cancelled();
    if (o.json) {
        nlohmann::json j;
        j["summary"] = {{"restored", restored}, {"failed", failed}, {"skipped", skipped}, {"cancelled", cancelled}};
        std::printf("%s\n", j.dump().c_str());
    } else {
        std::printf("%s%s\n", Say(Text::UndeleteSummary, {std::to_string(restored), std::to_string(failed),
                                                          std::to_string(skipped)}).c_str(),
                    cancelled ? Say(Text::UndeleteCancelled) : "");
    }
    std::fflush(stdout);
    // A file that was not restored (failed, or kept because a file of that name was there) is
    // not a success; an empty file, with nothing to restore, is no miss.
    const bool incomplete = failed > 0 || skipped > empty || anyFailed;
    if (incomplete && !undelete.log().empty()) {
        const std::u16string logPath = LogPath(dir);
        std::string text = plat::Utf16ToUtf8(undelete.log());
        if (!text.empty() && text.back() != '\n') text += '\n';
        if (!WriteNewFile(logPath, text))
            PrintError(o.to, Say(Text::UndeleteLogFailed, {plat::Utf16ToUtf8(logPath), ErrorWords(plat::LastError())}));
        else
            std::fprintf(stderr, "solvane-cli: %s\n", Say(Text::UndeleteLogAt, {plat::Utf16ToUtf8(logPath)}).c_str());
    }
    WriteReport(o, dir, reportFiles, {{"restored", restored}, {"failed", failed}, {"skipped", skipped},
                                      {"cancelled", cancelled}});
    if (cancelled) return kExitCancelled;
    if (restored == 0 && !incomplete) recovery::RemoveEmptyCreatedFolders(destination);
    return incomplete ? kExitFailed : kExitOk;
}

namespace {

struct UndeleteOptions {
    RestoreOptions restore;
    RecordChoice choice;
    int partition = 0;
    PhysicalOptions physical;
    LocationOptions location;
    std::string hash;   // --hash md5,sha256
    const CLI::Option* hashOption = nullptr;
};

// "md5,sha256" as digests (none when --hash is not `given`); false after the line that names an
// unknown one, an empty name among them.
bool ParseHashes(const std::string& list, bool given, const std::string& source, std::vector<plat::HashKind>& out) {
    out.clear();
    size_t from = 0;
    while (given && from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(from, comma - from);
        from = comma + 1;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        plat::HashKind kind;
        if (name == "md5") kind = plat::HashKind::Md5;
        else if (name == "sha256" || name == "sha-256") kind = plat::HashKind::Sha256;
        else {
            PrintError(source, Say(Text::UndeleteBadHash, {name}));
            return false;
        }
        if (std::find(out.begin(), out.end(), kind) == out.end()) out.push_back(kind);
    }
    return true;
}

int RunUndelete(UndeleteOptions& o) {
    if (!o.choice.all && o.choice.ids.empty() && o.choice.patterns.empty()) {
        PrintError(o.restore.source, Say(Text::UndeleteNothingChosen));
        return kExitBadSource;
    }
    IdRef ref;
    for (const std::string& id : o.choice.ids)
        if (!ParseRecordRef(id, ref)) {
            PrintError(o.restore.source, Say(Text::UndeleteBadId, {id}));
            return kExitBadSource;
        }
    if (!ParseHashes(o.hash, o.hashOption->count() > 0, o.restore.source, o.restore.hashes)) return kExitBadSource;
    if (o.restore.to.empty()) {
        PrintError(o.restore.source, Say(Text::UndeleteEmptyDestination));
        return kExitBadSource;
    }
    if (!ApplyPhysicalOptions(o.physical, o.restore.source)) return kExitBadSource;
    ScanRequest request{o.partition, o.physical.on, o.physical.first, o.physical.end};
    if (!OffsetBytes(o.location, o.restore.source, request.base)) return kExitBadSource;
    if (!o.choice.ids.empty()) {
        // The ids against the scans the request makes, before the scan.
        Source src;
        if (!OpenSource(o.restore.source, src, request.base) || !UsableCutSource(src, o.physical.on, false))
            return kExitBadSource;
        std::vector<ScannedVolume> planned;
        const plat::ImageDrive* d = src.wholeDisk ? plat::FindImageByDriveNumber(src.driveNumber) : nullptr;
        if (d && o.partition == 0 && (o.physical.on || d->partitions.empty())) {
            planned.push_back(ScannedVolume{{}, 0, true, {}, {}});   // the thorough scan of the disk
        } else if (!d || o.partition > 0) {
            planned.push_back(ScannedVolume{{}, o.partition, o.physical.on, {}, {}});
        } else {
            for (const auto& p : d->partitions)
                planned.push_back(ScannedVolume{{}, static_cast<int>(p.index), false, "partition/", {}});
        }
        for (const std::string& id : o.choice.ids)
            if (!CheckRecordRef(o.restore.source, id, planned)) return kExitBadSource;
    }
    CFileList list;
    std::vector<ScannedVolume> volumes;
    bool cancelled = false;
    if (const int rc = ScanSource(o.restore.source, request, list, volumes, cancelled); rc != kExitOk) return rc;
    if (cancelled) {
        std::fprintf(stderr, "solvane-cli: %s\n", Say(Text::UndeleteScanCancelled));
        return kExitCancelled;
    }
    // An id never names a record of another scan than the one that printed it.
    for (const std::string& id : o.choice.ids)
        if (!CheckRecordRef(o.restore.source, id, volumes)) return kExitBadSource;
    for (const ScannedVolume& v : volumes)
        if (DriveScan* scan = list.FindDriveScan(v.key); scan && v.physical) ApplyMinChance(o.physical, *scan);
    std::vector<std::string> unmatched;
    std::vector<ChosenRecord> chosen = ChooseRecords(list, volumes, o.choice, unmatched);
    for (const auto& u : unmatched) PrintError(o.restore.source, Say(Text::UndeleteUnmatched, {u}));
    // Nothing to restore: nothing is created either.
    if (chosen.empty()) {
        if (unmatched.empty()) PrintError(o.restore.source, Say(Text::UndeleteNothingDeleted));
        return kExitFailed;
    }
    // What the report says of the source.
    o.restore.partition = o.partition;
    o.restore.offset = request.base;
    Source src;
    if (OpenSource(o.restore.source, src, request.base)) {
        const plat::ImageDrive* d = src.wholeDisk ? plat::FindImageByDriveNumber(src.driveNumber)
                                                  : plat::FindImageByLetter(src.letter);
        if (d) o.restore.sourceSize = d->size;
    }
    const int rc = RestoreRecords(list, chosen, o.restore);
    return rc == kExitOk && !unmatched.empty() ? kExitFailed : rc;
}

}  // namespace

std::function<int()> SetupUndelete(CLI::App& sub) {
    auto o = std::make_shared<UndeleteOptions>();
    sub.add_option("SOURCE", o->restore.source, "Image file or device")->required();
    sub.add_option("--to", o->restore.to, "Folder to restore into (created when absent)")->type_name("DIR")->required();
    sub.add_option("--partition", o->partition, "Partition N (from 1) of a whole disk")->check(PartitionNumber());
    auto* all = sub.add_flag("--all", o->choice.all, "Every deleted file and folder");
    auto* ids = sub.add_option("--id", o->choice.ids,
                   "Record ids as scan prints them: 8 for a volume, 1:8 for partition 1 of a disk, c12 for a file "
                   "of a physical scan")->check(NoOptionName());
    auto* paths = sub.add_option("--path", o->choice.patterns,
                                 "Paths as scan prints them, with *, ? and [...] ([*] a star itself); a folder brings "
                                 "its subtree")->check(NoOptionName());
    all->excludes(ids)->excludes(paths);
    sub.add_option("--overwrite", o->restore.overwrite, "An existing file: ask (on a terminal; else keep it), all, never")
        ->check(CLI::IsMember({"ask", "all", "never"}));
    sub.add_flag("--keep-times", o->restore.keepTimes, "Give restored files the modification time of their record");
    sub.add_flag("--force", o->restore.force, "Allow a destination on the disk being read");
    sub.add_flag("--json", o->restore.json, "JSON Lines: one object per file and a summary");
    AddPhysicalOptions(sub, o->physical);
    AddLocationOptions(sub, o->location);
    o->hashOption = sub.add_option("--hash", o->hash, "Digests of each restored file in the output and the report: md5, sha256 or "
                                      "md5,sha256")
        ->type_name("LIST");
    return [o] { return RunUndelete(*o); };
}

}  // namespace cli
