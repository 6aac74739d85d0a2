// How solvane-cli prints a record of a scan, the same for `scan` and `search`: a JSON Lines
// object, or the details after the name on a text line.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "cli/terminal.h"
#include "scan/record.h"

namespace cli {

// Keys id, parent, path, name, folder, deleted, size, chance, kind, first_unit, modified, and
// for Recycle Bin entries stored and owner. `path` is the record's path from the root, "/"
// between the names. id and parent are RecordRef()s of `volume`: numbers when plain. Every
// record of a physical scan has the kind "physical", whatever the drive's file system. Rates a
// deleted NTFS file on first use.
nlohmann::json RecordJson(FileRecord& record, const std::string& path, const ScannedVolume& volume);
// A RecordRef as JSON: a number when it is one, else the text.
nlohmann::json RefJson(const ScannedVolume& volume, uint64_t id);
// The text listing's times in UTC ("2025-03-14 09:30:00Z"; --utc) instead of local time.
void SetUtcListing(bool utc);
// A file's size, modification time, and its recovery chance, or "(existing)" for a file that is
// not deleted, in the CLI's language.
std::string FileDetails(FileRecord& record);
// One JSON Lines line on stdout.
void PrintJsonLine(const nlohmann::json& j);

}  // namespace cli
