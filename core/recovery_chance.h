// The recovery chance of a found file: the scans rate deleted files with it, and the detectors
// of the physical scan rate carved files with it.
#pragma once
#include <cstdint>

enum class RecoveryChance : uint8_t {
    NotRated = 0,        // not rated (a carved file whose size was taken from its header)
    Unrecoverable = 1,
    Poor = 2,            // parts are in use by other files, or a carved file was cut
    Good = 3,            // the data looks whole (a carved file's end was found in its structure)
    Excellent = 4,
};
