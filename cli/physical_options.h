// The options of the physical scan that `scan` and `undelete` share: --physical, --types,
// --first, --end and --min-chance.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "scan/drive_scan.h"

namespace cli {

struct PhysicalOptions {
    bool on = false;          // --physical
    std::string types;        // --types jpg,doc,zip; empty: every type
    uint64_t first = 0;       // --first: the first unit examined
    uint64_t end = 0;         // --end: the unit after the last one; 0: to the end
    std::string minChance;    // --min-chance poor|good|excellent; empty: every carved file
    // Whether --types and --end were given at all: "--types ''" and "--end 0" are no defaults.
    const CLI::Option* typesOption = nullptr;
    const CLI::Option* endOption = nullptr;
    bool typesGiven() const { return typesOption && typesOption->count() > 0; }
    bool endGiven() const { return endOption && endOption->count() > 0; }
};

void AddPhysicalOptions(CLI::App& sub, PhysicalOptions& o);

// Checks the options (--types, --first and --end need --physical) and selects the types to carve
// in the detectors' catalogue, as the wizard's type page does. False after printing one error
// line that names `source`.
bool ApplyPhysicalOptions(const PhysicalOptions& o, const std::string& source);

// After the scan: --min-chance leaves the carved files rated below it out of the scan's tree.
void ApplyMinChance(const PhysicalOptions& o, DriveScan& scan);

}  // namespace cli
