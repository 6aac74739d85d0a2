// How solvane-cli prints a record of a scan, the same for `scan` and `search`: a JSON Lines
// object, or the details after the name on a text line.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "scan/record.h"

namespace cli {

// A record as one JSON Lines line on stdout: keys id, parent, path, name, folder, deleted, size,
// chance, kind, first_unit, modified, and for Recycle Bin entries stored and owner, in the order
// (and with the escapes) of nlohmann::json's dump. `path` is the record's path from the root,
// "/" between the names. Every record of a physical scan (`carved`) has the kind "physical",
// whatever the drive's file system. Rates a deleted NTFS file on first use. The line is written
// into a buffer kept from one record to the next: a scan of many records allocates nothing per
// record for its output.
void PrintRecordJson(FileRecord& record, const std::string& path, bool carved);
// A file's size, modification time, and its recovery chance, or "(existing)" for a file that is
// not deleted, in the CLI's language.
std::string FileDetails(FileRecord& record);
// `text` (UTF-8) appended to `out` as a JSON string, as nlohmann::json's dump writes it (not
// ASCII-escaped; bytes that are not UTF-8 replaced).
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace cli
