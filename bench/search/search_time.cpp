// search_time IMAGE TEXT [ROUNDS] [--match-case] [--encoding ansi|utf-8|utf-16|all]
//             [--boyer-moore] [--sse2] [--threads N]
// On a volume image, scans it, then times in turn (best of ROUNDS, default 3) reading every
// deleted file through the data reader with the search's policy (the bytes are only counted) and
// the content search of every deleted file for TEXT (RunSearch from the root), in the forms that
// --encoding names (default all), letters folded unless --match-case. With --boyer-moore the
// content test is Boyer-Moore alone on the UTF-8 form (the matcher before the vectorised
// filter), with --sse2 the filter's SSE2 steps where AVX2 is there, with --threads N the content
// tests on N threads (1: all on the walk's thread; default: as many as the search takes on this
// machine). Prints: scan seconds, files, bytes read, read seconds, search seconds, files found,
// threads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "detectors/catalogue.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/data_reader.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"
#include "search/candidates.h"
#include "search/content_jobs.h"
#include "search/search.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The content search as it was: Boyer-Moore over each unit and the seam before it.
size_t BoyerMooreSearch(DriveScan& drive, const SearchCriteria& c) {
    ContentPattern p = TextPatternInCodePage(65001, c.contentText);
    const BoyerMoore bm(p, !c.contentMatchCase);
    const size_t keep = bm.length() - 1;
    size_t found = 0;
    std::vector<uint8_t> carry, seam;
    for (const FileRecord& r : drive) {
        if (!r.isDeletedFile()) continue;
        bool hit = false;
        carry.clear();
        recovery::RecordDataReader reader(r, recovery::kSearchPolicy);
        reader.ReadAll([&](const uint8_t* data, size_t n) {
            if (!carry.empty()) {
                seam = carry;
                seam.insert(seam.end(), data, data + std::min(keep, n));
                hit = bm.Contains(seam.data(), seam.size());
            }
            hit = hit || bm.Contains(data, n);
            if (n >= keep) carry.assign(data + n - keep, data + n);
            else carry.insert(carry.end(), data, data + n);
            if (carry.size() > keep) carry.erase(carry.begin(), carry.end() - static_cast<ptrdiff_t>(keep));
            return !hit;
        });
        found += hit;
    }
    return found;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: search_time IMAGE TEXT [ROUNDS] [--match-case] [--encoding FORM] "
                             "[--boyer-moore] [--sse2] [--threads N]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    SearchCriteria c;
    c.contentText = plat::Utf8ToUtf16(argv[2]);
    bool boyerMoore = false;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--match-case") c.contentMatchCase = true;
        else if (a == "--boyer-moore") boyerMoore = true;
        else if (a == "--sse2") search_scan::UseSse2Only(true);
        else if (a == "--threads" && i + 1 < argc) SetSearchThreads(static_cast<unsigned>(std::atoi(argv[++i])));
        else if (a == "--encoding" && i + 1 < argc) {
            const std::string e = argv[++i];
            c.contentForms = e == "ansi" ? kTextAnsi : e == "utf-8" ? kTextUtf8 : e == "utf-16" ? kTextUtf16 : kAllTextForms;
        }
    }
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(argv[1]));
    if (!d || d->wholeDisk) {
        std::fprintf(stderr, "%s: not a volume image\n", argv[1]);
        return 2;
    }
    CFileList list;
    const DriveKey key = LogicalDriveKey(d->letter);
    auto t = std::chrono::steady_clock::now();
    if (!list.BuildFileList(key, ScanContext(nullptr, engine::CurrentPrompter(), AppSettings(), TheTypeCatalogue()), false, 0, 0)) return 2;
    const double scan = Seconds(t);
    DriveScan& drive = *list.FindDriveScan(key);

    size_t files = 0;
    uint64_t bytes = 0;
    double read = 1e9, search = 1e9;
    size_t found = 0;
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
        if (boyerMoore) {
            found = BoyerMooreSearch(drive, c);
        } else {
            DriveScan* results = RunSearch(list, u"Search(1)", drive, RootRecordId, c.namePattern, c, nullptr);
            found = results ? SearchResultRecord(*results)->children.size() : 0;
        }
        search = std::min(search, Seconds(t));
    }
    std::printf("%.3f %zu %llu %.3f %.3f %zu %u\n", scan, files, static_cast<unsigned long long>(bytes), read, search,
                found, boyerMoore ? 1u : SearchThreads());
    return 0;
}
