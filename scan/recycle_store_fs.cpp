// The bin folders of a mounted volume (or of a folder standing for one), through the platform.
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/recycle.h"
#include "scan/recycle_store.h"

namespace {

// A junction or symbolic link: it stands for a folder elsewhere, whose files were never
// recycled. Not followed.
constexpr uint32_t kAttrReparsePoint = 0x400;

class FileSystemStore : public RecycleStore {
public:
    explicit FileSystemStore(std::u16string root) : root_(std::move(root)) {}

    StoredItem Root() override {
        StoredItem r;
        r.path = root_;
        r.isFolder = true;
        return r;
    }

    bool List(const StoredItem& folder, std::vector<StoredItem>& out) override {
        out.clear();
        std::vector<plat::DirEntry> entries;
        if (!plat::ListDirectory(folder.path, entries)) return false;
        out.reserve(entries.size());
        for (const auto& e : entries) {
            // Paths past the system's buffers are not examined.
            if (folder.path.size() + 1 + e.name.size() > kMaxRecyclePath) continue;
            if (e.attributes & kAttrReparsePoint) continue;
            StoredItem item;
            item.name = e.name;
            item.path = plat::JoinPath(folder.path, e.name);
            item.isFolder = (e.attributes & plat::kAttrDirectory) != 0;
            item.size = item.isFolder ? 0 : e.size;
            item.lastWrite = e.lastWrite;
            out.push_back(std::move(item));
        }
        return true;
    }

    bool Examine(StoredItem& file) override {
        auto f = plat::OpenFile(file.path, plat::CreateMode::OpenExisting, false);
        if (!f) return false;
        file.size = f->Size();
        return true;
    }

    bool Read(const StoredItem& file, size_t maxBytes, std::vector<uint8_t>& out) override {
        out.clear();
        auto f = plat::OpenFile(file.path, plat::CreateMode::OpenExisting, false);
        if (!f) return false;
        const uint64_t size = f->Size();
        out.resize(size < maxBytes ? static_cast<size_t>(size) : maxBytes);
        size_t done = 0;
        while (done < out.size()) {
            size_t got = 0;
            if (!f->Read(out.data() + done, out.size() - done, got)) return false;
            if (got == 0) break;
            done += got;
        }
        out.resize(done);
        return true;
    }

    void Locate(const StoredItem& item, FileRecord& record) override {
        record.device = 0;
        record.firstUnit = 0;
        record.recyclePath = item.path;
    }

private:
    std::u16string root_;
};

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (plat::AsciiLower(a[i]) != plat::AsciiLower(b[i])) return false;
    return true;
}

}  // namespace

std::unique_ptr<RecycleStore> MakeFileSystemStore(const std::u16string& rootFolder) {
    return std::make_unique<FileSystemStore>(rootFolder);
}

const StoredItem* FindStoredChild(const std::vector<StoredItem>& entries, const std::u16string& name) {
    for (const auto& e : entries)
        if (e.name == name) return &e;
    // The system ignores a trailing dot, and a FAT walker without the long name gives a name
    // without extension one ("INFO2.").
    auto trimmed = [](std::u16string s) {
        while (!s.empty() && s.back() == u'.') s.pop_back();
        return s;
    };
    const std::u16string want = trimmed(name);
    for (const auto& e : entries)
        if (SameName(trimmed(e.name), want)) return &e;
    return nullptr;
}
