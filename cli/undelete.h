// The parts of `solvane-cli undelete` that other ways of finding files reuse: choosing records
// of a scan by id, path pattern or all, and restoring them below a destination folder in the
// tree the scan shows.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/terminal.h"
#include "platform/hash.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"

namespace cli {

struct RecordChoice {
    bool all = false;                    // every deleted file and folder
    std::vector<std::string> ids;        // record ids as `scan` prints them (RecordRef)
    std::vector<std::string> patterns;   // paths as `scan` prints them, with *, ? and [...]
};

// A chosen record and where it goes: the names of the folders above it, as the scan shows them.
struct ChosenRecord {
    const FileRecord* record = nullptr;
    std::vector<const FileRecord*> folders;   // from the root's child down to the parent
    std::u16string top;                       // "partition N" of a whole disk; else empty
    const ScannedVolume* volume = nullptr;
};

// An id of `undelete --id` taken apart: "[P:][c]N".
struct IdRef {
    int partition = 0;   // 0: none given
    bool carved = false;
    uint64_t number = 0;
};
bool ParseRecordRef(const std::string& text, IdRef& out);

// The check of ids against what was scanned: an id names a record of the scan that printed it,
// or nothing; never one of another scan. A plain number is taken for the one partition chosen
// with --partition. False after the line that says why `id` fits none of `volumes`.
bool CheckRecordRef(const std::string& source, const std::string& id, const std::vector<ScannedVolume>& volumes);

// The records of the scans of `volumes` that `choice` names, in the order the scans list them.
// A folder brings its subtree, so a record below another chosen one is not listed again.
// `unmatched` receives the ids and patterns that named nothing. Ids must have passed
// CheckRecordRef.
std::vector<ChosenRecord> ChooseRecords(const CFileList& list, const std::vector<ScannedVolume>& volumes,
                                        const RecordChoice& choice, std::vector<std::string>& unmatched);

// A file's entry in what `undelete` prints with --json and in its report.
struct RestoreEntry {
    std::string path;
    nlohmann::json id;             // RefJson, or null
    uint64_t size = 0;
    uint64_t written = 0;
    const char* outcome = "";
    bool folder = false;
    bool renamed = false;
    bool hasMessage = false;
    std::string message;
    std::vector<std::pair<plat::HashKind, std::string>> digests;   // of the written file, in hex
};
// The entry as nlohmann::json's dump writes the object of the same keys and values (keys in
// its order, its escapes, invalid UTF-8 replaced): `indent` spaces a level, or one line at -1.
// Made without building the object: a restore of many files makes one per file.
std::string RestoreEntryJson(const RestoreEntry& entry, int indent);

struct RestoreOptions {
    std::string source;      // SOURCE as given: its storage is never written
    std::string to;          // DIR
    std::string overwrite = "ask";   // ask, all, never
    bool keepTimes = false;
    bool json = false;
    bool force = false;      // a destination on the source's storage is allowed
    std::vector<plat::HashKind> hashes;   // --hash: the digests of each restored file
    // What the report (DIR/solvane-report.json) says of the source: its size, partition, offset.
    uint64_t sourceSize = 0;
    int partition = 0;
    uint64_t offset = 0;
};

// Restores `chosen` below `options.to`, one line (or JSON object) per file and a summary line;
// writes the undelete log into DIR when something failed. Exit status: 0 all restored, 1 some
// failed, 2 a destination that cannot be used, 130 cancelled.
int RestoreRecords(const CFileList& list, const std::vector<ChosenRecord>& chosen,
                   const RestoreOptions& options);

}  // namespace cli
