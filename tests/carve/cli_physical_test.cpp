// solvane-cli scan --physical and undelete --physical, run in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/texts.h"
#include "detectors/catalogue.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/common/test_files.h"
#include "tests/dispatch/cli_test_util.h"
#include "tests/dispatch/dispatch_test_util.h"

using namespace dispatch_test;
using namespace cli_test;

namespace {

// The physical scan from the command line: carved records (kind "physical") in one folder per
// type, --types, a range of units, the thorough scan of a whole disk, the type list.
TEST(CliScan, PhysicalScans) {
    const std::string ntfs = FixtureImage("carve/carve-ntfs.img"), disk = FixtureImage("carve/carve-disk.img");
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> paths;   // the carved files, all of them
        cli::Language language = cli::Language::English;
    } cases[] = {
        {{ntfs, "--physical", "--types", "jpg, ZIP,.pdf", "--json"},
         {"JPEG image/file3584.jpg", "JPEG image/file3610.jpg", "ZIP file/file3596.zip", "PDF document/file3598.pdf"}},
        // A file still going on at the end of the range is not reported (the PDF at 3598).
        {{ntfs, "--physical", "--first", "3590", "--end", "3600", "--json"}, {"ZIP file/file3596.zip"}},
        // A whole disk with --physical and without --partition: the thorough scan of every sector.
        {{disk, "--types", "jpg", "--physical", "--json"},
         {"JPEG image/file2124.jpg", "JPEG image/file60000.jpg"}},
        // In Chinese the folders have the names the Windows program gives them.
        {{ntfs, "--physical", "--types", "jpg,zip", "--json"},
         {"Jpeg 图像/file3584.jpg", "Jpeg 图像/file3610.jpg", "ZIP 文件/file3596.zip"},
         cli::Language::Chinese},
    };
    for (const Case& c : cases) {
        CliRun r = Scan(c.args, c.language);
        ASSERT_EQ(r.status, 0) << c.args[1] << r.err;
        std::set<std::string> files;
        for (const auto& j : Lines(r.out)) {
            EXPECT_EQ(j["kind"], "physical");
            // Carved ids say so ("c12"), so that no basic-scan id can be taken for one.
            EXPECT_EQ(j["id"].get<std::string>().at(0), 'c') << j.dump();
            if (!j["folder"].get<bool>()) files.insert(j["path"].get<std::string>());
        }
        EXPECT_EQ(files, c.paths) << r.out;
    }
    CliRun whole = Scan({disk, "--physical", "--json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("\"path\":\"AVI file/file70001.avi\""), std::string::npos);

