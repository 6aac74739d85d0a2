// Runs a solvane-cli command in the test's own process, with stdout and stderr sent to files,
// and splits JSON Lines output.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/texts.h"
#include "tests/common/test_files.h"

#ifdef _WIN32
#include <io.h>
#define DUP _dup
#define DUP2 _dup2
#define FILENO _fileno
#define CLOSE _close
#else
#include <unistd.h>
#define DUP dup
#define DUP2 dup2
#define FILENO fileno
#define CLOSE close
#endif

namespace cli_test {

struct CliRun {
    int status = -1;
    std::string out, err;
};

// Runs `solvane-cli COMMAND ARGS...` (the command's setup function `setup`) with stdout and stderr
// sent to files, in English unless `language` says otherwise.
inline CliRun RunCli(const char* command, cli::CommandSetup setup, std::vector<std::string> args,
                     cli::Language language = cli::Language::English) {
    CliRun run;
    cli::SetLanguage(language);
    CLI::App app;
    cli::ConfigureApp(app);
    CLI::App* sub = app.add_subcommand(command);
    auto fn = setup(*sub);
    args.insert(args.begin(), {"solvane-cli", command});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());

    // Names of this process's own: ctest runs several programs of these tests at once.
    const std::string outPath = testfs::TempPath("cli.out"), errPath = testfs::TempPath("cli.err");
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = DUP(FILENO(stdout)), savedErr = DUP(FILENO(stderr));
    FILE* out = std::fopen(outPath.c_str(), "wb");
    FILE* err = std::fopen(errPath.c_str(), "wb");
    DUP2(FILENO(out), FILENO(stdout));
    DUP2(FILENO(err), FILENO(stderr));
    // As main() does: a wrong argument is one message and exit status 2.
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        run.status = fn();
    } catch (const CLI::ParseError& e) {
        run.status = app.exit(e) == 0 ? cli::kExitOk : cli::kExitBadSource;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    DUP2(savedOut, FILENO(stdout));
    DUP2(savedErr, FILENO(stderr));
    CLOSE(savedOut);
    CLOSE(savedErr);
    std::fclose(out);
    std::fclose(err);
    run.out = testfs::ReadAll(outPath);
    run.err = testfs::ReadAll(errPath);
    return run;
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
        start = end + 1;
    }
    return out;
}

}  // namespace cli_test
