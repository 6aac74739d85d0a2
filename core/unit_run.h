// A run of consecutive units (clusters of a volume, sectors of a drive): `count` units from
// `unit`. A file found in pieces is the list of its runs in file order.
#pragma once
#include <cstdint>
#include <vector>

struct UnitRun {
    uint64_t unit = 0;
    uint64_t count = 0;
    bool operator==(const UnitRun&) const = default;
};

using UnitRuns = std::vector<UnitRun>;
