// Folders a restore writes into, on POSIX systems: every entry is reached from its folder's
// descriptor (openat, mkdirat, unlinkat) with O_NOFOLLOW, so a link standing below the folder
// is never followed, whatever is done to the paths meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/errors_posix.h"
#include "platform/posix/file_posix.h"
#include "platform/text.h"

namespace plat {

namespace {

// Differs from posix::SetErrno in two codes: ELOOP, which O_NOFOLLOW gives for a link, and EEXIST.
// It takes the value as an argument so that callers can save errno before other calls change it.
void SetError(int e) {
    switch (e) {
    case ELOOP: SetLastError(kErrorIsLink); break;
    case EEXIST: SetLastError(kErrorAlreadyExists); break;
    default: SetLastError(posix::FromErrno(e));
    }
}

// Inode numbers repeat across volumes, so only the pair identifies an entry.
EntryId IdOf(const struct stat& st) {
    return EntryId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Builds the text kept in path_; entries are reached through the descriptor and not through this
// path.
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || folder.back() == u'/') return folder + name;
    return folder + u'/' + name;
}

// Owns the descriptor, which stays on the same folder even when that is renamed. Names must be
// single entry names: O_NOFOLLOW guards only the last part of a path, and a name starting with "/"
// would bypass fd_ altogether.
class PosixFolder : public Folder {
public:
    PosixFolder(int fd, std::u16string path, const struct stat& st) : fd_(fd) {
        path_ = std::move(path);
        id_ = IdOf(st);
    }
    ~PosixFolder() override { ::close(fd_); }

    // None stands for every failure, not just a missing entry; LastError tells them apart. A link
    // is reported as such with its own identity, not its target's.
    EntryKind Kind(const std::u16string& name, EntryId* id) override {
        struct stat st;
        if (::fstatat(fd_, Utf16ToUtf8(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            SetError(errno);
            return EntryKind::None;
        }
        if (id) *id = IdOf(st);
        if (S_ISLNK(st.st_mode)) return EntryKind::Link;
        if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
        if (S_ISREG(st.st_mode)) return EntryKind::File;
        return EntryKind::Other;
    }

    std::unique_ptr<Folder> Enter(const std::u16string& name) override {
        const int fd = ::openat(fd_, Utf16ToUtf8(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // O_NOFOLLOW|O_DIRECTORY on a link reports ENOTDIR on some systems: look again.
            const int e = errno;
            // Kind makes system calls and sets LastError itself, hence the saved errno. Without
            // this second look, ENOTDIR for a link would come out as kErrorFileNotFound.
            SetError(Kind(name, nullptr) == EntryKind::Link ? ELOOP : e);
            return nullptr;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            SetError(errno);
            ::close(fd);
            return nullptr;
        }
        // Each folder is compared with its parent, so the whole tree stays on the volume of the
        // folder OpenFolder opened.
        if (static_cast<uint64_t>(st.st_dev) != id_.volume) {
            // A volume mounted here: what is below it is not this destination.
            ::close(fd);
            SetLastError(kErrorNotSameDevice);
            return nullptr;
        }
        return std::make_unique<PosixFolder>(fd, Join(path_, name), st);
    }

    bool MakeFolder(const std::u16string& name) override {
        if (::mkdirat(fd_, Utf16ToUtf8(name).c_str(), 0755) != 0) {
            SetError(errno);
            return false;
        }
        return true;
    }

    std::unique_ptr<File> NewFile(const std::u16string& name, bool replace, EntryId* id) override {
        const std::string n = Utf16ToUtf8(name);
        // O_EXCL makes this attempt succeed only for a file it creates; an existing entry, even a
        // dangling link, gives EEXIST.
        int fd = ::openat(fd_, n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST && replace) {
            // Only an ordinary file is reused: O_NONBLOCK keeps a pipe from holding us, and the
            // file is emptied only once it is known to be one.
            fd = ::openat(fd_, n.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                SetError(errno);
                return nullptr;
            }
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                SetLastError(kErrorAccessDenied);
                return nullptr;
            }
            const int flags = ::fcntl(fd, F_GETFL);
            // ftruncate comes last, so a failure to restore blocking mode leaves the old contents
            // in place.
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
                SetError(errno);
                ::close(fd);
                return nullptr;
            }
        } else if (fd < 0) {
            const int e = errno;
            // SetError would give kErrorAlreadyExists, the code MakeFolder reports.
            if (e == EEXIST) SetLastError(kErrorFileExists);
            else SetError(e);
            return nullptr;
        }
        if (id) {
            struct stat st;
            // Taken from the descriptor, so it names the file opened even if the entry has been
            // replaced since.
            if (::fstat(fd, &st) == 0) *id = IdOf(st);
        }
        return posix::MakeFile(fd);
    }

    // Removes a link itself and leaves its target alone.
    bool RemoveFile(const std::u16string& name) override {
        if (::unlinkat(fd_, Utf16ToUtf8(name).c_str(), 0) != 0) {
            SetError(errno);
            return false;
        }
        return true;
    }

    // Works on empty folders only; ENOTEMPTY has no named code and arrives as a raw errno value.
    bool RemoveFolder(const std::u16string& name) override {
        if (::unlinkat(fd_, Utf16ToUtf8(name).c_str(), AT_REMOVEDIR) != 0) {
            SetError(errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

// Without O_NOFOLLOW, so the starting folder may itself be a link. Its target's volume then
// becomes the one Enter keeps to.
std::unique_ptr<Folder> OpenFolder(const std::u16string& path) {
    const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetError(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFolder>(fd, path, st);
}

// Follows links, unlike Kind: for a link this gives the target's identity.
bool IdentityOf(const std::u16string& path, EntryId& id) {
    struct stat st;
    if (::stat(Utf16ToUtf8(path).c_str(), &st) != 0) {
        SetError(errno);
        return false;
    }
    id = IdOf(st);
    return true;
}

bool FolderWritable(const std::u16string& path) {
    // Adding or removing entries takes search permission as well as write permission.
    if (::access(Utf16ToUtf8(path).c_str(), W_OK | X_OK) != 0) {
        SetError(errno);
        return false;
    }
    return true;
}

}  // namespace plat
