// The commands of solvane-cli. Each command file defines one Setup function, which adds the
// command's options to its subcommand and returns what runs it; main.cpp lists them all in one
// table.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout/boot.h"
#include "platform/platform.h"

struct VolumeFamily;   // scan/volume_family.h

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
std::function<int()> SetupSearch(CLI::App& sub);   // cmd_search.cpp

// What every solvane-cli command line follows; called on the app before its subcommands are
// added (they take it over). Sources are paths, also on Windows: "/dir/disk.img" is no
// "/option".
void ConfigureApp(CLI::App& app);

// The check of every --partition option: a whole number from 1 (else "partitions are numbered
// from 1", in the CLI's language).
CLI::Validator PartitionNumber();

// The check of each value of an option that takes several (--id, --path, --image): one that is
// an option of the command line ("--id --json") means the values were left out, and is refused
// rather than taken for one.
CLI::Validator NoOptionName();

// A CLI11 parse failure as solvane-cli reports it: --help and --version print and give 0; any
// other is one line "solvane-cli: <what>" on stderr and kExitBadSource.
int ParseFailure(CLI::App& app, const CLI::ParseError& error);

// A size in bytes, with an optional suffix: "4096", "10k", "5M", "2G", "1T" (powers of 1024;
// "B" for bytes). False for anything else (a sign, a fraction, a size past 2^64).
bool ParseSize(const std::string& text, uint64_t& bytes);
// The check of an option that takes such a size ("--max-size: "x" is not a size ...").
CLI::Validator SizeValue();

// A path of a scan as the user typed it: on Windows "\\" between names is taken for "/", as
// the scans print paths.
std::string SlashPath(std::string path);

// Options every command shares.
struct CommonOptions {
    std::string logFile;   // --log FILE
    std::vector<std::string> commandLine;   // the words of the command line, for reports
};
CommonOptions& Common();

// One clear line on stderr: "solvane-cli: <source>: <reason>".
void PrintError(const std::string& source, const std::string& reason);

// Registers SOURCE (an image file or a device) with the platform. Returns false after printing
// an error. `volumeRoot` receives "x:" for a volume, `driveNumber` the number for a whole disk.
// `base`: where the disk or volume starts in the file (--offset), in bytes.
struct Source {
    std::string path;
    bool wholeDisk = false;
    char16_t letter = 0;
    uint32_t driveNumber = 0;
    uint64_t base = 0;
    // A whole disk without partitions that starts with the boot sector of a volume larger than
    // the image, so far that the volume's metadata does not fit (a copy cut short): the volume's
    // kind and size, and the image's size. Unknown for any other source.
    layout::VolumeKind cutKind = layout::VolumeKind::Unknown;
    uint64_t cutVolumeBytes = 0, imageBytes = 0;
};
bool OpenSource(const std::string& path, Source& out, uint64_t base = 0);

// A source cut short inside its volume (see Source) has no basic scan: false after the line that
// says so, unless `physical`, which searches the sectors the image holds (after a warning when
// `warn`).
bool UsableCutSource(const Source& src, bool physical, bool warn);

// --offset and --sector-size, which info, scan, search and undelete share: where the disk or
// volume starts in SOURCE, in sectors of --sector-size bytes (512 by default), or in bytes with
// a suffix (1048576B, 1M).
struct LocationOptions {
    std::string offset;
    uint32_t sectorSize = 512;
};
void AddLocationOptions(CLI::App& sub, LocationOptions& o);
// The offset in bytes; false after the line that says what is wrong with it.
bool OffsetBytes(const LocationOptions& o, const std::string& source, uint64_t& bytes);

// What the boot sector of volume `letter` says, and the size of what holds it.
struct VolumeFacts {
    layout::VolumeKind kind = layout::VolumeKind::Unknown;
    const VolumeFamily* family = nullptr;   // the family whose probe accepts it; null: none
    plat::FreeSpace space;
    bool haveSpace = false;
    uint64_t deviceBytes = 0;   // the image or partition
    uint64_t volumeBytes = 0;   // the volume, as its boot sector gives it
};
VolumeFacts ProbeVolume(char16_t letter);

// The checks `info` and `scan` make of a volume before they go on, with the same messages: a
// boot sector of FAT or NTFS (else an error), an image shorter than its volume (a warning), and
// file-system metadata that opens (else an error that names the damage and the physical scan).
// False after printing an error.
bool CheckVolume(const std::string& path, char16_t letter, VolumeFacts* facts = nullptr);

}  // namespace cli
