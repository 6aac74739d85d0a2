// The platform layer on Windows: volumes and physical drives through CreateFileW, the volume
// questions, ordinary files, local time, error texts and the registry settings key. Registered
// images are asked first everywhere, so an image answers the same as on Linux.
#include "platform/win32/win.h"

#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/images.h"
#include "platform/os.h"
#include "platform/read_cache.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
// The module's own error code, one per thread. It stays apart from the system's value because
// clean-up calls between a failure and the caller's question could change that one.
thread_local uint32_t lastError = 0;

// Must run directly after the failing call. Any other system call in between, CloseHandle
// included, may replace the code.
void TakeLastError() { lastError = ::GetLastError(); }

// Largest single ReadFile/WriteFile; keeps the DWORD counts far from overflow.
constexpr size_t kMaxTransfer = size_t(1) << 30;

// Bit 0 stands for a, so c tests 1 << 2 = 4. The range check comes first and keeps the shift
// within 0 to 25; an upper-case letter is answered with false.
bool IsImageLetter(char16_t letter) {
    return letter >= u'a' && letter <= u'z' && (images::UsedLetters() & (1u << (letter - u'a')));
}

// Gives \\.\c: for c. There is no trailing backslash: with one, the name would mean the root
// folder of the volume and not the volume itself.
std::wstring DevicePathOf(char16_t letter) {
    std::wstring p = L"\\\\.\\";
    p += static_cast<wchar_t>(letter);
    p += L':';
    return p;
}

std::wstring RootOf(char16_t letter) {
    std::wstring p;
    p += static_cast<wchar_t>(letter);
    p += L":\\";
    return p;
}

// All or nothing: true means that length bytes arrived. After a failure the front part of out may
// already be overwritten.
bool ReadExact(HANDLE h, uint64_t offset, uint8_t* out, size_t length) {
    while (length > 0) {
        // A multiple of every accepted sector size, so splitting a large aligned request keeps
        // each piece aligned for an unbuffered handle. 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        DWORD want = static_cast<DWORD>(std::min(length, kMaxTransfer));
        OVERLAPPED ov{};
        // The position travels with the request in two halves, so the read does not depend on
        // where an earlier one left the file pointer. Offset 0x120000000 becomes Offset 0x20000000
        // and OffsetHigh 1.
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(h, out, want, &got, &ov)) {
            TakeLastError();
            return false;
        }
        if (got == 0) {   // a short read is a failed read
            lastError = kErrorHandleEof;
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
    // Takes over the handle; the destructor closes it.
    FileDevice(HANDLE h, uint64_t size) : h_(h), size_(size) {}
    ~FileDevice() override { ::CloseHandle(h_); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        // Compares by subtraction because offset + length could wrap around. With size 100, offset
        // 90 and length 20, only 10 bytes are left and the read is refused before the system is
        // asked.
        if (offset > size_ || length > size_ - offset) {
            lastError = kErrorHandleEof;
            return false;
        }
        return ReadExact(h_, offset, static_cast<uint8_t*>(buffer), length);
    }
    uint64_t Size() const override { return size_; }

private:
    HANDLE h_;
    uint64_t size_;
};

// A volume or physical drive opened unbuffered: the system accepts only sector-aligned offsets,
// lengths and buffers, so a request that is not aligned goes through a page-aligned bounce buffer.
class RawDevice : public Device {
public:
    // Takes over the handle. sectorSize must not be zero, since ReadAt divides by it; a size of 0
    // means that the length is unknown.
    RawDevice(HANDLE h, uint64_t size, uint32_t sectorSize)
        : h_(h), size_(size), sector_(sectorSize) {}
    ~RawDevice() override { ::CloseHandle(h_); }

    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (length == 0) return true;
        // With an unknown size there is nothing to compare against, so the check is skipped and
        // the system's own read finds the end.
        if (size_ && (offset > size_ || length > size_ - offset)) {
            lastError = kErrorHandleEof;
            return false;
        }
        uint8_t* out = static_cast<uint8_t*>(buffer);
        // Offset, length and buffer address must all be aligned before the caller's buffer can go
        // straight to the system. One misaligned value sends the whole request through the bounce
        // buffer.
        if (offset % sector_ == 0 && length % sector_ == 0 &&
            reinterpret_cast<uintptr_t>(out) % sector_ == 0)
            return ReadExact(h_, offset, out, length);
        // Allocated at the first unaligned read and then kept, so a device that sees only aligned
        // reads never pays for it. Unaligned reads on one object share this buffer and must not
        // run at the same time.
        if (bounce_.empty()) bounce_ = AlignedBuffer(kBounce);
        if (bounce_.empty()) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        // Each pass reads whole sectors around the wanted bytes and copies out the middle. With
        // 512-byte sectors, offset 1000 and length 100 give start 512, skip 488 and aligned 1024;
        // bytes 488 to 587 of the buffer are copied.
        while (length > 0) {
            uint64_t start = offset - offset % sector_;
            size_t skip = static_cast<size_t>(offset - start);
            // Leaving room for skip keeps the rounded-up read within the buffer, because kBounce
            // is itself a multiple of the sector size. A pass cut short here ends on a sector
            // boundary, so the next one starts with skip 0.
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

private:
    static constexpr size_t kBounce = size_t(1) << 20;   // a multiple of every sector size
    HANDLE h_;
    uint64_t size_;
    uint32_t sector_;
    AlignedBuffer bounce_;
};

// The answer is used as a divisor and as the alignment unit, so only a power of two from 512 to
// 65536 is accepted. A failed query or an odd answer falls back to 512 and does not fail the open.
uint32_t SectorSizeOf(HANDLE h) {
    DISK_GEOMETRY g{};
    DWORD ret = 0;
    if (::DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &ret, nullptr) &&
        g.BytesPerSector >= 512 && g.BytesPerSector <= 65536 &&
        (g.BytesPerSector & (g.BytesPerSector - 1)) == 0)
        return g.BytesPerSector;
    return 512;
}

// Asks for the length of the disk or volume first and for a file size second. 0 means that neither
// gave a positive length, which RawDevice and WithReadAhead both take as unknown.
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
    // Unbuffered access is what brings the alignment rules that RawDevice fulfils. A mounted
    // volume is in use by others, so without write sharing the open would be refused.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    // Neither query can fail the open, as each has a fallback value. From the return on, RawDevice
    // owns the handle.
    uint32_t sector = SectorSizeOf(h);
    uint64_t size = LengthOf(h);
    return std::make_unique<RawDevice>(h, size, sector);
}

