// Expert Witness images through libewf.
#include <libewf.h>

#include <cstring>

#include "platform/os.h"
#include "platform/text.h"

namespace plat::os {

namespace {

class EwfDevice : public Device {
public:
    EwfDevice(libewf_handle_t* handle, uint64_t size) : handle_(handle), size_(size) {}
    ~EwfDevice() override {
        libewf_handle_close(handle_, nullptr);
        libewf_handle_free(&handle_, nullptr);
    }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > size_ || length > size_ - offset) {
            SetLastError(kErrorHandleEof);
            return false;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        while (length > 0) {
            const ssize_t got = libewf_handle_read_random(handle_, out, length, static_cast<off64_t>(offset), nullptr);
            if (got <= 0) {
                SetLastError(kErrorReadFault);
                return false;
            }
            out += got;
            offset += static_cast<uint64_t>(got);
            length -= static_cast<size_t>(got);
        }
        return true;
    }
    uint64_t Size() const override { return size_; }

private:
    libewf_handle_t* handle_;
    uint64_t size_;
};

}  // namespace

std::unique_ptr<Device> OpenExpertWitness(const std::u16string& firstSegment) {
    const std::string name = Utf16ToUtf8(firstSegment);
    char** names = nullptr;
    int count = 0;
    if (libewf_glob(name.c_str(), name.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, nullptr) != 1 || count < 1) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    libewf_handle_t* handle = nullptr;
    size64_t size = 0;
    bool ok = libewf_handle_initialize(&handle, nullptr) == 1;
    // The file starts as a segment file does: a refusal to open it means its sections are
    // damaged or end too early (a copy cut short).
    ok = ok && libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, nullptr) == 1;
    ok = ok && libewf_handle_get_media_size(handle, &size, nullptr) == 1;
    // A segment file cut inside its chunks, or a later segment missing, still opens, and the
    // chunks it lacks read as zeros: such an image is refused rather than read as a disk of
    // zeros.
    ok = ok && libewf_handle_segment_files_corrupted(handle, nullptr) == 0;
    libewf_glob_free(names, count, nullptr);
    if (!ok) {
        if (handle) {
            libewf_handle_close(handle, nullptr);
            libewf_handle_free(&handle, nullptr);
        }
        SetLastError(kErrorFileCorrupt);
        return nullptr;
    }
    return std::make_unique<EwfDevice>(handle, size);
}

}  // namespace plat::os
