// solvane-cli scan SOURCE [--json [--summary]] [--all] [--partition N] [--physical [--types LIST] [--first N]
// [--end N] [--min-chance C]]: the basic scan of a volume (or of one partition of a whole disk), the physical scan
// of a volume's free clusters, or the thorough scan of a whole disk, printed as an indented tree
// or as JSON Lines. `scan --list-types` prints the file types the physical scans know.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/command.h"
#include "cli/record_output.h"
#include "cli/record_times.h"
#include "cli/physical_options.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "detectors/catalogue.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "scan/record_view.h"
#include "scan/volume_family.h"
#include "scan/recycle.h"
#include "scan/scan_context.h"
#include "scan/tree.h"

namespace cli {
namespace {

struct ScanOptions {
    std::string source;
    bool json = false;
    bool summary = false;
    bool all = false;
    int partition = 0;
    PhysicalOptions physical;
    LocationOptions location;
    bool listTypes = false;
    bool utc = false;
    bool bodyfile = false;
};

// The catalogue: position, extension, description, category.
int ListTypes(bool json) {
    const TypeCatalogue& catalogue = TheTypeCatalogue();
    for (size_t i = 0; i < catalogue.Count(); ++i) {
        const CTypeFilter& t = catalogue.At(i);
        const std::string ext = plat::Utf16ToUtf8(t.GetExtension());
        const std::string description = EngineText(plat::Utf16ToUtf8(t.GetDescription()));
        const std::string category = EngineText(plat::Utf16ToUtf8(t.GetCategory()));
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

// One line of the body file: names as the scan prints paths below "/", " (deleted)" after a
// deleted one, the id for the inode, the times as their format stores them (0 where it does
// not; ctime is NTFS's MFT change time).
void PrintBodyLine(FileRecord& r, const std::string& path, const std::string& ref, bool carved) {
    StoredTimes t;
    if (!carved) RecordStoredTimes(r, t);
    std::string name = "/" + path;
    for (char& c : name)
        if (c == '|') c = '_';
    if (r.isDeleted) name += " (deleted)";
    const char* mode = r.isFolder ? "d/drwxrwxrwx" : "r/rrwxrwxrwx";
    std::printf("0|%s|%s|%s|0|0|%llu|%lld|%lld|%lld|%lld\n", name.c_str(), ref.c_str(), mode,
                static_cast<unsigned long long>(r.size), static_cast<long long>(UnixSeconds(t.accessed)),
                static_cast<long long>(UnixSeconds(t.modified)), static_cast<long long>(UnixSeconds(t.changed)),
                static_cast<long long>(UnixSeconds(t.created)));
}

int RunScan(const ScanOptions& o) {
    if (o.listTypes) return ListTypes(o.json);
    const std::string& sourcePath = o.source;
    const bool json = o.json;
    if (sourcePath.empty()) {
        PrintError("scan", Say(Text::SourceRequired));
        return kExitBadSource;
    }
    SetUtcListing(o.utc);
    if (o.summary && !json) {
        PrintError(sourcePath, Say(Text::SummaryNeedsJson));
        return kExitBadSource;
    }
    CFileList list;
    std::vector<ScannedVolume> volumes;
    bool cancelled = false;
    if (!ApplyPhysicalOptions(o.physical, sourcePath)) return kExitBadSource;
    ScanRequest request{o.partition, o.physical.on, o.physical.first, o.physical.end};
    if (!OffsetBytes(o.location, sourcePath, request.base)) return kExitBadSource;
    if (const int rc = ScanSource(sourcePath, request, list, volumes, cancelled); rc != kExitOk) return rc;
    for (const ScannedVolume& v : volumes)
        if (DriveScan* scan = list.FindDriveScan(v.key); scan && v.physical) ApplyMinChance(o.physical, *scan);

    size_t deletedFiles = 0, deletedFolders = 0;
    uint64_t unreadable = 0;
    // What the physical scans could not read: a range cut short (an image shortened while it
    // ran, bad sectors) lists what it found but does not count as done.
    uint64_t unreadableUnits = 0, firstUnreadableUnit = 0, lastUnreadableUnit = 0, unitsPastEnd = 0;
    bool anyPhysical = false;
    for (const ScannedVolume& v : volumes) {
        DriveScan* scan = list.FindDriveScan(v.key);
        if (!scan) continue;
        unreadable += scan->unreadableRecords;
        if (v.physical) anyPhysical = true;
        if (scan->unreadableUnits != 0) {
            if (unreadableUnits == 0) firstUnreadableUnit = scan->firstUnreadableUnit;
            lastUnreadableUnit = scan->lastUnreadableUnit;
            unreadableUnits += scan->unreadableUnits;
        }
        unitsPastEnd += scan->unitsPastEnd;
        // The partitions of a whole disk: each below a folder "partition N/" of its own.
        const int base = v.prefix.empty() ? 0 : 1;
        if (!json && !o.bodyfile && base) std::printf("%s\n", v.prefix.c_str());
        std::vector<std::string> folders;   // the names of the folders above the record
        SiblingNames siblings;
        std::string name, path;   // kept: their memory serves every record
        WalkViewOrder(*scan, [&](FileRecord& r, int depth) {
            folders.resize(static_cast<size_t>(depth));
            name.clear();
            plat::AppendUtf8(name, r.name);
            const std::string shown = siblings.Shown(r, name, depth);
            path = v.prefix;
            for (const std::string& f : folders) {
                path += f;
                path += '/';
            }
            path += shown;
            if (r.isFolder) folders.push_back(shown);
            if (r.isDeletedFile()) ++deletedFiles;
            else if (r.isDeleted) ++deletedFolders;
            if (json) {
                PrintRecordJson(r, path, v);
                return;
            }
            if (o.bodyfile) {
                PrintBodyLine(r, path, RecordRef(v, r.id), v.physical);
                return;
            }
            // The text leaves out folders with no deleted file below them (MarkEmptyFolders).
            if (r.isFolder && r.isEmpty && !o.all) return;
            std::string line(2 * static_cast<size_t>(depth + base), ' ');
            line += PrintableText(shown);
            if (r.isFolder) {
                line += "/";
                if (r.isDeleted) line += std::string("  ") + Say(Text::Deleted);
            } else {
                line += "  " + FileDetails(r);
            }
            std::printf("%s\n", line.c_str());
        });
    }
    if (unreadable != 0) PrintError(sourcePath, Say(Text::UnreadableRecords, {std::to_string(unreadable)}));
    if (unreadableUnits != 0)
        PrintError(sourcePath, Say(Text::UnreadableUnits, {std::to_string(unreadableUnits),
                                                           std::to_string(firstUnreadableUnit),
                                                           std::to_string(lastUnreadableUnit)}));
    if (!json && !o.bodyfile)
        std::printf("%s%s\n", Say(Text::ScanSummary, {std::to_string(deletedFiles), std::to_string(deletedFolders)}).c_str(),
                    cancelled ? Say(Text::ScanCancelled) : "");
    if (json && o.summary) {
        nlohmann::json j;
        j["type"] = "summary";
        j["deleted_files"] = deletedFiles;
        j["deleted_folders"] = deletedFolders;
        j["unreadable_records"] = unreadable;
        if (anyPhysical) {
            j["unreadable_units"] = unreadableUnits;
            if (unreadableUnits) {
                j["first_unreadable_unit"] = firstUnreadableUnit;
                j["last_unreadable_unit"] = lastUnreadableUnit;
            }
            j["units_past_end"] = unitsPastEnd;
        }
        j["cancelled"] = cancelled;
        std::printf("%s\n", j.dump().c_str());
    }
    std::fflush(stdout);
    if (cancelled) return kExitCancelled;
    return unreadableUnits != 0 ? kExitFailed : kExitOk;
}

}  // namespace

std::function<int()> SetupScan(CLI::App& sub) {
    auto o = std::make_shared<ScanOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device");
    auto* json = sub.add_flag("--json", o->json, "JSON Lines: one object per record");
    sub.add_flag("--utc", o->utc, "Text output: times in UTC (\"2025-03-14 09:30:00Z\") instead of local time");
    sub.add_flag("--bodyfile", o->bodyfile,
                 "The records in The Sleuth Kit's body format (MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|"
                 "crtime, times in UTC seconds), for mactime to make a timeline")
        ->excludes(json);
    sub.add_flag("--summary", o->summary,
                 "With --json: a last object {\"type\": \"summary\"} with the counts and the records that could not be read");
    sub.add_flag("--all", o->all, "Text output: also the folders with no deleted file below them");
    sub.add_option("--partition", o->partition, "Scan partition N (from 1) of a whole disk")->check(PartitionNumber());
    AddPhysicalOptions(sub, o->physical);
    AddLocationOptions(sub, o->location);
    sub.add_flag("--list-types", o->listTypes, "Print the file types of the physical scan and stop");
    return [o] { return RunScan(*o); };
}

}  // namespace cli
