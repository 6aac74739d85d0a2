// Helpers of the dispatch tests: fixture images and manifests, and paths of scan records (with
// the scripted progress sink and the recording prompter of tests/common).
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"
#include "tests/common/recording_prompter.h"
#include "tests/common/scripted_progress.h"

namespace dispatch_test {

// A decompressed fixture image, by its path under tests/fixtures without ".xz" ("fat/fat16.img").
inline std::string FixtureImage(const std::string& rel) { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/" + rel; }
// A file the tests write themselves.
inline std::string ScratchPath(const std::string& name) { return std::string(DISPATCH_SCRATCH_DIR) + "/" + name; }

// Registers the image at `path` and gives its registration.
inline plat::ImageDrive Register(const std::string& path) {
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!d) ADD_FAILURE() << "cannot register " << path;
    return d ? *d : plat::ImageDrive{};
}

inline std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::string col;
        std::istringstream ls(line);
        while (std::getline(ls, col, '\t')) cols.push_back(col);
        rows.push_back(cols);
    }
    EXPECT_FALSE(rows.empty()) << "no rows in " << path;
    return rows;
}

inline std::string Manifest(const std::string& rel) { return std::string(SOLVANE_FIXTURE_DIR) + "/" + rel; }

// Every record that has a place in the tree, by its path from the root ("DOCS/a.txt").
inline std::map<std::string, const FileRecord*> PathsOf(DriveScan& scan) {
    std::map<std::string, const FileRecord*> out;
    struct Item { RecordId id; std::string path; };
    std::vector<Item> stack{{RootRecordId, ""}};
    std::map<RecordId, bool> seen;
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const FileRecord* f = scan.Find(it.id);
        if (!f) continue;
        for (RecordId c : f->children) {
            const FileRecord* r = scan.Find(c);
            if (!r || c == RootRecordId || seen[c]) continue;
            seen[c] = true;
            std::string name = plat::Utf16ToUtf8(r->name);
            std::string p = it.path.empty() ? name : it.path + "/" + name;
            out[p] = r;
            if (r->isFolder) stack.push_back({c, p});
        }
    }
    return out;
}

}  // namespace dispatch_test
