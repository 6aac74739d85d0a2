/*
 * Runs CAppSettings against the store that plat::OpenSettings returns. The fixture deletes the
 * values the cases rely on, so each case starts from the defaults whatever was stored before. The
 * cases then change the store, through SaveSettings or by writing to it directly, and load again
 * to see which values come back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/settings.h"
#include "core/strings.h"
#include "platform/platform.h"
#include "test_util.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        path_ = TempPath("settings");
        ::setenv("SOLVANE_SETTINGS", path_.c_str(), 1);
        // Must come before OpenSettings below, so that a file already at this path is not read as
        // settings.
        std::remove(path_.c_str());
#endif
        auto store = plat::OpenSettings(true);
        ASSERT_NE(store, nullptr);
        // On Windows no temporary path is set, so these deletions alone clear what an earlier case
        // stored.
        for (const char16_t* n : {u"SameDriveWarn", u"ShowEmptyFolders", u"ShowRecoveryChanses", u"UseAutoSort",
                                  u"ShowWizardOnStartUp", u"ScanRecycleBin", u"RestoreFolder", u"MinTextFileSize",
                                  u"MinTiffFileSize"})
            store->DeleteValue(n);
    }
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    std::string path_;
};

TEST_F(SettingsTest, DefaultsAndRecordTexts) {
    CAppSettings s;
    s.LoadSettings();
    EXPECT_TRUE(s.loaded);
    EXPECT_FALSE(s.UseAutoSort);
    EXPECT_TRUE(s.ShowEmptyFolders && s.ShowRecoveryChanses && s.SameDriveWarn && s.ShowWizardOnStartUp &&
                s.ScanRecycleBin);
    EXPECT_EQ(s.MinTextFileSize, 800u);
    EXPECT_EQ(s.MinTiffFileSize, 8192u);
    EXPECT_TRUE(s.RestoreFolder.empty());
    EXPECT_EQ(s.recordTexts[TEXT_EXCELLENT], u"极好");
    EXPECT_EQ(s.recordTexts[TEXT_UNRECOVERABLE], u"不可恢复");
    EXPECT_EQ(s.recordTexts[TEXT_POOR], u"不良");
    EXPECT_EQ(s.recordTexts[TEXT_GOOD], u"可能较好");
    EXPECT_EQ(s.recordTexts[TEXT_UNKNOWN], u"未知");
    EXPECT_EQ(LoadStringText(1), u"");
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip) {
    CAppSettings s;
    s.UseAutoSort = true;
    s.ShowRecoveryChanses = false;
    s.RestoreFolder = u"D:\\恢复";
    ASSERT_TRUE(s.SaveSettings());
    auto store = plat::OpenSettings(false);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->WriteDword(u"MinTextFileSize", 2000));
    CAppSettings t;
    t.LoadSettings();
    EXPECT_TRUE(t.UseAutoSort);
    EXPECT_FALSE(t.ShowRecoveryChanses);
    EXPECT_EQ(t.RestoreFolder, u"D:\\恢复");
    EXPECT_EQ(t.MinTextFileSize, 2000u);
    // t still holds 2000 here, so getting 800 shows that loading puts the default back for a
    // missing value.
    store->DeleteValue(u"MinTextFileSize");
    t.LoadSettings();
    EXPECT_EQ(t.MinTextFileSize, 800u);
}

TEST_F(SettingsTest, OverlongRestoreFolderIsIgnored) {
    auto store = plat::OpenSettings(true);
    // 260 characters is the longest folder accepted; at 261 the load empties the member and does
    // not keep its old text.
    ASSERT_TRUE(store->WriteString(u"RestoreFolder", std::u16string(261, u'x')));
    CAppSettings s;
    s.RestoreFolder = u"kept?";
    s.LoadSettings();
    EXPECT_TRUE(s.RestoreFolder.empty());
    ASSERT_TRUE(store->WriteString(u"RestoreFolder", std::u16string(260, u'y')));
    s.LoadSettings();
    EXPECT_EQ(s.RestoreFolder.size(), 260u);
}

}  // namespace
