#include "scan/recycle.h"

#include <algorithm>
#include <map>
#include <vector>

#include "disk/log.h"
#include "layout/bytes.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/data_reader.h"
#include "scan/recycle_info.h"
#include "scan/recycle_store.h"

namespace {

std::map<char16_t, std::u16string>& DriveFolders() {
    static std::map<char16_t, std::u16string> folders;
    return folders;
}

using layout::Le32;

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (plat::AsciiLower(a[i]) != plat::AsciiLower(b[i])) return false;
    return true;
}

bool StartsWithIgnoringCase(const std::u16string& s, const char16_t* prefix) {
    for (size_t i = 0; prefix[i] != 0; ++i)
        if (i >= s.size() || plat::AsciiLower(s[i]) != plat::AsciiLower(prefix[i])) return false;
    return true;
}

// A stored item and the folder record it goes under, waiting to be added.
struct Pending {
    FileRecord* folder;
    StoredItem item;
    std::u16string name;     // empty: the item's own name
    uint64_t time;           // FILETIME of the record; 0: the item's last write
    size_t depth;
};

// Whether the stored folder at `location` is already one of the Recycle Bin folders from
// `folder` up (a damaged volume whose folder lists one of its ancestors).
bool IsOwnAncestor(const DriveScan& scan, const FileRecord* folder, uint64_t location) {
    for (size_t depth = 0; folder && folder->kind == RecordKind::RecycleBin && depth <= kMaxRecycleDepth; ++depth) {
        if (folder->firstUnit == location) return true;
        folder = scan.Find(folder->parentId);
    }
    return false;
}

// Adds `first` (and, for a folder, everything inside it) under `folder`. The tree is walked
// with a stack of its own, so a deep or looping folder structure on a damaged volume costs
// neither call stack nor endless work: a folder that is one of its own ancestors is not
// entered again, and nothing deeper than kMaxRecycleDepth is listed.
bool AddTree(RecycleStore& store, Pending first, DriveScan& scan, RecordId& counter) {
    std::vector<Pending> todo;
    todo.push_back(std::move(first));
    bool firstResult = true;
    bool isFirst = true;
    while (!todo.empty()) {
        Pending p = std::move(todo.back());
        todo.pop_back();
        const bool top = isFirst;
        isFirst = false;

        bool ok = p.item.isFolder || store.Examine(p.item);
        // The id range of the drive is used up, or the volume repeats itself beyond any real bin.
        if (ok && (counter == OrphanRecordId || counter - RecycleIdBase >= kMaxRecycleRecords)) ok = false;
        if (!ok) {
            if (top) firstResult = false;
            continue;
        }
        // Engine stores know where a folder lies; the system's folders cannot loop (junctions
        // are not followed).
        const bool loops = p.item.isFolder && p.item.location != 0 && IsOwnAncestor(scan, p.folder, p.item.location);
        FileRecord& r = scan.Get(counter++);
        r.parentId = p.folder->id;
        r.driveLetter = p.folder->driveLetter;
        r.isFolder = p.item.isFolder;
        r.isDeleted = true;
        r.name = p.name.empty() ? p.item.name : p.name;
        r.size = p.item.isFolder ? 0 : p.item.size;
        r.kind = RecordKind::RecycleBin;
        r.chance = RecoveryChance::Excellent;
        store.Locate(p.item, r);
        const uint64_t time = p.time != 0 ? p.time : p.item.lastWrite;
        if (time != 0) plat::FileTimeToDosDateTime(time, r.dosDate, r.dosTime);
        p.folder->children.push_back(r.id);
        p.folder->hasSubfolders = true;
        if (!r.isFolder || loops) continue;

        std::vector<StoredItem> entries;
        if (!store.List(p.item, entries)) {
            if (top) firstResult = false;
            continue;
        }
        if (p.depth >= kMaxRecycleDepth) continue;
        // Pushed in reverse, so that the entries are added in the order the folder lists them.
        for (size_t i = entries.size(); i-- > 0;) {
            if (entries[i].name.empty() || entries[i].name[0] == u'.') continue;
            todo.push_back({&r, std::move(entries[i]), {}, 0, p.depth + 1});
        }
    }
    return firstResult;
}

