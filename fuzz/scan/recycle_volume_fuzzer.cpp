// The Recycle Bin listing over a real NTFS volume (mkntfs and ntfs-3g) whose records of the
// user files, $Recycle.Bin, its user folders and their $I/$R pairs (MFT records 64 to 95) are
// replaced by the fuzzer's bytes: folder indexes, references, sequence numbers and $I contents
// may say anything; the listing must end, and every stored item it lists must read back.
#include <vector>

#include "detectors/catalogue.h"
#include "fuzz/scan/scratch_volume.h"
#include "reader/data_reader.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"

namespace {

// Records 64 to 95 of 1 KB.
constexpr uint64_t kFirstRecord = 64;
constexpr size_t kWindow = 32 * 1024;

fuzzvol::ScratchVolume& TheVolume() {
    static fuzzvol::ScratchVolume v(RECYCLE_BASE_IMAGE, "recycle-fuzz", kFirstRecord * 1024, kWindow);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzvol::ScratchVolume& v = TheVolume();
    if (!v.Load(data, size)) return 0;

    static fuzzvol::SilentPrompter prompter;
    CAppSettings settings = AppSettings();
    settings.ScanRecycleBin = true;
    CFileList list;
    if (!list.BuildFileList(v.key(), ScanContext(nullptr, prompter, settings, TheTypeCatalogue()), false, 0, 0)) return 0;
    DriveScan* scan = list.FindDriveScan(v.key());
    if (!scan) return 0;
    for (const FileRecord& r : *scan) {
        if (r.kind != RecordKind::RecycleBin || r.isFolder) continue;
        recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
        std::vector<uint8_t> bytes;
        reader.ReadWholeData(bytes);
    }
    return 0;
}
