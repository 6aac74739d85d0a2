// The only door to the operating system: devices, volume and drive questions, ordinary files,
// time, and the settings store. platform/win32 and platform/posix implement it; disk images
// registered here are answered identically on both.
//
// Conventions: functions return bool (true = success) or an optional value; nothing throws.
// Device paths use the Windows forms on every system: "\\.\c:" for a volume and
// "\\.\PhysicalDrive%d" for a whole drive. Registered images (and, on Linux, block devices)
// get a drive key that no real drive uses, and are then opened by that key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// ---------------------------------------------------------------------------------------------
// Devices (volumes and physical drives), opened for reading only: shared read, write and delete,
// unbuffered, sequential. A read is all or nothing: a short read is a failed read.

class Device {
public:
    virtual ~Device() = default;
    // Reads exactly `length` bytes at byte `offset`. False on any failure or short read.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
    // Size of the device in bytes (0 when unknown).
    virtual uint64_t Size() const = 0;
    // The logical sector size the system reports for a block device; 0 for a file or unknown.
    virtual uint32_t LogicalSectorSize() const { return 0; }
    // Whether ReadAt may be called from several threads at once: positioned reads of a file or
    // drive that keep no state between them. A decoder with state of its own (a compressed
    // image) answers false, and is then read from one thread at a time.
    virtual bool ConcurrentReads() const { return false; }
};

// Opens "\\.\x:" or "\\.\PhysicalDriveN". Null on failure; LastError() tells why.
std::unique_ptr<Device> OpenDevice(const std::u16string& path);

