// dispatch_scan_time IMAGE: times BuildFileList (the basic scan: MFT walk or FAT walk, linking,
// MarkEmptyFolders) on a volume image and prints the seconds and the number of records.
#include <chrono>
#include <cstdio>

#include "detectors/catalogue.h"
#include "scan/scan_context.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dispatch_scan_time IMAGE\n");
        return 2;
    }
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(argv[1]));
    if (!d || d->wholeDisk) {
        std::fprintf(stderr, "%s: not a volume image\n", argv[1]);
        return 2;
    }
    CFileList list;
    const DriveKey key = LogicalDriveKey(d->letter);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = list.BuildFileList(key, ScanContext(nullptr, engine::CurrentPrompter(), AppSettings(), TheTypeCatalogue()), false, 0, 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) return 2;
    size_t deleted = 0;
    for (const auto& r : *list.FindDriveScan(key)) deleted += r.isDeletedFile();
    std::printf("%.3f %zu %zu\n", std::chrono::duration<double>(t1 - t0).count(), list.FindDriveScan(key)->size(), deleted);
    return 0;
}
