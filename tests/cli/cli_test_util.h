// Short forms of the shared CLI runner for the CLI's own tests.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "tests/common/cli_run.h"

namespace clitest {

// Gives the CLI tests their fixture paths, an in-process run of a command by name, and its JSON
// output parsed line by line.
inline std::string Fixture(const std::string& name) { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/" + name; }

// Compares the name as a std::string, by text and not by pointer. A name other than scan, info or
// search gets the undelete setup.
inline testcli::Run Cli(const char* command, std::vector<std::string> args,
                        cli::Language language = cli::Language::English) {
    cli::CommandSetup setup = std::string(command) == "scan"     ? cli::SetupScan
                              : std::string(command) == "info"   ? cli::SetupInfo
                              : std::string(command) == "search" ? cli::SetupSearch
                                                                 : cli::SetupUndelete;
    return testcli::Command(command, setup, std::move(args), language);
}

inline std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    // Blank lines are skipped; a line that is not JSON makes parse throw, which fails the test.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace clitest