// Page-aligned buffer for unbuffered device reads (VirtualAlloc on Windows), zeroed unless the
// caller reads into it before it looks at it (`Uninitialised`).
class AlignedBuffer {
public:
    enum Uninitialised { kUninitialised };
    AlignedBuffer() = default;
    explicit AlignedBuffer(size_t size);
    AlignedBuffer(size_t size, Uninitialised);
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& o) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& o) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reset();
private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Volume and drive questions (GetDiskFreeSpaceW, GetDriveTypeW, GetLogicalDriveStringsW,
// IOCTL_DISK_GET_PARTITION_INFO(_EX), IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_STORAGE_QUERY_PROPERTY,
// GetVolumeInformationW). `root` is a drive root such as "c:\" (a trailing backslash is optional).

struct FreeSpace {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
};
bool GetDiskFreeSpace(const std::u16string& root, FreeSpace& out);

// Values of GetDriveTypeW.
enum class DriveType : uint32_t {
    Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6
};
DriveType GetDriveType(const std::u16string& root);

// Letters of the logical drives present, as "c:\" roots, in letter order (real drives and
// registered images).
std::vector<std::u16string> GetLogicalDrives();

// Partition style and type of a volume (IOCTL_DISK_GET_PARTITION_INFO_EX). For MBR the type
// byte; for GPT `mbrType` is 0 and the file-system name (GetVolumeInformationW) tells the family.
// An image volume without a partition table reports Mbr with the type its boot sector implies.
enum class PartitionStyle { Mbr, Gpt, Raw };
struct PartitionInfo {
    PartitionStyle style = PartitionStyle::Raw;
    uint8_t mbrType = 0;
    uint64_t startingOffset = 0;
    uint64_t length = 0;
};
bool GetPartitionInfo(const std::u16string& root, PartitionInfo& out);

// File-system name of a mounted volume as GetVolumeInformationW gives it ("NTFS", "FAT32", ...).
bool GetFileSystemName(const std::u16string& root, std::u16string& out);

// The folder through which the system shows the files of the volume under `letter` ("c:" for
// C:, ready for JoinPath), when the system has mounted one there. Never for a registered image
// or device (the system knows nothing of its letter) and, elsewhere than on Windows, for no
// letter at all.
bool MountedVolumeRoot(char16_t letter, std::u16string& root);

// Geometry of a physical drive (IOCTL_DISK_GET_DRIVE_GEOMETRY).
struct DriveGeometry {
    uint64_t cylinders = 0;
    uint32_t mediaType = 0;          // MEDIA_TYPE: 11 removable, 12 fixed
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
    uint64_t exactSize = 0;          // bytes, when the system knows it (0 otherwise)
};
bool GetDriveGeometry(uint32_t driveNumber, DriveGeometry& out);

// Model text of a physical drive (IOCTL_STORAGE_QUERY_PROPERTY: vendor and product ids).
bool GetDriveModel(uint32_t driveNumber, std::string& vendor, std::string& product);

// Physical drive numbers that exist now, in a stable order (real drives, then images from 16).
std::vector<uint32_t> GetPhysicalDriveNumbers();

// ---------------------------------------------------------------------------------------------
// Disk images and (on Linux) block devices as drives.

struct PartitionEntry {
    uint32_t index = 0;         // 1-based, in partition-table order
    PartitionStyle style = PartitionStyle::Mbr;
    uint8_t mbrType = 0;        // MBR partitions; 0 on GPT, where the file system tells
    uint64_t startOffset = 0;   // bytes
    uint64_t length = 0;        // bytes
    char16_t letter = 0;        // drive letter the partition was registered under (0 = none)
    uint8_t typeGuid[16] = {};  // GPT partitions: the type, as stored
    std::u16string name;        // GPT partitions: the partition name
};

struct ImageDrive {
    std::u16string path;          // file or block device
    bool wholeDisk = false;       // true: has a partition table (MBR or GPT) -> physical drive
    char16_t letter = 0;          // volume images: the drive letter, lower case
    uint32_t driveNumber = 0;     // whole disks: the physical drive number (16 and up)
    uint32_t sectorSize = 512;    // whole disks: the sector size the partition table is read in
    uint64_t size = 0;
    uint64_t base = 0;            // where in the file the disk or volume starts (bytes)
    std::vector<PartitionEntry> partitions;
};

// Registers an image file (or block device). A file that starts with a valid MBR partition
// table (and not with a FAT or NTFS boot sector) is a whole disk: it becomes physical drive 16,
// 17, ... and each partition (of the MBR and its extended boot records, or of the GPT behind a
// protective MBR) gets a free drive letter. Anything else is a volume image and gets
// a free drive letter. Registering the same path again returns the existing registration.
// Empty optional on failure (cannot open, no free key); LastError() tells why.
// The file may be a split raw image (its first piece) or an Expert Witness image (see
// platform/image_files.h). With `base`, the disk or volume starts that many bytes into the file
// (a volume inside a larger image, a disk whose partition table is lost); the same file at
// another base is another registration.
std::optional<ImageDrive> RegisterImage(const std::u16string& path, uint64_t base = 0);
// Test double of a computer's own drives: registers a whole-disk image (as RegisterImage does)
// under physical drive number `driveNumber`, which may be one of the system's own numbers (0 to
// 15); the image then answers for that drive. Empty optional when the number is taken by another
// image or the file is not a whole disk (a volume image stays registered as a volume).
std::optional<ImageDrive> RegisterImageAsDrive(const std::u16string& path, uint32_t driveNumber);
void UnregisterAllImages();
const ImageDrive* FindImageByLetter(char16_t letter);
const ImageDrive* FindImageByDriveNumber(uint32_t driveNumber);

// ---------------------------------------------------------------------------------------------
// Errors. The last failure's system error code and its text (FormatMessage on Windows,
// strerror elsewhere).
uint32_t LastError();
void SetLastError(uint32_t code);
std::u16string ErrorText(uint32_t code);

// Portable error codes (the Win32 values) used by the POSIX implementation and the images.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorHandleDiskFull = 39;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorUnrecognizedVolume = 1005;   // no file system the system knows
constexpr uint32_t kErrorFileCorrupt = 1392;          // a file whose own structure is damaged or incomplete

// ---------------------------------------------------------------------------------------------
// Ordinary files and folders (paths are native: "C:\dir\file" on Windows, "/dir/file" elsewhere).
// On Windows, paths of 260 characters and more are passed to the system in their long form
// ("\\?\C:\..."), so deep restored trees are not cut off.

class File {
public:
    virtual ~File() = default;
    virtual bool Write(const void* data, size_t length) = 0;     // all or nothing
    virtual bool Read(void* data, size_t length, size_t& got) = 0;
    virtual bool Seek(uint64_t offset) = 0;
    virtual bool SetEnd() = 0;                                    // cut or extend at the position
    virtual uint64_t Size() = 0;
    // Sets the last-write time (FILETIME, UTC). False when the system refuses.
    virtual bool SetModifiedTime(uint64_t fileTime) { return false; }
};

enum class CreateMode {
    CreateNew,       // only if absent (CREATE_NEW)
    CreateAlways,    // create or truncate (CREATE_ALWAYS)
    OpenExisting     // read an existing file
};
std::unique_ptr<File> OpenFile(const std::u16string& path, CreateMode mode, bool write);
bool CopyFile(const std::u16string& from, const std::u16string& to, bool failIfExists);
bool DeleteFile(const std::u16string& path);
bool CreateDirectory(const std::u16string& path);

// GetFileAttributesW values we use.
constexpr uint32_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                   kAttrDirectory = 0x10, kAttrArchive = 0x20;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
uint32_t GetFileAttributes(const std::u16string& path);

struct DirEntry {
    std::u16string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t lastWrite = 0;   // FILETIME
};
// Lists `folder` (without "." and ".."). False when it cannot be listed.
bool ListDirectory(const std::u16string& folder, std::vector<DirEntry>& out);

// Whether `path` (an existing file or folder) lies on the storage that `source` reads: the
// same file when `source` is an ordinary file (a disk image), a file system on that block
// device or on a partition of it when `source` is a whole-disk device, on the same volume when
// it is a volume ("\\.\d:" on Windows). False when either cannot be examined.
bool PathOnSource(const std::u16string& path, const std::u16string& source);
// Whether two paths name the same existing file.
bool SameFile(const std::u16string& a, const std::u16string& b);

char16_t PathSeparator();
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

// ---------------------------------------------------------------------------------------------
// Folders that a restore writes into. An open Folder stays the folder it was opened as (a
// descriptor on POSIX, a handle that keeps it from being renamed or removed on Windows), and
// nothing done through it follows a link: an entry that is a symbolic link (a reparse point on
// Windows: symbolic link, junction, mounted volume) is never opened, written through or
// entered, and a folder on another volume than its parent is not entered either.

// The identity of a file or folder: (device, inode) on POSIX, (volume serial, file index) on
// Windows.
struct EntryId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const EntryId& o) const { return volume == o.volume && index == o.index; }
    bool operator!=(const EntryId& o) const { return !(*this == o); }
};

