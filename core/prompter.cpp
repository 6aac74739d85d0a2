/*
 * Keeps the pointer to the prompter in use and falls back to a static stderr one while it is null.
 */
#include "core/prompter.h"

#include <cstdio>

#include "platform/text.h"

namespace engine {
namespace {

class StderrPrompter : public Prompter {
public:
    int Message(const std::u16string& text, uint32_t type) override {
        std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(text).c_str());
        // Nobody can answer here: a question takes its cautious answer.
        switch (type & 0x0F) {
        // The mask drops the icon bits: 0x34, yes/no with the warning icon, becomes 4.
        case kMsgOkCancel: return kAnswerCancel;
        case kMsgYesNo: return kAnswerNo;
        default: return kAnswerOk;
        }
    }
};

StderrPrompter g_default;
// Borrowed, never deleted here.
Prompter* g_current = nullptr;

}  // namespace

Prompter& CurrentPrompter() { return g_current ? *g_current : g_default; }

Prompter* SetPrompter(Prompter* p) {
    Prompter* old = g_current;
    g_current = p;
    return old;
}

}  // namespace engine
