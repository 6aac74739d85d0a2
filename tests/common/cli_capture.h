// Runs a command of solvane-cli in the test's own process, with its stdout and stderr sent to
// scratch files and read back, as main() would run it (a parse error gives exit status 2).
#pragma once
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "tests/common/test_files.h"

#ifdef _WIN32
#include <io.h>
#define SOLVANE_TEST_DUP _dup
#define SOLVANE_TEST_DUP2 _dup2
#define SOLVANE_TEST_FILENO _fileno
#define SOLVANE_TEST_CLOSE _close
#else
#include <unistd.h>
#define SOLVANE_TEST_DUP dup
#define SOLVANE_TEST_DUP2 dup2
#define SOLVANE_TEST_FILENO fileno
#define SOLVANE_TEST_CLOSE close
#endif

namespace clitest {

struct CliRun {
    int status = -1;
    std::string out, err;
};

// `solvane-cli NAME ARGS...`; the output goes through files named `scratch`-PID.out and .err
// (ctest may run the same test program several times at once, in other time zones).
inline CliRun RunCommand(cli::CommandSetup setup, const char* name, std::vector<std::string> args,
                         const std::string& scratch) {
    CliRun run;
#ifdef _WIN32
    const std::string base = scratch + "-" + std::to_string(::_getpid());
#else
    const std::string base = scratch + "-" + std::to_string(::getpid());
#endif
    const std::string outPath = base + ".out", errPath = base + ".err";
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = SOLVANE_TEST_DUP(SOLVANE_TEST_FILENO(stdout)), savedErr = SOLVANE_TEST_DUP(SOLVANE_TEST_FILENO(stderr));
    FILE* out = std::fopen(outPath.c_str(), "wb");
    FILE* err = std::fopen(errPath.c_str(), "wb");
    SOLVANE_TEST_DUP2(SOLVANE_TEST_FILENO(out), SOLVANE_TEST_FILENO(stdout));
    SOLVANE_TEST_DUP2(SOLVANE_TEST_FILENO(err), SOLVANE_TEST_FILENO(stderr));
    {
        CLI::App app;
        CLI::App* sub = app.add_subcommand(name);
        auto fn = setup(*sub);
        args.insert(args.begin(), {"solvane-cli", name});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        try {
            app.parse(static_cast<int>(argv.size()), argv.data());
            run.status = fn();
        } catch (const CLI::ParseError& e) {
            run.status = app.exit(e) == 0 ? 0 : cli::kExitBadSource;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    SOLVANE_TEST_DUP2(savedOut, SOLVANE_TEST_FILENO(stdout));
    SOLVANE_TEST_DUP2(savedErr, SOLVANE_TEST_FILENO(stderr));
    SOLVANE_TEST_CLOSE(savedOut);
    SOLVANE_TEST_CLOSE(savedErr);
    std::fclose(out);
    std::fclose(err);
    run.out = testfs::ReadAll(outPath);
    run.err = testfs::ReadAll(errPath);
    return run;
}

// The JSON Lines of an output.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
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

}  // namespace clitest
