// search_time IMAGE TEXT [ROUNDS]: on a volume image, scans it, then times in turn (best of
// ROUNDS, default 3) reading every deleted file through the data reader with the search's policy
// (the bytes are only counted) and the content search of every deleted file for TEXT (RunSearch
// from the root). Prints: scan seconds, files, bytes read, read seconds, search seconds, files
// found.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/text.h"
#include "reader/data_reader.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"
#include "search/search.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: search_time IMAGE TEXT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(argv[1]));
    if (!d || d->wholeDisk) {
        std::fprintf(stderr, "%s: not a volume image\n", argv[1]);
        return 2;
    }
    CFileList list;
    const DriveKey key = LogicalDriveKey(d->letter);
    auto t = std::chrono::steady_clock::now();
    if (!list.BuildFileList(key, ScanContext(nullptr), false, 0, 0)) return 2;
    const double scan = Seconds(t);
    DriveScan& drive = *list.FindDriveScan(key);

    size_t files = 0;
    uint64_t bytes = 0;
    double read = 1e9, search = 1e9;
    size_t found = 0;
    SearchCriteria c;
    c.contentText = plat::Utf8ToUtf16(argv[2]);
    c.contentMatchCase = false;
    for (int round = 0; round < rounds; ++round) {
        files = 0;
        bytes = 0;
        t = std::chrono::steady_clock::now();
        for (const FileRecord& r : drive) {
            if (!r.isDeletedFile()) continue;
            ++files;
            recovery::RecordDataReader reader(r, recovery::kSearchPolicy);
            reader.ReadAll([&](const uint8_t*, size_t n) {
                bytes += n;
                return true;
            });
        }
        read = std::min(read, Seconds(t));
        t = std::chrono::steady_clock::now();
        DriveScan* results = RunSearch(list, u"Search(1)", drive, RootRecordId, c.namePattern, c, nullptr);
        search = std::min(search, Seconds(t));
        found = results ? SearchResultRecord(*results)->children.size() : 0;
    }
    std::printf("%.3f %zu %llu %.3f %.3f %zu\n", scan, files, static_cast<unsigned long long>(bytes), read, search,
                found);
    return 0;
}
