// The scan result model: one FileRecord per file or folder that a scan found, keyed by RecordId.
// Records refer to each other by RecordId only (parentId, children), never by address.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/recovery_chance.h"
#include "core/unit_run.h"
#include "disk/disk.h"

using RecordId = uint64_t;

constexpr RecordId RootRecordId = 5;                          // root folder of every scan
constexpr RecordId FirstScanId = 7;                           // first id of the FAT and physical scans
constexpr RecordId OrphanRecordId = ~RecordId{0};             // the NTFS "ORPHAN" folder
constexpr RecordId RecycleIdBase = 0xFFFFFFFF00000000ull;     // first Recycle Bin entry

// A named data stream of a deleted NTFS file ("file:stream") is a record of its own: its id is
// StreamIdBase, the stream's number (1 to kMaxStreamsPerFile) times 2^48, and the file's MFT
// record number. Its name ends with ":" and the stream's name (which holds no ":").
constexpr RecordId StreamIdBase = 0x8000000000000000ull;
constexpr uint32_t kMaxStreamsPerFile = 1000;
constexpr RecordId kMftNumberMask = 0x0000FFFFFFFFFFFFull;
inline bool IsStreamId(RecordId id) { return id > StreamIdBase && id < StreamIdBase + (RecordId{kMaxStreamsPerFile + 1} << 48); }
inline RecordId StreamId(uint64_t mftNumber, uint32_t stream) {
    return StreamIdBase | (RecordId{stream} << 48) | (mftNumber & kMftNumberMask);
}
// The MFT record that holds the record's data: its own number, or a stream's file's.
inline uint64_t MftNumberOf(RecordId id) { return IsStreamId(id) ? id & kMftNumberMask : id; }

// The folder below the root that holds what a scan found but could not place in the tree.
constexpr char16_t kOrphanName[] = u"ORPHAN";
// The name shown for a record whose name on disk is empty (a damaged entry, or a lost folder
// whose own entry is gone).
constexpr char16_t kNoName[] = u"(no name)";

// FileRecord::modifiedTime of a record that has none.
constexpr uint64_t kNoFileTime = UINT64_MAX;

// Which part of the program produced a record, and so how its data is read.
enum class RecordKind : uint8_t {
    Fat = 0,             // FAT clusters from firstUnit
    Ntfs = 1,            // MFT record `id` when firstUnit is 0, else clusters from firstUnit
    PhysicalDrive = 2,   // sectors from firstUnit
    RecycleBin = 3,      // the file at recyclePath
    Exfat = 4,           // exFAT clusters from firstUnit (bytes past validSize read as zeros)
};


// A wide string that costs one pointer while it is empty. Only Recycle Bin entries carry a
// recyclePath, so the other records should not pay for a whole string object.
class SideText {
public:
    SideText() = default;
    SideText(const std::u16string& s) { assign(s); }
    SideText(const SideText& o) { if (o.text_) text_ = std::make_unique<std::u16string>(*o.text_); }
    SideText(SideText&&) noexcept = default;
    SideText& operator=(const SideText& o) {
        if (this != &o) assign(o.str());
        return *this;
    }
    SideText& operator=(SideText&&) noexcept = default;
    SideText& operator=(const std::u16string& s) {
        assign(s);
        return *this;
    }

    const std::u16string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::u16string&() const { return str(); }
    const char16_t* c_str() const { return str().c_str(); }
    bool empty() const { return !text_; }
    size_t size() const { return text_ ? text_->size() : 0; }
    void clear() { text_.reset(); }

    friend bool operator==(const SideText& a, const std::u16string& b) { return a.str() == b; }
    friend bool operator==(const SideText& a, const SideText& b) { return a.str() == b.str(); }

private:
    static const std::u16string& Empty() {
        static const std::u16string empty;
        return empty;
    }
    void assign(const std::u16string& s) {
        if (s.empty()) text_.reset();
        else if (text_) *text_ = s;
        else text_ = std::make_unique<std::u16string>(s);
    }
    std::unique_ptr<std::u16string> text_;
};

// The runs of a file found in pieces; costs one pointer while there are none.
class SideRuns {
public:
    SideRuns() = default;
    SideRuns(const SideRuns& o) { if (o.runs_) runs_ = std::make_unique<UnitRuns>(*o.runs_); }
    SideRuns(SideRuns&&) noexcept = default;
    SideRuns& operator=(const SideRuns& o) {
        if (this != &o) runs_ = o.runs_ ? std::make_unique<UnitRuns>(*o.runs_) : nullptr;
        return *this;
    }
    SideRuns& operator=(SideRuns&&) noexcept = default;
    SideRuns& operator=(const UnitRuns& r) {
        runs_ = r.empty() ? nullptr : std::make_unique<UnitRuns>(r);
        return *this;
    }
    bool empty() const { return !runs_; }
    const UnitRuns& get() const {
        static const UnitRuns none;
        return runs_ ? *runs_ : none;
    }

private:
    std::unique_ptr<UnitRuns> runs_;
};

