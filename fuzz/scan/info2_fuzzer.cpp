// Random Recycle Bin indexes (INFO2) against a small scan and a Recycle Bin folder that holds a
// few stored files and a stored folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "scan/recycle.h"

namespace {

struct Bin {
    std::u16string root, folder, info2;
};

// A file that cannot be created is silently left out of the bin. The handle closes on return, so
// the content is in place before a scan looks at it.
void Touch(const std::u16string& path, const char* text) {
    auto f = plat::OpenFile(path, plat::CreateMode::CreateAlways, true);
    if (f) f->Write(text, std::char_traits<char>::length(text));
}

// The folder tree is built on the first call and reused; later inputs replace only INFO2. Mapping
// drive q to `root` makes "q:" lead to this tree, which is why the scan's records below use the
// same letter.
const Bin& TheBin() {
    static Bin bin = [] {
        Bin b;
        const char* t = std::getenv("TMPDIR");
        b.root = plat::Utf8ToUtf16(std::string(t ? t : "/tmp") + "/solvane-info2-fuzz-" + std::to_string(::getpid()));
        plat::CreateDirectory(b.root);
        b.folder = plat::JoinPath(b.root, u"Recycled");
        plat::CreateDirectory(b.folder);
        // Stored names in this kind of bin are D, the original drive letter and an index: Dq1 is
        // item 1 from drive q, while Dc2 came from drive c.
        Touch(plat::JoinPath(b.folder, u"Dq1.txt"), "one");
        Touch(plat::JoinPath(b.folder, u"Dc2.doc"), "two");
        plat::CreateDirectory(plat::JoinPath(b.folder, u"Dq3"));
        plat::CreateDirectory(plat::JoinPath(plat::JoinPath(b.folder, u"Dq3"), u"sub"));
        Touch(plat::JoinPath(plat::JoinPath(b.folder, u"Dq3"), u"inner.bin"), "three");
        b.info2 = plat::JoinPath(b.folder, u"INFO2");
        MapDriveFolder(u'q', b.root);
        return b;
    }();
    return bin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const Bin& bin = TheBin();
    {
        // The inner block closes the file before ReadInfo2 opens it. CreateAlways discards the
        // previous input, and with size 0 nothing is written, leaving an empty index.
        auto f = plat::OpenFile(bin.info2, plat::CreateMode::CreateAlways, true);
        if (!f || (size && !f->Write(data, size))) return 0;
    }
    DriveScan scan;
    FileRecord& root = scan.Get(RootRecordId);
    root.isFolder = true;
    root.driveLetter = u'q';
    FileRecord& docs = scan.Get(20);
    docs.name = u"Docs";
    docs.isFolder = true;
    docs.parentId = RootRecordId;
    docs.driveLetter = u'q';
    // The link is kept in both directions: `docs` names the root as its parent, and the root lists
    // 20 among its children.
    scan.Get(RootRecordId).children.push_back(20);
    RecordId counter = RecycleIdBase;
    // The index is first read straight from the folder, then the bins are looked up through the
    // mapped drive, on the same scan, so the second call meets whatever the first one added.
    ReadInfo2(bin.folder, scan, counter);
    AddRecycleBins(u"q:", scan);
    return 0;
}