// A null device passes through, so the error code that the failed open left behind still stands.
std::unique_ptr<Device> WithReadAhead(std::unique_ptr<Device> raw) {
    if (!raw) return nullptr;
    // Read before the move below, after which raw is empty.
    uint64_t size = raw->Size();
    if (size == 0) return raw;   // size unknown: plain reads, the read-ahead needs the end
    return MakeReadCache(std::move(raw), 0, size);
}

// Reads and writes go through the system's file pointer, so they continue where the last call
// stopped until Seek moves it. The object owns the handle.
class Win32File : public File {
public:
    explicit Win32File(HANDLE h) : h_(h) {}
    ~Win32File() override { ::CloseHandle(h_); }
    // Repeats until everything is written. When a later piece fails, the earlier ones stay in the
    // file and the pointer stays behind them.
    bool Write(const void* data, size_t length) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0) {
            DWORD want = static_cast<DWORD>(std::min(length, kMaxTransfer));
            DWORD done = 0;
            if (!::WriteFile(h_, p, want, &done, nullptr)) {
                TakeLastError();
                return false;
            }
            // A successful call that wrote nothing would repeat for ever, so it counts as a write
            // fault.
            if (done == 0) {
                lastError = ERROR_WRITE_FAULT;
                return false;
            }
            p += done;
            length -= done;
        }
        return true;
    }
    // Reaching the end of the file is a success with got below length, unlike ReadExact, where it
    // is a failure. Callers must look at got; 0 means that the end was already reached.
    bool Read(void* data, size_t length, size_t& got) override {
        got = 0;
        while (got < length) {
            DWORD want = static_cast<DWORD>(std::min(length - got, kMaxTransfer));
            DWORD done = 0;
            if (!::ReadFile(h_, static_cast<uint8_t*>(data) + got, want, &done, nullptr)) {
                TakeLastError();
                return false;
            }
            if (done == 0) break;
            got += done;
        }
        return true;
    }
    // The system takes a signed position, so an offset above LLONG_MAX would turn negative and is
    // refused first. Seeking past the end is allowed and does not grow the file by itself.
    bool Seek(uint64_t offset) override {
        if (offset > static_cast<uint64_t>(LLONG_MAX)) {
            lastError = kErrorInvalidParameter;
            return false;
        }
        LARGE_INTEGER li;
        li.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) {
            TakeLastError();
            return false;
        }
        return true;
    }
    // Cuts or extends the file at the current pointer, so the wanted size must be set with Seek
    // first: Seek(4096) and then SetEnd leaves 4096 bytes.
    bool SetEnd() override {
        if (!::SetEndOfFile(h_)) {
            TakeLastError();
            return false;
        }
        return true;
    }
    // 0 is returned for an empty file and for a failed query alike, and the query's error is not
    // recorded.
    uint64_t Size() override {
        LARGE_INTEGER s{};
        return ::GetFileSizeEx(h_, &s) ? static_cast<uint64_t>(s.QuadPart) : 0;
    }

