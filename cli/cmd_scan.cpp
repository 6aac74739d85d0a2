// solvane-cli scan SOURCE [--json [--summary]] [--all] [--partition N] [--physical [--types LIST] [--first N]
// [--end N]]: the basic scan of a volume (or of one partition of a whole disk), the physical scan
// of a volume's free clusters, or the thorough scan of a whole disk, printed as an indented tree
// or as JSON Lines. `scan --list-types` prints the file types the physical scans know.
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "cli/command.h"
#include "cli/texts.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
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

// The scan's messages: one line on stderr that names the source (never the drive key the
// engine knows the image by), in the CLI's language where the CLI knows the message.
class CliPrompter : public engine::Prompter {
public:
    CliPrompter(std::string source, std::u16string key) : source_(std::move(source)), key_(std::move(key)) {}
    int Message(const std::u16string& text, uint32_t type) override {
        PrintError(source_, Translate(text));
        shown_ = true;
        switch (type & 0x0F) {
        case engine::kMsgOkCancel: return engine::kAnswerCancel;
        case engine::kMsgYesNo: return engine::kAnswerNo;
        default: return engine::kAnswerOk;
        }
    }
    std::string source_;
    std::u16string key_;
    bool shown_ = false;

private:
    std::string Translate(const std::u16string& text) const {
        const std::u16string cannotOpen = FormatText(LoadStringText(IDS_CANNOT_OPEN_DRIVE), key_);
        if (text == FormatText(LoadStringText(IDS_NTFS_OPEN_FAILED), key_))
            return Say(Text::MetadataDamaged, {Say(Text::DamagedMft)});
        if (text.rfind(cannotOpen, 0) == 0) {
            std::u16string detail = text.substr(cannotOpen.size());
            if (!detail.empty() && detail[0] == u'\n') detail.erase(0, 1);
            if (detail == LoadStringText(IDS_UNKNOWN_PARTITION)) return Say(Text::NotAVolume);
            return Say(Text::CannotOpen, {plat::Utf16ToUtf8(detail)});
        }
        // Any other message as the engine wrote it, with the source in place of the key.
        std::string line = plat::Utf16ToUtf8(text);
        const std::string key = plat::Utf16ToUtf8(key_);
        for (size_t i; !key.empty() && (i = line.find(key)) != std::string::npos;) line.replace(i, key.size(), source_);
        for (size_t i; (i = line.find('\n')) != std::string::npos;) line.replace(i, 1, " - ");
        return line;
    }
};

std::string TimeText(const plat::SystemTime& t, char separator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", t.year, t.month, t.day, separator,
                  t.hour, t.minute, t.second);
    return buf;
}

struct ScanOptions {
    std::string source;
    bool json = false;
    bool summary = false;
    bool all = false;
    int64_t partition = 0;
    bool partitionGiven = false;
    bool physical = false;
    std::string types;
    uint64_t first = 0, end = 0;
    bool listTypes = false;
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// "jpg,doc,zip": the catalogue's types to carve (with or without the dot, any case). Sets the
// detectors' selection as the wizard's type page does; false after printing an error.
bool SelectTypes(const std::string& list, const std::string& source) {
    TypeCatalogue& catalogue = TheTypeCatalogue();
    std::set<size_t> chosen;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        std::string want = Lower(list.substr(from, comma - from));
        from = comma + 1;
        while (!want.empty() && want.front() == ' ') want.erase(0, 1);
        while (!want.empty() && want.back() == ' ') want.pop_back();
        if (want.empty()) continue;
        if (want[0] != '.') want.insert(0, 1, '.');
        bool known = false;
        for (size_t i = 0; i < catalogue.Count(); ++i)
            if (Lower(plat::Utf16ToUtf8(catalogue.At(i).GetExtension())) == want) {
                chosen.insert(i);
                known = true;
            }
        if (!known) {
            PrintError(source, Say(Text::UnknownType, {want.substr(1)}));
            return false;
        }
    }
    if (chosen.empty()) {
        PrintError(source, Say(Text::NoTypesNamed));
        return false;
    }
    for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = chosen.count(i) != 0;
    return true;
}

