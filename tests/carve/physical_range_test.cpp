// The physical scan's range against what the image really holds: a boot sector that claims far
// more than the image, and an image that cannot be read to the end of the range (cut short while
// the scan runs, or with unreadable sectors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detectors/catalogue.h"
#include "platform/images.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"
#include "tests/common/test_files.h"
#include "tests/dispatch/cli_test_util.h"
#include "tests/dispatch/dispatch_test_util.h"

using namespace dispatch_test;
using namespace cli_test;

namespace {

std::string CopyOf(const std::string& fixture, const std::string& name) {
    const std::string path = ScratchPath(name);
    EXPECT_TRUE(testfs::WriteAll(path, testfs::ReadAll(FixtureImage(fixture))));
    return path;
}

nlohmann::json Summary(const std::string& out) {
    for (const auto& j : Lines(out))
        if (j.value("type", "") == "summary") return j;
    return {};
}

// One flipped bit in the NTFS total sectors makes the volume 2^59 bytes long: the scan still
// examines only the clusters the 16 MB image holds (it used to walk 2^32 of them).
TEST(PhysicalRange, AVolumeLongerThanItsImageIsScannedAsFarAsTheImageGoes) {
    const std::string image = CopyOf("ntfs/ntfs-4k.img", "flipped-total.img");
    {
        std::string bytes = testfs::ReadAll(image);
        bytes[0x28 + 6] = static_cast<char>(bytes[0x28 + 6] ^ 0x04);   // bit 50 of the 64-bit field
        ASSERT_TRUE(testfs::WriteAll(image, bytes));
    }
    const CliRun flipped = Scan({image, "--physical", "--json", "--summary"});
    plat::UnregisterAllImages();
    const CliRun plain = Scan({FixtureImage("ntfs/ntfs-4k.img"), "--physical", "--json", "--summary"});
    plat::UnregisterAllImages();
    EXPECT_EQ(flipped.status, 0) << flipped.err;
    EXPECT_NE(flipped.err.find("the image is shorter than the volume"), std::string::npos) << flipped.err;
    const nlohmann::json s = Summary(flipped.out);
    ASSERT_FALSE(s.is_null()) << flipped.out;
    EXPECT_GT(s["units_past_end"].get<uint64_t>(), uint64_t{1} << 31);
    EXPECT_EQ(s["unreadable_units"], 0);
    // The clusters the image holds give what the sound volume gives.
    EXPECT_EQ(Lines(flipped.out).size(), Lines(plain.out).size());
    testfs::Remove(image);
}

// Sectors that fail to read inside the range: the carved files found elsewhere are listed, the
// unreadable units are named on stderr and in the summary, and the scan does not count as done.
TEST(PhysicalRange, UnreadableUnitsAreReportedAndTheScanDoesNotCountAsDone) {
    const std::string image = CopyOf("carve/carve-ntfs.img", "unreadable-tail.img");
    const CliRun whole = Scan({image, "--physical", "--json", "--summary"});
    plat::UnregisterAllImages();
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The last quarter of the image reads as a truncated image would.
    const uint64_t size = testfs::ReadAll(image).size();
    plat::images::SetUnreadableRanges(plat::Utf8ToUtf16(image), {{size / 4 * 3, size}});
    const CliRun cut = Scan({image, "--physical", "--json", "--summary"});
    const CliRun text = Scan({image, "--physical"});
    plat::images::SetUnreadableRanges(plat::Utf8ToUtf16(image), {});
    plat::UnregisterAllImages();
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_NE(cut.err.find("could not be read (units "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("the physical scan's result is incomplete"), std::string::npos) << cut.err;
    const nlohmann::json s = Summary(cut.out);
    ASSERT_FALSE(s.is_null()) << cut.out;
    EXPECT_GT(s["unreadable_units"].get<uint64_t>(), 0u);
    EXPECT_GE(s["first_unreadable_unit"].get<uint64_t>(), size / 4 * 3 / 4096);
    EXPECT_LE(s["last_unreadable_unit"].get<uint64_t>(), size / 4096);
    EXPECT_LE(Lines(cut.out).size(), Lines(whole.out).size());
    testfs::Remove(image);
}

#ifndef _WIN32
// The image is cut to half its size while the scan runs (at its first progress report).
class Truncating : public ProgressSink {
public:
    explicit Truncating(std::string path) : path_(std::move(path)) {}
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t) override {}
    void Step() override {}
    void SetMessage(const std::u16string&) override {}
    void RunPendingMessages(Pending) override {
        if (done_) return;
        done_ = true;
        auto f = plat::OpenFile(plat::Utf8ToUtf16(path_), plat::CreateMode::OpenExisting, true);
        ASSERT_TRUE(f && f->Seek(f->Size() / 2) && f->SetEnd());
    }
    bool cancelRequested() const override { return false; }

private:
    std::string path_;
    bool done_ = false;
};

TEST(PhysicalRange, AnImageCutShortDuringTheScanIsReported) {
    const std::string image = CopyOf("carve/carve-ntfs.img", "cut-while-scanning.img");
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(image));
    ASSERT_TRUE(drive);
    const std::u16string key{plat::AsciiUpper(drive->letter), u':'};
    Truncating progress(image);
    RecordingPrompter prompter;
    CFileList list;
    ASSERT_TRUE(list.BuildFileList(key, ScanContext(&progress, prompter, AppSettings(), TheTypeCatalogue()), true, 0, 0));
    const DriveScan* scan = list.FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    EXPECT_GT(scan->unreadableUnits, 0u);
    EXPECT_GE(scan->lastUnreadableUnit, scan->firstUnreadableUnit);
    plat::UnregisterAllImages();
    testfs::Remove(image);
}
#endif

}  // namespace
