// Command 141: the search sheet over the tree's selected folder, the search itself with its
// progress window, and the result node that shows the CSearchView.
#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/progress_dlg.h"
#include "app/search_sheet.h"
#include "core/strings.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "core/prompter.h"
#include "search/search.h"
#include "ui/prompter.h"

namespace {


// Changes ASCII letters only: 'c' (0x63) becomes 'C' (0x43), while codes above 'z' pass through
// unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The checks' messages go to the frame's prompter, over the frame.
class FramePrompter : public engine::Prompter {
public:
    explicit FramePrompter(HWND frame) : frame_(frame) {}
    int Message(const std::u16string& text, uint32_t type) override {
        return ui::CurrentPrompter().Message(frame_, text, static_cast<UINT>(type));
    }
    int AskOverwrite(const std::u16string&) override { return engine::kOverwriteNo; }
    void ShowUndeleteLog(const std::u16string&) override {}

private:
    HWND frame_;
};

}  // namespace

// Climbs from `item`, putting each node's text in front, until it meets a node directly under the
// first or second top-level node. With Docs in Photos on drive c, `gathered` grows from "Docs\" to
// "Photos\Docs\" and the path becomes "C:\Photos\Docs\". No item, a top-level node itself or a
// node under a later top-level node gives false, with `path` and `drive` untouched.
bool SearchScopePath(const CLeftView& view, HTREEITEM item, std::u16string& path, char16_t& drive) {
    const ui::TreeView& t = view.Tree();
    HTREEITEM first = t.Root();
    HTREEITEM second = first ? t.Sibling(first) : nullptr;
    std::u16string gathered;
    for (HTREEITEM a = item; a; a = t.Parent(a)) {
        HTREEITEM parent = t.Parent(a);
        if (parent && (parent == first || parent == second)) {
            TreeItemData* data = view.Data(a);
            if (!data) return false;
            drive = data->drive;
            // Physical drives are numbered from code 0x7B: 0x7B gives "HardDrive0:" and 0x7C gives
            // "HardDrive1:".
            std::u16string head = data->isPhysical()
                                      ? u"HardDrive" + plat::Utf8ToUtf16(std::to_string(data->drive - 0x7B)) + u":"
                                      : std::u16string{Upper(data->drive), u':'};
            path = head + u"\\" + gathered;
            return true;
        }
        gathered = t.ItemText(a) + u"\\" + gathered;
    }
    return false;
}

void CMainFrame::OnSearch() {
    CLeftView* tree = Tree();
    if (!tree) return;
    ui::TreeView& t = tree->Tree();
    std::u16string scopePath;
    char16_t drive = 0;
    if (!SearchScopePath(*tree, t.Selection(), scopePath, drive)) return;

    CSearchPropSheet sheet(scopePath);
    if (!sheet.DoModal(hwnd_)) return;
    const SearchCriteria criteria = sheet.Criteria();

    FramePrompter prompter(hwnd_);
    DriveScan* scan = nullptr;
    RecordId scope = 0;
    // The folder is the one stored by the sheet, which the user may have edited, but the drive key
    // still comes from the selected tree node.
    if (!ResolveSearchScope(fileList_, std::u16string{drive, u':'}, criteria.folderPath, prompter, scan, scope))
        return;

    std::vector<std::u16string> labels;
    // The name is chosen against the texts of the top-level nodes. It serves both as the key of
    // the results in the file list and as the new node's text, so the two must stay equal.
    for (HTREEITEM top = t.Root(); top; top = t.Sibling(top)) labels.push_back(t.ItemText(top));
    const std::u16string name = NextSearchName(labels);

    CProgressDlg progress(LoadStringText(IDS_SEARCH_RUNNING), LoadStringText(IDS_APP_TITLE), hwnd_);
    progress.Create();
    DriveScan* results = RunSearch(fileList_, name, *scan, scope, criteria.namePattern, criteria, &progress);
    progress.Destroy();
    if (!results) return;

    HTREEITEM node = tree->InsertNode(nullptr, name, AppImages().searchImage, TreeItemData{drive, 1, 0, 0});
    // Without a node nothing in the tree would lead to the stored results, so they are removed
    // again under the same name.
    if (!node) {
        fileList_.RemoveDriveScan(name);
        return;
    }
    tree->SetChildren(node, 0);
    t.EnsureVisible(node);
    t.Select(node);
}
