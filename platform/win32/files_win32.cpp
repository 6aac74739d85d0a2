// Ordinary files and folders on Windows.
#include "platform/win32/win.h"

#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
using win::kMaxTransfer;
using win::TakeLastError;

// Carries out file work by path and by open handle. The path functions convert the UTF-16 path,
// mostly through FilePath, make one or two system calls and report failure by their return value,
// with a reason through TakeLastError or SetLastError where they have one. Win32File owns its
// handle; its Write, Read, Seek and SetEnd share the handle's one file position, so their order
// matters. PathOnSource combines the path helpers, volume names and SameFile to tell whether a
// path lies on a given volume, drive or file.
class Win32File : public File {
public:
    explicit Win32File(HANDLE h) : h_(h) {}
    ~Win32File() override { ::CloseHandle(h_); }
    // A long buffer goes out in pieces of at most kMaxTransfer bytes, each starting at the file
    // position the last one left. When a later piece fails, the earlier ones stay written.
    bool Write(const void* data, size_t length) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0) {
            DWORD want = static_cast<DWORD>(std::min(length, kMaxTransfer));
            DWORD done = 0;
            if (!::WriteFile(h_, p, want, &done, nullptr)) {
                TakeLastError();
                return false;
            }
            // Success with nothing written would leave length unchanged and the loop would never
            // end.
            if (done == 0) {
                SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            p += done;
            length -= done;
        }
        return true;
    }
    // The end of the file counts as success with got below length, so a caller that needs every
    // byte must compare the two.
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
    bool Seek(uint64_t offset) override {
        // QuadPart is signed: a larger offset would turn negative in the cast below.
        if (offset > static_cast<uint64_t>(LLONG_MAX)) {
            SetLastError(kErrorInvalidParameter);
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
    // Cuts or extends the file to the current position, so Seek comes first: Seek(4096), then
    // SetEnd(), leaves 4096 bytes.
    bool SetEnd() override {
        if (!::SetEndOfFile(h_)) {
            TakeLastError();
            return false;
        }
        return true;
    }
    // Returns 0 for an empty file and also when the query fails.
    uint64_t Size() override {
        LARGE_INTEGER s{};
        return ::GetFileSizeEx(h_, &s) ? static_cast<uint64_t>(s.QuadPart) : 0;
    }
    // The null arguments leave the creation and access times as they are. The handle needs write
    // access.
    bool SetModifiedTime(uint64_t fileTime) override {
        FILETIME ft;
        ft.dwLowDateTime = static_cast<DWORD>(fileTime);
        ft.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
        if (!::SetFileTime(h_, nullptr, nullptr, &ft)) {
            TakeLastError();
            return false;
        }
        return true;
    }

private:
    HANDLE h_;
};

// A path as the file functions pass it to the system: from 260 characters on in its long form
// ("\\?\C:\dir\..." or "\\?\UNC\server\share\..."), which takes no relative parts.
std::wstring FilePath(const std::u16string& path) {
    std::wstring w = ToWide(path);
    if (w.size() < MAX_PATH || w.rfind(L"\\\\?\\", 0) == 0) return w;
    // The first call returns the room needed with the terminating zero, the second the length
    // without it. A second result that does not fit means the full path grew in between, and the
    // path is then used as given.
    DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return w;
    full.resize(n);
    // substr(2) drops the two leading backslashes: "\\server\share\a" becomes
    // "\\?\UNC\server\share\a".
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

namespace win {
// The new object takes over the handle and closes it; Win32Folder::NewFile returns its files this
// way.
std::unique_ptr<File> MakeFile(HANDLE h) { return std::make_unique<Win32File>(h); }
std::wstring LongPath(const std::u16string& path) { return FilePath(path); }
}  // namespace win

// CreateAlways empties a file that exists, CreateNew fails on it, and any other mode needs it to
// exist. While the file is open others may read and write it, but not delete or rename it.
std::unique_ptr<File> OpenFile(const std::u16string& path, CreateMode mode, bool write) {
    DWORD disposition = mode == CreateMode::CreateNew      ? CREATE_NEW
                        : mode == CreateMode::CreateAlways ? CREATE_ALWAYS
                                                           : OPEN_EXISTING;
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    HANDLE h = ::CreateFileW(FilePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    return std::make_unique<Win32File>(h);
}

bool CopyFile(const std::u16string& from, const std::u16string& to, bool failIfExists) {
    if (!::CopyFileW(FilePath(from).c_str(), FilePath(to).c_str(), failIfExists)) {
        TakeLastError();
        return false;
    }
    return true;
}

namespace {
// Volume serial number and file index of an existing file or folder.
bool FileIdentity(const std::u16string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 is enough to query the identity, and a folder can be opened only with
    // FILE_FLAG_BACKUP_SEMANTICS. Links are followed, so the identity is that of their target.
    HANDLE h = ::CreateFileW(FilePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return false;
    }
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    if (!ok) TakeLastError();
    ::CloseHandle(h);
    return ok;
}
}  // namespace

// Two hard links to one file compare equal. A file index is unique only within its volume, hence
// the serial number as well. False also when either path cannot be opened.
bool SameFile(const std::u16string& a, const std::u16string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!FileIdentity(a, ia) || !FileIdentity(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

namespace {
// The volume that holds `path` (a volume mounted into a folder counts as its own), as the
// system names it ("\\?\Volume{...}\"); false when the system does not tell.
bool VolumeOf(const std::u16string& path, std::wstring& volume, std::wstring& mountPoint) {
    wchar_t root[MAX_PATH + 1] = {};
    // Finds the mount point above the path, with its trailing backslash, which the next call
    // requires: "D:\mnt\" for "D:\mnt\a.txt" when a volume is mounted in that folder, otherwise
    // "D:\".
    if (!::GetVolumePathNameW(FilePath(path).c_str(), root, MAX_PATH)) return false;
    mountPoint = root;
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeNameForVolumeMountPointW(root, name, MAX_PATH)) return false;
    volume = name;
    return true;
}

// Leaves out the "\\?\" prefix that FilePath may add, so a drive letter is found at index 0 and
// its colon at index 1. Empty on failure.
std::wstring FullPath(const std::u16string& path) {
    const std::wstring w = ToWide(path);
    DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    return full;
}
}  // namespace

// The source is a drive letter with a colon, a PhysicalDrive name or else a path of its own. False
// also covers the cases where the system gives no answer.
bool PathOnSource(const std::u16string& path, const std::u16string& source) {
    std::u16string s = source;
    // Drops the four characters of the device prefix: "\\.\D:" becomes "D:".
    if (s.rfind(u"\\\\.\\", 0) == 0) s = s.substr(4);
    const std::wstring full = FullPath(path);
    if (full.empty()) return false;
    std::wstring volume, mountPoint;
    const bool knowVolume = VolumeOf(path, volume, mountPoint);
    if (s.size() == 2 && s[1] == u':') {
        // A volume "\\.\d:" (or "d:"): the volume that holds the path, also where it is mounted
        // into a folder of another drive; the drive letter where the system does not tell.
        const wchar_t root[] = {static_cast<wchar_t>(s[0]), L':', L'\\', 0};
        wchar_t name[MAX_PATH + 1] = {};
        if (knowVolume && ::GetVolumeNameForVolumeMountPointW(root, name, MAX_PATH))
            return ::_wcsicmp(name, volume.c_str()) == 0;
        return full.size() >= 2 && full[1] == L':' && (::towlower(full[0]) == ::towlower(static_cast<wchar_t>(s[0])));
    }
    if (s.rfind(u"PhysicalDrive", 0) == 0 || s.rfind(u"physicaldrive", 0) == 0) {
        // The disks under the path's volume.
        std::wstring device;
        // With the trailing backslash CreateFileW would open the root folder instead of the
        // volume.
        if (knowVolume && volume.size() > 1) device = volume.substr(0, volume.size() - 1);   // no trailing "\"
        else if (full.size() >= 2 && full[1] == L':') device = std::wstring(L"\\\\.\\") + full[0] + L':';
        else return false;
        HANDLE h = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        union {
            VOLUME_DISK_EXTENTS extents;
            // VOLUME_DISK_EXTENTS already holds one extent, so 15 more make room for 16, the bound
            // of the loop below.
            char room[sizeof(VOLUME_DISK_EXTENTS) + 15 * sizeof(DISK_EXTENT)];
        } out{};
        DWORD got = 0;
        const bool ok = ::DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &out, sizeof out, &got, nullptr);
        ::CloseHandle(h);
        if (!ok) return false;
        // "PhysicalDrive" has 13 letters: "PhysicalDrive2" leaves "2".
        const unsigned long drive = std::wcstoul(ToWide(s.substr(13)).c_str(), nullptr, 10);
        // A volume can span several disks; one extent on the drive is enough.
        for (DWORD i = 0; i < out.extents.NumberOfDiskExtents && i < 16; ++i)
            if (out.extents.Extents[i].DiskNumber == drive) return true;
        return false;
    }
    return SameFile(path, source);
}

bool DeleteFile(const std::u16string& path) {
    if (!::DeleteFileW(FilePath(path).c_str())) {
        TakeLastError();
        return false;
    }
    return true;
}

bool CreateDirectory(const std::u16string& path) {
    if (!::CreateDirectoryW(FilePath(path).c_str(), nullptr)) {
        TakeLastError();
        return false;
    }
    return true;
}

uint32_t GetFileAttributes(const std::u16string& path) {
    DWORD a = ::GetFileAttributesW(FilePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) TakeLastError();
    return a;
}

// When the listing breaks off, the result is false and out keeps the entries found so far.
bool ListDirectory(const std::u16string& folder, std::vector<DirEntry>& out) {
    out.clear();
    std::wstring pattern = ToWide(folder);
    // Without the separator "C:\dir*" would match the neighbours of the folder instead of its
    // contents.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        // Kept now, because the attribute query below can replace the error code.
        DWORD e = ::GetLastError();
        // An empty root folder has not even "." to show.
        DWORD a = ::GetFileAttributesW(ToWide(folder).c_str());
        if (e == ERROR_FILE_NOT_FOUND && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        SetLastError(e);
        return false;
    }
    do {
        if (!std::wcscmp(fd.cFileName, L".") || !std::wcscmp(fd.cFileName, L"..")) continue;
        DirEntry e;
        e.name = FromWide(fd.cFileName);
        e.attributes = fd.dwFileAttributes;
        // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296.
        e.size = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? 0
                     : (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        e.lastWrite = win::FromFileTime(fd.ftLastWriteTime);
        out.push_back(std::move(e));
    } while (::FindNextFileW(h, &fd));
    // Read before FindClose can change it. Only ERROR_NO_MORE_FILES means that the listing is
    // complete.
    DWORD e = ::GetLastError();
    ::FindClose(h);
    if (e != ERROR_NO_MORE_FILES) {
        SetLastError(e);
        return false;
    }
    return true;
}

}  // namespace plat
