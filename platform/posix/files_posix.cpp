// Ordinary files and folders on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <fstream>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/errors_posix.h"
#include "platform/posix/file_posix.h"
#include "platform/posix/time_posix.h"
#include "platform/text.h"

namespace plat {

namespace {
using posix::SetErrno;

// Owns the descriptor and closes it on destruction. Write and Read hide interrupted and partial
// system calls from the caller, and the descriptor's own position is shared by Read, Write, Seek
// and SetEnd.
class PosixFile : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    bool Write(const void* data, size_t length) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // write() may take fewer bytes than offered, so the loop goes on from where it stopped
        // until all are written.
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
    // Fills the buffer as far as the file allows. Reaching the end is a success with `got` below
    // `length`, so callers must look at `got` and not only at the result.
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
    // Makes the current position the end of the file, so Seek comes first. A position beyond the
    // old end lengthens the file, and the added part reads as zeros.
    bool SetEnd() override {
        off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        if (pos < 0 || ::ftruncate(fd_, pos) != 0) { SetErrno(); return false; }
        return true;
    }
    // A failed fstat also gives 0 and leaves LastError as it was.
    uint64_t Size() override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    bool SetModifiedTime(uint64_t fileTime) override {
        constexpr uint64_t kUnixEpoch = 116444736000000000ull;   // 1970-01-01 as FILETIME
        // Earlier times become 1970-01-01; the unsigned subtraction below would otherwise wrap
        // round.
        if (fileTime < kUnixEpoch) fileTime = kUnixEpoch;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>((fileTime - kUnixEpoch) / 10000000ull);
        // FILETIME counts 100 ns units: 12345678 units past the epoch are 1 s and a remainder of
        // 2345678, which is 234567800 ns.
        times[1].tv_nsec = static_cast<long>((fileTime - kUnixEpoch) % 10000000ull * 100);
        if (::futimens(fd_, times) != 0) { SetErrno(); return false; }
        return true;
    }

private:
    int fd_;
};

}  // namespace

namespace posix {
std::unique_ptr<File> MakeFile(int fd) { return std::make_unique<PosixFile>(fd); }
}  // namespace posix

// With CreateNew, O_EXCL makes the existence test and the creation one step, and an existing name
// fails with kErrorFileExists. The mode 0644, less the umask, matters only when a file is created.
std::unique_ptr<File> OpenFile(const std::u16string& path, CreateMode mode, bool write) {
    int flags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
    if (mode == CreateMode::CreateNew) flags |= O_CREAT | O_EXCL;
    else if (mode == CreateMode::CreateAlways) flags |= O_CREAT | O_TRUNC;
    int fd = ::open(Utf16ToUtf8(path).c_str(), flags, 0644);
    if (fd < 0) { SetErrno(); return nullptr; }
    return std::make_unique<PosixFile>(fd);
}

// Copies the bytes alone; permissions and times are not carried over.
bool CopyFile(const std::u16string& from, const std::u16string& to, bool failIfExists) {
    auto in = OpenFile(from, CreateMode::OpenExisting, false);
    if (!in) return false;
    auto out = OpenFile(to, failIfExists ? CreateMode::CreateNew : CreateMode::CreateAlways, true);
    if (!out) return false;
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        size_t got = 0;
        if (!in->Read(buf.data(), buf.size(), got)) return false;
        // Read stops short only at the end of the file, so an empty read means all is copied. A
        // file of exactly 1 MiB takes two rounds, the second one empty.
        if (got == 0) break;
        if (!out->Write(buf.data(), got)) return false;
    }
    return true;
}

