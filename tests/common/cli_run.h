// Runs one solvane-cli command in the test's own process, its stdout and stderr captured, in
// English unless the caller asks for another language. A wrong argument is one message on
// stderr and exit status 2, as main() makes it.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/texts.h"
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

namespace testcli {

struct Run {
    int status = -1;
    std::string out, err;
};

// `setup` is the command's Setup function (cli::SetupUndelete, ...); `args` follow its name.
template <class Setup>
Run Command(const char* name, Setup setup, std::vector<std::string> args,
            cli::Language language = cli::Language::English) {
    Run run;
    cli::SetLanguage(language);
    CLI::App app;
    cli::ConfigureApp(app);
    CLI::App* sub = app.add_subcommand(name);
    auto fn = setup(*sub);
    args.insert(args.begin(), {"solvane-cli", name});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Names of this process's own: ctest runs several programs of these tests at once.
    const std::string outPath = testfs::TempPath("cli.out"), errPath = testfs::TempPath("cli.err");
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = SOLVANE_TEST_DUP(SOLVANE_TEST_FILENO(stdout));
    const int savedErr = SOLVANE_TEST_DUP(SOLVANE_TEST_FILENO(stderr));
    FILE* out = std::fopen(outPath.c_str(), "wb");
    FILE* err = std::fopen(errPath.c_str(), "wb");
    SOLVANE_TEST_DUP2(SOLVANE_TEST_FILENO(out), SOLVANE_TEST_FILENO(stdout));
    SOLVANE_TEST_DUP2(SOLVANE_TEST_FILENO(err), SOLVANE_TEST_FILENO(stderr));
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        run.status = fn();
    } catch (const CLI::ParseError& e) {
        run.status = cli::ParseFailure(app, e);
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
    testfs::Remove(outPath);
    testfs::Remove(errPath);
    return run;
}

}  // namespace testcli