// The catalogue: position, extension, description, category.
int ListTypes(bool json) {
    const TypeCatalogue& catalogue = TheTypeCatalogue();
    for (size_t i = 0; i < catalogue.Count(); ++i) {
        const CTypeFilter& t = catalogue.At(i);
        const std::string ext = plat::Utf16ToUtf8(t.GetExtension());
        const std::string description = plat::Utf16ToUtf8(t.GetDescription());
        const std::string category = plat::Utf16ToUtf8(t.GetCategory());
        if (json) {
            nlohmann::json j;
            j["position"] = i;
            j["extension"] = ext;
            j["description"] = description;
            j["category"] = category;
            std::printf("%s\n", j.dump().c_str());
        } else {
            std::printf("%2zu  %-5s  %s  (%s)\n", i, ext.c_str() + 1, description.c_str(), category.c_str());
        }
    }
    std::fflush(stdout);
    return kExitOk;
}

// A name that a record shares with an earlier one of its folder gets "#" and its record id in
// the paths, so that no two records print the same path.
class SiblingNames {
public:
    std::string Shown(const FileRecord& r, const std::string& name, int depth) {
        levels_.resize(static_cast<size_t>(depth) + 1);
        const bool repeated = !levels_.back().insert(name).second;
        const std::string shown = repeated ? name + "#" + std::to_string(r.id) : name;
        if (r.isFolder) levels_.emplace_back();   // its own children come next
        return shown;
    }

private:
    std::vector<std::set<std::string>> levels_;
};

