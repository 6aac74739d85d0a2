// How solvane-cli prints a record of a scan, the same for `scan` and `search`: a JSON Lines
// object, or the details after the name on a text line.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "cli/terminal.h"
#include "scan/record.h"

namespace cli {

// A record as one JSON Lines line on stdout: keys id, parent, path, name, folder, deleted, size,
// chance, kind, first_unit, modified, and for Recycle Bin entries stored and owner, in the order
// (and with the escapes) of nlohmann::json's dump. `path` is the record's path from the root,
// "/" between the names; id and parent are RecordRef()s of `volume` (numbers when plain); NTFS
// records add mft_record, and records whose format stores times "times" (record_times.h). Every
// record of a physical scan has the kind "physical", whatever the drive's file system. Rates a deleted NTFS file on first use. The line is written
// into a buffer kept from one record to the next: a scan of many records allocates nothing per
// record for its output.
void PrintRecordJson(FileRecord& record, const std::string& path, const ScannedVolume& volume);
// A RecordRef as JSON: a number when it is one, else the text.
nlohmann::json RefJson(const ScannedVolume& volume, uint64_t id);
// The text listing's times in UTC ("2025-03-14 09:30:00Z"; --utc) instead of local time.
void SetUtcListing(bool utc);
// A file's size, modification time, and its recovery chance, or "(existing)" for a file that is
// not deleted, in the CLI's language.
std::string FileDetails(FileRecord& record);
// A name or path as a text line shows it: control characters (C0, DEL and the C1 range, which
// terminals take for escape sequences) written as \xNN, so a name can neither split a line nor
// talk to the terminal. Everything else, invalid UTF-8 included, is left as it is.
std::string PrintableText(const std::string& utf8);
// `text` (UTF-8) appended to `out` as a JSON string, as nlohmann::json's dump writes it (not
// ASCII-escaped; bytes that are not UTF-8 replaced).
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace cli
