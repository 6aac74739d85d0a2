// Devices on POSIX systems: files and block devices by their path, the physical drives of
// /sys/block as "\\.\PhysicalDriveN" (N below 16), and page-aligned buffers.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/posix/errors_posix.h"
#include "platform/posix/sysblock.h"
#include "platform/read_cache.h"
#include "platform/text.h"

namespace plat {

namespace {
using posix::SetErrno;

constexpr uint32_t kMaxRealDrives = 16;

class FdDevice : public Device {
public:
    FdDevice(int fd, uint64_t size, uint32_t sectorSize = 0) : fd_(fd), size_(size), sectorSize_(sectorSize) {}
    ~FdDevice() override { ::close(fd_); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        uint8_t* p = static_cast<uint8_t*>(buffer);
        while (length > 0) {
            ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                SetErrno();
                return false;
            }
            if (n == 0) {   // a short read is a failed read
                SetLastError(kErrorHandleEof);
                return false;
            }
            p += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    uint64_t Size() const override { return size_; }
    uint32_t LogicalSectorSize() const override { return sectorSize_; }
    bool ConcurrentReads() const override { return true; }   // pread keeps no file position

private:
    int fd_;
    uint64_t size_;
    uint32_t sectorSize_;
};

}  // namespace

namespace os {

std::unique_ptr<Device> OpenRawPath(const std::u16string& path) {
    // Without blocking: a named pipe with no writer would hold the open for ever. Only files and
    // block devices are read; the flag is cleared again for them.
    int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) { SetErrno(); return nullptr; }
    struct stat st;
    if (::fstat(fd, &st) != 0) { SetErrno(); ::close(fd); return nullptr; }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) { SetErrno(); ::close(fd); return nullptr; }
    }
    uint64_t size = 0;
    uint32_t sectorSize = 0;
    if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
#ifdef BLKGETSIZE64
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
#endif
#ifdef BLKSSZGET
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0) sectorSize = static_cast<uint32_t>(logical);
#endif
    } else {
        ::close(fd);
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    return std::make_unique<FdDevice>(fd, size, sectorSize);
}

std::unique_ptr<Device> OpenSystemVolume(char16_t) {
    SetLastError(kErrorFileNotFound);   // volumes are opened as images here
    return nullptr;
}

std::unique_ptr<Device> OpenSystemDrive(uint32_t n) {
    const std::u16string dev = n < kMaxRealDrives ? sysblock::DevicePath(n) : std::u16string();
    if (dev.empty()) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    auto raw = OpenRawPath(dev);
    if (!raw) return nullptr;
    const uint64_t size = raw->Size();
    return MakeReadCache(std::move(raw), 0, size);
}

void* AllocatePages(size_t size, bool zeroed) {
    size_t rounded = (size + 4095) & ~size_t(4095);
    void* p = nullptr;
    if (::posix_memalign(&p, 4096, rounded) != 0) return nullptr;
    if (zeroed) std::memset(p, 0, rounded);
    return p;
}
void FreePages(void* p) { std::free(p); }
}  // namespace os

}  // namespace plat
