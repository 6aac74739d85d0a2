/*
 * Keeps the table of volume families and looks rows up by id, record kind or boot-region bytes,
 * walking it in order until the first fit. The table is built on first use, and a row's layout
 * goes to the data reader whenever the row is added. The other functions help the rows with root
 * records, local times and volume sizes.
 */
#include "scan/volume_family.h"

#include <algorithm>

#include "scan/drive_scan.h"

namespace {

std::vector<const VolumeFamily*>& Rows() {
    // The rows: one line per family. Probes are tried in this order.
    static std::vector<const VolumeFamily*> rows = [] {
        std::vector<const VolumeFamily*> r{&kNtfsFamily, &kFatFamily, &kExfatFamily, &kRawFamily};
        for (const VolumeFamily* f : r) recovery::RegisterUnitLayout(f->kind, f->layout);
        return r;
    }();
    return rows;
}

}  // namespace

const std::vector<const VolumeFamily*>& VolumeFamilies() { return Rows(); }

const VolumeFamily* FamilyById(int id) {
    for (const VolumeFamily* f : Rows())
        if (f->id == id) return f;
    return nullptr;
}

const VolumeFamily* FamilyOfKind(RecordKind kind) {
    for (const VolumeFamily* f : Rows())
        if (f->kind == kind) return f;
    return nullptr;
}

const VolumeFamily* FamilyOfHead(const uint8_t* head, size_t length) {
    // A row with a null probe is skipped, so it can never be picked from a volume's bytes.
    for (const VolumeFamily* f : Rows())
        if (f->probe && f->probe(head, length)) return f;
    return nullptr;
}

void RegisterVolumeFamily(const VolumeFamily& family) {
    auto& rows = Rows();
    // One call can drop two rows, when the id matches one and the kind another. The new row goes
    // last, so its probe is tried after the others even when it replaces an earlier row.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const VolumeFamily* f) { return f->id == family.id || f->kind == family.kind; }),
               rows.end());
    rows.push_back(&family);
    recovery::RegisterUnitLayout(family.kind, family.layout);
}

bool LocalDosTime(const FileRecord& r, uint64_t& local) { return plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, local); }

bool UtcFileTime(uint64_t utc, uint64_t& local) { return plat::FileTimeToLocalFileTime(utc, local); }

uint64_t VolumeDeviceBytes(char16_t letter) {
    const std::unique_ptr<plat::Device> device = plat::OpenDevice(std::u16string(u"\\\\.\\") + letter + u':');
    return device ? device->Size() : 0;
}

bool UtcDosTime(const FileRecord& r, uint64_t& local) {
    uint64_t utc = 0;
    return plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, utc) && UtcFileTime(utc, local);
}

FileRecord& NewScanRoot(DriveScan& scan, DeviceHandle device, const std::u16string& key, RecordKind kind) {
    // Get may hand back a record that exists already, so these fields are set outright; its
    // children stay as they are.
    FileRecord& root = scan.Get(RootRecordId);
    root.parentId = 0;
    root.name.clear();
    root.isFolder = true;
    root.isDeleted = false;
    root.hasSubfolders = false;
    root.isEmpty = true;
    root.chance = RecoveryChance::NotRated;
    root.size = 0;
    root.firstUnit = 0;
    root.device = device;
    root.driveLetter = key.empty() ? 0 : key[0];
    root.kind = kind;
    return root;
}