int RunScan(const ScanOptions& o) {
    if (o.listTypes) return ListTypes(o.json);
    const std::string& sourcePath = o.source;
    const bool json = o.json;
    if (sourcePath.empty()) {
        PrintError("scan", Say(Text::SourceRequired));
        return kExitBadSource;
    }
    if (o.partitionGiven && o.partition < 1) {
        PrintError(sourcePath, Say(Text::PartitionFromOne));
        return kExitBadSource;
    }
    if (!o.physical && (!o.types.empty() || o.first || o.end)) {
        PrintError(sourcePath, Say(Text::PhysicalOptionsOnly));
        return kExitBadSource;
    }
    if (o.end != 0 && o.end <= o.first) {
        PrintError(sourcePath, Say(Text::EndAfterFirst));
        return kExitBadSource;
    }
    if (!o.types.empty() && !SelectTypes(o.types, sourcePath)) return kExitBadSource;
    Source src;
    if (!OpenSource(sourcePath, src)) return kExitBadSource;
    DriveKey key;
    char16_t volume = 0;
    if (o.partitionGiven) {
        const std::string number = std::to_string(o.partition);
        if (!src.wholeDisk) {
            PrintError(sourcePath, Say(Text::PartitionNeedsDisk));
            return kExitBadSource;
        }
        const plat::ImageDrive* d = plat::FindImageByDriveNumber(src.driveNumber);
        const plat::PartitionEntry* p = nullptr;
        if (d)
            for (const auto& e : d->partitions)
                if (e.index == static_cast<uint64_t>(o.partition)) p = &e;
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
    g_interrupted = 0;
    auto oldHandler = std::signal(SIGINT, OnInterrupt);
    CFileList list;
    bool stored;
    bool cancelled;
    {
        TerminalProgress progress;
        stored = list.BuildFileList(key, ScanContext(&progress, prompter, AppSettings()), o.physical, o.first, o.end);
        cancelled = progress.cancelRequested();
    }
    std::signal(SIGINT, oldHandler == SIG_ERR ? SIG_DFL : oldHandler);
    DriveScan* scan = list.FindDriveScan(key);
    if (!stored || !scan) {
        if (!prompter.shown_) PrintError(sourcePath, Say(Text::DriveNotScanned));
        return kExitBadSource;
    }

    // Every record of a physical scan was carved, whatever the drive's file system.
    const bool physical = o.physical || IsPhysicalDriveKey(key);
    size_t deletedFiles = 0, deletedFolders = 0;
    std::vector<std::string> folders;   // the names of the folders above the record
    SiblingNames siblings;
    WalkViewOrder(*scan, [&](FileRecord& r, int depth) {
        folders.resize(static_cast<size_t>(depth));
        const std::string name = plat::Utf16ToUtf8(r.name);
        const std::string shown = siblings.Shown(r, name, depth);
        std::string path;
        for (const std::string& f : folders) path += f + "/";
        path += shown;
        if (r.isFolder) folders.push_back(shown);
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
            j["kind"] = physical ? "physical" : RecordKindKey(r.kind);
            j["first_unit"] = r.firstUnit;
            j["modified"] = haveTime ? nlohmann::json(TimeText(t, 'T')) : nlohmann::json(nullptr);
            std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return;
        }
        // The text leaves out folders with no deleted file below them (MarkEmptyFolders).
        if (r.isFolder && r.isEmpty && !o.all) return;
        std::string line(2 * static_cast<size_t>(depth), ' ');
        line += shown;
        if (r.isFolder) {
            line += "/";
            if (r.isDeleted) line += std::string("  ") + Say(Text::Deleted);
        } else {
            line += "  " + std::to_string(r.size);
            line += "  " + (haveTime ? TimeText(t, ' ') : std::string("-"));
            if (r.isDeleted) line += std::string("  ") + ChanceText(r.chance);
            else line += std::string("  ") + Say(Text::Existing);
        }
        std::printf("%s\n", line.c_str());
    });
    if (scan->unreadableRecords != 0)
        PrintError(sourcePath, Say(Text::UnreadableRecords, {std::to_string(scan->unreadableRecords)}));
    if (!json)
        std::printf("%s%s\n", Say(Text::ScanSummary, {std::to_string(deletedFiles), std::to_string(deletedFolders)}).c_str(),
                    cancelled ? Say(Text::ScanCancelled) : "");
    if (json && o.summary) {
        nlohmann::json j;
        j["type"] = "summary";
        j["deleted_files"] = deletedFiles;
        j["deleted_folders"] = deletedFolders;
        j["unreadable_records"] = scan->unreadableRecords;
        j["cancelled"] = cancelled;
        std::printf("%s\n", j.dump().c_str());
    }
    std::fflush(stdout);
    return cancelled ? kExitCancelled : kExitOk;
}

}  // namespace

std::function<int()> SetupScan(CLI::App& sub) {
    auto o = std::make_shared<ScanOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device");
    sub.add_flag("--json", o->json, "JSON Lines: one object per record");
    sub.add_flag("--summary", o->summary,
                 "With --json: a last object {\"type\": \"summary\"} with the counts and the records that could not be read");
    sub.add_flag("--all", o->all, "Text output: also the folders with no deleted file below them");
    CLI::Option* partition = sub.add_option("--partition", o->partition, "Scan partition N (from 1) of a whole disk");
    sub.add_flag("--physical", o->physical,
                 "Physical scan: carve known file types from a volume's free clusters (a whole disk: "
                 "from every sector)");
    sub.add_option("--types", o->types, "With --physical: the types to carve, e.g. jpg,doc,zip (default all; "
                                        "see --list-types)");
    sub.add_option("--first", o->first, "With --physical: the first unit (cluster or sector) to examine");
    sub.add_option("--end", o->end, "With --physical: the unit after the last one to examine (default: the "
                                    "end of the volume or disk)");
    sub.add_flag("--list-types", o->listTypes, "Print the file types of the physical scan and stop");
    return [o, partition] {
        o->partitionGiven = partition->count() != 0;
        return RunScan(*o);
    };
}

}  // namespace cli
