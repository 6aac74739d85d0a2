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

std::vector<ChosenRecord> ChooseRecords(DriveScan& scan, const RecordChoice& choice,
                                        std::vector<std::string>& unmatched) {
    std::unordered_set<uint64_t> ids(choice.ids.begin(), choice.ids.end());
    std::vector<std::u16string> patterns;
    for (const auto& p : choice.patterns) patterns.push_back(plat::Utf8ToUtf16(p));
    std::vector<bool> patternUsed(patterns.size(), false);
    std::unordered_set<uint64_t> idsUsed;

    std::vector<ChosenRecord> out;
    std::vector<const FileRecord*> folders;   // the folders above the visited record
    std::vector<std::u16string> names;
    int chosenDepth = -1;                      // depth of the chosen folder being walked, or -1
    WalkViewOrder(scan, [&](FileRecord& r, int depth) {
        folders.resize(static_cast<size_t>(depth));
        names.resize(static_cast<size_t>(depth));
        if (chosenDepth >= depth) chosenDepth = -1;
        std::u16string path;
        for (const auto& n : names) path += n + u"/";
        path += r.name;
        bool wanted = false;
        if (choice.all) wanted = r.isDeleted;
        if (ids.count(r.id)) {
            wanted = true;
            idsUsed.insert(r.id);
        }
        for (size_t i = 0; i < patterns.size(); ++i)
            if (MatchWildcard(patterns[i], path)) {
                wanted = true;
                patternUsed[i] = true;
            }
        if (wanted && chosenDepth < 0) {
            out.push_back(ChosenRecord{&r, folders});
            if (r.isFolder) chosenDepth = depth;
        }
        if (r.isFolder) {
            folders.push_back(&r);
            names.push_back(r.name);
        }
    });
    for (uint64_t id : choice.ids)
        if (!idsUsed.count(id)) unmatched.push_back("--id " + std::to_string(id));
    for (size_t i = 0; i < patterns.size(); ++i)
        if (!patternUsed[i]) unmatched.push_back("--path " + choice.patterns[i]);
    return out;
}