enum class EntryKind { None, File, Folder, Link, Other };

// Error of an entry that is a link (Win32 ERROR_STOPPED_ON_SYMLINK), of a folder on another
// volume (ERROR_NOT_SAME_DEVICE), and of a name or path the file system cannot hold
// (ERROR_FILENAME_EXCED_RANGE).
constexpr uint32_t kErrorIsLink = 681;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNameTooLong = 206;

class Folder {
public:
    virtual ~Folder() = default;
    // The folder's path, for messages and for the names below it.
    const std::u16string& path() const { return path_; }
    EntryId id() const { return id_; }
    // What stands at `name` (links not followed), and its identity when it is a file or folder.
    virtual EntryKind Kind(const std::u16string& name, EntryId* id = nullptr) = 0;
    // The existing folder `name`: null (LastError kErrorIsLink, kErrorNotSameDevice, ...) when
    // it is not a plain folder of this volume.
    virtual std::unique_ptr<Folder> Enter(const std::u16string& name) = 0;
    // Creates the folder `name`; fails (kErrorAlreadyExists) when anything stands there.
    virtual bool MakeFolder(const std::u16string& name) = 0;
    // Creates the file `name` for writing. `replace`: an existing ordinary file of that name is
    // emptied and reused; anything else that stands there (a link, a folder, a device, a pipe)
    // is refused. Without `replace` any existing entry fails with kErrorFileExists.
    virtual std::unique_ptr<File> NewFile(const std::u16string& name, bool replace, EntryId* id = nullptr) = 0;
    virtual bool RemoveFile(const std::u16string& name) = 0;
    virtual bool RemoveFolder(const std::u16string& name) = 0;   // an empty one

protected:
    std::u16string path_;
    EntryId id_;
};

