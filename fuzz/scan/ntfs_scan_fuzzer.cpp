// Feeds the NTFS basic scan a real volume (made by mkntfs and ntfs-3g) whose first MFT records
// are replaced by the fuzzer's bytes: the walk, the linking pass, the ORPHAN folder, the lazy
// ratings and the record times must cope with whatever those records say.
#include "detectors/catalogue.h"
#include "scan/scan_context.h"
#include "disk/ntfs.h"
#include "fuzz/scan/scratch_volume.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"
#include "scan/ntfs_scan.h"
#include "scan/tree.h"

namespace {

// The first 64 KB of the MFT (64 records of 1 KB) are the fuzzer's.
constexpr size_t kMftWindow = 64 * 1024;

fuzzvol::ScratchVolume& TheVolume() {
    static fuzzvol::ScratchVolume v(NTFS_BASE_IMAGE, "ntfs-scan-fuzz", 0, kMftWindow);
    static fuzzvol::SilentPrompter prompter;
    engine::SetPrompter(&prompter);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzvol::ScratchVolume& v = TheVolume();
    if (!v.Load(data, size)) return 0;

    CFileList list;
    if (list.BuildFileList(v.key(), ScanContext(nullptr, engine::CurrentPrompter(), AppSettings(), TheTypeCatalogue()), false, 0, 0)) {
        DriveScan* scan = list.FindDriveScan(v.key());
        if (scan) {
            for (FileRecord& r : *scan) {
                std::u16string text;
                RateRecord(r);
                RecoveryChanceText(text, r);
                uint64_t ft = 0;
                NtfsRecordTime(r, ft);
            }
        }
    }
    return 0;
}
