// solvane-cli scan SOURCE [--json] [--partition N]: the basic scan of a volume (or of one
// partition of a whole disk), printed as an indented tree or as JSON Lines.
#include <cstdio>
#include <vector>

#include "cli/command.h"
#include "cli/scan_run.h"
#include "platform/text.h"
#include "scan/record_view.h"

namespace cli {
namespace {

int RunScan(const std::string& sourcePath, bool json, int partition) {
    CFileList list;
    DriveKey key;
    bool cancelled = false;
    if (int rc = ScanSource(sourcePath, partition, false, list, key, cancelled); rc != kExitOk) return rc;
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
        if (r.isDeletedFile()) ++deletedFiles;
        else if (r.isDeleted) ++deletedFolders;
        if (json) {
            PrintJsonLine(RecordJson(r, path));
            return;
        }
        std::string line(2 * static_cast<size_t>(depth), ' ');
        line += name;
        if (r.isFolder) {
            line += "/";
            if (r.isDeleted) line += "  (deleted)";
        } else {
            line += "  " + FileDetails(r);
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
