// A prompter for the engine tests that records every message instead of showing it, and
// answers OK. It is the prompter in use for its lifetime (the one it replaced comes back after).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/prompter.h"

class RecordingPrompter : public engine::Prompter {
public:
    RecordingPrompter() { previous_ = engine::SetPrompter(this); }
    ~RecordingPrompter() override { engine::SetPrompter(previous_); }
    RecordingPrompter(const RecordingPrompter&) = delete;
    RecordingPrompter& operator=(const RecordingPrompter&) = delete;

    int Message(const std::u16string& text, uint32_t type) override {
        texts.push_back(text);
        types.push_back(type);
        return engine::kAnswerOk;
    }
    std::vector<std::u16string> texts;
    std::vector<uint32_t> types;

private:
    engine::Prompter* previous_;
};
