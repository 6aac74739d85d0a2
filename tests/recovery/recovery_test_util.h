// Helpers of the recovery tests: fixture paths, scratch folders, hashes and manifests.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"
#include "recovery/undelete.h"
#include "tests/common/test_files.h"
#include "tests/ntfs/ntfs_test_util.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

namespace recoverytest {

using recovery::OutputPath;

inline std::string Fixture(const std::string& rel) { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/" + rel; }
inline std::string Source(const std::string& rel) { return std::string(SOLVANE_FIXTURE_DIR) + "/" + rel; }
inline std::u16string U(const std::string& s) { return plat::Utf8ToUtf16(s); }
inline std::string N(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// A fresh scratch folder per test, removed with everything in it.
class Scratch {
public:
    // The counter gives each Scratch of the process its own folder, so a test can hold two with
    // the same name. The destructor clears the folder, and a Scratch must outlive every look at
    // the files in it.
    explicit Scratch(const std::string& name) : path_(testfs::TempPath("undelete-" + name + "-" + std::to_string(++count_))) {
        // The counter starts again in each process, so a run that was broken off may have left a
        // folder of the same name. Its files would trigger overwrite questions.
        Remove(U(path_));
        plat::CreateDirectory(U(path_));
    }
    ~Scratch() { Remove(U(path_)); }
    const std::string& path() const { return path_; }
    std::u16string wide() const { return U(path_); }
    // Joins through OutputPath, the function the undelete tests check themselves, so separators
    // follow the same rule, and gives the path back as UTF-8.
    std::string operator/(const std::string& name) const { return N(OutputPath(wide(), U(name))); }

    // Every file below the folder, by its path relative to it ("a/b.txt"), but the report that
    // solvane-cli undelete leaves beside what it restored (solvane-report.json, -2.json, ...).
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> out;
        Walk(U(path_), "", out);
        std::erase_if(out, [](const auto& f) {
            return f.first.rfind("solvane-report", 0) == 0 && f.first.find('/') == std::string::npos;
        });
        return out;
    }

private:
    // Recurses with two paths: the real one for the file system, and rel, which is joined with '/'
    // on every platform. Only files enter the map, so an empty folder leaves no trace, and a
    // folder that cannot be listed counts as empty.
    static void Walk(const std::u16string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
        std::vector<plat::DirEntry> entries;
        if (!plat::ListDirectory(dir, entries)) return;
        for (const auto& e : entries) {
            const std::string r = rel.empty() ? N(e.name) : rel + "/" + N(e.name);
            const std::u16string full = OutputPath(dir, e.name);
            if (e.attributes & plat::kAttrDirectory) Walk(full, r, out);
            else out[r] = testfs::ReadAll(N(full));
        }
    }
    // Works depth first, because rmdir only removes an empty directory. On a path that does not
    // exist the listing and the rmdir both fail, and the results are ignored.
    static void Remove(const std::u16string& dir) {
        std::vector<plat::DirEntry> entries;
        if (plat::ListDirectory(dir, entries))
            for (const auto& e : entries) {
                const std::u16string full = OutputPath(dir, e.name);
                if (e.attributes & plat::kAttrDirectory) Remove(full);
                else plat::DeleteFile(full);
            }
#ifdef _WIN32
        ::_wrmdir(reinterpret_cast<const wchar_t*>(dir.c_str()));
#else
        ::rmdir(N(dir).c_str());
#endif
    }
    std::string path_;
    static inline int count_ = 0;
};

inline std::string Sha(const std::string& bytes) {
    return ntfstest::Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The lines of an NTFS manifest: path, size, SHA-256, state, MFT record (and more we ignore).
inline std::vector<ntfstest::ManifestFile> ReadManifest(const std::string& path) {
    std::vector<ntfstest::ManifestFile> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto f = ntfstest::Split(line, '\t');
        // Columns f[0] to f[4] are read below, so shorter lines are skipped along with blank lines
        // and comments.
        if (line.empty() || line[0] == '#' || f.size() < 5) continue;
        ntfstest::ManifestFile mf;
        mf.path = f[0];
        mf.size = std::stoull(f[1]);
        mf.sha256 = f[2];
        mf.deleted = f[3] == "deleted";
        mf.record = std::stoull(f[4]);
        out.push_back(mf);
    }
    // A missing manifest yields no lines. Without this check the loops of the callers would simply
    // have nothing to compare.
    EXPECT_FALSE(out.empty()) << path;
    return out;
}

// The deleted FAT entries as the scan names them ("?ELSHORT.TXT" for DELSHORT.TXT).
inline bool SameFatPath(const std::string& shown, const std::string& original) {
    // Compares part by part, and paths of different depth never match. A part may differ only in
    // its first character, and only where the shown one is '?': "?ELSHORT.TXT" matches
    // "DELSHORT.TXT" because both go on with "ELSHORT.TXT".
    auto a = ntfstest::Split(shown, '/'), b = ntfstest::Split(original, '/');
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && (a[i].empty() || a[i][0] != '?' || a[i].substr(1) != b[i].substr(1))) return false;
    return true;
}

}  // namespace recoverytest
