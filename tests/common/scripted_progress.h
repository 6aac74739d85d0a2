// A progress sink for the tests: records what the worker asked of it, and cancels from the n-th
// message check on, or at the check made when the position is a given one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "scan/progress.h"

class ScriptedProgress : public ProgressSink {
public:
    // Cancels from message check `cancelAtCheck` on (the first check is 1; 0: never).
    explicit ScriptedProgress(size_t cancelAtCheck = 0) : cancelAtCheck_(cancelAtCheck) {}

    void Show() override { ++shown; }
    void SetRange(int32_t low, int32_t high) override {
        ranges.push_back({low, high});
        rangeLow = low;
        rangeHigh = high;
    }
    void SetPosition(int32_t p) override {
        positions.push_back(p);
        position = p;
    }
    void Step() override {
        ++steps;
        ++position;
    }
    void RunPendingMessages(Pending how) override {
        ++checks;
        if (how == Pending::All) ++allPumps;
        if ((cancelAtCheck_ != 0 && checks >= cancelAtCheck_) || (cancelAtPosition >= 0 && position == cancelAtPosition))
            cancelled_ = true;
    }
    bool cancelRequested() const override {
        ++cancelQueries;
        return cancelled_;
    }

    int32_t cancelAtPosition = -1;   // cancels at the check made at this position (−1: never)

    int shown = 0;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    int32_t rangeLow = -1, rangeHigh = -1;   // the last range
    std::vector<int32_t> positions;          // every SetPosition
    int32_t position = 0;                    // the last position set, moved on by each Step
    size_t steps = 0;
    size_t checks = 0;     // RunPendingMessages calls
    size_t allPumps = 0;   // ... of them with Pending::All
    mutable size_t cancelQueries = 0;

private:
    size_t cancelAtCheck_;
    bool cancelled_ = false;
};