namespace {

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
            std::fprintf(stderr, "%s [y]es / [a]ll / [n]o: ", plat::Utf16ToUtf8(text).c_str());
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

std::u16string LogPath(const std::u16string& dir) {
    std::u16string path = recovery::OutputPath(dir, u"solvane-undelete.log");
    for (int n = 2; plat::GetFileAttributes(path) != plat::kInvalidAttributes; ++n)
        path = recovery::OutputPath(dir, u"solvane-undelete-" + plat::Utf8ToUtf16(std::to_string(n)) + u".log");
    return path;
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
    size_t restored = 0, failed = 0, skipped = 0;
    recovery::UndeleteContext ctx;
    ctx.progress = &progress;
    ctx.prompter = &prompter;
    ctx.files = &list;
    ctx.overwriteAll = o.overwrite == "all";
    ctx.keepTimes = o.keepTimes;
    // Never into SOURCE, whatever the answer to the overwrite question.
    ctx.mayReplace = [&](const std::u16string& path) { return !plat::SameFile(path, source); };
    size_t empty = 0;   // files of size 0: nothing to restore, skipped rather than failed
    ctx.onFile = [&](const recovery::FileReport& r) {
        if (r.outcome == recovery::FileOutcome::Cancelled) return;
        const bool isEmpty = IsEmptyFile(r);
        if (r.outcome == recovery::FileOutcome::Succeeded) ++restored;
        else if (r.outcome == recovery::FileOutcome::Declined || isEmpty) ++skipped;
        else ++failed;
        if (isEmpty) ++empty;
        progress.Clear();
        const std::string path = plat::Utf16ToUtf8(r.path);
        const std::string shownPath = PrintableText(path);
        const std::string why = r.outcome == recovery::FileOutcome::Succeeded ? std::string()
                                : isEmpty                                      ? Say(Text::UndeleteEmpty)
                                                                               : Why(r);
        if (o.json) {
            nlohmann::json j;
            j["path"] = path;
            j["id"] = r.record ? r.record->id : 0;
            j["size"] = r.record ? r.record->size : 0;
            j["written"] = r.bytes;
            j["outcome"] = isEmpty ? "skipped" : OutcomeKey(r.outcome);
            if (r.folder) j["folder"] = true;
            if (r.renamed) j["renamed"] = true;
            if (r.outcome != recovery::FileOutcome::Succeeded) j["message"] = why;
            std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else if (r.outcome == recovery::FileOutcome::Succeeded && r.renamed && r.record) {
            std::printf("%s\n", Say(Text::UndeleteRenamedLine, {shownPath, std::to_string(r.bytes),
                                                                plat::Utf16ToUtf8(recovery::RestoredName(*r.record))}).c_str());
        } else if (r.outcome == recovery::FileOutcome::Succeeded) {
            std::printf("%s\n", Say(Text::UndeleteRestoredLine, {shownPath, std::to_string(r.bytes)}).c_str());
        } else if (r.outcome == recovery::FileOutcome::Declined) {
            std::printf("%s\n", Say(Text::UndeleteSkippedLine, {shownPath}).c_str());
        } else if (isEmpty) {
            std::printf("%s\n", Say(Text::UndeleteEmptyLine, {shownPath}).c_str());
        } else {
            std::printf("%s\n", Say(Text::UndeleteFailedLine, {shownPath, why}).c_str());
        }
        std::fflush(stdout);
    };

    InterruptScope interrupts;
    recovery::Undelete undelete(ctx, true);
    std::vector<const FileRecord*> records;
    for (const auto& c : chosen) records.push_back(c.record);
    undelete.Prepare(records);
    bool anyFailed = false;
    for (const ChosenRecord& c : chosen) {
        if (undelete.cancelled()) break;
        // The folders above the record, made as the scan names them (or entered where they
        // are already).
        struct Step {
            std::unique_ptr<plat::Folder> folder;
            bool created = false;
        };
        std::vector<Step> way;
        plat::Folder* into = destination.root.get();
        std::u16string failedAt;
        uint32_t error = 0;
        for (const FileRecord* f : c.folders) {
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
        auto f = plat::OpenFile(logPath, plat::CreateMode::CreateNew, true);
        const std::string text = plat::Utf16ToUtf8(undelete.log());
        if (!f || !f->Write(text.data(), text.size()))
            PrintError(o.to, Say(Text::UndeleteLogFailed, {plat::Utf16ToUtf8(logPath)}));
        else
            std::fprintf(stderr, "solvane-cli: %s\n", Say(Text::UndeleteLogAt, {plat::Utf16ToUtf8(logPath)}).c_str());
    }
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
};

int RunUndelete(const UndeleteOptions& o) {
    if (!o.choice.all && o.choice.ids.empty() && o.choice.patterns.empty()) {
        PrintError(o.restore.source, Say(Text::UndeleteNothingChosen));
        return kExitBadSource;
    }
    if (!ApplyPhysicalOptions(o.physical, o.restore.source, o.partition)) return kExitBadSource;
    CFileList list;
    DriveKey key;
    bool cancelled = false;
    if (const int rc = ScanSource(o.restore.source, o.partition, list, key, cancelled, o.physical.on,
                                  o.physical.first, o.physical.end);
        rc != kExitOk)
        return rc;
    if (cancelled) {
        std::fprintf(stderr, "solvane-cli: %s\n", Say(Text::UndeleteScanCancelled));
        return kExitCancelled;
    }
    ApplyMinChance(o.physical, *list.FindDriveScan(key));
    std::vector<std::string> unmatched;
    std::vector<ChosenRecord> chosen = ChooseRecords(*list.FindDriveScan(key), o.choice, unmatched);
    for (const auto& u : unmatched) PrintError(o.restore.source, Say(Text::UndeleteUnmatched, {u}));
    const int rc = RestoreRecords(list, chosen, o.restore);
    return rc == kExitOk && !unmatched.empty() ? kExitFailed : rc;
}

}  // namespace

std::function<int()> SetupUndelete(CLI::App& sub) {
    auto o = std::make_shared<UndeleteOptions>();
    sub.add_option("SOURCE", o->restore.source, "Image file or device")->required();
    sub.add_option("--to", o->restore.to, "Folder to restore into (created when absent)")->type_name("DIR")->required();
    sub.add_option("--partition", o->partition, "Partition N (1-based) of a whole disk")->check(PartitionNumber());
    sub.add_flag("--all", o->choice.all, "Every deleted file and folder");
    sub.add_option("--id", o->choice.ids, "Record ids as `scan --json` prints them");
    sub.add_option("--path", o->choice.patterns, "Paths as `scan` prints them, with *, ? and [...]; a folder brings its subtree");
    sub.add_option("--overwrite", o->restore.overwrite, "An existing file: ask (on a terminal; else keep it), all, never")
        ->check(CLI::IsMember({"ask", "all", "never"}));
    sub.add_flag("--keep-times", o->restore.keepTimes, "Give restored files the modification time of their record");
    sub.add_flag("--force", o->restore.force, "Allow a destination on the disk being read");
    sub.add_flag("--json", o->restore.json, "JSON Lines: one object per file and a summary");
    AddPhysicalOptions(sub, o->physical);
    return [o] { return RunUndelete(*o); };
}

}  // namespace cli