private:
    HANDLE h_;
};

// Joins the halves into one count of 100-nanosecond steps. The high half is widened before the
// shift, since a 32-bit value cannot be shifted by 32.
uint64_t FromFileTime(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME ToFileTime(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

}  // namespace

// Returns this module's code, which can differ from what the system's GetLastError says at the
// same moment.
uint32_t LastError() { return lastError; }
// Sets both codes, so callers that ask the system directly see the same value.
void SetLastError(uint32_t code) {
    lastError = code;
    ::SetLastError(code);
}

// Works for system error codes. IGNORE_INSERTS leaves placeholders such as %1 in the text as they
// are, because there are no arguments to fill them with.
std::u16string ErrorText(uint32_t code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system writes a pointer to its own buffer through this argument,
    // which explains the cast. That buffer must go back through LocalFree.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string out;
    if (n && text) {
        out = FromWide(std::wstring_view(text, n));
        // System messages end in a line break, which would spoil a text shown within a sentence or
        // a dialog.
        while (!out.empty() && (out.back() == u'\r' || out.back() == u'\n' || out.back() == u' '))
            out.pop_back();
    }
    if (text) ::LocalFree(text);
    // A code without a system text still gives something to show: code 12345678 would read "error
    // 12345678".
    if (out.empty()) out = Utf8ToUtf16("error " + std::to_string(code));
    return out;
}

namespace os {

// Paths with the device prefix are opened unbuffered, others as ordinary buffered files. No
// read-ahead is added here, unlike in OpenDevice.
std::unique_ptr<Device> OpenRawPath(const std::u16string& path) {
    std::wstring w = ToWide(path);
    // rfind with position 0 can match only at the start, so it is a plain prefix test.
    if (w.rfind(L"\\\\.\\", 0) == 0) return OpenRawDevice(w);
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a confirmed directory is refused. If the attributes cannot be read, the size query
    // below decides.
    if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        lastError = kErrorInvalidParameter;
        return nullptr;
    }
    LARGE_INTEGER s{};
    // The error is taken before the handle is closed, because closing may change it.
    if (!::GetFileSizeEx(h, &s)) {
        TakeLastError();
        ::CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<FileDevice>(h, static_cast<uint64_t>(s.QuadPart));
}

// Bit 0 is A and bit 25 is Z; the mask drops everything above. A failed query returns 0 and so
// looks like no drives at all.
uint32_t RealDriveLetters() { return static_cast<uint32_t>(::GetLogicalDrives()) & 0x03FFFFFFu; }

}  // namespace os

// Tries the path as a drive letter first and as a drive number second. In both, a registered image
// hides a real drive of the same letter or number. Real devices get the read-ahead; images are
// returned as they come.
std::unique_ptr<Device> OpenDevice(const std::u16string& path) {
    if (char16_t letter = images::LetterOf(path)) {
        if (IsImageLetter(letter)) {
            auto d = images::OpenVolume(letter);
            if (!d) lastError = kErrorFileNotFound;
            return d;
        }
        return WithReadAhead(OpenRawDevice(DevicePathOf(letter)));
    }
    int64_t n = images::DriveNumberOf(path);
    // A negative number means that the path names no drive. The upper limit keeps the cast to 32
    // bits exact.
    if (n >= 0 && n <= 0xFFFF) {
        if (FindImageByDriveNumber(static_cast<uint32_t>(n))) {
            auto d = images::OpenDisk(static_cast<uint32_t>(n));
            if (!d) lastError = kErrorFileNotFound;
            return d;
        }
        return WithReadAhead(OpenRawDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(n)));
    }
    lastError = kErrorFileNotFound;
    return nullptr;
}

