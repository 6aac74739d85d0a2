// No engine test may show a message it did not expect: a test that expects one installs its own
// prompter (and gets this one back after); any other message fails the test that caused it.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "core/prompter.h"

namespace {

class FailingPrompter : public engine::Prompter {
public:
    int Message(const std::u16string& text, uint32_t) override {
        ADD_FAILURE() << "unexpected message: " << plat::Utf16ToUtf8(text);
        return engine::kAnswerCancel;
    }
    int AskOverwrite(const std::u16string& text) override {
        ADD_FAILURE() << "unexpected overwrite question: " << plat::Utf16ToUtf8(text);
        return engine::kOverwriteNo;
    }
    void ShowUndeleteLog(const std::u16string& log) override {
        ADD_FAILURE() << "unexpected undelete log: " << plat::Utf16ToUtf8(log);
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
