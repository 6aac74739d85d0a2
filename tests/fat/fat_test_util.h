// Helpers of the FAT tests: fixture images, patched copies, synthetic volumes, manifests.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk/fat.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/common/test_files.h"

namespace fattest {

inline std::string FixtureImage(const std::string& name) {
    return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/fat/" + name;
}

// A scratch path of its own for every call: several copies of one fixture may be open at once.
inline std::string TempFile(const std::string& name) {
    static int n = 0;
    return testfs::TempPath("fat-" + std::to_string(++n) + "-" + name);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::string all = testfs::ReadAll(path);
    return std::vector<uint8_t>(all.begin(), all.end());
}

// Temp images are removed when the test program ends.
class TempImages : public ::testing::Environment {
public:
    static std::vector<std::string>& Paths() {
        static std::vector<std::string> p;
        return p;
    }
    void TearDown() override {
        plat::UnregisterAllImages();
        for (const auto& p : Paths()) plat::DeleteFile(plat::Utf8ToUtf16(p));
    }
};
inline ::testing::Environment* const kTempImages =
    ::testing::AddGlobalTestEnvironment(new TempImages);

// Writes `bytes` to a new temp file, extended (sparse where the system allows) to `size`.
inline std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes,
                              uint64_t size = 0) {
    std::string path = TempFile(name);
    TempImages::Paths().push_back(path);
    auto f = plat::OpenFile(plat::Utf8ToUtf16(path), plat::CreateMode::CreateAlways, true);
    if (!f) return "";
    if (!bytes.empty()) f->Write(bytes.data(), bytes.size());
    if (size > bytes.size()) {
        f->Seek(size);
        f->SetEnd();
    }
    return path;
}

// Registers an image and returns its device string ("z:"), or "" on failure.
inline std::u16string RegisterVolume(const std::string& path) {
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!d || d->wholeDisk) return u"";
    return std::u16string(1, d->letter) + u":";
}

inline size_t FindBytes(const std::vector<uint8_t>& hay, const std::string& needle,
                        size_t from = 0) {
    if (needle.size() > hay.size()) return std::string::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) return i;
    return std::string::npos;
}

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A boot sector of the given geometry (512-byte sectors unless given).
struct BootSpec {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 1;
    uint16_t reserved = 1;
    uint8_t fats = 2;
    uint16_t rootEntries = 512;
    uint32_t totalSectors = 0;
    uint32_t fatSize = 0;
    bool fat32Layout = false;   // sectors per FAT and total sectors in the 32-bit fields
    uint32_t rootCluster = 2;
    const char* fsText = "FAT16   ";
};

inline std::vector<uint8_t> MakeBootSector(const BootSpec& s) {
    std::vector<uint8_t> b(s.bytesPerSector >= 512 ? s.bytesPerSector : 512, 0);
    b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
    std::memcpy(&b[3], "SYNTHFAT", 8);
    Put16(b, 11, s.bytesPerSector);
    b[13] = s.sectorsPerCluster;
    Put16(b, 14, s.reserved);
    b[16] = s.fats;
    Put16(b, 17, s.rootEntries);
    if (!s.fat32Layout && s.totalSectors < 0x10000) Put16(b, 19, uint16_t(s.totalSectors));
    else Put32(b, 32, s.totalSectors);
    b[21] = 0xF8;
    if (!s.fat32Layout) Put16(b, 22, uint16_t(s.fatSize));
    else { Put32(b, 36, s.fatSize); Put32(b, 44, s.rootCluster); }
    std::memcpy(&b[s.fat32Layout ? 82 : 54], s.fsText, 8);
    b[510] = 0x55; b[511] = 0xAA;
    return b;
}

// One entry of a fixture's manifest.
struct ManifestEntry {
    std::string path, name, longName, shortHex;
    uint32_t attr = 0, size = 0, time = 0, date = 0;
    uint64_t firstCluster = 0;
    std::vector<uint64_t> clusters;
    uint32_t chainLength = 0;
    bool deleted = false;
};

