// Opens an image in the main window, selects one folder of it in the tree and prints how long
// the file list took to show its first screen, how many of the folder's files were rated for
// it, and how long each column's sort took both ways (the header click: sort, recount, repaint).
//   views_time IMAGE FOLDER
#include <chrono>
#include <cstdio>
#include <string>

#include "app/main_frame.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "ui/prompter.h"

namespace {
// Answers a message box at once with IDOK and prints its text to stderr, so that no box waits for
// a click in the middle of a measurement.
class Silent : public ui::Prompter {
public:
    int Message(HWND, const std::u16string& text, UINT) override {
        std::fprintf(stderr, "message: %s\n", plat::Utf16ToUtf8(text).c_str());
        return IDOK;
    }
};

using Clock = std::chrono::steady_clock;
// Milliseconds from a to b, with fractions; the earlier time goes first, or the result is
// negative.
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Dispatches the messages already queued and returns once the queue is empty, where GetMessage
// would block. Called between measurements, it keeps work left over from one step out of the next
// one's time.
void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Looks at the direct children only: ids the scan does not find and subfolders are skipped, and
// nothing below a subfolder is counted.
size_t Rated(const DriveScan& scan, const FileRecord& folder) {
    size_t n = 0;
    for (RecordId id : folder.children)
        if (const FileRecord* r = scan.Find(id); r && !r->isFolder && r->chance != RecoveryChance::NotRated) ++n;
    return n;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: views_time IMAGE FOLDER\n");
        return 2;
    }
    Silent silent;
    engine::SetPrompter(&silent);
    AppSettings().Reset();
    AppSettings().ShowWizardOnStartUp = false;
    CMainFrame frame;
    if (!frame.Create()) return 1;
    frame.Show(SW_SHOW);
    ::UpdateWindow(frame.Handle());
    Pump();
    if (!frame.OpenImage(plat::FromWide(argv[1]))) return 1;
    char16_t letter = 0;
    // Takes the lowest letter that has an image: with images at e and g the loop ends with e,
    // since !letter fails once it is set.
    for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
        if (plat::FindImageByLetter(l)) letter = l;
    CLeftView* tree = frame.Tree();
    HTREEITEM drive = tree->FindDriveNode(letter);
    if (!drive) return 1;
    auto t0 = Clock::now();
    tree->Tree().Select(drive);
    // The clock stops before Pump, so the figure covers what Select does before it returns, not
    // the messages it leaves queued.
    auto t1 = Clock::now();
    Pump();
    std::printf("basic scan and root shown:      %8.1f ms\n", Ms(t0, t1));
    const std::u16string want = plat::FromWide(argv[2]);
    HTREEITEM folder = nullptr;
    // Compares only the nodes directly below the drive, by their exact text; a path or a deeper
    // folder is not found.
    for (HTREEITEM c = tree->Tree().Child(drive); c && !folder; c = tree->Tree().Sibling(c))
        if (tree->Tree().ItemText(c) == want) folder = c;
    if (!folder) {
        std::fprintf(stderr, "no folder %s\n", plat::Utf16ToUtf8(want).c_str());
        return 1;
    }
    CFileView* files = frame.FileView();
    HWND list = files->List().Handle();
    // UpdateWindow makes the list paint before it returns. Without it the paint would wait in the
    // queue and fall outside the measured time.
    t0 = Clock::now();
    tree->Tree().Select(folder);
    ::UpdateWindow(list);
    t1 = Clock::now();
    DriveScan* scan = files->CurrentScan();
    FileRecord* shown = files->CurrentFolder();
    if (!scan || !shown) return 1;
    const int perPage = static_cast<int>(files->List().Send(LVM_GETCOUNTPERPAGE));
    std::printf("first screen of %d rows:     %8.1f ms  (%zu files rated, %d rows per page)\n",
                files->List().Count(), Ms(t0, t1), Rated(*scan, *shown), perPage);
    const char* names[] = {"名称", "大小", "类型", "修改时期", "状况"};
    // Each column is clicked twice in a row, and the direction printed is read from the view after
    // the click, not assumed.
    for (int column : {1, 2, 3, 4, 0}) {
        for (int pass = 0; pass < 2; ++pass) {
            t0 = Clock::now();
            files->ClickColumn(column);
            ::UpdateWindow(list);
            t1 = Clock::now();
            std::printf("sort by column %d (%s) %-10s %8.1f ms", column, names[column],
                        files->Ascending() ? "ascending" : "descending", Ms(t0, t1));
            // Counted again after the first sort by this column, for comparison with the count
            // taken after the first screen.
            if (column == 4 && pass == 0) std::printf("  (%zu files rated)", Rated(*scan, *shown));
            std::printf("\n");
            Pump();
        }
    }
    frame.Destroy();
    Pump();
    return 0;
}
