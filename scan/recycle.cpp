#include "scan/recycle.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

std::map<char16_t, std::u16string>& DriveFolders() {
    static std::map<char16_t, std::u16string> folders;
    return folders;
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool IsSeparator(char16_t c) {
#ifdef _WIN32
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (plat::AsciiLower(a[i]) != plat::AsciiLower(b[i])) return false;
    return true;
}

// Stored items are looked up in their folder's listing for their time (and a file's size); a
// listing is made once per folder.
class FolderListing {
public:
    const plat::DirEntry* Find(const std::u16string& folder, const std::u16string& name) {
        if (!listed_ || folder != folder_) {
            folder_ = folder;
            listed_ = true;
            if (!plat::ListDirectory(folder, entries_)) entries_.clear();
        }
        for (const auto& e : entries_)
            if (e.name == name) return &e;
#ifdef _WIN32
        for (const auto& e : entries_)
            if (SameName(e.name, name)) return &e;
#endif
        return nullptr;
    }

private:
    bool listed_ = false;
    std::u16string folder_;
    std::vector<plat::DirEntry> entries_;
};

void SplitLast(const std::u16string& path, std::u16string& folder, std::u16string& name) {
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1])) --i;
    folder = i > 0 ? path.substr(0, i - 1) : std::u16string();
    name = path.substr(i);
}

bool AddItem(FileRecord& folder, const std::u16string* name, const std::u16string& storedPath,
             const plat::DirEntry* known, DriveScan& scan, RecordId& counter) {
    if (storedPath.size() > kMaxRecyclePath) return false;
    const uint32_t attributes = plat::GetFileAttributes(storedPath);
    if (attributes == plat::kInvalidAttributes) return false;
    const bool isFolder = (attributes & plat::kAttrDirectory) != 0;

    std::u16string parentPath, ownName;
    SplitLast(storedPath, parentPath, ownName);
    plat::DirEntry found;
    bool haveEntry = false;
    if (known) {
        found = *known;
        haveEntry = true;
    } else {
        FolderListing listing;
        if (const plat::DirEntry* e = listing.Find(parentPath, ownName)) {
            found = *e;
            haveEntry = true;
        }
    }
    uint64_t size = 0;
    if (!isFolder) {
        auto file = plat::OpenFile(storedPath, plat::CreateMode::OpenExisting, false);
        if (!file) return false;
        size = file->Size();
    }
    if (counter == OrphanRecordId) return false;   // the id range of the drive is used up

    FileRecord& r = scan.Get(counter++);
    r.parentId = folder.id;
    r.device = 0;
    r.driveLetter = folder.driveLetter;
    r.isFolder = isFolder;
    r.isDeleted = true;
    r.name = name ? *name : ownName;
    r.size = size;
    r.kind = RecordKind::RecycleBin;
    r.chance = RecoveryChance::Excellent;
    r.firstUnit = 0;
    if (haveEntry) plat::FileTimeToDosDateTime(found.lastWrite, r.dosDate, r.dosTime);
    r.recyclePath = storedPath;
    folder.children.push_back(r.id);
    folder.hasSubfolders = true;

    if (!isFolder) return true;
    std::vector<plat::DirEntry> entries;
    if (!plat::ListDirectory(storedPath, entries)) return false;
    for (const auto& e : entries) {
        if (e.name.empty() || e.name[0] == u'.') continue;
        AddItem(r, nullptr, plat::JoinPath(storedPath, e.name), &e, scan, counter);
    }
    return true;
}

// The former path of an INFO2 record: the UTF-16 path of an 800-byte record, the ANSI path of a
// 280-byte one; both end at their terminator or their field.
std::u16string FormerPath(const uint8_t* rec, uint32_t recordSize) {
    if (recordSize == kInfo2UnicodeRecord) {
        std::u16string path;
        for (size_t i = 0; i < kInfo2UnicodePathUnits; ++i) {
            const uint8_t* p = rec + kInfo2UnicodePath + 2 * i;
            char16_t c = static_cast<char16_t>(p[0] | (p[1] << 8));
            if (c == 0) break;
            path.push_back(c);
        }
        return path;
    }
    const char* ansi = reinterpret_cast<const char*>(rec + kInfo2AnsiPath);
    size_t n = 0;
    while (n < kInfo2AnsiPathBytes && ansi[n] != 0) ++n;
    return plat::AnsiToUtf16(std::string_view(ansi, n));
}

// The file name with its extension, and the extension alone (from the last dot of the name),
// as the system's path splitting gives them.
void NameAndExtension(const std::u16string& path, std::u16string& name, std::u16string& ext) {
    size_t start = path.size();
    while (start > 0 && path[start - 1] != u'\\' && path[start - 1] != u'/' &&
           !(start == 2 && path[1] == u':'))
        --start;
    name = path.substr(start);
    size_t dot = name.rfind(u'.');
    ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

}  // namespace

