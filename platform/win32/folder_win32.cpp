// Folders a restore writes into, on Windows. Each open folder holds a handle that does not
// share deletion, so the folder cannot be renamed, removed or replaced by a link while it is
// used; every entry is opened with FILE_FLAG_OPEN_REPARSE_POINT and checked, so a symbolic
// link, junction or mounted volume below the folder is never followed.
#include "platform/win32/win.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {

using win::LongPath;
using win::TakeLastError;

// Works through a folder tree one level at a time. OpenFolder opens the starting folder, following
// links on the way; Enter opens a child as a Win32Folder of its own and refuses a link, a
// non-folder or another volume. Each Win32Folder keeps a handle, a path and an identity, and its
// methods reach an entry by joining the stored path and the name. Since they go by path and not by
// handle, the object must stay alive while its entries are worked on: its open handle keeps that
// path leading to the same folder.
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || folder.back() == u'\\' || folder.back() == u'/') return folder + name;
    return folder + u'\\' + name;
}

// The two halves make one 64-bit index: high 2 and low 5 give 0x200000005. It is unique only
// together with the volume serial number.
EntryId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return EntryId{info.dwVolumeSerialNumber,
                   (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The entry itself, not what a reparse point leads to.
HANDLE OpenEntry(const std::u16string& path, DWORD access, DWORD share) {
    return ::CreateFileW(LongPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

class Win32Folder : public Folder {
public:
    // Takes over h, which must be open on the folder that path names and info describes. Enter
    // later compares a child's volume with the identity stored here.
    Win32Folder(HANDLE h, std::u16string path, const BY_HANDLE_FILE_INFORMATION& info) : h_(h) {
        path_ = std::move(path);
        id_ = IdOf(info);
    }
    ~Win32Folder() override { ::CloseHandle(h_); }

    // None stands for a missing entry and for a failed query alike; the error code tells them
    // apart. If the entry cannot be opened for its identity, *id stays unchanged and the kind is
    // still returned.
    EntryKind Kind(const std::u16string& name, EntryId* id) override {
        const std::u16string full = Join(path_, name);
        const DWORD a = ::GetFileAttributesW(LongPath(full).c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            TakeLastError();
            return EntryKind::None;
        }
        if (id) {
            HANDLE h = OpenEntry(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            BY_HANDLE_FILE_INFORMATION info{};
            if (h != INVALID_HANDLE_VALUE) {
                if (::GetFileInformationByHandle(h, &info)) *id = IdOf(info);
                ::CloseHandle(h);
            }
        }
        // Tested first, because a junction carries the directory attribute too and would otherwise
        // pass for a folder.
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
        if (a & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
        if (a & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
        return EntryKind::File;
    }

    std::unique_ptr<Folder> Enter(const std::u16string& name) override {
        const std::u16string full = Join(path_, name);
        // Leaving out FILE_SHARE_DELETE holds the entry from here on. The checks below query this
        // handle, so what they accept is exactly what the new object keeps.
        HANDLE h = OpenEntry(full, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (h == INVALID_HANDLE_VALUE) {
            TakeLastError();
            return nullptr;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info)) {
            TakeLastError();
            ::CloseHandle(h);
            return nullptr;
        }
        uint32_t refused = 0;
        // The link test precedes the folder test so that a junction is reported as a link.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) refused = kErrorIsLink;
        else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) refused = ERROR_DIRECTORY;
        else if (info.dwVolumeSerialNumber != id_.volume) refused = kErrorNotSameDevice;
        if (refused) {
            ::CloseHandle(h);
            SetLastError(refused);
            return nullptr;
        }
        return std::make_unique<Win32Folder>(h, full, info);
    }

    // Fails when the name is taken, and opens nothing: Enter must follow to work inside the new
    // folder.
    bool MakeFolder(const std::u16string& name) override {
        if (!::CreateDirectoryW(LongPath(Join(path_, name)).c_str(), nullptr)) {
            TakeLastError();
            return false;
        }
        return true;
    }

    // Creates the file or, if the name is taken and replace is set, opens what stands there,
    // checks it and empties it. Others may read the file while it is open, but not write, rename
    // or delete it.
    std::unique_ptr<File> NewFile(const std::u16string& name, bool replace, EntryId* id) override {
        const std::wstring full = LongPath(Join(path_, name));
        // CREATE_NEW fails on anything that stands there, a dangling link included.
        HANDLE h = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = ::GetLastError();
            if ((e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) || !replace) {
                // Both codes for a taken name reach the caller as kErrorFileExists or
                // ERROR_FILE_EXISTS; other errors pass unchanged.
                SetLastError(e == ERROR_ALREADY_EXISTS ? kErrorFileExists : e);
                return nullptr;
            }
            // OPEN_EXISTING leaves the contents alone until the checks have passed; CREATE_ALWAYS
            // would empty the file at once.
            h = ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                TakeLastError();
                return nullptr;
            }
            BY_HANDLE_FILE_INFORMATION info{};
            // The file type keeps out devices and pipes. If the query fails, info stays zeroed and
            // the refusal becomes kErrorAccessDenied.
            const bool plain = ::GetFileInformationByHandle(h, &info) && ::GetFileType(h) == FILE_TYPE_DISK &&
                               !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
            if (!plain) {
                const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                ::CloseHandle(h);
                SetLastError(link ? kErrorIsLink : kErrorAccessDenied);
                return nullptr;
            }
            // A freshly opened handle stands at position 0, so this cuts the file to nothing.
            if (!::SetEndOfFile(h)) {
                TakeLastError();
                ::CloseHandle(h);
                return nullptr;
            }
        }
        if (id) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (::GetFileInformationByHandle(h, &info)) *id = IdOf(info);
        }
        return win::MakeFile(h);
    }

    // For a symbolic link to a file, the link itself goes and its target stays.
    bool RemoveFile(const std::u16string& name) override {
        if (!::DeleteFileW(LongPath(Join(path_, name)).c_str())) {
            TakeLastError();
            return false;
        }
        return true;
    }

    // The folder must be empty, and a Win32Folder open on it must be destroyed first, since its
    // handle does not share deletion.
    bool RemoveFolder(const std::u16string& name) override {
        if (!::RemoveDirectoryW(LongPath(Join(path_, name)).c_str())) {
            TakeLastError();
            return false;
        }
        return true;
    }

private:
    // Not used for any query after construction: keeping it open is what holds the folder in
    // place.
    HANDLE h_;
};

}  // namespace

std::unique_ptr<Folder> OpenFolder(const std::u16string& path) {
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A failed query and an entry that is no folder both end as ERROR_DIRECTORY.
    if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return std::make_unique<Win32Folder>(h, path, info);
}

// Follows links, unlike OpenEntry, so the identity is that of the target. On failure id stays
// unchanged.
bool IdentityOf(const std::u16string& path, EntryId& id) {
    HANDLE h = ::CreateFileW(LongPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    if (ok) id = IdOf(info);
    else TakeLastError();
    ::CloseHandle(h);
    return ok;
}

// False only when the volume reports itself read-only. If the volume cannot be queried the answer
// is true, and missing permissions show only at the first write.
bool FolderWritable(const std::u16string& path) {
    // Windows answers this only by trying: a read-only medium says so in its volume flags.
    wchar_t root[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(LongPath(path).c_str(), root, MAX_PATH)) return true;
    DWORD flags = 0;
    if (::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME)) {
        SetLastError(ERROR_WRITE_PROTECT);
        return false;
    }
    return true;
}

}  // namespace plat
