// How solvane-cli prints a record of a scan, the same for `scan` and `search`: a JSON Lines
// object, or the details after the name on a text line.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "scan/record.h"

namespace cli {

// Keys id, parent, path, name, folder, deleted, size, chance, kind, first_unit, modified, and
// for Recycle Bin entries stored and owner. `path` is the record's path from the root, "/"
// between the names. Every record of a physical scan (`carved`) has the kind "physical",
// whatever the drive's file system. Rates a deleted NTFS file on first use.
nlohmann::json RecordJson(FileRecord& record, const std::string& path, bool carved);
// A file's size, modification time, and its recovery chance, or "(existing)" for a file that is
// not deleted, in the CLI's language.
std::string FileDetails(FileRecord& record);
// A name or path as a text line shows it: control characters (C0, DEL and the C1 range, which
// terminals take for escape sequences) written as \xNN, so a name can neither split a line nor
// talk to the terminal. Everything else, invalid UTF-8 included, is left as it is.
std::string PrintableText(const std::string& utf8);
// One JSON Lines line on stdout.
void PrintJsonLine(const nlohmann::json& j);

}  // namespace cli
