// solvane-cli scan SOURCE [--json] [--partition N]: the basic scan of a volume (or of one
// partition of a whole disk), printed as an indented tree or as JSON Lines.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/command.h"
#include "cli/terminal.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "scan/record_view.h"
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

int RunScan(const std::string& sourcePath, bool json, int partition) {
    CFileList list;
    DriveKey key;
    bool cancelled = false;
    if (const int rc = ScanSource(sourcePath, partition, list, key, cancelled); rc != kExitOk) return rc;
    DriveScan* scan = list.FindDriveScan(key);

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
            j["kind"] = RecordKindKey(r.kind);
            j["first_unit"] = r.firstUnit;
            j["modified"] = haveTime ? nlohmann::json(TimeText(t, 'T')) : nlohmann::json(nullptr);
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

struct ScanOptions {
    std::string source;
    bool json = false;
    int partition = 0;
};

}  // namespace

std::function<int()> SetupScan(CLI::App& sub) {
    auto o = std::make_shared<ScanOptions>();
    sub.add_option("SOURCE", o->source, "Image file or device")->required();
    sub.add_flag("--json", o->json, "JSON Lines: one object per record");
    sub.add_option("--partition", o->partition, "Scan partition N (1-based) of a whole disk")
        ->check(CLI::PositiveNumber);
    return [o] { return RunScan(o->source, o->json, o->partition); };
}

}  // namespace cli
