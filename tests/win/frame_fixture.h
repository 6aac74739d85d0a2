// The main frame of a first start, for the Wine tests of the program's windows: the program's
// settings key removed and the defaults loaded (no wizard at start-up), a frame created; after
// the test the frame destroyed, its last messages dropped, the opened images and the settings
// forgotten.
#pragma once
#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/win32/win.h"

// Removes the program's settings key and loads the defaults, as on a first start.
inline void StartWithFreshSettings() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarnwell\\Solvane");
    AppSettings().Reset();
    LoadSettings();
    AppSettings().ShowWizardOnStartUp = false;
}

// Drops the messages waiting for this thread.
inline void DropPendingMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartWithFreshSettings();
        ASSERT_TRUE(frame.Create());
    }
    void TearDown() override {
        frame.Destroy();
        DropPendingMessages();
        plat::UnregisterAllImages();
        AppSettings().Reset();
    }
    CMainFrame frame;
};
