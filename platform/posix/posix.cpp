// The platform layer on Linux (and other POSIX systems): images and block devices as drives,
// ordinary files, local time and a settings file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/images.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/posix/sysblock.h"
#include "platform/text.h"

namespace plat {

namespace {
// Gives the portable platform interface its POSIX form: devices, drive queries, files, FILETIME
// conversion and saved settings. Opening a drive or asking for its geometry or model tries the
// registered images first, and then sysblock for numbers below 16. Most failures leave a code in
// this per-thread variable, set from errno or directly; success does not clear it, so it has
// meaning only right after a failed call. Settings are held in a map that is loaded once and
// written out whole after each change.
thread_local uint32_t lastError = 0;

uint32_t FromErrno(int e) {
    switch (e) {
    case ENOENT: case ENOTDIR: return kErrorFileNotFound;
    case EACCES: case EPERM: case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case EIO: return kErrorReadFault;
    case ENXIO: case ENODEV: case ENOMEDIUM: return kErrorNotReady;
    // ENOSPC, 28 on Linux, becomes 0x2000001C this way; ErrorText takes the number out again to
    // get its wording.
    default: return 0x20000000u | static_cast<uint32_t>(e);   // customer bit: errno as it is
    }
}
// Has to run before any other call that may change errno, which is why the error paths below call
// it ahead of close.
void SetErrno() { lastError = FromErrno(errno); }

std::string Native(const std::u16string& p) { return Utf16ToUtf8(p); }

// Read-only access at any offset to a descriptor it owns. The size is the one found at opening and
// is not refreshed.
class FdDevice : public Device {
public:
    FdDevice(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FdDevice() override { ::close(fd_); }
    // Succeeds only when the whole range was read; after a failure the start of the buffer may
    // already be overwritten.
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        uint8_t* p = static_cast<uint8_t*>(buffer);
        while (length > 0) {
            // pread takes its own offset and leaves the descriptor's position alone, so one read
            // does not depend on where another ended.
            ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                SetErrno();
                return false;
            }
            if (n == 0) {   // a short read is a failed read
                lastError = kErrorHandleEof;
                return false;
            }
            p += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    uint64_t Size() const override { return size_; }

private:
    int fd_;
    uint64_t size_;
};

// Owns the descriptor and closes it on destruction. Read, Write, Seek and SetEnd all work with the
// descriptor's one file position.
class PosixFile : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    bool Write(const void* data, size_t length) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // A single write may accept just part of the data, so the pointer and the remaining length
        // advance together until nothing is left.
        while (length > 0) {
            ssize_t n = ::write(fd_, p, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                SetErrno();
                return false;
            }
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    // Reaching the end of the file is not an error here: the result is true and got tells how much
    // arrived. CopyFile uses a got of 0 as its stop signal.
    bool Read(void* data, size_t length, size_t& got) override {
        got = 0;
        while (got < length) {
            ssize_t n = ::read(fd_, static_cast<uint8_t*>(data) + got, length - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                SetErrno();
                return false;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    bool Seek(uint64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) { SetErrno(); return false; }
        return true;
    }
    bool SetEnd() override {
        // Cuts or extends the file to the current position; Seek(4096) followed by SetEnd makes it
        // 4096 bytes long.
        off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        if (pos < 0 || ::ftruncate(fd_, pos) != 0) { SetErrno(); return false; }
        return true;
    }
    uint64_t Size() override {
        struct stat st;
        // A failed fstat gives 0, the same answer as for an empty file, and leaves the last error
        // alone.
        return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    bool SetModifiedTime(uint64_t fileTime) override {
        constexpr uint64_t kUnixEpoch = 116444736000000000ull;   // 1970-01-01 as FILETIME
        // Times before 1970 are raised to it, since the unsigned differences below would wrap to
        // huge values.
        if (fileTime < kUnixEpoch) fileTime = kUnixEpoch;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT keeps the access time as it is; only the modification time changes.
        times[0].tv_nsec = UTIME_OMIT;
        // Splits 100 ns steps into seconds and nanoseconds: 15000000 steps past the epoch give 1
        // second, and the remaining 5000000 times 100 give 500000000 ns.
        times[1].tv_sec = static_cast<time_t>((fileTime - kUnixEpoch) / 10000000ull);
        times[1].tv_nsec = static_cast<long>((fileTime - kUnixEpoch) % 10000000ull * 100);
        if (::futimens(fd_, times) != 0) { SetErrno(); return false; }
        return true;
    }

private:
    int fd_;
};

}  // namespace

uint32_t LastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

std::u16string ErrorText(uint32_t code) {
    switch (code) {
    case 0: return u"操作成功完成。";
    case kErrorFileNotFound: return u"系统找不到指定的文件。";
    case kErrorAccessDenied: return u"拒绝访问。";
    case kErrorInvalidHandle: return u"句柄无效。";
    case kErrorNotReady: return u"设备未就绪。";
    case kErrorReadFault: return u"系统无法从指定的设备上读取。";
    case kErrorHandleEof: return u"已到文件结尾。";
    case kErrorNotSupported: return u"不支持该请求。";
    case kErrorFileExists: return u"文件存在。";
    case kErrorInvalidParameter: return u"参数错误。";
    case kErrorAlreadyExists: return u"当文件已存在时，无法创建该文件。";
    case kErrorUnrecognizedVolume: return u"卷不包含可识别的文件系统。";
    default:
        // The customer bit marks a code FromErrno passed through. The low 16 bits are the errno,
        // so 0x2000001C asks strerror about 28.
        if (code & 0x20000000u) return Utf8ToUtf16(std::strerror(static_cast<int>(code & 0xFFFF)));
        return Utf8ToUtf16("error " + std::to_string(code));
    }
}

namespace os {

// Opens a regular file or block device for reading and finds its size; other kinds, such as pipes,
// terminals and folders, are refused with an invalid parameter error.
std::unique_ptr<Device> OpenRawPath(const std::u16string& path) {
    // Without blocking: a named pipe with no writer would hold the open for ever. Only files and
    // block devices are read; the flag is cleared again for them.
    int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) { SetErrno(); return nullptr; }
    struct stat st;
    // The error is stored before close, because close may itself change errno.
    if (::fstat(fd, &st) != 0) { SetErrno(); ::close(fd); return nullptr; }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) { SetErrno(); ::close(fd); return nullptr; }
    }
    uint64_t size = 0;
    if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
#ifdef BLKGETSIZE64
        // A device whose size cannot be asked for still opens, with a size of 0.
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
#endif
    } else {
        ::close(fd);
        lastError = kErrorInvalidParameter;
        return nullptr;
    }
    return std::make_unique<FdDevice>(fd, size);
}

uint32_t RealDriveLetters() { return 0; }

}  // namespace os

// Tries the path as a drive letter, then as a physical drive number, and otherwise fails. A letter
// is served by images alone and never falls through to the number branch.
std::unique_ptr<Device> OpenDevice(const std::u16string& path) {
    if (char16_t letter = images::LetterOf(path)) {
        auto d = images::OpenVolume(letter);
        if (!d) lastError = kErrorFileNotFound;
        return d;
    }
    int64_t n = images::DriveNumberOf(path);
    if (n >= 0) {
        // A registered image takes precedence over a real drive with the same number.
        if (auto d = images::OpenDisk(static_cast<uint32_t>(n))) return d;
        if (n < 16) {
            std::u16string dev = sysblock::DevicePath(static_cast<uint32_t>(n));
            if (!dev.empty()) {
                auto raw = os::OpenRawPath(dev);
                if (raw) {
                    // The size is taken in its own statement, because the order in which arguments
                    // are evaluated is not fixed and raw is handed over in the same call.
                    uint64_t size = raw->Size();
                    return images::MakeReadAhead(std::move(raw), 0, size, 1 << 20);
                }
                // The code OpenRawPath stored, such as access denied, stays in place instead of
                // becoming file not found.
                return nullptr;
            }
        }
        lastError = kErrorFileNotFound;
        return nullptr;
    }
    lastError = kErrorFileNotFound;
    return nullptr;
}

namespace os {
void* AllocatePages(size_t size) {
    // Rounds up to whole 4096-byte pages: 1 and 4096 both give 4096, 5000 gives 8192.
    size_t rounded = (size + 4095) & ~size_t(4095);
    void* p = nullptr;
    if (::posix_memalign(&p, 4096, rounded) != 0) return nullptr;
    // posix_memalign leaves the memory unset, so it is cleared here and callers get zeroed pages.
    std::memset(p, 0, rounded);
    return p;
}
// Memory from posix_memalign is released with free, so this pairs with AllocatePages; a null
// pointer does nothing.
void FreePages(void* p) { std::free(p); }
}  // namespace os

bool GetDiskFreeSpace(const std::u16string& root, FreeSpace& out) {
    char16_t letter = images::LetterOf(root);
    if (letter && images::FreeSpaceOf(letter, out)) return true;
    lastError = kErrorFileNotFound;
    return false;
}

DriveType GetDriveType(const std::u16string& root) {
    char16_t letter = images::LetterOf(root);
    if (letter && FindImageByLetter(letter)) return DriveType::Fixed;
    return DriveType::NoRootDir;
}

std::vector<std::u16string> GetLogicalDrives() {
    std::vector<std::u16string> out;
    uint32_t used = images::UsedLetters();
    for (char16_t c = u'a'; c <= u'z'; ++c)
        if (used & (1u << (c - u'a'))) out.push_back(std::u16string{c, u':', u'\\'});
    return out;
}

bool GetPartitionInfo(const std::u16string& root, PartitionInfo& out) {
    char16_t letter = images::LetterOf(root);
    if (letter && images::PartitionInfoOf(letter, out)) return true;
    lastError = kErrorFileNotFound;
    return false;
}

bool GetFileSystemName(const std::u16string& root, std::u16string& out) {
    char16_t letter = images::LetterOf(root);
    if (letter && images::FileSystemNameOf(letter, out)) return true;
    // Tells two failures apart: a letter with an image behind it has an unrecognized file system,
    // while any other root is simply not found.
    lastError = letter && FindImageByLetter(letter) ? kErrorUnrecognizedVolume : kErrorFileNotFound;
    return false;
}

bool GetDriveGeometry(uint32_t n, DriveGeometry& out) {
    if (images::GeometryOf(n, out)) return true;
    // Numbers 0 to 15 are the range handed to sysblock; from 16 on a number is either a registered
    // image or not found.
    if (n < 16) return sysblock::Geometry(n, out);   // sets its own error code
    lastError = kErrorFileNotFound;
    return false;
}

bool GetDriveModel(uint32_t n, std::string& vendor, std::string& product) {
    if (images::ModelOf(n, vendor, product)) return true;
    if (n < 16) return sysblock::Model(n, vendor, product);
    lastError = kErrorFileNotFound;
    return false;
}

// Lists the sysblock drives first and the images after them; the joined list is neither sorted nor
// stripped of duplicates.
std::vector<uint32_t> GetPhysicalDriveNumbers() {
    std::vector<uint32_t> v = sysblock::DriveNumbers();
    for (uint32_t n : images::DriveNumbers()) v.push_back(n);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Files

std::unique_ptr<File> OpenFile(const std::u16string& path, CreateMode mode, bool write) {
    int flags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
    // CreateNew fails if the name exists, CreateAlways empties an existing file, and OpenExisting
    // adds no flag and so needs the file to be there.
    if (mode == CreateMode::CreateNew) flags |= O_CREAT | O_EXCL;
    else if (mode == CreateMode::CreateAlways) flags |= O_CREAT | O_TRUNC;
    int fd = ::open(Native(path).c_str(), flags, 0644);
    if (fd < 0) { SetErrno(); return nullptr; }
    return std::make_unique<PosixFile>(fd);
}

// Copies the contents through a 1 MiB buffer; the source's times and permissions are not carried
// over. The source is opened first, so a missing source leaves the target untouched.
bool CopyFile(const std::u16string& from, const std::u16string& to, bool failIfExists) {
    auto in = OpenFile(from, CreateMode::OpenExisting, false);
    if (!in) return false;
    auto out = OpenFile(to, failIfExists ? CreateMode::CreateNew : CreateMode::CreateAlways, true);
    if (!out) return false;
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        size_t got = 0;
        if (!in->Read(buf.data(), buf.size(), got)) return false;
        if (got == 0) break;
        if (!out->Write(buf.data(), got)) return false;
    }
    return true;
}

bool SameFile(const std::u16string& a, const std::u16string& b) {
    struct stat sa, sb;
    if (::stat(Native(a).c_str(), &sa) != 0 || ::stat(Native(b).c_str(), &sb) != 0) return false;
    // An inode number is unique only within its device, so both must match. Hard links and
    // symbolic links to one file compare equal, since stat follows links.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
// The whole disk a block device number belongs to: itself, or the disk a partition is part of
// (/sys/dev/block/MAJ:MIN/partition exists, and ../dev names the disk).
dev_t WholeDiskOf(dev_t dev) {
    const std::string dir = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    if (::access((dir + "/partition").c_str(), F_OK) != 0) return dev;
    // The sysfs entry is a symbolic link into the device tree, where a partition's folder lies
    // inside its disk's folder; that makes .. the disk. Its dev file holds text such as 8:0.
    std::ifstream in(dir + "/../dev");
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (!(in >> maj >> colon >> min) || colon != ':') return dev;
    return makedev(maj, min);
}
}  // namespace

bool PathOnSource(const std::u16string& path, const std::u16string& source) {
    struct stat sp, ss;
    if (::stat(Native(path).c_str(), &sp) != 0 || ::stat(Native(source).c_str(), &ss) != 0) return false;
    // st_rdev is the number of the source device itself, st_dev that of the device holding the
    // path. With a path on 8:1, source 8:1 matches at once and source 8:0 matches through
    // WholeDiskOf.
    if (S_ISBLK(ss.st_mode))
        return sp.st_dev == ss.st_rdev || WholeDiskOf(sp.st_dev) == ss.st_rdev;
    // A source that is not a block device, such as an image file, matches only when the path is
    // that very file.
    return sp.st_dev == ss.st_dev && sp.st_ino == ss.st_ino;
}

bool DeleteFile(const std::u16string& path) {
    if (::unlink(Native(path).c_str()) != 0) { SetErrno(); return false; }
    return true;
}

bool CreateDirectory(const std::u16string& path) {
    if (::mkdir(Native(path).c_str(), 0755) != 0) {
        // FromErrno would turn EEXIST into kErrorFileExists; for a folder the separate
        // already-exists code is reported.
        lastError = errno == EEXIST ? kErrorAlreadyExists : FromErrno(errno);
        return false;
    }
    return true;
}

namespace {
// Moves the epoch from 1970 to 1601 and counts in 100 ns steps, dropping anything finer. 1 second
// and 500000000 ns become 116444736015000000, the reverse of the split in SetModifiedTime.
uint64_t UnixToFileTime(const struct timespec& ts) {
    return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}
// Builds the attributes from three sources: the type from st, read-only from an access check on
// the native path, and hidden from a leading dot in the bare name.
uint32_t AttributesOf(const std::string& native, const struct stat& st, const std::string& name) {
    uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if (::access(native.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) a |= kAttrReadOnly;
    if (!name.empty() && name[0] == '.') a |= kAttrHidden;
    return a;
}
}  // namespace

uint32_t GetFileAttributes(const std::u16string& path) {
    std::string n = Native(path);
    struct stat st;
    if (::stat(n.c_str(), &st) != 0) { SetErrno(); return kInvalidAttributes; }
    // The hidden test needs the last path component: /home/x/.profile gives .profile, and a path
    // without a slash is the name itself.
    size_t slash = n.find_last_of('/');
    return AttributesOf(n, st, slash == std::string::npos ? n : n.substr(slash + 1));
}

bool ListDirectory(const std::u16string& folder, std::vector<DirEntry>& out) {
    out.clear();
    std::string n = Native(folder);
    DIR* d = ::opendir(n.c_str());
    if (!d) { SetErrno(); return false; }
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Adds a slash only where one is needed, so the root folder gives /etc and not //etc.
        std::string full = n + (n.empty() || n.back() == '/' ? "" : "/") + name;
        struct stat st;
        // With lstat a symbolic link is listed as itself, not as its target. An entry that cannot
        // be examined, for instance one just deleted, is skipped.
        if (::lstat(full.c_str(), &st) != 0) continue;
        DirEntry de;
        de.name = Utf8ToUtf16(name);
        de.attributes = AttributesOf(full, st, name);
        de.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        de.lastWrite = UnixToFileTime(st.st_mtim);
        out.push_back(std::move(de));
    }
    ::closedir(d);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Time

uint64_t CurrentFileTime() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToFileTime(ts);
}

namespace {
// Seconds from 1601-01-01, where FILETIME starts, to 1970-01-01.
constexpr int64_t kEpochDiff = 11644473600ll;
// Seconds that local time is ahead of UTC at that instant, daylight saving included; negative west
// of Greenwich, and 0 if the time cannot be converted.
int64_t OffsetAt(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm lt;
    if (!::localtime_r(&t, &lt)) return 0;
    return lt.tm_gmtoff;
}
}  // namespace

bool FileTimeToLocalFileTime(uint64_t utc, uint64_t& local) {
    int64_t secs = static_cast<int64_t>(utc / 10000000ull) - kEpochDiff;
    int64_t off = OffsetAt(secs) * 10000000ll;
    // West of Greenwich a time close to 0 would fall below the start of FILETIME, so it is refused
    // and local stays unset.
    if (off < 0 && utc < static_cast<uint64_t>(-off)) return false;
    local = static_cast<uint64_t>(static_cast<int64_t>(utc) + off);
    return true;
}

bool LocalFileTimeToFileTime(uint64_t local, uint64_t& utc) {
    int64_t secs = static_cast<int64_t>(local / 10000000ull) - kEpochDiff;
    // The offset depends on the UTC instant, which is not known yet. The inner call treats local
    // time as UTC for a first guess, and the outer one looks up the offset at the corrected
    // instant: 12:00 at two hours ahead is looked up at 10:00.
    int64_t off = OffsetAt(secs - OffsetAt(secs)) * 10000000ll;
    if (off > 0 && local < static_cast<uint64_t>(off)) return false;
    utc = static_cast<uint64_t>(static_cast<int64_t>(local) - off);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Settings: a small text file of "name=type:value" lines.

namespace {
// The first variable that is set and not empty decides: SOLVANE_SETTINGS is the complete file
// path, the other two give a base folder. With none of them the result is empty and OpenSettings
// returns null.
std::string SettingsPath() {
    if (const char* p = std::getenv("SOLVANE_SETTINGS"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else return {};
    return base + "/solvane/settings";
}

class FileSettings : public SettingsStore {
public:
    explicit FileSettings(std::string path) : path_(std::move(path)) { Load(); }
    bool ReadDword(const std::u16string& name, uint32_t& value) override {
        auto it = values_.find(Utf16ToUtf8(name));
        // rfind with position 0 tests just the start of the text, so a value stored as another
        // type counts as absent.
        if (it == values_.end() || it->second.rfind("dword:", 0) != 0) return false;
        char* end = nullptr;
        unsigned long v = std::strtoul(it->second.c_str() + 6, &end, 10);
        if (!end || *end) return false;
        value = static_cast<uint32_t>(v);
        return true;
    }
    bool ReadString(const std::u16string& name, std::u16string& value, size_t maxBytes) override {
        auto it = values_.find(Utf16ToUtf8(name));
        if (it == values_.end() || it->second.rfind("sz:", 0) != 0) return false;
        std::u16string v = Unescape(it->second.substr(3));
        // The limit is in bytes of UTF-16 without a terminator: abc needs 6. A value that is too
        // long is refused whole, not cut.
        if (v.size() * 2 > maxBytes) return false;
        value = v;
        return true;
    }
    bool WriteDword(const std::u16string& name, uint32_t value) override {
        values_[Utf16ToUtf8(name)] = "dword:" + std::to_string(value);
        return Save();
    }
    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        values_[Utf16ToUtf8(name)] = "sz:" + Escape(value);
        return Save();
    }
    bool DeleteValue(const std::u16string& name) override {
        values_.erase(Utf16ToUtf8(name));
        return Save();
    }

private:
    // Each value must stay on one line of the file, so line breaks are written as two characters;
    // the backslash is doubled so that Unescape can tell the two apart.
    static std::string Escape(const std::u16string& v) {
        std::string s = Utf16ToUtf8(v), o;
        for (char c : s) {
            if (c == '\\') o += "\\\\";
            else if (c == '\n') o += "\\n";
            else if (c == '\r') o += "\\r";
            else if (c == '\0') o += "\\0";
            else o += c;
        }
        return o;
    }
    static std::u16string Unescape(const std::string& s) {
        std::string o;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                char n = s[++i];
                // A character other than n, r or 0 after a backslash stands for itself, which also
                // turns a doubled backslash into one.
                o += n == 'n' ? '\n' : n == 'r' ? '\r' : n == '0' ? '\0' : n;
            } else {
                o += s[i];
            }
        }
        return Utf8ToUtf16(o);
    }
    void Load() {
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first equals sign, so a value may contain more of them. Lines without
            // one are ignored, and a repeated name keeps its last value.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            values_[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    bool Save() {
        std::string tmp = path_ + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            if (!out) return false;
            for (auto& [k, v] : values_) out << k << '=' << v << '\n';
            if (!out) return false;
        }
        // The inner block has closed the stream by now, so its data is flushed before rename puts
        // the new file in place of the old one in a single step.
        return ::rename(tmp.c_str(), path_.c_str()) == 0;
    }
    std::string path_;
    // Holds the text as it stands in the file, type prefix and escapes included; the Read methods
    // decode it on each call.
    std::map<std::string, std::string> values_;
};

// Creates each folder above the last component, from the top down. Starting at 1 skips the leading
// slash, and a folder that already exists is accepted.
bool MakeParents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<SettingsStore> OpenSettings(bool create) {
    std::string path = SettingsPath();
    if (path.empty()) return nullptr;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (!create || !MakeParents(path)) return nullptr;
        // Append mode creates the file without emptying one that appeared since the stat.
        std::ofstream touch(path, std::ios::app);
        if (!touch) return nullptr;
    }
    return std::make_unique<FileSettings>(path);
}

}  // namespace plat