// What the NTFS MFT walk learned of a file's data from the MFT record it held, so that rating
// the file reads that record no second time (FileRecord::walkData).
enum class WalkData : uint8_t {
    Unknown = 0,   // not learned: the rating reads the MFT record
    NoData,        // no $DATA that can be read (unrecoverable)
    Resident,      // the data is inside the MFT record (good)
    LongRun,       // a run too long to test cluster by cluster (poor)
    Runs,          // the clusters in `runs`, to be tested against the volume bitmap
};

// FileRecord::walkTimes: what the MFT walk stored of the times of the record's own MFT record.
constexpr uint8_t kWalkTimesStored = 1;        // createdTime, changedTime, accessedTime are its
                                               // $STANDARD_INFORMATION's (0: not there), and so
                                               // is modifiedTime when kWalkTimesStandard is set
constexpr uint8_t kWalkTimesStandard = 2;      // $STANDARD_INFORMATION holds the four times
constexpr uint8_t kWalkFirstClusterInRuns = 4; // the first cluster of its first $DATA is that of
                                               // `runs`, not 0

// One file or folder of a scan. The defaults are those of a record that nothing has filled:
// `DriveScan::Get` of an unknown RecordId yields one.
struct FileRecord {
    // Laid out for size (a DriveScan may hold a record per MFT record of a volume): the wide
    // fields first, then the narrow ones, so that nothing is lost to padding.
    std::u16string name;                          // shown name (with extension)
    RecordId id = 0;                              // equal to the key it is stored under
    RecordId parentId = 0;                        // folder that holds it; 0 for the root
    uint64_t size = 0;                            // bytes; 0 for folders
    uint64_t firstUnit = 0;                       // FAT first cluster, or first carved unit
    uint64_t validSize = UINT64_MAX;              // exFAT: the valid data length; beyond it the
                                                  // file reads as zeros (others: all of it)
    uint64_t modifiedTime = kNoFileTime;          // NTFS records of the MFT walk: the FILETIME (UTC)
                                                  // of $STANDARD_INFORMATION, else of $FILE_NAME
    uint64_t createdTime = 0;                     // NTFS records of the MFT walk (kWalkTimesStored):
    uint64_t changedTime = 0;                     // the FILETIMEs (UTC) of creation, MFT change and
    uint64_t accessedTime = 0;                    // last access; 0 when not known. Fat and Exfat
                                                  // records: creation (with its 10 ms) and last
                                                  // access in UTC (FAT's local times taken by this
                                                  // computer's zone; its access is a day's start)
    DeviceHandle device = kInvalidDeviceHandle;   // disk-library handle its data is read through
    char16_t driveLetter = 0;                     // first character of the drive's key
    uint16_t dosTime = 0;                         // MS-DOS time: hours 15-11, minutes 10-5, seconds/2 4-0
                                                  // (local time for Fat records, UTC for Exfat)
    uint16_t dosDate = 0;                         // MS-DOS date: years since 1980 15-9, month 8-5, day 4-0
    RecoveryChance chance = RecoveryChance::NotRated;
    bool isFolder = false;
    bool isDeleted = false;
    bool hasSubfolders = false;                   // a child folder (Recycle Bin: any entry) was added
    bool isEmpty = true;                          // no deleted file below; set by MarkEmptyFolders
    RecordKind kind = RecordKind::Ntfs;
    uint8_t oddSecond = 0;                        // Exfat: 1 when the time's second is odd, which
                                                  // dosTime cannot hold
    WalkData walkData = WalkData::Unknown;        // NTFS records of the MFT walk: for the rating
    uint8_t walkTimes = 0;                        // NTFS records of the MFT walk: kWalkTimes...
    std::vector<RecordId> children;               // in the order added (or as last sorted)
    SideText recyclePath;                         // Recycle Bin entries: where the data is
    SideRuns runs;                                // a file found in pieces (carved, or a deleted
                                                  // FAT or exFAT file whose clusters were not
                                                  // consecutive): its units, in file order; a
                                                  // deleted NTFS file of the MFT walk
                                                  // (WalkData::Runs): the clusters its rating
                                                  // tests (its data is read through its MFT record)

    bool isDeletedFile() const { return isDeleted && !isFolder; }
};

// The stream a record reads: for a named stream's record the name after its last ":", else
// empty (the unnamed $DATA).
inline std::u16string StreamNameOf(const FileRecord& r) {
    if (!IsStreamId(r.id)) return {};
    const size_t colon = r.name.rfind(u':');
    return colon == std::u16string::npos ? std::u16string() : r.name.substr(colon + 1);
}