    CliRun list = Scan({"--list-types"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 41);
    EXPECT_NE(list.out.find(" 1  jpg    JPEG image  (Pictures and digital cameras)\n"), std::string::npos) << list.out;
    // Every type has its English name and category (which name the type folders too).
    EXPECT_TRUE(std::all_of(list.out.begin(), list.out.end(), [](char c) { return uint8_t(c) < 0x80; })) << list.out;
    // In Chinese, the names the Windows program shows.
    EXPECT_NE(Scan({"--list-types"}, cli::Language::Chinese).out.find(" 1  jpg    Jpeg 图像  (图像和数码相机)\n"), std::string::npos);

    struct Bad { std::vector<std::string> args; const char* err; } bad[] = {
        {{ntfs, "--physical", "--types", "jpg,jpeg"}, "unknown file type \"jpeg\""},
        {{ntfs, "--types", "jpg"}, "need --physical"},
        {{disk, "--types", "jpg"}, "need --physical"},
        {{disk, "--partition", "1", "--types", "jpg"}, "need --physical"},
        {{ntfs, "--physical", "--first", "10", "--end", "10"}, "--end must lie after --first"},
        {{}, "SOURCE is required"},
    };
    for (const Bad& b : bad) {
        CliRun r = Scan(b.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(b.err), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
}

// An image with no file system and no partition table (random bytes; an MBR whose table is
// empty) is a whole disk without partitions: the thorough scan searches every sector of it.
TEST(CliScan, NoFileSystemAndNoPartitionTableIsSearchedWhole) {
    const std::string jpeg = testfs::ReadAll(std::string(SOLVANE_FIXTURE_DIR) + "/detectors/plasma.jpg");
    std::string bytes(8 << 20, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    for (size_t i = 0; i < bytes.size(); i += 512)
        if (uint8_t(bytes[i]) == 0xFF) bytes[i] = 0;   // no random start of a JPEG
    bytes.replace(3000 * 512, jpeg.size(), jpeg);
    std::string emptyMbr = bytes;
    emptyMbr.replace(446, 64, std::string(64, '\0'));
    emptyMbr[510] = char(0x55);
    emptyMbr[511] = char(0xAA);
    for (const auto& [name, image] : {std::pair{"random.img", bytes}, std::pair{"empty-mbr.img", emptyMbr}}) {
        SCOPED_TRACE(name);
        const std::string path = ScratchPath(name);
        ASSERT_TRUE(testfs::WriteAll(path, image));
        const std::optional<plat::ImageDrive> d = plat::RegisterImage(plat::Utf8ToUtf16(path));
        ASSERT_TRUE(d.has_value());
        EXPECT_TRUE(d->wholeDisk);
        EXPECT_TRUE(d->partitions.empty());
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{path, "--json"}, std::vector<std::string>{path, "--physical", "--json"}}) {
            CliRun r = Scan(args);
            ASSERT_EQ(r.status, 0) << r.err;
            bool found = false;
            for (const auto& j : Lines(r.out))
                if (j["path"] == "JPEG image/file3000.jpg") found = j["size"] == jpeg.size() && j["chance"] == "good";
            EXPECT_TRUE(found) << r.out;
        }
    }
}

// --min-chance leaves out the carved files rated below it, in the listing and in the restore.
TEST(CliScan, MinChanceLeavesOutTheWeakerFiles) {
    const std::string fat = FixtureImage("carve/carve-fat32.img");
    std::map<std::string, std::string> all;   // path -> chance
    CliRun every = Scan({fat, "--physical", "--json"});
    ASSERT_EQ(every.status, 0) << every.err;
    for (const auto& j : Lines(every.out))
        if (!j["folder"].get<bool>()) all[j["path"]] = j["chance"];
    for (const char* min : {"poor", "good", "excellent"}) {
        SCOPED_TRACE(min);
        CliRun r = Scan({fat, "--physical", "--json", "--min-chance", min});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> kept;
        std::set<std::string> folders;
        for (const auto& j : Lines(r.out)) {
            if (j["folder"].get<bool>()) folders.insert(j["path"]);
            else kept[j["path"]] = j["chance"];
        }
        std::map<std::string, std::string> want;
        for (const auto& [path, chance] : all) {
            const bool good = chance == "good" || chance == "excellent";
            if (std::string(min) == "poor" || (std::string(min) == "good" && good) || chance == "excellent")
                want[path] = chance;
        }
        EXPECT_EQ(kept, want);
        for (const auto& [path, chance] : kept) EXPECT_TRUE(folders.count(path.substr(0, path.find('/'))));
        EXPECT_EQ(folders.size() == 0, kept.empty()) << "no empty type folder is listed";
    }
    ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& p) { return p.second == "poor"; }));

    const std::string out = ScratchPath("undelete-min-chance");
    CliRun r = RunCli("undelete", cli::SetupUndelete,
                      {fat, "--physical", "--all", "--min-chance", "good", "--to", out, "--overwrite", "all", "--force", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t restored = 0;
    for (const auto& j : Lines(r.out))
        if (j.contains("path") && j.value("outcome", "") == "succeeded" && !j.value("folder", false)) ++restored;
    size_t good = 0;
    for (const auto& [path, chance] : all) good += chance == "good" || chance == "excellent";
    EXPECT_EQ(restored, good) << r.out;

    CliRun bad = Scan({fat, "--min-chance", "good"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("need --physical"), std::string::npos) << bad.err;
    CliRun wrong = Scan({fat, "--physical", "--min-chance", "fair"});
    EXPECT_EQ(wrong.status, 2);
}

// undelete --physical restores what the physical scan carves, from the first unit on: every
// sample found whole comes back byte for byte.
TEST(CliUndelete, PhysicalRestoresTheCarvedSamplesByteExact) {
    struct Image { const char* name; uint64_t unitSize; bool wholeDisk; } images[] = {
        {"carve-fat32", 512, false}, {"carve-ntfs", 4096, false}, {"carve-disk", 512, true}};
    std::map<std::pair<std::string, uint64_t>, std::vector<std::string>> expected;   // sample, unit size
    for (const auto& row : ReadTable(Manifest("detectors/manifest.tsv")))
        expected[{row[0], std::stoull(row[1])}] = row;
    for (const Image& img : images) {
        SCOPED_TRACE(img.name);
        const std::string out = ScratchPath(std::string("undelete-") + img.name);
        CliRun r = RunCli("undelete", cli::SetupUndelete,
                              {FixtureImage(std::string("carve/") + img.name + ".img"), "--physical", "--all", "--to",
                               out, "--overwrite", "all", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        size_t exact = 0;
        for (const auto& row : ReadTable(Manifest(std::string("carve/") + img.name + ".manifest"))) {
            const std::string& sample = row[0];
            const std::string& state = row[3];
            if (state == "overwritten" || (state == "present" && !img.wholeDisk)) continue;
            const auto& e = expected.at({sample, img.unitSize});
            const std::string folder = cli::EngineText(plat::Utf16ToUtf8(TheTypeCatalogue().At(std::stoul(e[2])).GetDescription()));
            const std::string restored = testfs::ReadAll(out + "/" + folder + "/file" + row[1] + "." + e[3]);
            const std::string original = testfs::ReadAll(std::string(SOLVANE_FIXTURE_DIR) + "/detectors/" + sample);
            ASSERT_EQ(restored.size(), std::stoull(e[4])) << sample;
            EXPECT_TRUE(restored == original.substr(0, restored.size())) << sample;
            if (restored.size() == original.size()) ++exact;
        }
        EXPECT_GE(exact, 8u) << "most samples are found whole";
    }
}

// The type folders of a physical scan are named in the user's language, in the paths that
// --path matches and in the folders restored alike.
TEST(CliUndelete, TheTypeFoldersAreNamedInTheUsersLanguage) {
    const std::string ntfs = FixtureImage("carve/carve-ntfs.img");
    const struct {
        cli::Language language;
        const char* folder;
        const char* other;   // the other language's name, which names nothing here
    } cases[] = {{cli::Language::English, "JPEG image", "Jpeg 图像"}, {cli::Language::Chinese, "Jpeg 图像", "JPEG image"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string out = ScratchPath(std::string("type-folders-") + (c.language == cli::Language::English ? "en" : "zh"));
        CliRun r = RunCli("undelete", cli::SetupUndelete,
                          {ntfs, "--physical", "--types", "jpg", "--path", std::string(c.folder) + "/*", "--to", out,
                           "--overwrite", "all"},
                          c.language);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testfs::ReadAll(out + "/" + c.folder + "/file3584.jpg").size(), 7054u);
        EXPECT_EQ(testfs::ReadAll(out + "/" + c.folder + "/file3610.jpg").size(), 33694u);
        CliRun other = RunCli("undelete", cli::SetupUndelete,
                              {ntfs, "--physical", "--types", "jpg", "--path", std::string(c.other) + "/*", "--to",
                               out + "/other"},
                              c.language);
        EXPECT_EQ(other.status, 1);
        EXPECT_FALSE(testfs::Exists(out + "/other"));
    }
}

// The newer formats deleted from a FAT16 volume: the physical scan lists each one and undelete
// --physical brings every one back byte for byte.
TEST(CliUndelete, PhysicalRestoresTheNewerFormatsByteExact) {
    std::map<std::string, std::vector<std::string>> kind;   // sample -> its row at 4096 bytes
    for (const auto& row : ReadTable(Manifest("detectors/more/manifest.tsv")))
        if (row[1] == "4096") kind[row[0]] = row;
    const std::string image = FixtureImage("carve/carve-more-fat16.img");
    CliRun scan = Scan({image, "--physical", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::string out = ScratchPath("undelete-carve-more");
    CliRun r = RunCli("undelete", cli::SetupUndelete,
                      {image, "--physical", "--all", "--to", out, "--overwrite", "all", "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t checked = 0;
    for (const auto& row : ReadTable(Manifest("carve/carve-more-fat16.manifest"))) {
        const auto& e = kind.at(row[0]);
        const std::string folder = cli::EngineText(plat::Utf16ToUtf8(TheTypeCatalogue().At(std::stoul(e[2])).GetDescription()));
        const std::string path = folder + "/file" + row[1] + "." + e[3];
        SCOPED_TRACE(path);
        EXPECT_NE(scan.out.find("\"path\":\"" + path + "\""), std::string::npos);
        EXPECT_TRUE(testfs::ReadAll(out + "/" + path) ==
                    testfs::ReadAll(std::string(SOLVANE_FIXTURE_DIR) + "/detectors/more/" + row[0]));
        ++checked;
    }
    EXPECT_EQ(checked, kind.size());
}

}  // namespace
