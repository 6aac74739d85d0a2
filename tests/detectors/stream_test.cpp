// The samples made by real programs (tests/fixtures/detectors, see its manifest), laid out in
// one stream at unit boundaries with zeros and random data between them, fed to the whole
// catalogue as a volume (one unit per chunk) and as a physical drive (16 sectors per chunk).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "detector_test_util.h"
#include "detectors/catalogue.h"
#include "tests/common/test_files.h"

namespace {

const std::string kDir = std::string(SOLVANE_FIXTURE_DIR) + "/detectors/";

Bytes ReadFile(const std::string& path) {
    const std::string s = testfs::ReadAll(path);
    return Bytes(s.begin(), s.end());
}

struct Expectation {
    std::string file;
    uint64_t unitSize = 0;
    size_t position = 0;
    std::string size;   // a number, "-" (not reported) or "next" (cut by the next start)
    int chance = -1;
};

std::vector<Expectation> ReadManifest(const std::string& dir) {
    std::vector<Expectation> rows;
    std::istringstream in(testfs::ReadAll(dir + "manifest.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        if (f.size() < 6) continue;
        Expectation e;
        e.file = f[0];
        e.unitSize = std::stoull(f[1]);
        e.position = std::stoul(f[2]);
        e.size = f[4];
        e.chance = f[5] == "-" ? -1 : std::stoi(f[5]);
        rows.push_back(e);
    }
    return rows;
}

struct Placed {
    std::string file;
    uint64_t unit;
};

// Lays the samples out in manifest order, each at a unit boundary, each followed by zeros to
// the boundary, a zero unit, up to two units of random bytes and another zero unit.
Bytes Layout(const std::string& dir, const std::vector<std::string>& files, uint64_t u,
             std::vector<Placed>& placed) {
    Bytes s(2 * u, 0);
    uint32_t seed = 1;
    PutBytes(s, 0, Noise(u, seed++, true));
    for (const auto& name : files) {
        const Bytes f = ReadFile(dir + name);
        EXPECT_FALSE(f.empty()) << name;
        placed.push_back({name, s.size() / u});
        s.insert(s.end(), f.begin(), f.end());
        s.resize((s.size() + u - 1) / u * u + u, 0);
        const Bytes noise = Noise((seed % 3) * u, seed, true);
        ++seed;
        s.insert(s.end(), noise.begin(), noise.end());
        s.resize(s.size() + u, 0);
    }
    return s;
}

struct Mode {
    uint64_t unitSize, perChunk;
};

// The samples of `dir` (its manifest lists at least `minRows` for each unit size).
void CheckSamples(const std::string& dir, size_t minRows, const Mode mode) {
    std::vector<Expectation> rows;
    std::vector<std::string> files;
    for (const auto& e : ReadManifest(dir)) {
        if (e.unitSize != mode.unitSize) continue;
        rows.push_back(e);
        files.push_back(e.file);
    }
    ASSERT_GE(rows.size(), minRows) << "manifest missing: run the scripts in tools/fixtures/detectors";

    std::vector<Placed> placed;
    const Bytes stream = Layout(dir, files, mode.unitSize, placed);
    TypeCatalogue cat;
    cat.ResetAll();
    UnitLayout layout;
    layout.unitSize = mode.unitSize;
    layout.unitsPerChunk = mode.perChunk;
    layout.firstUnit = 1000;
    FeedStream(stream.data(), stream.size(), layout, cat);

    std::map<uint64_t, size_t> sampleAt;   // first unit -> row
    for (size_t i = 0; i < rows.size(); ++i) sampleAt[placed[i].unit + layout.firstUnit] = i;

    for (size_t i = 0; i < rows.size(); ++i) {
        const Expectation& e = rows[i];
        const uint64_t unit = placed[i].unit + layout.firstUnit;
        const FoundFileList& list = cat.At(e.position).GetResults();
        std::vector<FoundFile> here;
        for (const auto& f : list)
            if (f.firstUnit == unit) here.push_back(f);
        SCOPED_TRACE(e.file + " at unit " + std::to_string(unit));
        if (e.size == "-") {
            EXPECT_TRUE(here.empty());
            continue;
        }
        uint64_t size = 0;
        if (e.size == "next") {
            size_t j = i + 1;
            while (j < rows.size() && rows[j].position != e.position) ++j;
            ASSERT_LT(j, rows.size());
            size = (placed[j].unit - placed[i].unit) * mode.unitSize;
        } else {
            size = std::stoull(e.size);
        }
        EXPECT_EQ(here, (std::vector<FoundFile>{Found(unit, size, RecoveryChance(e.chance))}));
    }

    // Nothing else begins at a sample's unit: every entry there is the one the manifest names.
    for (size_t pos = 0; pos < cat.Count(); ++pos) {
        for (const auto& f : cat.At(pos).GetResults()) {
            auto it = sampleAt.find(f.firstUnit);
            if (it == sampleAt.end()) continue;
            EXPECT_EQ(rows[it->second].position, pos)
                << "position " << pos << " reports " << ToString(f) << " at " << rows[it->second].file;
        }
    }
}

class RealFiles : public ::testing::TestWithParam<Mode> {};

TEST_P(RealFiles, EveryDetectorReportsEverySampleExactly) { CheckSamples(kDir, 25, GetParam()); }

// The formats of the second list: PNG, GIF, WebP, WAV, ISO media, Office Open XML, OpenDocument,
// 7z, RAR 4 and 5, SQLite, FLAC.
TEST_P(RealFiles, EveryNewerFormatIsReportedExactly) { CheckSamples(kDir + "more/", 21, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Layouts, RealFiles,
                         ::testing::Values(Mode{4096, 1}, Mode{512, 1}, Mode{512, 16}),
                         [](const auto& info) {
                             return std::to_string(info.param.unitSize) + "x" +
                                    std::to_string(info.param.perChunk);
                         });

// The catalogue leaves out the units in which an idle detector's file cannot begin (by the bytes
// at its start offset). Every detector handed every unit finds the same as the catalogue, on a
// stream of every sample and, after each, units beginning with the sample's first 64 bytes with
// the byte at 0, 4, 6 or elsewhere changed, among noise and units without data.
TEST_P(RealFiles, LeavingOutUnitsNoDetectorCanStartChangesNothing) {
    const Mode mode = GetParam();
    const uint64_t u = mode.unitSize;
    std::vector<std::string> paths;
    for (const std::string& dir : {kDir, kDir + "more/"})
        for (const auto& e : ReadManifest(dir))
            if (std::find(paths.begin(), paths.end(), dir + e.file) == paths.end()) paths.push_back(dir + e.file);
    ASSERT_GE(paths.size(), 40u);
    Bytes s;
    std::set<uint64_t> missing;
    uint32_t seed = 7;
    auto pad = [&] { s.resize((s.size() + u - 1) / u * u, 0); };
    for (const std::string& path : paths) {
        const Bytes f = ReadFile(path);
        s.insert(s.end(), f.begin(), f.end());
        pad();
        const Bytes head(f.begin(), f.begin() + std::min<ptrdiff_t>(64, ptrdiff_t(f.size())));
        for (const size_t at : {size_t(0), size_t(4), size_t(6), size_t(seed % 16)}) {
            Bytes near = head;
            if (at < near.size()) near[at] = Noise(1, seed++, true)[0];
            s.insert(s.end(), near.begin(), near.end());
            const size_t length = u - near.size() % u + (seed % 2) * u;
            const Bytes noise = Noise(length, seed++, true);
            s.insert(s.end(), noise.begin(), noise.end());
            pad();
        }
        if (seed % 3 == 0) missing.insert(s.size() / u - 1);
    }
    UnitLayout layout;
    layout.unitSize = u;
    layout.unitsPerChunk = mode.perChunk;
    layout.missing = missing;
    TypeCatalogue keyed, every;
    FeedStream(s.data(), s.size(), layout, keyed);
    every.SetContext(u * mode.perChunk);
    FeedStream(s.data(), s.size(), layout, [&](uint64_t unit, const uint8_t* data, uint64_t size) {
        for (size_t i = 0; i < every.Count(); ++i)
            if (every.IsActive(i) && !dynamic_cast<CDependentFilter*>(&every.At(i)))
                every.At(i).ProcessUnit(unit, data, size);
    });
    size_t found = 0;
    for (size_t i = 0; i < keyed.Count(); ++i) {
        EXPECT_EQ(keyed.At(i).GetResults(), every.At(i).GetResults()) << "position " << i;
        found += keyed.At(i).GetResults().size();
    }
    EXPECT_GE(found, paths.size());
}

}  // namespace

namespace {

// Real files cut by a unit without data and by the start of another file of their type.
TEST(RealFilesCut, ByAUnitWithoutDataAndByANextStart) {
    const uint64_t u = 4096;
    const Bytes jpeg = ReadFile(kDir + "plasma-large.jpg");
    const Bytes zip = ReadFile(kDir + "letters.zip");
    const Bytes doc = ReadFile(kDir + "letter.doc");
    ASSERT_GT(jpeg.size(), 3 * u);
    ASSERT_GT(doc.size(), 2 * u);

    Bytes s;
    PutBytes(s, 0, jpeg);             // units 0-8, unit 2 in use
    s.resize(10 * u, 0);
    PutBytes(s, 10 * u, zip);         // a ZIP at 10 whose second unit is overwritten by another
    PutBytes(s, 11 * u, zip);         // ZIP at 11
    s.resize(13 * u, 0);
    PutBytes(s, 13 * u, doc);         // a Word document at 13 cut by a JPEG at 14
    PutBytes(s, 14 * u, jpeg);
    s.resize(s.size() / u * u + 2 * u, 0);

    TypeCatalogue cat;
    cat.ResetAll();
    UnitLayout layout;
    layout.unitSize = u;
    layout.missing = {2};
    FeedStream(s.data(), s.size(), layout, cat);

    using C = TypeCatalogue;
    EXPECT_EQ(cat.At(C::kJpeg).GetResults(),
              (FoundFileList{Found(0, jpeg.size(), RecoveryChance::Poor), Found(14, jpeg.size(), RecoveryChance::Good)}));
    EXPECT_EQ(cat.At(C::kZip).GetResults(),
              (FoundFileList{Found(10, u, RecoveryChance::Poor), Found(11, zip.size(), RecoveryChance::Good)}));
    // The document's units after 13 hold the JPEG, which ends neither the document nor its
    // estimate: it is reported when its estimated size has gone by.
    ASSERT_EQ(cat.At(C::kMSWord).GetResults().size(), 1u);
    EXPECT_EQ(cat.At(C::kMSWord).GetResults()[0], Found(13, doc.size(), RecoveryChance::Good));
}

}  // namespace

namespace {

// Newer formats cut by a unit without data and by the start of another file of their type.
TEST(RealFilesCut, NewerFormatsByAUnitWithoutDataAndByANextStart) {
    const uint64_t u = 4096;
    const std::string more = kDir + "more/";
    const Bytes png = ReadFile(more + "plasma.png");
    const Bytes mp4 = ReadFile(more + "testsrc.3gp");
    const Bytes odt = ReadFile(more + "letter.odt");
    ASSERT_GT(png.size(), 4 * u);
    ASSERT_GT(mp4.size(), 2 * u);

    Bytes s;
    PutBytes(s, 0, png);              // a PNG at 0 whose unit 2 is in use
    s.resize(20 * u, 0);
    PutBytes(s, 20 * u, mp4);         // a 3GP at 20 overwritten from 21 on by another one
    PutBytes(s, 21 * u, mp4);
    s.resize(30 * u, 0);
    PutBytes(s, 30 * u, odt);         // an odt at 30 whose unit 31 is in use
    const Bytes flac = ReadFile(more + "tone.flac");
    PutBytes(s, 50 * u, flac);        // a FLAC at 50 followed at once by other data
    PutBytes(s, 50 * u + flac.size(), Noise(3 * u, 9, true));
    s.resize(s.size() / u * u + 2 * u, 0);

    TypeCatalogue cat;
    cat.ResetAll();
    UnitLayout layout;
    layout.unitSize = u;
    layout.missing = {2, 31};
    FeedStream(s.data(), s.size(), layout, cat);

    using C = TypeCatalogue;
    ASSERT_EQ(cat.At(C::kPng).GetResults().size(), 1u);
    const FoundFile cutPng = cat.At(C::kPng).GetResults()[0];
    EXPECT_EQ(cutPng.chance, RecoveryChance::Poor);
    EXPECT_TRUE(cutPng.size == png.size() || (cutPng.size >= 2 * u && cutPng.size < 3 * u)) << cutPng;
    EXPECT_EQ(cat.At(C::k3gp).GetResults(),
              (FoundFileList{Found(20, u, RecoveryChance::Poor), Found(21, mp4.size(), RecoveryChance::Good)}));
    EXPECT_EQ(cat.At(C::kOdt).GetResults(), (FoundFileList{Found(30, odt.size(), RecoveryChance::Poor)}));
    EXPECT_TRUE(cat.At(C::kZip).GetResults().empty());
    EXPECT_TRUE(cat.At(C::kMp4).GetResults().empty());
    EXPECT_EQ(cat.At(C::kFlac).GetResults(), (FoundFileList{Found(50, flac.size(), RecoveryChance::Good)}));
}

// With the Office detectors unselected the ZIP detector reports their files as ZIPs.
TEST(RealFiles, OfficeArchivesFallBackToZipWhenUnselected) {
    const uint64_t u = 512;
    const Bytes odt = ReadFile(kDir + "more/letter.odt");
    Bytes s = odt;
    s.resize((s.size() / u + 2) * u, 0);
    TypeCatalogue cat;
    using C = TypeCatalogue;
    for (size_t p : {C::kDocx, C::kXlsx, C::kPptx, C::kOdt, C::kOds, C::kOdp}) cat.At(p).enabled = false;
    cat.ResetAll();
    UnitLayout layout;
    layout.unitSize = u;
    FeedStream(s.data(), s.size(), layout, cat);
    EXPECT_EQ(cat.At(C::kZip).GetResults(), (FoundFileList{Found(0, odt.size(), RecoveryChance::Good)}));
    EXPECT_TRUE(cat.At(C::kOdt).GetResults().empty());
}

}  // namespace
