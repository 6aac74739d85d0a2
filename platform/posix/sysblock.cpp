// Physical drives on Linux: the whole-disk block devices listed in /sys/block.
//
// Drives are the kinds that hold data a user could lose (SCSI/SATA/USB "sd", NVMe namespaces,
// virtio "vd", Xen "xvd", SD/MMC cards "mmcblk", old IDE "hd"); loop, ram, zram, device-mapper,
// md, optical drives and partitions are left out. They are numbered 0 to 15 in a stable order:
// by kind in the order above, then by name as the kernel counts (sda .. sdz, sdaa; nvme0n1,
// nvme0n2, nvme1n1; mmcblk0, mmcblk1). The list is read afresh at every question, so a drive
// that is unplugged drops out.
//
// SOLVANE_SYSFS_ROOT (default "/sys") and SOLVANE_DEV_ROOT (default "/dev") let tests point at a
// tree of their own.
#include "platform/posix/sysblock.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "platform/text.h"

namespace plat::sysblock {

namespace {

constexpr uint32_t kMaxDrives = 16;

std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// A drive name split for ordering: its kind and the numbers or letters that follow.
struct DriveName {
    std::string name;
    int kind = 0;
    std::vector<uint64_t> key;
};

bool AllLetters(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < 'a' || s[i] > 'z') return false;
    return true;
}

// Reads a run of decimal digits at `pos` (at most 9, so the value fits easily).
bool Number(const std::string& s, size_t& pos, uint64_t& v) {
    size_t start = pos;
    v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 9)
        v = v * 10 + static_cast<uint64_t>(s[pos++] - '0');
    return pos > start && (pos == s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])));
}

// Letters as the kernel counts them: a..z, then aa..zz, and so on (bijective base 26).
uint64_t LetterIndex(const std::string& s, size_t from) {
    uint64_t v = 0;
    for (size_t i = from; i < s.size() && v < (uint64_t(1) << 50); ++i)
        v = v * 26 + static_cast<uint64_t>(s[i] - 'a' + 1);
    return v;
}

bool Classify(const std::string& n, DriveName& out) {
    out.name = n;
    out.key.clear();
    static const char* const kLetterKinds[] = {"sd", "", "vd", "xvd", "", "hd"};
    for (int k = 0; k < 6; ++k) {
        std::string p = kLetterKinds[k];
        if (p.empty() || n.compare(0, p.size(), p) != 0) continue;
        if (!AllLetters(n, p.size())) return false;
        out.kind = k;
        out.key.push_back(LetterIndex(n, p.size()));
        return true;
    }
    if (n.compare(0, 4, "nvme") == 0) {   // nvme<controller>n<namespace>
        size_t pos = 4;
        uint64_t ctrl = 0, ns = 0;
        if (!Number(n, pos, ctrl) || pos >= n.size() || n[pos] != 'n') return false;
        ++pos;
        if (!Number(n, pos, ns) || pos != n.size()) return false;
        out.kind = 1;
        out.key = {ctrl, ns};
        return true;
    }
    if (n.compare(0, 6, "mmcblk") == 0) {   // mmcblk<n>, not its boot and rpmb areas
        size_t pos = 6;
        uint64_t idx = 0;
        if (!Number(n, pos, idx) || pos != n.size()) return false;
        out.kind = 4;
        out.key = {idx};
        return true;
    }
    return false;
}

bool IsDirectory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// First line of a sysfs attribute, without surrounding white space. False when unreadable.
bool ReadAttribute(const std::string& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
    out = line.substr(b, e - b);
    return true;
}

bool ReadNumber(const std::string& path, uint64_t& v) {
    std::string s;
    if (!ReadAttribute(path, s) || s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

std::string BlockDir() { return EnvOr("SOLVANE_SYSFS_ROOT", "/sys") + "/block"; }

// The drives present now, in drive-number order, at most 16.
std::vector<std::string> Drives() {
    std::vector<DriveName> found;
    std::string dir = BlockDir();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* ent = ::readdir(d)) {
            DriveName dn;
            std::string name = ent->d_name;
            if (!Classify(name, dn)) continue;
            std::string full = dir + "/" + name;
            // Partitions carry a "partition" attribute; a whole disk does not.
            if (!IsDirectory(full) || Exists(full + "/partition")) continue;
            found.push_back(std::move(dn));
        }
        ::closedir(d);
    }
    std::sort(found.begin(), found.end(), [](const DriveName& a, const DriveName& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.key != b.key) return a.key < b.key;
        return a.name < b.name;
    });
    std::vector<std::string> names;
    for (auto& f : found) {
        if (names.size() == kMaxDrives) break;
        names.push_back(f.name);
    }
    return names;
}

bool NameOf(uint32_t n, std::string& name) {
    std::vector<std::string> d = Drives();
    if (n >= d.size()) return false;
    name = d[n];
    return true;
}

}  // namespace

std::vector<uint32_t> DriveNumbers() {
    std::vector<uint32_t> v;
    size_t count = Drives().size();
    for (uint32_t i = 0; i < count; ++i) v.push_back(i);
    return v;
}

std::u16string DevicePath(uint32_t n) {
    std::string name;
    if (!NameOf(n, name)) return {};
    return Utf8ToUtf16(EnvOr("SOLVANE_DEV_ROOT", "/dev") + "/" + name);
}

bool Geometry(uint32_t n, DriveGeometry& out) {
    std::string name;
    if (!NameOf(n, name)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    std::string base = BlockDir() + "/" + name;
    // "size" counts 512-byte units whatever the drive's sector size.
    uint64_t units = 0, sectorSize = 512, removable = 0;
    if (!ReadNumber(base + "/size", units) || units > std::numeric_limits<uint64_t>::max() / 512) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (units == 0) {   // no medium in the drive
        SetLastError(kErrorNotReady);
        return false;
    }
    if (Exists(base + "/queue/logical_block_size") &&
        (!ReadNumber(base + "/queue/logical_block_size", sectorSize) ||
         sectorSize > std::numeric_limits<uint32_t>::max()))
        sectorSize = 0;   // unreadable: the caller refuses a zero sector size
    ReadNumber(base + "/removable", removable);
    out = DriveGeometry{};
    out.exactSize = units * 512;
    out.bytesPerSector = static_cast<uint32_t>(sectorSize);
    out.tracksPerCylinder = 255;
    out.sectorsPerTrack = 63;
    out.cylinders = sectorSize ? out.exactSize / (uint64_t(255) * 63 * sectorSize) : 0;
    out.mediaType = removable == 1 ? 11 : 12;
    return true;
}

bool Model(uint32_t n, std::string& vendor, std::string& product) {
    std::string name;
    if (!NameOf(n, name)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    std::string dev = BlockDir() + "/" + name + "/device";
    vendor.clear();
    product.clear();
    ReadAttribute(dev + "/vendor", vendor);
    // SD and MMC cards name themselves in "name" rather than "model".
    if (!ReadAttribute(dev + "/model", product)) ReadAttribute(dev + "/name", product);
    return true;
}

}  // namespace plat::sysblock
