// The physical scan of a small real NTFS volume (made by mkntfs and ntfs-3g) whose boot sector
// is the fuzzer's: whatever geometry it claims, the scan examines at most the units the image
// holds, and ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "detectors/catalogue.h"
#include "scan/scan_context.h"
#include "fuzz/scan/scratch_volume.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"

namespace {

constexpr size_t kBootBytes = 512;

struct Volume {
    Volume() {
        const int in = ::open(PHYSICAL_BASE_IMAGE, O_RDONLY);
        if (in < 0) std::abort();
        const off_t size = ::lseek(in, 0, SEEK_END);
        base.resize(static_cast<size_t>(size));
        if (size < static_cast<off_t>(kBootBytes) || ::pread(in, base.data(), base.size(), 0) != size) std::abort();
        ::close(in);
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp ? tmp : "/tmp") + "/solvane-physical-fuzz-" + std::to_string(::getpid()) + ".img";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::pwrite(fd, base.data(), base.size(), 0) != size) std::abort();
        engine::SetPrompter(&prompter);
    }
    ~Volume() { ::unlink(path.c_str()); }
    std::vector<uint8_t> base;
    std::string path;
    int fd = -1;
    fuzzvol::SilentPrompter prompter;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Volume v;
    std::vector<uint8_t> boot(v.base.begin(), v.base.begin() + kBootBytes);
    std::memcpy(boot.data(), data, size < kBootBytes ? size : kBootBytes);
    if (::pwrite(v.fd, boot.data(), boot.size(), 0) != static_cast<ssize_t>(boot.size())) return 0;
    // Registered afresh: the geometry is read from the new boot sector.
    plat::UnregisterAllImages();
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(v.path));
    if (!drive || drive->wholeDisk) return 0;
    CFileList list;
    list.BuildFileList(std::u16string{plat::AsciiUpper(drive->letter), u':'},
                       ScanContext(nullptr, engine::CurrentPrompter(), AppSettings(), TheTypeCatalogue()), true, 0, 0);
    return 0;
}
