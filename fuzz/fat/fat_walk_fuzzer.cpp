// Random volumes: the boot sector checks, then open and walk every folder through a registered
// image file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "disk/fat.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// `budget` is shared by reference across the whole recursion and pays for each FAT_GetNextFile
// call, so folders that point back at each other still end. It must stay signed: once it reaches
// 0, each returning level decrements it again (-1, -2, ...), and an unsigned value would wrap and
// let the walk go on.
void Walk(FatFileHandle dir, int depth, int& budget) {
    FatFileInfo info;
    while (budget-- > 0 && FAT_GetNextFile(dir, &info) == DS_OK) {
        // "." and ".." are not entered, as they lead back to the same folder or its parent. The
        // root is depth 0, so the deepest folder walked is at depth 6.
        if (info.isDirectory && depth < 6 && info.chainLength != 0 &&
            !(info.name[0] == u'.' && (info.name[1] == 0 || (info.name[1] == u'.' && info.name[2] == 0))))
            Walk(info.handle, depth + 1, budget);
        // Closed only after the recursion, which reads through this handle.
        FAT_CloseHandle(info.handle);
    }
}

std::string ImagePath() {
    const char* t = std::getenv("TMPDIR");
    return std::string(t ? t : "/tmp") + "/solvane-fat-fuzz-" + std::to_string(getpid()) + ".img";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs before the size limits, so inputs under 512 bytes reach the boot sector parser too.
    fat::Geometry g;
    fat::ParseBootSector(data, size, size, g);
    if (size < 512 || size > (4u << 20)) return 0;

    static const std::string path = ImagePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    plat::UnregisterAllImages();
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!d || d->wholeDisk) return 0;
    std::u16string dev = std::u16string(1, d->letter) + u":";
    DeviceHandle h = FAT_OpenDevice(dev);
    if (h == kInvalidDeviceHandle) return 0;
    uint32_t n = 0;
    uint64_t chain[8];
    FAT_GetClusterChainSize(h, 2, &n);
    FAT_GetClusterChain(h, 2, chain, 8);
    FatFileHandle root = 0;
    if (FAT_OpenRootDirectory(h, &root) == DS_OK) {
        int budget = 4000;
        Walk(root, 0, budget);
        FAT_CloseHandle(root);
    }
    FAT_CloseDevice(h);
    return 0;
}
