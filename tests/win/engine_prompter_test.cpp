#include <gtest/gtest.h>

#include "app/engine_prompter.h"
#include "platform/win32/win.h"
#include "win_test_util.h"

namespace {

// What the scans report goes to the program's own prompter, buttons and icon unchanged.
TEST(EnginePrompter, ScanMessagesReachTheProgramsPrompter) {
    RecordingPrompter recorder;
    InstallEnginePrompter();
    int answer = engine::ShowWarning(u"无法打开驱动器 q:");
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(recorder.count, 1);
    EXPECT_EQ(recorder.lastText, u"无法打开驱动器 q:");
    EXPECT_EQ(recorder.lastType, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    engine::SetPrompter(nullptr);
}

}  // namespace
