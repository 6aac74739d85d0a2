// Devices on Windows: image files by their path, and volumes and physical drives opened
// unbuffered through CreateFileW, read through the read cache.
#include "platform/win32/win.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/read_cache.h"
#include "platform/text.h"

namespace plat {

namespace {
using win::kMaxTransfer;
using win::TakeLastError;

// Reads exactly `length` bytes or fails, in pieces of at most kMaxTransfer. The offset travels in
// OVERLAPPED, so no separate seek is needed before a read. On failure the front of `out` may
// already have been written.
bool ReadExact(HANDLE h, uint64_t offset, uint8_t* out, size_t length) {
    while (length > 0) {
        DWORD want = static_cast<DWORD>(std::min(length, kMaxTransfer));
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(h, out, want, &got, &ov)) {
            TakeLastError();
            return false;
        }
        if (got == 0) {   // a short read is a failed read
            SetLastError(kErrorHandleEof);
            return false;
        }
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

// An image file (or anything opened by its own path): buffered reads at any offset.
class FileDevice : public Device {
public:
    FileDevice(HANDLE h, uint64_t size) : h_(h), size_(size) {}
    ~FileDevice() override { ::CloseHandle(h_); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > size_ || length > size_ - offset) {
            SetLastError(kErrorHandleEof);
            return false;
        }
        return ReadExact(h_, offset, static_cast<uint8_t*>(buffer), length);
    }
    uint64_t Size() const override { return size_; }
    // Each read names its offset (OVERLAPPED): no file position is shared between them.
    bool ConcurrentReads() const override { return true; }

private:
    HANDLE h_;
    uint64_t size_;
};

// A volume or physical drive opened unbuffered: the system accepts only sector-aligned offsets,
// lengths and buffers, so a request that is not aligned goes through a page-aligned bounce buffer.
class RawDevice : public Device {
public:
    RawDevice(HANDLE h, uint64_t size, uint32_t sectorSize)
        : h_(h), size_(size), sector_(sectorSize) {}
    ~RawDevice() override { ::CloseHandle(h_); }

    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (length == 0) return true;
        if (size_ && (offset > size_ || length > size_ - offset)) {
            SetLastError(kErrorHandleEof);
            return false;
        }
        uint8_t* out = static_cast<uint8_t*>(buffer);
        if (offset % sector_ == 0 && length % sector_ == 0 &&
            reinterpret_cast<uintptr_t>(out) % sector_ == 0)
            return ReadExact(h_, offset, out, length);
        // One bounce buffer, used by one read at a time.
        const std::lock_guard<std::mutex> lock(bounceLock_);
        if (bounce_.empty()) bounce_ = AlignedBuffer(kBounce);
        if (bounce_.empty()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        while (length > 0) {
            uint64_t start = offset - offset % sector_;
            size_t skip = static_cast<size_t>(offset - start);
            size_t span = std::min(length, kBounce - skip);
            size_t aligned = (skip + span + sector_ - 1) / sector_ * sector_;
            if (!ReadExact(h_, start, bounce_.data(), aligned)) return false;
            std::memcpy(out, bounce_.data() + skip, span);
            out += span;
            offset += span;
            length -= span;
        }
        return true;
    }
    uint64_t Size() const override { return size_; }
    uint32_t LogicalSectorSize() const override { return sector_; }
    bool ConcurrentReads() const override { return true; }

private:
    static constexpr size_t kBounce = size_t(1) << 20;   // a multiple of every sector size
    HANDLE h_;
    uint64_t size_;
    uint32_t sector_;
    std::mutex bounceLock_;
    AlignedBuffer bounce_;
};

// Accepts only a power of two from 512 to 65536, which always divides kBounce. Otherwise it falls
// back to 512, so the result is never zero and can be used as a divisor in RawDevice.
uint32_t SectorSizeOf(HANDLE h) {
    DISK_GEOMETRY g{};
    DWORD ret = 0;
    if (::DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &ret, nullptr) &&
        g.BytesPerSector >= 512 && g.BytesPerSector <= 65536 &&
        (g.BytesPerSector & (g.BytesPerSector - 1)) == 0)
        return g.BytesPerSector;
    return 512;
}

// Asks the disk driver first, then tries the plain file size. 0 tells RawDevice and WithReadCache
// that the length is unknown.
uint64_t LengthOf(HANDLE h) {
    GET_LENGTH_INFORMATION len{};
    DWORD ret = 0;
    if (::DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof len, &ret, nullptr) &&
        len.Length.QuadPart > 0)
        return static_cast<uint64_t>(len.Length.QuadPart);
    LARGE_INTEGER s{};
    if (::GetFileSizeEx(h, &s) && s.QuadPart > 0) return static_cast<uint64_t>(s.QuadPart);
    return 0;
}

// Opens a real volume or drive read-only, sharing read, write and delete with the system.
std::unique_ptr<Device> OpenRawDevice(const std::wstring& path) {
    // FILE_FLAG_NO_BUFFERING is what brings in the alignment rules that RawDevice::ReadAt has to
    // meet.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    uint32_t sector = SectorSizeOf(h);
    uint64_t size = LengthOf(h);
    // From here the device owns the handle and closes it in its destructor.
    return std::make_unique<RawDevice>(h, size, sector);
}

std::unique_ptr<Device> WithReadCache(std::unique_ptr<Device> raw) {
    if (!raw) return nullptr;
    // Read before the move below, which leaves `raw` empty. A cache window of length 0 would
    // refuse every read of one byte or more.
    uint64_t size = raw->Size();
    if (size == 0) return raw;   // size unknown: plain reads, the read-ahead needs the end
    return MakeReadCache(std::move(raw), 0, size);
}

}  // namespace

namespace os {

std::unique_ptr<Device> OpenRawPath(const std::u16string& path) {
    std::wstring w = ToWide(path);
    if (w.rfind(L"\\\\.\\", 0) == 0) return OpenRawDevice(w);
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // No FileDevice owns the handle yet, so each failure from here on must close it by hand.
    if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    LARGE_INTEGER s{};
    if (!::GetFileSizeEx(h, &s)) {
        // Comes before CloseHandle, which could replace the error code of the failed call.
        TakeLastError();
        ::CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<FileDevice>(h, static_cast<uint64_t>(s.QuadPart));
}

std::unique_ptr<Device> OpenSystemVolume(char16_t letter) {
    return WithReadCache(OpenRawDevice(win::DevicePathOf(letter)));
}

std::unique_ptr<Device> OpenSystemDrive(uint32_t n) {
    // Drive 2 becomes \\.\PhysicalDrive2.
    return WithReadCache(OpenRawDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(n)));
}

// VirtualAlloc gives zeroed, page-aligned memory (its pages are cleared as they are first
// touched, so there is nothing to save when they need not be).
void* AllocatePages(size_t size, bool /*zeroed*/) {
    return ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void FreePages(void* p) {
    if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}
}  // namespace os

}  // namespace plat