inline std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) { out.push_back(cur); cur.clear(); }
        else cur += c;
    }
    out.push_back(cur);
    return out;
}

inline std::vector<ManifestEntry> ReadManifest(const std::string& name) {
    std::ifstream in(std::string(SOLVANE_FIXTURE_DIR) + "/fat/" + name, std::ios::binary);
    std::vector<ManifestEntry> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto f = Split(line, '\t');
        if (f.size() != 12) continue;
        ManifestEntry e;
        e.path = f[0]; e.name = f[1]; e.longName = f[2]; e.shortHex = f[3];
        e.attr = std::stoul(f[4], nullptr, 16);
        e.size = std::stoul(f[5]);
        e.time = std::stoul(f[6]);
        e.date = std::stoul(f[7]);
        e.firstCluster = std::stoull(f[8]);
        if (!f[9].empty()) {
            for (const auto& run : Split(f[9], ',')) {
                auto ab = Split(run, '-');
                uint64_t a = std::stoull(ab[0]), b = ab.size() > 1 ? std::stoull(ab[1]) : a;
                for (uint64_t c = a; c <= b; ++c) e.clusters.push_back(c);
            }
        }
        e.chainLength = std::stoul(f[10]);
        e.deleted = f[11] == "1";
        out.push_back(e);
    }
    return out;
}

inline std::string NameUtf8(const FatFileInfo& info) {
    return plat::Utf16ToUtf8(std::u16string(info.name));
}

}  // namespace fattest

namespace fattest {

// Captures the log lines written while it lives.
class LogCapture {
public:
    LogCapture() : path_(TempFile("log.txt")) {
        std::u16string w = plat::Utf8ToUtf16(path_);
        OpenLogFile(w.c_str());
    }
    ~LogCapture() { OpenLogFile(nullptr); plat::DeleteFile(plat::Utf8ToUtf16(path_)); }
    // Lines are written with one write each, so the file can be read while it is open.
    std::string Text() {
        auto b = ReadFileBytes(path_);
        return std::string(b.begin(), b.end());
    }
    bool Has(const std::string& line) { return Text().find(line) != std::string::npos; }

private:
    std::string path_;
};

// A patched copy of a fixture image, registered as a volume.
inline std::u16string PatchedCopy(const std::string& fixture,
                                  const std::vector<std::pair<size_t, std::vector<uint8_t>>>& patches) {
    auto bytes = ReadFileBytes(FixtureImage(fixture));
    for (const auto& p : patches)
        for (size_t i = 0; i < p.second.size(); ++i) bytes[p.first + i] = p.second[i];
    return RegisterVolume(WriteImage(fixture, bytes));
}

// Walks one folder to its end; returns the names and the final status.
inline DiskStatus ListFolder(FatFileHandle dir, std::vector<std::string>* names = nullptr,
                             size_t limit = 100000) {
    FatFileInfo info;
    DiskStatus st;
    size_t n = 0;
    while ((st = FAT_GetNextFile(dir, &info)) == DS_OK && n++ < limit) {
        if (names) names->push_back(NameUtf8(info));
        FAT_CloseHandle(info.handle);
    }
    return st;
}

// Opens the folder at `path` ("/A/B", names as the walker gives them) below the root.
inline FatFileHandle OpenPath(DeviceHandle dev, const std::string& path) {
    FatFileHandle cur = 0;
    if (FAT_OpenRootDirectory(dev, &cur) != DS_OK) return 0;
    for (const auto& part : Split(path, '/')) {
        if (part.empty()) continue;
        FatFileInfo info;
        FatFileHandle found = 0;
        while (FAT_GetNextFile(cur, &info) == DS_OK) {
            if (NameUtf8(info) == part && found == 0) { found = info.handle; continue; }
            FAT_CloseHandle(info.handle);
        }
        FAT_CloseHandle(cur);
        if (found == 0) return 0;
        cur = found;
    }
    return cur;
}

}  // namespace fattest
