// The scan tests' short forms of the shared CLI runner, and a splitter for JSON Lines output.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/common/cli_run.h"

namespace cli_test {

using CliRun = testcli::Run;

// Forwards a command name, its setup function, the arguments and a language to the shared runner,
// with short forms that fix the command and its setup. The info form takes no language, so it runs
// in English. The splitter turns captured output into one parsed JSON value for each non-empty
// line.
inline CliRun RunCli(const char* command, cli::CommandSetup setup, std::vector<std::string> args,
                     cli::Language language = cli::Language::English) {
    return testcli::Command(command, setup, std::move(args), language);
}
inline CliRun Scan(std::vector<std::string> args, cli::Language language = cli::Language::English) {
    return RunCli("scan", cli::SetupScan, std::move(args), language);
}
inline CliRun Info(std::vector<std::string> args) { return RunCli("info", cli::SetupInfo, std::move(args)); }

inline std::vector<nlohmann::json> Lines(const std::string& text) {
    std::vector<nlohmann::json> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        // When the last line has no newline, end is the text size, so this step goes past it and
        // the loop stops.
        start = end + 1;
    }
    return out;
}

}  // namespace cli_test
