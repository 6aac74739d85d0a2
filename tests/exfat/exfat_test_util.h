// Helpers of the exFAT tests: the fixture image and its manifest, patched copies, record paths.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/data_reader.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "tests/common/test_files.h"

namespace exfattest {

inline std::string CardImage() { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/exfat/exfat-card.img"; }
// Files deleted the Windows way: their FAT chains kept, some with their bitmap bits left set.
inline std::string WindowsImage() { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/exfat/exfat-windows.img"; }

struct ManifestEntry {
    std::string path, state, kind;
    uint64_t size = 0;
    std::string sha256, layout;
    std::string clusters;   // files deleted the Windows way: their runs, "first-last,..."
};

inline std::vector<ManifestEntry> ReadManifest(const std::string& name = "exfat-card") {
    std::ifstream in(std::string(SOLVANE_FIXTURE_DIR) + "/exfat/" + name + ".manifest", std::ios::binary);
    std::vector<ManifestEntry> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 6) continue;
        out.push_back({f[0], f[1], f[2], std::stoull(f[3]), f[4], f[5], f.size() > 6 ? f[6] : ""});
    }
    return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string all = testfs::ReadAll(path);
    return std::vector<uint8_t>(all.begin(), all.end());
}

// A record's bytes through the data reader (all of them, or the test fails).
inline std::vector<uint8_t> ReadRecord(const FileRecord& r, const recovery::ReaderPolicy& policy = recovery::kUndeletePolicy) {
    recovery::RecordDataReader reader(r, policy);
    std::vector<uint8_t> out;
    const recovery::ReadFailure f = reader.ReadAll([&](const uint8_t* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
    });
    EXPECT_TRUE(f) << int(f.status);
    return out;
}

// A copy of `bytes` in a scratch file of its own, removed when the test program ends.
inline std::string WriteCopy(const std::string& name, const std::vector<uint8_t>& bytes) {
    static int n = 0;
    static struct Cleanup {
        std::vector<std::string> paths;
        ~Cleanup() {
            plat::UnregisterAllImages();
            for (const auto& p : paths) testfs::Remove(p);
        }
    } cleanup;
    const std::string path = testfs::TempPath("exfat-" + std::to_string(++n) + "-" + name);
    cleanup.paths.push_back(path);
    testfs::WriteAll(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// The drive key ("x:") an image registers as; empty when it is not a volume image.
inline std::u16string VolumeKey(const std::string& path) {
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!d || d->wholeDisk) return u"";
    return std::u16string{d->letter, u':'};
}

// Every record of a scan by its path below the root ("a/b/c"), UTF-8.
inline std::map<std::string, const FileRecord*> ByPath(DriveScan& scan) {
    std::map<std::string, const FileRecord*> out;
    for (const FileRecord& r : scan) {
        if (r.id == RootRecordId) continue;
        std::string path = plat::Utf16ToUtf8(r.name);
        const FileRecord* p = scan.Find(r.parentId);
        for (int depth = 0; p && p->id != RootRecordId && depth < 64; ++depth) {
            path = plat::Utf16ToUtf8(p->name) + "/" + path;
            p = scan.Find(p->parentId);
        }
        out[path] = &r;
    }
    return out;
}

}  // namespace exfattest