namespace os {
// VirtualAlloc gives zeroed, page-aligned memory.
void* AllocatePages(size_t size) {
    return ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
// MEM_RELEASE demands size 0 and the exact address that AllocatePages returned; a pointer into the
// middle of the block would not be freed.
void FreePages(void* p) {
    if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}
}  // namespace os

// ---------------------------------------------------------------------------------------------
// Volume and drive questions

bool GetDiskFreeSpace(const std::u16string& root, FreeSpace& out) {
    // In this and the following volume questions 0 means that the path has no drive letter.
    char16_t letter = images::LetterOf(root);
    if (!letter) {
        lastError = kErrorInvalidParameter;
        return false;
    }
    if (IsImageLetter(letter)) {
        if (images::FreeSpaceOf(letter, out)) return true;
        lastError = kErrorNotSupported;
        return false;
    }
    DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
    if (!::GetDiskFreeSpaceW(RootOf(letter).c_str(), &spc, &bps, &freeC, &totalC)) {
        TakeLastError();
        return false;
    }
    // Filled only after the call succeeded, so a failure of the system's query leaves out as it
    // was.
    out.sectorsPerCluster = spc;
    out.bytesPerSector = bps;
    out.freeClusters = freeC;
    out.totalClusters = totalC;
    return true;
}

DriveType GetDriveType(const std::u16string& root) {
    char16_t letter = images::LetterOf(root);
    if (!letter) return DriveType::NoRootDir;
    if (IsImageLetter(letter)) return DriveType::Fixed;
    UINT t = ::GetDriveTypeW(RootOf(letter).c_str());
    // The cast relies on DriveType using the numbers of the system's DRIVE_ constants, 0 for
    // unknown up to 6 for a RAM disk.
    return t <= 6 ? static_cast<DriveType>(t) : DriveType::Unknown;
}

std::vector<std::u16string> GetLogicalDrives() {
    uint32_t used = images::UsedLetters();
    wchar_t buf[4 * 26 + 2] = {};
    DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(sizeof buf / sizeof buf[0]), buf);
    // A result as large as the buffer or larger is the size needed and not a filled list; 0 is a
    // failure. Both fall back to the drive bit mask.
    if (n > 0 && n < sizeof buf / sizeof buf[0]) {
        // The entries follow each other, each ended by a zero, and an empty entry ends the list.
        for (const wchar_t* p = buf; *p; p += std::wcslen(p) + 1) {
            char16_t c = AsciiLower(static_cast<char16_t>(p[0]));
            if (c >= u'a' && c <= u'z' && p[1] == L':') used |= 1u << (c - u'a');
        }
    } else {
        used |= os::RealDriveLetters();
    }
    std::vector<std::u16string> out;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        if (used & (1u << (c - u'a'))) out.push_back(std::u16string{c, u':', u'\\'});
    return out;
}

bool GetPartitionInfo(const std::u16string& root, PartitionInfo& out) {
    char16_t letter = images::LetterOf(root);
    if (!letter) {
        lastError = kErrorInvalidParameter;
        return false;
    }
    if (IsImageLetter(letter)) {
        if (images::PartitionInfoOf(letter, out)) return true;
        lastError = kErrorNotSupported;
        return false;
    }
    // The partition question needs no read access to the volume, so no administrator rights.
    HANDLE h = ::CreateFileW(DevicePathOf(letter).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return false;
    }
    PARTITION_INFORMATION_EX pi{};
    DWORD ret = 0;
    BOOL ok = ::DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &pi, sizeof pi, &ret, nullptr);
    if (!ok) TakeLastError();
    ::CloseHandle(h);
    if (!ok) return false;
    // Clears what the caller's structure held before, so a GPT or raw answer cannot carry an old
    // mbrType.
    out = PartitionInfo{};
    switch (pi.PartitionStyle) {
    case PARTITION_STYLE_MBR:
        out.style = PartitionStyle::Mbr;
        out.mbrType = pi.Mbr.PartitionType;
        break;
    case PARTITION_STYLE_GPT: out.style = PartitionStyle::Gpt; break;
    default: out.style = PartitionStyle::Raw; break;
    }
    out.startingOffset = static_cast<uint64_t>(pi.StartingOffset.QuadPart);
    out.length = static_cast<uint64_t>(pi.PartitionLength.QuadPart);
    return true;
}

