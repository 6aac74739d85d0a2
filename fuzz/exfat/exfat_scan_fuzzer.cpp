// Random volumes: registered as an image, scanned as exFAT, and every deleted file read through
// the data reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "disk/exfat.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/data_reader.h"
#include "scan/exfat_scan.h"

namespace {

// The process id in the name keeps fuzzer processes running side by side from overwriting each
// other's image.
std::string ImagePath() {
    const char* t = std::getenv("TMPDIR");
    return std::string(t ? t : "/tmp") + "/solvane-exfat-fuzz-" + std::to_string(getpid()) + ".img";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Less than one 512-byte sector or more than 4 MiB is dropped before the disk is touched;
    // exactly 512 bytes still goes through.
    if (size < 512 || size > (4u << 20)) return 0;
    static const std::string path = ImagePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The path is the same for every input, so the registration of the previous one is dropped
    // before the rewritten file is registered.
    plat::UnregisterAllImages();
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!d || d->wholeDisk) return 0;
    const DeviceHandle h = EXFAT_OpenDevice(std::u16string{d->letter, u':'});
    if (h == kInvalidDeviceHandle) return 0;
    // The results of these two calls go unused: they run the table and chain code on damaged data.
    // Cluster 2 is the lowest cluster number exFAT has.
    const std::vector<char16_t>* upcase = nullptr;
    EXFAT_GetUpcaseTable(h, &upcase);
    std::vector<uint32_t> chain;
    EXFAT_GetClusterChain(h, 2, 64, chain);
    {
        // The inner block destroys the scan and its readers before the handle stored in the root
        // record is closed.
        DriveScan scan;
        FileRecord& root = scan.Get(RootRecordId);
        root.isFolder = true;
        root.device = h;
        root.driveLetter = d->letter;
        root.kind = RecordKind::Exfat;
        RecordId next = FirstScanId;
        PopulateExfat(nullptr, scan, root, next, 0);
        size_t budget = 64;
        for (const FileRecord& r : scan) {
            if (!r.isDeletedFile() || r.size > (1u << 20) || budget-- == 0) continue;
            recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
            reader.ReadAll([](const uint8_t*, size_t) { return true; });
        }
    }
    EXFAT_CloseDevice(h);
    return 0;
}
