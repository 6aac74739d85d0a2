// The Recycle Bin listing over a real NTFS volume (mkntfs and ntfs-3g) whose records of the
// user files, $Recycle.Bin, its user folders and their $I/$R pairs (MFT records 64 to 95) are
// replaced by the fuzzer's bytes: folder indexes, references, sequence numbers and $I contents
// may say anything; the listing must end, and every stored item it lists must read back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout/boot.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "recovery/data_reader.h"
#include "scan/file_list.h"
#include "scan/prompter.h"
#include "scan/scan_context.h"

namespace {

class SilentPrompter : public engine::Prompter {
public:
    int Message(const std::u16string&, uint32_t) override { return engine::kAnswerOk; }
};

struct Volume {
    std::vector<uint8_t> base;
    uint64_t windowOffset = 0;
    std::string path;
    int fd = -1;
    std::u16string key;
};

// Records 64 to 95 of 1 KB.
constexpr uint64_t kFirstRecord = 64;
constexpr size_t kWindow = 32 * 1024;

Volume& TheVolume() {
    static Volume v = [] {
        Volume v;
        int in = ::open(RECYCLE_BASE_IMAGE, O_RDONLY);
        if (in < 0) std::abort();
        off_t size = ::lseek(in, 0, SEEK_END);
        v.base.resize(static_cast<size_t>(size));
        if (::pread(in, v.base.data(), v.base.size(), 0) != size) std::abort();
        ::close(in);
        layout::ntfs::Geometry g;
        if (!layout::ntfs::ParseBootSector(v.base.data(), v.base.size(), g)) std::abort();
        v.windowOffset = g.mftCluster * g.sectorsPerCluster * g.bytesPerSector + kFirstRecord * 1024;
        if (v.windowOffset + kWindow > v.base.size()) std::abort();
        const char* tmp = std::getenv("TMPDIR");
        v.path = std::string(tmp ? tmp : "/tmp") + "/solvane-recycle-fuzz-" + std::to_string(::getpid()) + ".img";
        v.fd = ::open(v.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (v.fd < 0 || ::pwrite(v.fd, v.base.data(), v.base.size(), 0) != size) std::abort();
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(v.path));
        if (!drive) std::abort();
        v.key = std::u16string{plat::AsciiUpper(drive->letter), u':'};
        std::atexit([] { ::unlink(TheVolume().path.c_str()); });
        return v;
    }();
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Volume& v = TheVolume();
    std::vector<uint8_t> window(v.base.begin() + static_cast<ptrdiff_t>(v.windowOffset),
                                v.base.begin() + static_cast<ptrdiff_t>(v.windowOffset + kWindow));
    std::memcpy(window.data(), data, std::min(size, kWindow));
    if (::pwrite(v.fd, window.data(), window.size(), static_cast<off_t>(v.windowOffset)) !=
        static_cast<ssize_t>(window.size()))
        return 0;

    static SilentPrompter prompter;
    CAppSettings settings = AppSettings();
    settings.ScanRecycleBin = true;
    CFileList list;
    if (!list.BuildFileList(v.key, ScanContext(nullptr, prompter, settings), false, 0, 0)) return 0;
    DriveScan* scan = list.FindDriveScan(v.key);
    if (!scan) return 0;
    for (const FileRecord& r : *scan) {
        if (r.kind != RecordKind::RecycleBin || r.isFolder) continue;
        recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
        std::vector<uint8_t> bytes;
        reader.ReadWholeData(bytes);
    }
    return 0;
}
