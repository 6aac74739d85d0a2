// solvane-cli scan SOURCE [--json [--summary]] [--all] [--partition N] [--physical [--types LIST] [--first N]
// [--end N] [--min-chance C]]: the basic scan of a volume (or of one partition of a whole disk), the physical scan
// of a volume's free clusters, or the thorough scan of a whole disk, printed as an indented tree
// or as JSON Lines. `scan --list-types` prints the file types the physical scans know.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/command.h"
#include "cli/record_output.h"
#include "cli/physical_options.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "detectors/catalogue.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "scan/record_view.h"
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
    bool listTypes = false;
};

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
    CFileList list;
    DriveKey key;
    bool cancelled = false;
    if (!ApplyPhysicalOptions(o.physical, sourcePath, o.partition)) return kExitBadSource;
    if (const int rc = ScanSource(sourcePath, o.partition, list, key, cancelled, o.physical.on, o.physical.first,
                                  o.physical.end);
        rc != kExitOk)
        return rc;
    DriveScan* scan = list.FindDriveScan(key);
    ApplyMinChance(o.physical, *scan);

    // Every record of a physical scan was carved, whatever the drive's file system.
    const bool physical = o.physical.on || IsPhysicalDriveKey(key);
    size_t deletedFiles = 0, deletedFolders = 0;
    std::vector<std::string> folders;   // the names of the folders above the record
    SiblingNames siblings;
    std::string path;   // kept from record to record
    WalkViewOrder(*scan, [&](FileRecord& r, int depth) {
        folders.resize(static_cast<size_t>(depth));
        const std::string name = plat::Utf16ToUtf8(r.name);
        const std::string shown = siblings.Shown(r, name, depth);
        path.clear();
        for (const std::string& f : folders) {
            path += f;
            path += '/';
        }
        path += shown;
        if (r.isFolder) folders.push_back(shown);
        if (r.isDeletedFile()) ++deletedFiles;
        else if (r.isDeleted) ++deletedFolders;
        if (json) {
            PrintRecordJson(r, path, physical);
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
            line += "  " + FileDetails(r);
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
    sub.add_option("--partition", o->partition, "Scan partition N (from 1) of a whole disk")->check(PartitionNumber());
    AddPhysicalOptions(sub, o->physical);
    sub.add_flag("--list-types", o->listTypes, "Print the file types of the physical scan and stop");
    return [o] { return RunScan(*o); };
}

}  // namespace cli
