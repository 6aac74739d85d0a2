// Opens the cluster viewer (modeless, hidden) on one record of an image and prints how long its
// initialisation took: the unit list with each unit's allocation, and the first unit shown.
//   viewer_time fat IMAGE FIRST_CLUSTER SIZE     a FAT record (contiguous clusters)
//   viewer_time ntfs IMAGE MFT_RECORD            an NTFS record found through the MFT
//   viewer_time raw IMAGE FIRST_SECTOR SIZE      sectors of a whole disk
// Each case runs five times; the line gives the fastest and the slowest run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/viewer_dlg.h"
#include "disk/fat.h"
#include "disk/ntfs.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "ui/prompter.h"

namespace {
class Silent : public ui::Prompter {
public:
    int Message(HWND, const std::u16string& text, UINT) override {
        std::fprintf(stderr, "message: %s\n", plat::Utf16ToUtf8(text).c_str());
        return IDOK;
    }
};
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: viewer_time fat|ntfs|raw IMAGE NUMBER [SIZE]\n");
        return 2;
    }
    const std::u16string kind = plat::FromWide(argv[1]);
    auto drive = plat::RegisterImage(plat::FromWide(argv[2]));
    if (!drive) {
        std::fprintf(stderr, "cannot register the image\n");
        return 1;
    }
    FileRecord r;
    r.isDeleted = true;
    const std::u16string letter{drive->letter, u':'};
    if (kind == u"fat") {
        r.kind = RecordKind::Fat;
        r.device = FAT_OpenDevice(letter);
        r.firstUnit = std::stoull(argv[3]);
        r.size = argc > 4 ? std::stoull(argv[4]) : 0;
    } else if (kind == u"ntfs") {
        r.kind = RecordKind::Ntfs;
        r.device = OpenMFT(letter.c_str());
        r.id = std::stoull(argv[3]);
        r.size = 1;
    } else {
        r.kind = RecordKind::PhysicalDrive;
        r.device = RAW_OpenDevice(drive->driveNumber);
        r.firstUnit = std::stoull(argv[3]);
        r.size = argc > 4 ? std::stoull(argv[4]) : 0;
    }
    if (r.device == kInvalidDeviceHandle) {
        std::fprintf(stderr, "cannot open the device\n");
        return 1;
    }
    Silent silent;
    engine::SetPrompter(&silent);
    std::vector<double> ms;
    size_t units = 0, red = 0;
    for (int run = 0; run < 5; ++run) {
        CViewerDlg dlg(r);
        const auto t0 = std::chrono::steady_clock::now();
        dlg.Create(nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        units = dlg.Units().size();
        red = static_cast<size_t>(std::count_if(dlg.Units().begin(), dlg.Units().end(),
                                                [](const ViewerUnit& u) { return u.unitFree == 0; }));
        dlg.Destroy();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %zu units (%zu in use), opened in %.1f ms (slowest %.1f ms)\n",
                plat::Utf16ToUtf8(kind).c_str(), units, red, ms.front(), ms.back());
    engine::SetPrompter(nullptr);
    return 0;
}
