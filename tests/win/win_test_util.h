#pragma once
#include <string>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/win.h"
#include "tests/common/test_files.h"
#include "ui/prompter.h"

// A scratch path in the system's temporary folder.
inline std::u16string TempFile(const std::u16string& name) {
    return plat::Utf8ToUtf16(testfs::TempPath(plat::Utf16ToUtf8(name)));
}

inline uint64_t SizeOf(const std::u16string& path) {
    auto f = plat::OpenFile(path, plat::CreateMode::OpenExisting, false);
    return f ? f->Size() : UINT64_MAX;
}

// Answers message boxes instead of showing them, and remembers what they said.
class RecordingPrompter : public ui::Prompter {
public:
    RecordingPrompter() { previous_ = engine::SetPrompter(this); }
    ~RecordingPrompter() override { engine::SetPrompter(previous_); }
    int Message(HWND owner, const std::u16string& text, UINT type) override {
        ++count;
        lastText = text;
        lastType = type;
        return IDOK;
    }
    int count = 0;
    std::u16string lastText;
    UINT lastType = 0;

private:
    engine::Prompter* previous_ = nullptr;
};