// stat follows links, so a link and its target are the same file. A path that can't be examined
// gives false, without setting LastError.
bool SameFile(const std::u16string& a, const std::u16string& b) {
    struct stat sa, sb;
    if (::stat(Utf16ToUtf8(a).c_str(), &sa) != 0 || ::stat(Utf16ToUtf8(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
std::string SysBlock(dev_t dev) {
    return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// Parses the "8:1" form of a sysfs dev file into major 8 and minor 1. `out` is written only on
// success.
bool ReadDevNumber(const std::string& file, dev_t& out) {
    std::ifstream in(file);
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (!(in >> maj >> colon >> min) || colon != ':') return false;
    out = makedev(maj, min);
    return true;
}

// The block devices that hold what is stored on `dev`: the device itself, the whole disk of a
// partition (/sys/dev/block/M:m/partition exists, ../dev names the disk), and, below device
// mapper and md devices, the devices in its slaves/ folder, all the way down.
void StorageBelow(dev_t dev, std::vector<dev_t>& out, int depth = 0) {
    // `out` doubles as the set of devices already visited, so a disk reached by two ways is listed
    // and walked once.
    if (depth > 16 || std::find(out.begin(), out.end(), dev) != out.end()) return;
    out.push_back(dev);
    const std::string dir = SysBlock(dev);
    dev_t disk;
    // For sda1 (8:1) this reads 8:0, the number of sda. The 8:1 entry is a link into the device
    // tree, so ".." leads from the partition's real folder to its disk.
    if (::access((dir + "/partition").c_str(), F_OK) == 0 && ReadDevNumber(dir + "/../dev", disk))
        StorageBelow(disk, out, depth + 1);
    if (DIR* d = ::opendir((dir + "/slaves").c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            dev_t slave;
            // A mapped volume on sda2 adds 8:2 here, and the recursion then adds the disk 8:0.
            if (ReadDevNumber(dir + "/slaves/" + e->d_name + "/dev", slave)) StorageBelow(slave, out, depth + 1);
        }
        ::closedir(d);
    }
}

// What the mount table names as the source of the file system with device number `dev`
// ("/dev/sdb1", an image file under a FUSE driver, ...), when it is a path.
std::string MountSourceOf(dev_t dev) {
    std::ifstream in("/proc/self/mountinfo");
    const std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string id, parent, devno;
        // A line looks like "36 25 8:1 / /home rw shared:5 - ext4 /dev/sda1 rw"; the third field
        // is the device number.
        if (!(f >> id >> parent >> devno) || devno != want) continue;
        // The number of optional fields before the lone dash varies, so type and source are found
        // from the dash and not by counting.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        // Sources such as "tmpfs" are no paths; the search goes on with the next line for the same
        // device.
        if (rest >> type >> source && !source.empty() && source[0] == '/') return source;
    }
    return {};
}

// Every block device and regular file that a file system on `dev` is stored in: the block
// devices below it, the source the mount table names for it, the files behind loop devices
// among them, and in turn the storage of the file systems those files lie in.
void StorageOf(dev_t dev, std::vector<dev_t>& blocks, std::vector<std::pair<dev_t, ino_t>>& files) {
    // Work list of file systems still to be traced. Each newly found file adds the device it lies
    // on, while a known file adds nothing, which ends the walk when images lie within each other.
    std::vector<dev_t> pending{dev};
    auto addFile = [&](const struct stat& st) {
        const std::pair<dev_t, ino_t> f{st.st_dev, st.st_ino};
        if (std::find(files.begin(), files.end(), f) != files.end()) return;
        files.push_back(f);
        pending.push_back(st.st_dev);
    };
    // The limit is tested between rounds, so a single round may go beyond 256.
    while (!pending.empty() && blocks.size() < 256) {
        const dev_t d = pending.back();
        pending.pop_back();
        const size_t first = blocks.size();
        StorageBelow(d, blocks);
        struct stat st;
        const std::string source = MountSourceOf(d);
        if (!source.empty() && ::stat(source.c_str(), &st) == 0) {
            // Some file systems, btrfs for one, report a device number that belongs to no block
            // device; the mount source then leads to the real one.
            if (S_ISBLK(st.st_mode)) StorageBelow(st.st_rdev, blocks);
            else if (S_ISREG(st.st_mode)) addFile(st);
        }
        // Looks only at the devices added in this round. With loop0 (7:0) backed by /data/x.img on
        // sda1, this round records the image and queues 8:1, and the next adds 8:1 and 8:0.
        for (size_t i = first; i < blocks.size(); ++i) {
            std::ifstream in(SysBlock(blocks[i]) + "/loop/backing_file");
            std::string backing;
            if (std::getline(in, backing) && ::stat(backing.c_str(), &st) == 0 && S_ISREG(st.st_mode)) addFile(st);
        }
    }
}
}  // namespace

// Tells whether writing to `path` would land on `source`, a block device or an image file. A
// failed stat of either also gives false.
bool PathOnSource(const std::u16string& path, const std::u16string& source) {
    struct stat sp, ss;
    if (::stat(Utf16ToUtf8(path).c_str(), &sp) != 0 || ::stat(Utf16ToUtf8(source).c_str(), &ss) != 0) return false;
    // Covers `path` being the image itself; StorageOf lists what lies below the path's file
    // system, not the path.
    if (!S_ISBLK(ss.st_mode) && sp.st_dev == ss.st_dev && sp.st_ino == ss.st_ino) return true;
    std::vector<dev_t> blocks;
    std::vector<std::pair<dev_t, ino_t>> files;
    StorageOf(sp.st_dev, blocks, files);
    // st_rdev is the device a node stands for; its st_dev would be the file system holding the
    // node.
    if (S_ISBLK(ss.st_mode)) return std::find(blocks.begin(), blocks.end(), ss.st_rdev) != blocks.end();
    const std::pair<dev_t, ino_t> image{ss.st_dev, ss.st_ino};
    return std::find(files.begin(), files.end(), image) != files.end();
}

bool DeleteFile(const std::u16string& path) {
    if (::unlink(Utf16ToUtf8(path).c_str()) != 0) { SetErrno(); return false; }
    return true;
}

bool CreateDirectory(const std::u16string& path) {
    if (::mkdir(Utf16ToUtf8(path).c_str(), 0755) != 0) {
        // FromErrno would turn EEXIST into kErrorFileExists; a folder reports kErrorAlreadyExists
        // instead.
        SetLastError(errno == EEXIST ? kErrorAlreadyExists : posix::FromErrno(errno));
        return false;
    }
    return true;
}

namespace {
using posix::UnixToFileTime;
// Read-only is what access() says for this process, not the mode bits alone, and is not set for
// folders. Whatever is no folder gets the archive bit.
uint32_t AttributesOf(const std::string& native, const struct stat& st, const std::string& name) {
    uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if (::access(native.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) a |= kAttrReadOnly;
    if (!name.empty() && name[0] == '.') a |= kAttrHidden;
    return a;
}
}  // namespace

uint32_t GetFileAttributes(const std::u16string& path) {
    std::string n = Utf16ToUtf8(path);
    struct stat st;
    if (::stat(n.c_str(), &st) != 0) { SetErrno(); return kInvalidAttributes; }
    size_t slash = n.find_last_of('/');
    // Only the last part decides on hidden: "/a/.b" is, "/.a/b" is not.
    return AttributesOf(n, st, slash == std::string::npos ? n : n.substr(slash + 1));
}

bool ListDirectory(const std::u16string& folder, std::vector<DirEntry>& out) {
    out.clear();
    std::string n = Utf16ToUtf8(folder);
    DIR* d = ::opendir(n.c_str());
    if (!d) { SetErrno(); return false; }
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = n + (n.empty() || n.back() == '/' ? "" : "/") + name;
        struct stat st;
        // An entry removed since readdir is left out without failing the listing. lstat describes
        // a link itself, whereas GetFileAttributes describes its target.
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

}  // namespace plat