bool GetFileSystemName(const std::u16string& root, std::u16string& out) {
    char16_t letter = images::LetterOf(root);
    if (!letter) {
        lastError = kErrorInvalidParameter;
        return false;
    }
    if (IsImageLetter(letter)) {
        if (images::FileSystemNameOf(letter, out)) return true;
        lastError = kErrorUnrecognizedVolume;   // as GetVolumeInformationW says of such a volume
        return false;
    }
    wchar_t fs[MAX_PATH + 1] = {};
    // An empty removable drive must not make the system ask for a disk: no critical-error box.
    UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    BOOL ok = ::GetVolumeInformationW(RootOf(letter).c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs,
                                      MAX_PATH + 1);
    // Saved before the error mode is restored, as that call could change the code.
    DWORD error = ::GetLastError();
    ::SetErrorMode(oldMode);
    if (!ok) {
        lastError = error;
        return false;
    }
    out = FromWide(fs);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files

std::unique_ptr<File> OpenFile(const std::u16string& path, CreateMode mode, bool write) {
    // CreateNew fails if the file exists, CreateAlways empties an existing one, and every other
    // mode needs the file to be there.
    DWORD disposition = mode == CreateMode::CreateNew      ? CREATE_NEW
                        : mode == CreateMode::CreateAlways ? CREATE_ALWAYS
                                                           : OPEN_EXISTING;
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    // Others may read and write the file meanwhile, but without delete sharing they cannot delete
    // or rename it until the handle is closed.
    HANDLE h = ::CreateFileW(ToWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    return std::make_unique<Win32File>(h);
}

bool CopyFile(const std::u16string& from, const std::u16string& to, bool failIfExists) {
    if (!::CopyFileW(ToWide(from).c_str(), ToWide(to).c_str(), failIfExists)) {
        TakeLastError();
        return false;
    }
    return true;
}

bool DeleteFile(const std::u16string& path) {
    if (!::DeleteFileW(ToWide(path).c_str())) {
        TakeLastError();
        return false;
    }
    return true;
}

bool CreateDirectory(const std::u16string& path) {
    // Creates only the last folder of the path. A missing parent is a failure, and so is a folder
    // that already exists.
    if (!::CreateDirectoryW(ToWide(path).c_str(), nullptr)) {
        TakeLastError();
        return false;
    }
    return true;
}

uint32_t GetFileAttributes(const std::u16string& path) {
    DWORD a = ::GetFileAttributesW(ToWide(path).c_str());
    // The failure value has every bit set, so callers must compare against it before testing
    // single attributes; otherwise a missing file looks like a directory.
    if (a == INVALID_FILE_ATTRIBUTES) TakeLastError();
    return a;
}

bool ListDirectory(const std::u16string& folder, std::vector<DirEntry>& out) {
    out.clear();
    std::wstring pattern = ToWide(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        // Saved before the attribute query below, which may replace it.
        DWORD e = ::GetLastError();
        // An empty root folder has not even "." to show.
        DWORD a = ::GetFileAttributesW(ToWide(folder).c_str());
        if (e == ERROR_FILE_NOT_FOUND && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        lastError = e;
        return false;
    }
    do {
        // The first entry comes from FindFirstFileW, hence the loop that tests at its end.
        // continue jumps to that test, so skipping an entry still fetches the next one.
        if (!std::wcscmp(fd.cFileName, L".") || !std::wcscmp(fd.cFileName, L"..")) continue;
        DirEntry e;
        e.name = FromWide(fd.cFileName);
        e.attributes = fd.dwFileAttributes;
        e.size = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? 0
                     : (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        e.lastWrite = FromFileTime(fd.ftLastWriteTime);
        out.push_back(std::move(e));
    } while (::FindNextFileW(h, &fd));
    // The loop ends in the same way at the last entry and on an error; only this code tells them
    // apart. It must be read before FindClose. After an error, out keeps the entries found so far.
    DWORD e = ::GetLastError();
    ::FindClose(h);
    if (e != ERROR_NO_MORE_FILES) {
        lastError = e;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Time

uint64_t CurrentFileTime() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return FromFileTime(ft);
}

// The system applies the offset in force now, not the one of the given date: a summer time
// converted in winter is an hour off from what the clock showed. local is left alone on failure.
bool FileTimeToLocalFileTime(uint64_t utc, uint64_t& local) {
    FILETIME in = ToFileTime(utc), out;
    if (!::FileTimeToLocalFileTime(&in, &out)) {
        TakeLastError();
        return false;
    }
    local = FromFileTime(out);
    return true;
}

bool LocalFileTimeToFileTime(uint64_t local, uint64_t& utc) {
    FILETIME in = ToFileTime(local), out;
    if (!::LocalFileTimeToFileTime(&in, &out)) {
        TakeLastError();
        return false;
    }
    utc = FromFileTime(out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Settings: HKEY_CURRENT_USER\Software\Tarnwell\Solvane

namespace {
constexpr wchar_t kSettingsKey[] = L"Software\\Tarnwell\\Solvane";

class RegistrySettings : public SettingsStore {
public:
    explicit RegistrySettings(HKEY key) : key_(key) {}
    ~RegistrySettings() override { ::RegCloseKey(key_); }

    bool ReadDword(const std::u16string& name, uint32_t& value) override {
        DWORD type = 0, v = 0, size = sizeof v;
        LSTATUS rc = ::RegQueryValueExW(key_, ToWide(name).c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(&v), &size);
        // A value of another type or size is refused even if the query succeeded. Fail then
        // receives ERROR_SUCCESS and turns it into an invalid-parameter code.
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof v) return Fail(rc);
        value = v;
        return true;
    }
    // Asks for the size first and reads second. Text with environment variables (REG_EXPAND_SZ) is
    // returned unexpanded.
    bool ReadString(const std::u16string& name, std::u16string& value, size_t maxBytes) override {
        std::wstring n = ToWide(name);
        DWORD type = 0, size = 0;
        LSTATUS rc = ::RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return Fail(rc);
        // size counts bytes and may be odd, so it is rounded up, with one character more as a
        // spare: 7 bytes give 4 + 1 = 5 characters.
        std::wstring buf((size + 1) / 2 + 1, L'\0');
        // The second query may fill only as much as the first one reported. A value that grew in
        // between fails instead of being cut.
        DWORD got = size;
        rc = ::RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
        if (rc != ERROR_SUCCESS) return Fail(rc);
        buf.resize(std::min<size_t>(got / 2, buf.size()));
        while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
        // The limit is on the text itself; the terminator that REG_SZ carries does not count.
        if (buf.size() * sizeof(wchar_t) > maxBytes) return Fail(ERROR_MORE_DATA);
        value = FromWide(buf);
        return true;
    }
    bool WriteDword(const std::u16string& name, uint32_t value) override {
        DWORD v = value;
        return Check(::RegSetValueExW(key_, ToWide(name).c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&v), sizeof v));
    }
    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        std::wstring v = ToWide(value);
        // Keeps the byte count below within 32 bits: the longest accepted text, 2147483645
        // characters, needs 4294967292 bytes with its terminator.
        if (v.size() >= (0xFFFFFFFFu / 2) - 1) return Fail(ERROR_INVALID_PARAMETER);
        // REG_SZ data includes the terminator, so three characters are stored as 8 bytes.
        DWORD bytes = static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t));
        return Check(::RegSetValueExW(key_, ToWide(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(v.c_str()), bytes));
    }
    // Deleting a value that does not exist counts as a failure.
    bool DeleteValue(const std::u16string& name) override {
        return Check(::RegDeleteValueW(key_, ToWide(name).c_str()));
    }

private:
    // Registry calls return their error and do not set the thread's last error, so it is copied
    // here. ERROR_SUCCESS arrives when the call worked but its result was refused.
    static bool Fail(LSTATUS rc) {
        lastError = rc == ERROR_SUCCESS ? kErrorInvalidParameter : static_cast<uint32_t>(rc);
        return false;
    }
    static bool Check(LSTATUS rc) { return rc == ERROR_SUCCESS || Fail(rc); }
    HKEY key_;
};
}  // namespace

std::unique_ptr<SettingsStore> OpenSettings(bool create) {
    HKEY key = nullptr;
    // Creating also makes missing parent keys and simply opens a key that exists. Without create,
    // a missing key gives null and the registry stays unchanged. Both ways ask for write access,
    // because the store can always be written to.
    LSTATUS rc = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0,
                                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                        : ::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ | KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) {
        lastError = static_cast<uint32_t>(rc);
        return nullptr;
    }
    return std::make_unique<RegistrySettings>(key);
}

}  // namespace plat
