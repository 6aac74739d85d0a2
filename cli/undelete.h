// The parts of `solvane-cli undelete` that other ways of finding files reuse: choosing records
// of a scan by id, path pattern or all, and restoring them below a destination folder in the
// tree the scan shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scan/drive_scan.h"
#include "scan/file_list.h"

namespace cli {

struct RecordChoice {
    bool all = false;                    // every deleted file and folder
    std::vector<uint64_t> ids;           // record ids as `scan --json` prints them
    std::vector<std::string> patterns;   // paths as `scan` prints them, with *, ? and [...]
};

// A chosen record and where it goes: the names of the folders above it, as the scan shows them.
struct ChosenRecord {
    const FileRecord* record = nullptr;
    std::vector<const FileRecord*> folders;   // from the root's child down to the parent
};

// The records of `scan` that `choice` names, in the order the scan lists them. A folder brings
// its subtree, so a record below another chosen one is not listed again. `unmatched` receives
// the ids and patterns that named nothing.
std::vector<ChosenRecord> ChooseRecords(DriveScan& scan, const RecordChoice& choice,
                                        std::vector<std::string>& unmatched);

struct RestoreOptions {
    std::string source;      // SOURCE as given: its storage is never written
    std::string to;          // DIR
    std::string overwrite = "ask";   // ask, all, never
    bool keepTimes = false;
    bool json = false;
    bool force = false;      // a destination on the source's storage is allowed
};

// Restores `chosen` below `options.to`, one line (or JSON object) per file and a summary line;
// writes the undelete log into DIR when something failed. Exit status: 0 all restored, 1 some
// failed, 2 a destination that cannot be used, 130 cancelled.
int RestoreRecords(const CFileList& list, const std::vector<ChosenRecord>& chosen,
                   const RestoreOptions& options);

}  // namespace cli