// The former path of an INFO2 record: the UTF-16 path of an 800-byte record, the ANSI path of a
// 280-byte one; both end at their terminator or their field.
std::u16string FormerPath(const uint8_t* rec, uint32_t recordSize) {
    if (recordSize == kInfo2UnicodeRecord) {
        std::u16string path;
        for (size_t i = 0; i < kInfo2UnicodePathUnits; ++i) {
            const uint8_t* p = rec + kInfo2UnicodePath + 2 * i;
            const char16_t c = layout::Le16(p);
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

// Reads the INFO2 file of `folder` and adds its entries.
// The folder an entry is listed in: its former folder, or, when the scan does not hold that one,
// the bin folder that stores it (`binFolder`, 0 when not in the scan either), so that what is in
// the bin stays in reach.
FileRecord* FormerFolder(const std::u16string& former, RecordId binFolder, DriveScan& scan, const StoredItem& bin) {
    RecordId parent = 0;
    if (FindFolderByPath(former, scan, parent))
        if (FileRecord* f = scan.Find(parent)) return f;
    if (FileRecord* f = binFolder ? scan.Find(binFolder) : nullptr) return f;
    WriteLog(AppLog(), LOG_WARNING, u"ReadRecycleFolder(%s): %s not listed, neither its folder nor the bin's is in the scan",
             bin.path, former);
    return nullptr;
}

// The folder named `name` among the children of `parent` in the scan (0: none).
RecordId ChildFolder(const DriveScan& scan, RecordId parent, const std::u16string& name) {
    const FileRecord* p = scan.Find(parent);
    if (!p) return 0;
    for (RecordId c : p->children) {
        const FileRecord* r = scan.Find(c);
        if (r && r->isFolder && !r->isDeleted && SameName(r->name, name)) return c;
    }
    return 0;
}

bool ReadInfo2From(RecycleStore& store, const StoredItem& folder, DriveScan& scan, RecordId& counter,
                   RecordId binFolder = 0) {
    std::vector<StoredItem> entries;
    if (!store.List(folder, entries)) return false;
    const StoredItem* info2 = FindStoredChild(entries, u"INFO2");
    if (!info2 || info2->isFolder) return false;
    std::vector<uint8_t> bytes;
    if (!store.Read(*info2, kMaxInfo2Bytes, bytes)) return false;
    if (bytes.size() < kInfo2RecordSizeOffset + 4) return false;
    const uint32_t recordSize = Le32(bytes.data() + kInfo2RecordSizeOffset);
    if (recordSize != kInfo2UnicodeRecord && recordSize != kInfo2AnsiRecord) return false;

    for (size_t at = kInfo2FirstRecord; at <= bytes.size() && bytes.size() - at >= recordSize; at += recordSize) {
        const uint8_t* rec = bytes.data() + at;
        const std::u16string former = FormerPath(rec, recordSize);
        const uint32_t number = Le32(rec + kInfo2Number);
        const uint32_t drive = Le32(rec + kInfo2Drive);
        // Drive numbers name the letters a to z; anything else cannot name a stored file.
        if (drive > 25) continue;
        std::u16string display, ext;
        NameAndExtension(former, display, ext);
        std::u16string storedName = u"D";
        storedName += static_cast<char16_t>(u'a' + drive);
        storedName += plat::Utf8ToUtf16(std::to_string(static_cast<int32_t>(number)));
        storedName += ext;
        if (folder.path.size() + 1 + storedName.size() > kMaxRecyclePath) continue;
        const StoredItem* stored = FindStoredChild(entries, storedName);
        if (!stored) continue;
        FileRecord* f = FormerFolder(former, binFolder, scan, folder);
        if (!f) continue;
        AddTree(store, {f, *stored, display, 0, 0}, scan, counter);
    }
    return true;
}

// The $R item that pairs with the $I file `infoName`.
const StoredItem* FindDataOf(const std::vector<StoredItem>& entries, const std::u16string& infoName) {
    return FindStoredChild(entries, kRecycleDataPrefix + infoName.substr(2));
}

// Reads the $I/$R pairs of one user's folder of $Recycle.Bin and adds their entries.
bool ReadRecycleFolderFrom(RecycleStore& store, const StoredItem& folder, DriveScan& scan,
                           RecordId& counter, RecordId binFolder = 0) {
    std::vector<StoredItem> entries;
    if (!store.List(folder, entries)) return false;
    for (const StoredItem& e : entries) {
        if (e.isFolder || e.name.size() <= 2 || !StartsWithIgnoringCase(e.name, kRecycleInfoPrefix)) continue;
        std::vector<uint8_t> bytes;
        RecycleInfo info;
        RecycleInfoStatus status = RecycleInfoStatus::TooShort;
        if (!store.Read(e, kRecycleInfoMaxBytes, bytes) ||
            (status = ParseRecycleInfo(bytes.data(), bytes.size(), info)) != RecycleInfoStatus::Ok) {
            WriteLog(AppLog(), LOG_WARNING, u"ReadRecycleFolder(%s): %s skipped (%s)", folder.path, e.name,
                     std::u16string(RecycleInfoStatusText(status)));
            continue;
        }
        const StoredItem* data = FindDataOf(entries, e.name);
        if (!data) continue;   // emptied or restored: nothing to list
        FileRecord* f = FormerFolder(info.path, binFolder, scan, folder);
        if (!f) continue;
        std::u16string display, ext;
        NameAndExtension(info.path, display, ext);
        if (display.empty()) continue;
        AddTree(store, {f, *data, display, info.deletionTime, 0}, scan, counter);
    }
    return true;
}

// The folders of a drive's bins, read in order: Recycled, every user folder of Recycler (INFO2),
// every user folder of $Recycle.Bin ($I and $R pairs).
void AddBinsFrom(RecycleStore& store, DriveScan& scan) {
    RecordId counter = RecycleIdBase;
    std::vector<StoredItem> top;
    if (!store.List(store.Root(), top)) return;
    auto users = [&](const char16_t* name, auto read) {
        const StoredItem* bin = FindStoredChild(top, name);
        if (!bin || !bin->isFolder) return;
        std::vector<StoredItem> folders;
        if (!store.List(*bin, folders)) return;
        const RecordId binRecord = ChildFolder(scan, RootRecordId, bin->name);
        for (const auto& u : folders) {
            if (!u.isFolder || u.name.empty() || u.name[0] == u'.') continue;
            read(store, u, scan, counter, binRecord ? ChildFolder(scan, binRecord, u.name) : 0);
        }
    };
    if (const StoredItem* recycled = FindStoredChild(top, u"Recycled"); recycled && recycled->isFolder)
        ReadInfo2From(store, *recycled, scan, counter, ChildFolder(scan, RootRecordId, recycled->name));
    users(u"Recycler", ReadInfo2From);
    users(kRecycleBinFolder, ReadRecycleFolderFrom);
}

// Whether `name` is that of a deleted $I (kind u'I') or $R (u'R') file of a bin: "$I..." as the
// long name keeps it, "?I..." where only a deleted short name is left.
bool IsDeletedPairName(const std::u16string& name, char16_t kind) {
    return name.size() > 2 && (name[0] == u'$' || name[0] == u'?') && plat::AsciiLower(name[1]) == plat::AsciiLower(kind);
}

// Whether the stored name's extension fits the original one: equal, or its first three
// characters where only a short name is left.
bool ExtensionFits(const std::u16string& stored, const std::u16string& original) {
    std::u16string s, se, o, oe;
    NameAndExtension(stored, s, se);
    NameAndExtension(original, o, oe);
    if (SameName(se, oe)) return true;
    return se.size() == 4 && oe.size() > 4 && SameName(se, oe.substr(0, 4));
}

// Whether `record` is `ancestor` or lies below it.
bool IsWithin(const DriveScan& scan, RecordId record, RecordId ancestor) {
    for (size_t depth = 0; record != 0 && depth < 4096; ++depth) {
        if (record == ancestor) return true;
        const FileRecord* r = scan.Find(record);
        if (!r || r->id == RootRecordId) return false;
        record = r->parentId;
    }
    return true;   // a chain too long to be a tree: as if it were
}

// The original path that the deleted $I record `info` holds; false when its bytes are no index.
bool ReadDeletedInfo(const FileRecord& info, RecycleInfo& out) {
    if (info.size == 0 || info.size > kRecycleInfoMaxBytes || info.chance == RecoveryChance::Unrecoverable) return false;
    recovery::RecordDataReader reader(info, recovery::kUndeletePolicy);
    std::vector<uint8_t> bytes;
    return reader.ReadWholeData(bytes) && ParseRecycleInfo(bytes.data(), bytes.size(), out) == RecycleInfoStatus::Ok;
}

// Emptying a bin deletes its $I and $R files, which the basic scan then lists as deleted files
// of the user's bin folder. A deleted $R whose deleted $I (the same name after the prefix) still
// reads as an index takes the original name it holds, and moves to the original folder when the
// scan holds it (it stays in the bin folder otherwise); a folder takes what it holds along. The
// $R keeps its own time.
void NameEmptiedPairs(DriveScan& scan) {
    const FileRecord* root = scan.Find(RootRecordId);
    if (!root) return;
    std::vector<RecordId> users;
    for (RecordId b : root->children)
        if (const FileRecord* bin = scan.Find(b); bin && bin->isFolder && SameName(bin->name, kRecycleBinFolder))
            for (RecordId u : bin->children)
                if (const FileRecord* user = scan.Find(u); user && user->isFolder) users.push_back(u);
    for (RecordId u : users) {
        std::vector<RecordId> infos, stored;
        for (RecordId c : scan.Get(u).children) {
            const FileRecord* r = scan.Find(c);
            if (!r || !r->isDeleted || r->kind == RecordKind::RecycleBin) continue;
            if (!r->isFolder && IsDeletedPairName(r->name, u'I')) infos.push_back(c);
            else if (IsDeletedPairName(r->name, u'R')) stored.push_back(c);
        }
        for (RecordId s : stored) {
            const std::u16string data = scan.Get(s).name;
            const FileRecord* info = nullptr;
            for (RecordId i : infos)
                if (SameName(scan.Get(i).name.substr(2), data.substr(2))) info = scan.Find(i);
            RecycleInfo original;
            if (!info || !ReadDeletedInfo(*info, original)) continue;
            std::u16string name, ext;
            NameAndExtension(original.path, name, ext);
            if (name.empty() || !ExtensionFits(data, name)) continue;
            RecordId folder = 0;
            if (!FindFolderByPath(original.path, scan, folder) || IsWithin(scan, folder, s)) folder = u;
            FileRecord& r = scan.Get(s);
            r.name = name;
            if (folder == r.parentId) continue;
            std::vector<RecordId>& was = scan.Get(r.parentId).children;
            was.erase(std::remove(was.begin(), was.end(), s), was.end());
            r.parentId = folder;
            FileRecord& to = scan.Get(folder);
            to.children.push_back(s);
            if (r.isFolder) to.hasSubfolders = true;
        }
    }
}

// A file-system store item for an existing path.
bool ItemOfPath(const std::u16string& path, StoredItem& out) {
    const uint32_t attributes = plat::GetFileAttributes(path);
    if (attributes == plat::kInvalidAttributes) return false;
    out = StoredItem{};
    out.path = path;
    out.isFolder = (attributes & plat::kAttrDirectory) != 0;
    size_t i = path.size();
    while (i > 0 && path[i - 1] != plat::PathSeparator() && path[i - 1] != u'/') --i;
    out.name = path.substr(i);
    // The time comes from the listing of the folder that holds it.
    std::vector<plat::DirEntry> entries;
    if (i > 0 && plat::ListDirectory(path.substr(0, i - 1), entries))
        for (const auto& e : entries)
            if (e.name == out.name || (out.lastWrite == 0 && SameName(e.name, out.name))) out.lastWrite = e.lastWrite;
    return true;
}

}  // namespace

std::u16string DriveRootFolder(char16_t letter) {
    auto& folders = DriveFolders();
    auto it = folders.find(plat::AsciiLower(letter));
    if (it != folders.end()) return it->second;
    std::u16string root;
    if (plat::MountedVolumeRoot(letter, root)) return root;
    return {};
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
    StoredItem item;
    if (storedPath.size() > kMaxRecyclePath || !ItemOfPath(storedPath, item)) return false;
    auto store = MakeFileSystemStore(u"");
    return AddTree(*store, {&folder, item, name ? *name : std::u16string(), 0, 0}, scan, counter);
}

bool ReadInfo2(const std::u16string& folder, DriveScan& scan, RecordId& counter) {
    StoredItem item;
    if (!ItemOfPath(folder, item) || !item.isFolder) return false;
    auto store = MakeFileSystemStore(u"");
    return ReadInfo2From(*store, item, scan, counter);
}

bool ReadRecycleFolder(const std::u16string& folder, DriveScan& scan, RecordId& counter) {
    StoredItem item;
    if (!ItemOfPath(folder, item) || !item.isFolder) return false;
    auto store = MakeFileSystemStore(u"");
    return ReadRecycleFolderFrom(*store, item, scan, counter);
}

std::u16string RecycleOwner(const FileRecord& record) {
    if (record.kind != RecordKind::RecycleBin) return {};
    const std::u16string& path = record.recyclePath.str();
    // The components of the path, in order; the one after the bin folder is the user's.
    size_t start = 0;
    bool next = false;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
        const std::u16string part = path.substr(start, end - start);
        if (next) return part;
        next = SameName(part, kRecycleBinFolder) || SameName(part, u"Recycler");
        start = end + 1;
    }
    return {};
}

void AddRecycleBins(const std::u16string& key, DriveScan& scan) {
    if (key.empty()) return;
    // A mounted volume is read through the system, which knows its files best; anything else
    // (an image, an unmounted volume) through the engine.
    const std::u16string root = DriveRootFolder(key[0]);
    std::unique_ptr<RecycleStore> store = root.empty() ? MakeVolumeStore(key, scan) : MakeFileSystemStore(root);
    if (store) AddBinsFrom(*store, scan);
    NameEmptiedPairs(scan);
}
