// The set-up the volume fuzzers share: a fixture image read once, a scratch copy of it
// registered as a drive, and a window of its bytes that each input replaces. The copy is
// removed when the fuzzer exits.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout/boot.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "core/prompter.h"

namespace fuzzvol {

class SilentPrompter : public engine::Prompter {
public:
    int Message(const std::u16string&, uint32_t) override { return engine::kAnswerOk; }
};

class ScratchVolume {
public:
    // `image` is an NTFS fixture; the window is `windowSize` bytes from `windowStart` bytes after
    // the start of the MFT. Aborts when the fixture does not fit (a broken build, not an input).
    ScratchVolume(const char* image, const char* name, uint64_t windowStart, size_t windowSize)
        : windowSize_(windowSize) {
        int in = ::open(image, O_RDONLY);
        if (in < 0) std::abort();
        off_t size = ::lseek(in, 0, SEEK_END);
        base_.resize(static_cast<size_t>(size));
        if (::pread(in, base_.data(), base_.size(), 0) != size) std::abort();
        ::close(in);
        layout::ntfs::Geometry g;
        if (!layout::ntfs::ParseBootSector(base_.data(), base_.size(), g)) std::abort();
        windowOffset_ = g.mftCluster * g.sectorsPerCluster * g.bytesPerSector + windowStart;
        if (windowOffset_ + windowSize_ > base_.size()) std::abort();
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp ? tmp : "/tmp") + "/solvane-" + name + "-" + std::to_string(::getpid()) + ".img";
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd_ < 0 || ::pwrite(fd_, base_.data(), base_.size(), 0) != size) std::abort();
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(path_));
        if (!drive) std::abort();
        key_ = std::u16string{plat::AsciiUpper(drive->letter), u':'};
    }
    ~ScratchVolume() { ::unlink(path_.c_str()); }

    // The fixture's window with the input over its start; false when the copy cannot be written.
    bool Load(const uint8_t* data, size_t size) {
        std::vector<uint8_t> window(base_.begin() + static_cast<ptrdiff_t>(windowOffset_),
                                    base_.begin() + static_cast<ptrdiff_t>(windowOffset_ + windowSize_));
        std::memcpy(window.data(), data, std::min(size, windowSize_));
        return ::pwrite(fd_, window.data(), window.size(), static_cast<off_t>(windowOffset_)) ==
               static_cast<ssize_t>(window.size());
    }
    // The drive the copy is registered as ("Y:").
    const std::u16string& key() const { return key_; }

private:
    std::vector<uint8_t> base_;
    uint64_t windowOffset_ = 0;
    size_t windowSize_;
    std::string path_;
    int fd_ = -1;
    std::u16string key_;
};

}  // namespace fuzzvol
