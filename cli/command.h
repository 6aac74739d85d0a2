// The commands of solvane-cli. Each command file defines one Setup function, which adds the
// command's options to its subcommand and returns what runs it; main.cpp lists them all in one
// table.
#pragma once
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;       // the command ran and found a problem
constexpr int kExitBadSource = 2;    // a source that cannot be opened, or is not a disk
constexpr int kExitCancelled = 130;

using CommandSetup = std::function<int()> (*)(CLI::App& sub);

std::function<int()> SetupInfo(CLI::App& sub);     // cmd_info.cpp
std::function<int()> SetupScan(CLI::App& sub);     // cmd_scan.cpp
std::function<int()> SetupDrives(CLI::App& sub);   // cmd_drives.cpp
std::function<int()> SetupUndelete(CLI::App& sub); // cmd_undelete.cpp

// Options every command shares.
struct CommonOptions {
    std::string logFile;   // --log FILE
};
CommonOptions& Common();

// One clear line on stderr: "solvane-cli: <source>: <reason>".
void PrintError(const std::string& source, const std::string& reason);

// Registers SOURCE (an image file or a device) with the platform. Returns false after printing
// an error. `volumeRoot` receives "x:" for a volume, `driveNumber` the number for a whole disk.
struct Source {
    std::string path;
    bool wholeDisk = false;
    char16_t letter = 0;
    uint32_t driveNumber = 0;
};
bool OpenSource(const std::string& path, Source& out);

}  // namespace cli