// Opens the existing folder `path` (links in `path` itself are followed: it is the user's
// choice). Null with LastError when it is not a folder or cannot be opened.
std::unique_ptr<Folder> OpenFolder(const std::u16string& path);
// The identity of an existing file or folder (links followed).
bool IdentityOf(const std::u16string& path, EntryId& id);
// Whether a folder may be written: false with LastError (access denied, read-only volume) when
// the system says it may not. Writes nothing.
bool FolderWritable(const std::u16string& path);

// ---------------------------------------------------------------------------------------------
// Time. FILETIME: 100-ns intervals since 1601-01-01 UTC.

struct SystemTime {
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0,
             milliseconds = 0;
};
uint64_t CurrentFileTime();
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& out);            // UTC
bool SystemTimeToFileTime(const SystemTime& st, uint64_t& fileTime);
bool FileTimeToLocalFileTime(uint64_t utc, uint64_t& local);
bool LocalFileTimeToFileTime(uint64_t local, uint64_t& utc);
// MS-DOS date and time (as FAT stores them) <-> FILETIME, without time-zone shifts.
bool DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t& fileTime);
bool FileTimeToDosDateTime(uint64_t fileTime, uint16_t& date, uint16_t& time);

// ---------------------------------------------------------------------------------------------
// Settings store: the registry key HKEY_CURRENT_USER "Software\Tarnwell\Solvane" on Windows;
// a file under the user's configuration folder elsewhere ($XDG_CONFIG_HOME/solvane/settings,
// or $SOLVANE_SETTINGS when set). Values are DWORDs and strings.

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual bool ReadDword(const std::u16string& name, uint32_t& value) = 0;
    // Raw string data in bytes (UTF-16LE, as REG_SZ holds it); fails when larger than maxBytes.
    virtual bool ReadString(const std::u16string& name, std::u16string& value, size_t maxBytes) = 0;
    virtual bool WriteDword(const std::u16string& name, uint32_t value) = 0;
    virtual bool WriteString(const std::u16string& name, const std::u16string& value) = 0;
    virtual bool DeleteValue(const std::u16string& name) = 0;
};
// Opens (create = true: creates if needed) the program's settings. Null when it cannot.
std::unique_ptr<SettingsStore> OpenSettings(bool create);

// ---------------------------------------------------------------------------------------------
// Console programs. The arguments as UTF-8 (on Windows taken from the wide command line, so
// that names outside the ANSI code page survive; elsewhere `argv` as it is), and a console that
// shows UTF-8 output as such.

std::vector<std::string> CommandLineArguments(int argc, char** argv);
void UseUtf8Console();
// Whether standard input is a terminal a user types into: a console on Windows (the NUL
// device and pipes are not, although the C library calls NUL a character device), a tty
// elsewhere.
bool StdinIsInteractive();

// The user's language as an ISO 639 code with its region ("zh_CN", "en_US", ...): the locale of
// LC_ALL, LC_MESSAGES or LANG on Linux, the user's interface language on Windows. Empty when
// none is set.
std::string UserLanguage();

}  // namespace plat
