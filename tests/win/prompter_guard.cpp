// No test may wait on a message box nobody will answer: any box a test did not expect is
// answered at once and reported as a failure.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "ui/prompter.h"

namespace {

class FailingPrompter : public ui::Prompter {
public:
    int Message(HWND, const std::u16string& text, UINT) override {
        ADD_FAILURE() << "unexpected message box: " << plat::Utf16ToUtf8(text);
        return IDCANCEL;
    }
};

class GuardEnvironment : public ::testing::Environment {
public:
    void SetUp() override { engine::SetPrompter(&prompter_); }
    void TearDown() override { engine::SetPrompter(nullptr); }

private:
    FailingPrompter prompter_;
};

const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new GuardEnvironment);

}  // namespace
