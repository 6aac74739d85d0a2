// solvane-cli: the Solvane engine from a terminal, for disk images and devices.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "core/version.h"
#include "disk/log.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Starts one subcommand from the command line. main turns the arguments into UTF-8 and hands them
// to Run, which builds a CLI11 subcommand from each entry of kCommands. Parsing merely stores the
// chosen command's function; Run calls it once the parse has succeeded and the log, if asked for,
// is open. The same table feeds the command list in the error lines, so a new entry shows up in
// the help and in those messages together.
struct CommandEntry {
    const char* name;
    const char* description;
    cli::CommandSetup setup;
};

// Every command of solvane-cli, in the order of its help.
const CommandEntry kCommands[] = {
    {"info", "Show what a disk image or device is: file system or partitions, sector and cluster size, clusters",
     cli::SetupInfo},
    {"scan", "List the deleted files of a volume (basic scan) or of one partition of a disk, or carve files "
             "from a volume's free clusters or a whole disk (physical scan)",
     cli::SetupScan},
    {"search", "Scan a volume, then list its files that match a name, size, date or content", cli::SetupSearch},
    {"undelete", "Restore deleted files and folders found by the scan (basic, or physical with --physical) into a folder",
     cli::SetupUndelete},
    {"drives", "List the physical drives and logical volumes that can be scanned", cli::SetupDrives},
};

std::string CommandNames() {
    std::string names;
    for (const CommandEntry& c : kCommands) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

// The first word that is no option (nor the value of --log) must name a command: CLI11 alone
// would take an unknown one for a stray argument.
bool CheckCommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // --log takes the next word as its value, so both are skipped: in `--log scan.txt info`
        // the command word is info. The form --log=FILE is a single word and is skipped with the
        // options below.
        if (a == "--log") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == '-') {
            // Help and version need no command, so the check passes and CLI11 handles them.
            if (a == "--help" || a == "-h" || a == "--version" || a == "-V") return true;
            continue;
        }
        for (const CommandEntry& c : kCommands)
            if (a == c.name) return true;
        std::fprintf(stderr, "solvane-cli: %s\n", cli::Say(cli::Text::UnknownCommand, {a, CommandNames()}).c_str());
        return false;
    }
    std::fprintf(stderr, "solvane-cli: %s\n", cli::Say(cli::Text::CommandRequired, {CommandNames()}).c_str());
    return false;
}

int Run(int argc, char** argv) {
    // This calls setvbuf, which has to come before any output on stdout.
    cli::BufferStdoutForFiles();
    // Named, so that the help says "solvane-cli", not the path it was started by.
    CLI::App app{"Solvane: finds deleted files on FAT, NTFS and exFAT volumes and whole drives, and copies them back.",
                 "solvane-cli"};
    app.require_subcommand(1);
    cli::ConfigureApp(app);
    app.set_version_flag("-V,--version", "solvane-cli " SOLVANE_VERSION, "Print the version and exit");
    const CLI::Option* log =
        app.add_option("--log", cli::Common().logFile, "Write the disk library's log to FILE")->type_name("FILE");
    cli::Common().commandLine.assign(argv, argv + argc);
    std::function<int()> run;
    for (const CommandEntry& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.description);
        auto fn = c.setup(*sub);
        // `run` is captured by reference and filled during the parse; `fn` is copied because it
        // ends with this turn of the loop.
        sub->callback([&run, fn] { run = fn; });
    }
    if (!CheckCommandWord(argc, argv)) return cli::kExitBadSource;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli::ParseFailure(app, e);
    }
    if (log->count() > 0) {
        std::u16string p = plat::Utf8ToUtf16(cli::Common().logFile);
        if (p.empty()) {
            std::fprintf(stderr, "solvane-cli: %s\n", cli::Say(cli::Text::LogEmptyPath));
            return cli::kExitBadSource;
        }
        OpenLogFile(p.c_str());
        // The outcome of OpenLogFile is read from the logging state. A log that can't be opened
        // ends the run before the command starts.
        if (!IsLoggingOn()) {
            cli::PrintError(cli::Common().logFile,
                            cli::Say(cli::Text::LogCannotOpen, {cli::SystemErrorText(plat::LastError())}));
            return cli::kExitBadSource;
        }
    }
    int rc = run ? run() : cli::kExitFailed;
    std::fflush(stdout);
    return rc;
}
}  // namespace

int main(int argc, char** argv) {
    plat::UseUtf8Console();
    std::vector<std::string> args = plat::CommandLineArguments(argc, argv);
    std::vector<char*> utf8;
    // The pointers lead into the strings of `args`, which must neither grow nor go away before Run
    // returns.
    for (auto& a : args) utf8.push_back(a.data());
    // argv[argc] is null by convention; args.size() leaves this extra entry out of the count.
    utf8.push_back(nullptr);
    return Run(static_cast<int>(args.size()), utf8.data());
}
