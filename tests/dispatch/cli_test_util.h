// Runs a solvane-cli command in the test's own process, with stdout and stderr sent to files,
// and splits JSON Lines output.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "tests/common/cli_capture.h"
#include "tests/common/test_files.h"

namespace cli_test {

using clitest::CliRun;

// Runs `solvane-cli scan ARGS...`.
inline CliRun Scan(std::vector<std::string> args) {
    return clitest::RunCommand(cli::SetupScan, "scan", std::move(args), testfs::TempPath("cli"));
}

inline std::vector<nlohmann::json> Lines(const std::string& text) { return clitest::JsonLines(text); }

}  // namespace cli_test