std::u16string DriveRootFolder(char16_t letter) {
    auto& folders = DriveFolders();
    auto it = folders.find(plat::AsciiLower(letter));
    if (it != folders.end()) return it->second;
#ifdef _WIN32
    return std::u16string{letter, u':'};
#else
    return {};
#endif
}

void MapDriveFolder(char16_t letter, const std::u16string& folder) {
    letter = plat::AsciiLower(letter);
    if (folder.empty()) DriveFolders().erase(letter);
    else DriveFolders()[letter] = folder;
}

bool FindFolderByPath(const std::u16string& path, DriveScan& scan, RecordId& out) {
    if (path.empty()) return false;
    // The directory part: without the drive and without the file name.
    size_t begin = path.size() >= 2 && path[1] == u':' ? 2 : 0;
    size_t end = path.size();
    while (end > begin && path[end - 1] != u'\\' && path[end - 1] != u'/') --end;
    out = RootRecordId;
    RecordId current = RootRecordId;
    size_t i = begin;
    while (i < end) {
        size_t j = i;
        while (j < end && path[j] != u'\\' && path[j] != u'/') ++j;
        if (j > i) {
            const std::u16string name = path.substr(i, j - i);
            const FileRecord* folder = scan.Find(current);
            if (!folder) return false;
            bool found = false;
            for (RecordId child : folder->children) {
                const FileRecord* c = scan.Find(child);
                // Only a folder can hold the entry.
                if (c && c->isFolder && SameName(c->name, name)) {
                    current = child;
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        }
        i = j + 1;
    }
    if (!scan.Find(current)) return false;
    out = current;
    return true;
}

bool AddRecycledItem(FileRecord& folder, const std::u16string* name, const std::u16string& storedPath,
                     DriveScan& scan, RecordId& counter) {
    return AddItem(folder, name, storedPath, nullptr, scan, counter);
}

bool ReadInfo2(const std::u16string& folder, DriveScan& scan, RecordId& counter) {
    auto file = plat::OpenFile(plat::JoinPath(folder, u"INFO2"), plat::CreateMode::OpenExisting, false);
    if (!file) return false;
    uint8_t field[4];
    size_t got = 0;
    if (!file->Seek(kInfo2RecordSizeOffset) || !file->Read(field, sizeof field, got) || got != sizeof field)
        return false;
    const uint32_t recordSize = Le32(field);
    if (recordSize != kInfo2UnicodeRecord && recordSize != kInfo2AnsiRecord) return false;
    if (!file->Seek(kInfo2FirstRecord)) return false;

    FolderListing listing;
    std::vector<uint8_t> rec(recordSize);
    while (file->Read(rec.data(), recordSize, got) && got == recordSize) {
        const std::u16string former = FormerPath(rec.data(), recordSize);
        const uint32_t number = Le32(rec.data() + kInfo2Number);
        const uint32_t drive = Le32(rec.data() + kInfo2Drive);
        // Drive numbers name the letters a to z; anything else cannot name a stored file.
        if (drive > 25) continue;
        std::u16string display, ext;
        NameAndExtension(former, display, ext);
        std::u16string storedName = u"D";
        storedName += static_cast<char16_t>(u'a' + drive);
        storedName += plat::Utf8ToUtf16(std::to_string(static_cast<int32_t>(number)));
        storedName += ext;
        std::u16string stored = plat::JoinPath(folder, storedName);
        if (stored.size() > kMaxRecyclePath) continue;
        RecordId parent = 0;
        if (!FindFolderByPath(former, scan, parent)) continue;
        FileRecord* f = scan.Find(parent);
        if (!f) continue;
        AddItem(*f, &display, stored, listing.Find(folder, storedName), scan, counter);
    }
    return true;
}

void AddRecycleBins(const std::u16string& key, DriveScan& scan) {
    if (key.empty()) return;
    const std::u16string root = DriveRootFolder(key[0]);
    if (root.empty()) return;
    RecordId counter = RecycleIdBase;
    ReadInfo2(plat::JoinPath(root, u"Recycled"), scan, counter);
    const std::u16string recycler = plat::JoinPath(root, u"Recycler");
    std::vector<plat::DirEntry> users;
    if (!plat::ListDirectory(recycler, users)) return;
    for (const auto& u : users) {
        if (!(u.attributes & plat::kAttrDirectory) || u.name.empty() || u.name[0] == u'.') continue;
        ReadInfo2(plat::JoinPath(recycler, u.name), scan, counter);
    }
}
