// solvane-cli undelete SOURCE --to DIR [--partition N] [--all | --id N ... | --path PATTERN ...]
// [--overwrite ask|all|never] [--keep-times] [--force] [--json] [--physical [--types LIST]
// [--first N] [--end N] [--min-chance C]]: the scan of `scan` (basic, or with --physical the physical scan), then
// the chosen records restored below DIR in the tree the scan shows.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "cli/command.h"
#include "cli/physical_options.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "core/string_ids.h"
#include "cli/undelete.h"
#include "platform/platform.h"
#include "platform/text.h"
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

// Why a file's entry failed, in the CLI's language.
std::string Why(const recovery::FileReport& r) {
    if (r.outcome == recovery::FileOutcome::Declined) return Say(Text::UndeleteKept);
    if (r.folder) return Say(Text::UndeleteFolderFailed);
    if (r.systemError) return SystemErrorText(r.systemError);
    switch (r.messageId) {
    case IDS_NO_DATA: return Say(Text::UndeleteNoData);
    case IDS_MFT_RECORD_UNREADABLE: return Say(Text::UndeleteMftUnreadable);
    case IDS_WRITE_FAILED: return Say(Text::UndeleteWriteFailed);
    case IDS_INTEGRITY_FAILED: return Say(Text::UndeleteIntegrity);
    case IDS_CLUSTER_READ_FAILED: return Say(Text::UndeleteClusterUnreadable, {std::to_string(r.messageCluster)});
    default: return plat::Utf16ToUtf8(r.message);
    }
}

// A folder of the way down to a chosen record: created when absent. False when it cannot be.
bool MakeFolder(const std::u16string& path) {
    const uint32_t a = plat::GetFileAttributes(path);
    if (a != plat::kInvalidAttributes) return (a & plat::kAttrDirectory) != 0;
    return plat::CreateDirectory(path);
}

std::u16string LogPath(const std::u16string& dir) {
    std::u16string path = recovery::OutputPath(dir, u"solvane-undelete.log");
    for (int n = 2; plat::GetFileAttributes(path) != plat::kInvalidAttributes; ++n)
        path = recovery::OutputPath(dir, u"solvane-undelete-" + plat::Utf8ToUtf16(std::to_string(n)) + u".log");
    return path;
}

}  // namespace

int RestoreRecords(const CFileList& list, const std::vector<ChosenRecord>& chosen, const RestoreOptions& o) {
    const std::u16string source = plat::Utf8ToUtf16(o.source);
    const std::u16string dir = plat::Utf8ToUtf16(o.to);
    if (!MakeFolder(dir)) {
        PrintError(o.to, Say(Text::UndeleteBadDestination, {SystemErrorText(plat::LastError())}));
        return kExitBadSource;
    }
    if (!o.force && plat::PathOnSource(dir, source)) {
        PrintError(o.to, Say(Text::UndeleteOnSource, {o.source}));
        return kExitBadSource;
    }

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
            if (r.outcome != recovery::FileOutcome::Succeeded) j["message"] = why;
            std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else if (r.outcome == recovery::FileOutcome::Succeeded) {
            std::printf("%s\n", Say(Text::UndeleteRestoredLine, {path, std::to_string(r.bytes)}).c_str());
        } else if (r.outcome == recovery::FileOutcome::Declined) {
            std::printf("%s\n", Say(Text::UndeleteSkippedLine, {path}).c_str());
        } else if (isEmpty) {
            std::printf("%s\n", Say(Text::UndeleteEmptyLine, {path}).c_str());
        } else {
            std::printf("%s\n", Say(Text::UndeleteFailedLine, {path, why}).c_str());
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
        // The folders above the record, created as the scan names them.
        std::u16string dest = dir;
        bool placed = true;
        for (const FileRecord* f : c.folders) {
            dest = recovery::OutputPath(dest, recovery::RestoredName(*f));
            if (!MakeFolder(dest)) {
                placed = false;
                break;
            }
        }
        if (!placed) {
            recovery::FileReport r;
            r.record = c.record;
            r.path = dest;
            r.folder = true;
            r.outcome = recovery::FileOutcome::Error;
            r.message = recovery::kLogFolderFailed + dest;
            ctx.onFile(r);
            anyFailed = true;
            continue;
        }
        // A false result that only empty files caused is no failure of the run.
        const size_t failedBefore = failed, emptyBefore = empty;
        if (!undelete.RecoverRecord(*c.record, nullptr, dest) && !(failed == failedBefore && empty > emptyBefore))
            anyFailed = true;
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
    if ((failed > 0 || anyFailed) && !undelete.log().empty()) {
        const std::u16string logPath = LogPath(dir);
        auto f = plat::OpenFile(logPath, plat::CreateMode::CreateNew, true);
        const std::string text = plat::Utf16ToUtf8(undelete.log());
        if (!f || !f->Write(text.data(), text.size()))
            PrintError(o.to, Say(Text::UndeleteLogFailed, {plat::Utf16ToUtf8(logPath)}));
        else
            std::fprintf(stderr, "solvane-cli: %s\n", Say(Text::UndeleteLogAt, {plat::Utf16ToUtf8(logPath)}).c_str());
    }
    if (cancelled) return kExitCancelled;
    return failed > 0 || anyFailed ? kExitFailed : kExitOk;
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
