// Random FAT volumes through the whole basic scan: classification, open, the folder walk with
// its ratings, MarkEmptyFolders and the status texts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "detectors/catalogue.h"
#include "scan/scan_context.h"
#include "disk/fat.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"
#include "core/prompter.h"
#include "scan/tree.h"

namespace {

// Answers every message with OK at once, so a scan that asks something never waits for a user.
class SilentPrompter : public engine::Prompter {
public:
    int Message(const std::u16string&, uint32_t) override { return engine::kAnswerOk; }
};

std::string ImagePath() {
    const char* t = std::getenv("TMPDIR");
    return std::string(t ? t : "/tmp") + "/solvane-fat-scan-fuzz-" + std::to_string(::getpid()) + ".img";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (4u << 20)) return 0;
    // Static because SetPrompter gets its address, which is read back through CurrentPrompter on
    // later inputs too.
    static SilentPrompter prompter;
    engine::SetPrompter(&prompter);
    // Runs once, on the first input, so a single exit handler is registered. atexit takes a plain
    // function, which cannot capture the path; the handler builds it again from the same process
    // id.
    static const std::string path = [] {
        std::string p = ImagePath();
        std::atexit([] { ::unlink(ImagePath().c_str()); });
        return p;
    }();
    // Opening with "wb" empties the file, so a short input keeps no tail of a longer one before
    // it.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    plat::UnregisterAllImages();
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!d || d->wholeDisk) return 0;
    std::u16string key{d->letter, u':'};

    CFileList list;
    // The false asks for the basic scan; the physical scan passes true here.
    if (list.BuildFileList(key, ScanContext(nullptr, engine::CurrentPrompter(), AppSettings(), TheTypeCatalogue()), false, 0, 0)) {
        if (DriveScan* scan = list.FindDriveScan(key)) {
            for (FileRecord& r : *scan) {
                std::u16string text;
                // Rated first, so that the status text is made from a rated record.
                RateRecord(r);
                RecoveryChanceText(text, r);
            }
        }
    }
    return 0;
}
