// Preparing the folder a restore writes into. Everything about the destination is checked
// before the first byte is written anywhere: the folder itself, or (when it does not exist yet)
// the existing folder that the missing ones would be created in, must be a folder, must not be
// the source, must not lie on the storage being read (the same file, block device, the disk
// below a partition or a mapped device, the file behind a loop device, the source a mounted
// file system names), must be writable, and every name on the way must fit the system's limits.
// Only then are the missing folders created; what is returned is the open destination, which
// the undelete writes into without following any link below it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/file_list.h"

namespace recovery {

enum class DestinationProblem : uint8_t {
    None,
    NotAFolder,     // DIR, or an existing part of its path, is a file
    IsSource,       // DIR, or an existing part of its path, is the source itself
    OnSource,       // DIR lies on the storage being read
    NotWritable,    // the system does not let this program write into it
    TooLong,        // a name or the whole path is longer than the system allows
    CannotCreate,   // a missing folder could not be created (systemError tells why)
    CannotOpen,     // the folder exists but cannot be opened (systemError tells why)
};

struct PreparedDestination {
    DestinationProblem problem = DestinationProblem::None;
    uint32_t systemError = 0;
    std::u16string dir;                   // as given
    std::u16string at;                    // the path the problem was found at
    std::u16string source;                // the source it is, or lies on
    std::shared_ptr<plat::Folder> root;   // the open destination (problem None)
    std::vector<std::u16string> created;  // folders made for it, outermost first
    bool ok() const { return problem == DestinationProblem::None && root != nullptr; }
};

// The storage that records of drive `key` are read from: the image file or block device
// registered under it, else the system's own volume ("\\.\d:") or physical drive.
std::u16string SourceOfDrive(const DriveKey& key);

// Checks `dir` against `sources` and the system's limits, and creates it (with the folders
// above it that are missing) only when every check passed. With `allowOnSource` a destination
// on the storage being read is accepted (the user said so); the sources themselves never are.
PreparedDestination PrepareDestination(const std::u16string& dir, const std::vector<std::u16string>& sources,
                                       bool allowOnSource);

// Closes the destination and removes the folders that PrepareDestination created and that are
// still empty, innermost first (a restore that wrote nothing leaves nothing behind).
void RemoveEmptyCreatedFolders(PreparedDestination& destination);

}  // namespace recovery
