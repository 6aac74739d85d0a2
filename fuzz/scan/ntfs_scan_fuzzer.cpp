// Feeds the NTFS basic scan a real volume (made by mkntfs and ntfs-3g) whose first MFT records
// are replaced by the fuzzer's bytes: the walk, the linking pass, the ORPHAN folder, the lazy
// ratings and the record times must cope with whatever those records say.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk/ntfs.h"
#include "layout/boot.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"
#include "scan/ntfs_scan.h"
#include "scan/prompter.h"
#include "scan/tree.h"

namespace {

class SilentPrompter : public engine::Prompter {
public:
    int Message(const std::u16string&, uint32_t) override { return engine::kAnswerOk; }
};

struct Volume {
    std::vector<uint8_t> base;
    uint64_t mftOffset = 0;
    std::string path;
    int fd = -1;
    std::u16string key;
};

Volume& TheVolume() {
    static Volume v = [] {
        Volume v;
        int in = ::open(NTFS_BASE_IMAGE, O_RDONLY);
        if (in < 0) std::abort();
        off_t size = ::lseek(in, 0, SEEK_END);
        v.base.resize(static_cast<size_t>(size));
        if (::pread(in, v.base.data(), v.base.size(), 0) != size) std::abort();
        ::close(in);
        layout::ntfs::Geometry g;
        if (!layout::ntfs::ParseBootSector(v.base.data(), v.base.size(), g)) std::abort();
        v.mftOffset = g.mftCluster * g.sectorsPerCluster * g.bytesPerSector;
        const char* tmp = std::getenv("TMPDIR");
        v.path = std::string(tmp ? tmp : "/tmp") + "/solvane-ntfs-scan-fuzz-" + std::to_string(::getpid()) + ".img";
        v.fd = ::open(v.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (v.fd < 0 || ::pwrite(v.fd, v.base.data(), v.base.size(), 0) != size) std::abort();
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(v.path));
        if (!drive) std::abort();
        v.key = std::u16string{plat::AsciiUpper(drive->letter), u':'};
        static SilentPrompter prompter;
        engine::SetPrompter(&prompter);
        std::atexit([] { ::unlink(TheVolume().path.c_str()); });
        return v;
    }();
    return v;
}

// The first 64 KB of the MFT (64 records of 1 KB) are the fuzzer's.
constexpr size_t kMftWindow = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Volume& v = TheVolume();
    size_t n = std::min(size, kMftWindow);
    std::vector<uint8_t> window(v.base.begin() + static_cast<ptrdiff_t>(v.mftOffset),
                                v.base.begin() + static_cast<ptrdiff_t>(v.mftOffset + kMftWindow));
    std::memcpy(window.data(), data, n);
    if (::pwrite(v.fd, window.data(), window.size(), static_cast<off_t>(v.mftOffset)) !=
        static_cast<ssize_t>(window.size()))
        return 0;

    CFileList list;
    if (list.BuildFileList(v.key, nullptr, false, 0, 0)) {
        DriveScan* scan = list.FindDriveScan(v.key);
        if (scan) {
            for (FileRecord& r : *scan) {
                std::u16string text;
                RecoveryChanceText(text, r);
                uint64_t ft = 0;
                NtfsRecordTime(r, ft);
            }
        }
    }
    return 0;
}
