#include <gtest/gtest.h>

#include "app/engine_prompter.h"
#include "platform/win32/win.h"
#include "win_test_util.h"

namespace {

// What the scans report goes to the program's own prompter, buttons and icon unchanged.
TEST(EnginePrompter, ScanMessagesReachTheProgramsPrompter) {
    RecordingPrompter recorder;
    int answer = engine::CurrentPrompter().Message(u"无法打开驱动器 q:", engine::kMsgOk | engine::kMsgIconWarning);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(recorder.count, 1);
    EXPECT_EQ(recorder.lastText, u"无法打开驱动器 q:");
    EXPECT_EQ(recorder.lastType, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
}

// The program installs one prompter, which answers the window's questions and the engine's.
TEST(EnginePrompter, TheProgramsPrompterIsTheOneInUse) {
    engine::Prompter* before = &engine::CurrentPrompter();
    InstallEnginePrompter();
    EXPECT_EQ(static_cast<engine::Prompter*>(&ui::CurrentPrompter()), &engine::CurrentPrompter());
    EXPECT_NE(dynamic_cast<CEnginePrompter*>(&engine::CurrentPrompter()), nullptr);
    engine::SetPrompter(before);
}

}  // namespace
