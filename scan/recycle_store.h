// Where the Recycle Bin listing reads a drive's bin folders from. A volume that the system has
// mounted is read through the platform's ordinary file operations; an image or unmounted volume
// through the engine itself (the MFT and its folder indexes, or the FAT directory walker). The
// listing rules (scan/recycle.cpp) see only this interface, so INFO2 and $Recycle.Bin are read
// the same way from either.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/drive_scan.h"

// One file or folder of a bin folder.
struct StoredItem {
    std::u16string name;        // its own name in its folder
    std::u16string path;        // the full path recorded as the record's recyclePath
    bool isFolder = false;
    uint64_t size = 0;          // files: bytes
    uint64_t lastWrite = 0;     // FILETIME (UTC); 0 when unknown
    uint64_t location = 0;      // engine stores: MFT record number (NTFS) or first cluster (FAT)
    uint64_t token = 0;         // the store's own mark for a folder it has yet to list
};

class RecycleStore {
public:
    virtual ~RecycleStore() = default;
    // The drive's root folder.
    virtual StoredItem Root() = 0;
    // The entries of `folder` without "." and "..". False when it cannot be listed.
    virtual bool List(const StoredItem& folder, std::vector<StoredItem>& out) = 0;
    // Confirms that a file can be read and sets its size. False when it cannot.
    virtual bool Examine(StoredItem& file) = 0;
    // The first `maxBytes` bytes of `file` (all of it when shorter). False when it cannot be read.
    virtual bool Read(const StoredItem& file, size_t maxBytes, std::vector<uint8_t>& out) = 0;
    // Fills the fields of a record that tell where its data is: device, firstUnit, recyclePath.
    virtual void Locate(const StoredItem& item, FileRecord& record) = 0;
};

// Ordinary files and folders below `rootFolder`, through the platform.
std::unique_ptr<RecycleStore> MakeFileSystemStore(const std::u16string& rootFolder);

// The volume of `scan` read by the engine (its root record tells the file system and the
// device): NTFS through the MFT and folder indexes, FAT through the directory walker. Records
// get the volume's handle as `device`, the MFT record number (NTFS) or first cluster (FAT) of
// the stored item as `firstUnit`, and the key followed by the path inside the volume as
// recyclePath ("d:\$Recycle.Bin\S-1-5-21-...-1001\$RA1B2C3.txt"). Null for other scans.
std::unique_ptr<RecycleStore> MakeVolumeStore(const std::u16string& key, const DriveScan& scan);

// The entry named `name`: the exact name, else one equal without regard to (ASCII) case and to
// trailing dots. Null when there is none.
const StoredItem* FindStoredChild(const std::vector<StoredItem>& entries, const std::u16string& name);
