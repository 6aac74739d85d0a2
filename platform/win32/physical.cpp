// Physical drives on Windows: geometry and model text of "\\.\PhysicalDriveN", and the numbers
// of the drives present (registered whole-disk images are answered before these are asked).
#include "platform/win32/win.h"

#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {

constexpr uint32_t kMaxRealDrives = 16;
constexpr DWORD kDescriptorBufferSize = 10000;
// The fixed part of STORAGE_DEVICE_DESCRIPTOR, before its variable-length raw properties.
constexpr DWORD kDescriptorHead = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);

// A handle for device queries only: no read or write access is asked, so the queries work
// without administrator rights and never disturb the drive.
class QueryHandle {
public:
    explicit QueryHandle(uint32_t n) {
        wchar_t path[32];
        swprintf(path, 32, L"\\\\.\\PhysicalDrive%u", n);
        h_ = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    ~QueryHandle() {
        if (ok()) ::CloseHandle(h_);
    }
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A zero-terminated text at `offset` of a descriptor of `size` bytes; empty when the offset is
// 0 or outside the descriptor.
std::string TextAt(const uint8_t* data, DWORD size, DWORD offset) {
    if (offset == 0 || offset >= size) return {};
    const char* p = reinterpret_cast<const char*>(data + offset);
    size_t max = size - offset;
    size_t n = 0;
    while (n < max && p[n] != '\0') ++n;
    return std::string(p, n);
}

}  // namespace

bool os::SystemDriveGeometry(uint32_t driveNumber, DriveGeometry& out) {
    QueryHandle h(driveNumber);
    if (!h.ok()) {
        SetLastError(::GetLastError());
        return false;
    }
    DWORD got = 0;
    // The extended form also tells the exact size of the drive.
    DISK_GEOMETRY_EX ex{};
    if (::DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &ex, sizeof ex, &got,
                          nullptr) &&
        got >= sizeof(DISK_GEOMETRY) + sizeof(LARGE_INTEGER)) {
        out = DriveGeometry{};
        out.cylinders = static_cast<uint64_t>(ex.Geometry.Cylinders.QuadPart);
        out.mediaType = static_cast<uint32_t>(ex.Geometry.MediaType);
        out.tracksPerCylinder = ex.Geometry.TracksPerCylinder;
        out.sectorsPerTrack = ex.Geometry.SectorsPerTrack;
        out.bytesPerSector = ex.Geometry.BytesPerSector;
        out.exactSize = ex.DiskSize.QuadPart > 0 ? static_cast<uint64_t>(ex.DiskSize.QuadPart) : 0;
        return true;
    }
    DISK_GEOMETRY g{};
    if (!::DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &got,
                           nullptr) ||
        got < sizeof g) {
        SetLastError(::GetLastError());
        return false;
    }
    out = DriveGeometry{};
    out.cylinders = static_cast<uint64_t>(g.Cylinders.QuadPart);
    out.mediaType = static_cast<uint32_t>(g.MediaType);
    out.tracksPerCylinder = g.TracksPerCylinder;
    out.sectorsPerTrack = g.SectorsPerTrack;
    out.bytesPerSector = g.BytesPerSector;
    return true;
}

bool os::SystemDriveModel(uint32_t driveNumber, std::string& vendor, std::string& product) {
    QueryHandle h(driveNumber);
    if (!h.ok()) {
        SetLastError(::GetLastError());
        return false;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> buf(kDescriptorBufferSize, 0);
    DWORD got = 0;
    if (!::DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buf.data(),
                           kDescriptorBufferSize, &got, nullptr) ||
        got < kDescriptorHead) {
        SetLastError(::GetLastError());
        return false;
    }
    STORAGE_DEVICE_DESCRIPTOR desc{};
    std::memcpy(&desc, buf.data(), kDescriptorHead);
    // The descriptor says how much of it is valid; never look past what was returned.
    DWORD size = desc.Size < got ? desc.Size : got;
    vendor = TextAt(buf.data(), size, desc.VendorIdOffset);
    product = TextAt(buf.data(), size, desc.ProductIdOffset);
    return true;
}

std::vector<uint32_t> os::SystemDriveNumbers() {
    std::vector<uint32_t> v;
    for (uint32_t n = 0; n < kMaxRealDrives; ++n)
        if (QueryHandle(n).ok()) v.push_back(n);
    return v;
}

}  // namespace plat
