// solvane-cli scan SOURCE [--json] [--partition N] [--physical [--types LIST] [--first N]
// [--end N]]: the basic scan of a volume (or of one partition of a whole disk), the physical scan
// of a volume's free clusters, or the thorough scan of a whole disk, printed as an indented tree
// or as JSON Lines. `scan --list-types` prints the file types the physical scans know.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "cli/command.h"
#include "cli/terminal.h"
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

std::string TimeText(const plat::SystemTime& t, char separator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", t.year, t.month, t.day, separator,
                  t.hour, t.minute, t.second);
    return buf;
}

struct ScanOptions {
    std::string source;
    bool json = false;
    int partition = 0;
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
            PrintError(source, "unknown file type \"" + want.substr(1) + "\" (see scan --list-types)");
            return false;
        }
    }
    if (chosen.empty()) {
        PrintError(source, "--types names no file type");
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

int RunScan(const ScanOptions& o) {
    if (o.listTypes) return ListTypes(o.json);
    const std::string& sourcePath = o.source;
    const bool json = o.json;
    const int partition = o.partition;
    if (sourcePath.empty()) {
        PrintError("scan", "SOURCE is required (or --list-types)");
        return kExitBadSource;
    }
    if (!o.physical && (!o.types.empty() || o.first || o.end)) {
        PrintError(sourcePath, "--types, --first and --end need --physical");
        return kExitBadSource;
    }
    if (o.end != 0 && o.end <= o.first) {
        PrintError(sourcePath, "--end must lie after --first");
        return kExitBadSource;
    }
    if (o.types.empty()) {
        for (size_t i = 0; i < TheTypeCatalogue().Count(); ++i) TheTypeCatalogue().At(i).enabled = true;
    } else if (!SelectTypes(o.types, sourcePath)) {
        return kExitBadSource;
    }
    CFileList list;
    DriveKey key;
    bool cancelled = false;
    if (const int rc = ScanSource(sourcePath, partition, list, key, cancelled, o.physical, o.first, o.end); rc != kExitOk)
        return rc;
    DriveScan* scan = list.FindDriveScan(key);

    // Every record of a physical scan was carved, whatever the drive's file system.
    const bool physical = o.physical || IsPhysicalDriveKey(key);
    size_t deletedFiles = 0, deletedFolders = 0;
    std::vector<std::string> folders;   // the names of the folders above the record
    WalkViewOrder(*scan, [&](FileRecord& r, int depth) {
        folders.resize(static_cast<size_t>(depth));
        std::string path;
        for (const std::string& f : folders) path += f + "/";
        const std::string name = plat::Utf16ToUtf8(r.name);
        path += name;
        if (r.isFolder) folders.push_back(name);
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
            if (r.kind == RecordKind::RecycleBin) {
                j["stored"] = plat::Utf16ToUtf8(r.recyclePath.str());
                j["owner"] = plat::Utf16ToUtf8(RecycleOwner(r));
            }
            std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return;
        }
        std::string line(2 * static_cast<size_t>(depth), ' ');
        line += name;
        if (r.isFolder) {
            line += "/";
            if (r.isDeleted) line += "  (deleted)";
        } else {
            line += "  " + std::to_string(r.size);
            line += "  " + (haveTime ? TimeText(t, ' ') : std::string("-"));
            if (!status.empty()) line += "  " + plat::Utf16ToUtf8(status);
            if (!r.isDeleted) line += "  (existing)";
        }
        std::printf("%s\n", line.c_str());
    });
    if (!json)
        std::printf("%zu deleted file(s), %zu deleted folder(s)%s\n", deletedFiles, deletedFolders,
                    cancelled ? " (scan cancelled: partial result)" : "");
    std::fflush(stdout);
    return cancelled ? kExitCancelled : kExitOk;
}

}  // namespace

std::function<int()> SetupScan(CLI::App& sub) {
    auto o = std::make_shared<ScanOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device");
    sub.add_flag("--json", o->json, "JSON Lines: one object per record");
    sub.add_option("--partition", o->partition, "Scan partition N (1-based) of a whole disk")
        ->check(CLI::PositiveNumber);
    sub.add_flag("--physical", o->physical,
                 "Physical scan: carve known file types from a volume's free clusters (a whole disk: "
                 "from every sector)");
    sub.add_option("--types", o->types, "With --physical: the types to carve, e.g. jpg,doc,zip (default all; "
                                        "see --list-types)");
    sub.add_option("--first", o->first, "With --physical: the first unit (cluster or sector) to examine");
    sub.add_option("--end", o->end, "With --physical: the unit after the last one to examine (default: the "
                                    "end of the volume or disk)");
    sub.add_flag("--list-types", o->listTypes, "Print the file types of the physical scan and stop");
    return [o] { return RunScan(*o); };
}

}  // namespace cli
