// The picture preview as a user meets it: a FAT image of deleted pictures (ImageMagick's, one
// of every previewable extension; tests/fixtures/preview/preview.manifest) opened in the main
// frame, a row selected in the file list and command 32933 sent, as the toolbar, the menu and
// a double click do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_images.h"
#include "app/command_state.h"
#include "app/main_frame.h"
#include "app/preview_dlg.h"
#include "app/views.h"
#include "core/settings.h"
#include "core/strings.h"
#include "imaging/fit.h"
#include "imaging/picture.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "tests/win/frame_fixture.h"
#include "tests/win/win_test_util.h"

#include <prsht.h>

namespace {

const std::string kPictures = SOLVANE_BUILD_FIXTURE_DIR "/preview/pictures-fat.img";
const std::string kCompressed = SOLVANE_BUILD_FIXTURE_DIR "/preview/compressed-ntfs.img";

void Drain() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

std::u16string Caption(HWND w) {
    wchar_t buf[512] = {};
    ::GetWindowTextW(w, buf, 512);
    return plat::FromWide(buf);
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
std::u16string LowerText(std::u16string s) {
    for (auto& c : s) c = Lower(c);
    return s;
}

// The preview windows on the screen (owned by the frame).
int PreviewWindows(HWND frame) {
    struct Count { HWND frame; int n; } count{frame, 0};
    ::EnumWindows([](HWND w, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<Count*>(p);
        wchar_t cls[16] = {};
        ::GetClassNameW(w, cls, 16);
        if (std::wstring(cls) == L"#32770" && ::GetWindow(w, GW_OWNER) == c->frame && ::IsWindowVisible(w)) ++c->n;
        return TRUE;
    }, reinterpret_cast<LPARAM>(&count));
    return count.n;
}

class PreviewTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure()) return;
        ::ShowWindow(frame.Handle(), SW_SHOW);
    }
    void TearDown() override {
        frame.Destroy();
        Drain();
        plat::UnregisterAllImages();
        AppSettings().Reset();
    }
    // Opens an image and shows folder `folder` of it ("" for the root) in the file list.
    void OpenFolder(const std::string& image, const std::u16string& folder) {
        char16_t& letter = letters[image];
        if (!letter) {
            std::vector<char16_t> before;
            for (char16_t l = u'a'; l <= u'z'; ++l)
                if (plat::FindImageByLetter(l)) before.push_back(l);
            ASSERT_TRUE(frame.OpenImage(plat::Utf8ToUtf16(image)));
            for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
                if (plat::FindImageByLetter(l) && std::find(before.begin(), before.end(), l) == before.end()) letter = l;
        }
        CLeftView* tree = frame.Tree();
        HTREEITEM node = tree->FindDriveNode(letter);
        ASSERT_NE(node, nullptr);
        tree->Tree().Select(node);
        if (!folder.empty()) {
            HTREEITEM child = nullptr;
            for (HTREEITEM c = tree->Tree().Child(node); c; c = tree->Tree().Sibling(c))
                if (LowerText(tree->Tree().ItemText(c)) == folder) child = c;
            ASSERT_NE(child, nullptr) << plat::Utf16ToUtf8(folder);
            tree->Tree().Select(child);
        }
        ASSERT_EQ(frame.Splitter().CurrentView(0, 1), kViewFiles);
        files = frame.FileView();
    }
    // The row of the file whose name (its first character aside: FAT loses it on deletion) is
    // `name`.
    int RowOf(const std::u16string& name) {
        for (int row = 0; row < files->List().Count(); ++row) {
            const FileRecord* r = files->RowRecord(row);
            if (r && r->name.size() == name.size() && LowerText(r->name.substr(1)) == name.substr(1)) return row;
        }
        return -1;
    }
    // Selects exactly that row, as a click does (the list tells its view of each change).
    void SelectOnly(int row) {
        files->List().Select(-1, false);
        files->List().Select(row, true);
    }
    bool PreviewEnabled() { return CommandEnabled(ID_PREVIEW, frame.State()).value_or(false); }
    void Preview() { ::SendMessageW(frame.Handle(), WM_COMMAND, ID_PREVIEW, 0); }

    // The bitmap the picture control shows: its size, or 0 × 0 when it has none.
    SIZE ControlBitmap(CPicturePreviewDlg* dlg) {
        auto bitmap = reinterpret_cast<HBITMAP>(::SendMessageW(dlg->Item(IDC_PREVIEW_PICTURE), STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP b{};
        if (!bitmap || !::GetObjectW(bitmap, sizeof(b), &b)) return {0, 0};
        return {b.bmWidth, b.bmHeight};
    }

    CFileView* files = nullptr;
    std::map<std::string, char16_t> letters;   // the drive letter of each image opened
};

bool Near(uint32_t got, uint32_t want, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// A modal sheet driven from a timer once its loop shows it (the search sheet of command 141).
std::function<void(HWND)> g_act;
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), [](HWND w, LPARAM p) -> BOOL {
        if (::IsWindowVisible(w) && Caption(w) == u"查找已删除的文件") {
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&sheet));
    if (!sheet || !g_act) return;
    ::KillTimer(nullptr, id);
    auto act = std::move(g_act);
    g_act = nullptr;
    act(sheet);
}

constexpr uint32_t kRed = 0xFFFF0000, kLime = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

TEST_F(PreviewTest, EveryPictureTypePreviewsFromTheImage) {
    RecordingPrompter prompter;
    OpenFolder(kPictures, u"pics");
    struct Case { const char16_t* name; uint32_t w, h; uint32_t tl, tr, bl, br; int tolerance; } cases[] = {
        {u"quadrants.bmp", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"quadrants.jpg", 48, 32, kRed, kLime, kBlue, kYellow, 12},
        {u"quadrants.jpeg", 48, 32, kRed, kLime, kBlue, kYellow, 12},
        {u"quadrants.png", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"quadrants.gif", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"quadrants.ico", 32, 32, kRed, kLime, kBlue, kYellow, 0},    // the largest of 32 and 16
        {u"quadrants.tif", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"quadrants.tiff", 48, 32, kRed, kLime, kBlue, kYellow, 0},   // LZW
        {u"quadrants.tga", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"quadrants.pcx", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"halves.wbmp", 48, 32, kBlack, kWhite, kBlack, kWhite, 0},
        {u"quadrants.pnm", 48, 32, kRed, kLime, kBlue, kYellow, 0},
        {u"quadrants.webp", 48, 32, kRed, kLime, kBlue, kYellow, 12},  // where the system has WebP
        {u"quadrants.heic", 48, 32, kRed, kLime, kBlue, kYellow, 16},  // ... and HEIF
    };
    HWND window = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8(c.name));
        const int row = RowOf(c.name);
        ASSERT_GE(row, 0);
        SelectOnly(row);
        ASSERT_TRUE(PreviewEnabled());
        const imaging::ImageFormat format = imaging::FormatOfName(c.name);
        const int messages = prompter.count;
        Preview();
        if (!imaging::CanDecode(format)) {
            // No codec on this system (Wine has neither WebP nor HEIF): the read error, and
            // the window as it was.
            ASSERT_TRUE(format == imaging::ImageFormat::Webp || format == imaging::ImageFormat::Heic);
            std::printf("this system has no codec for %s\n", plat::Utf16ToUtf8(c.name).c_str());
            EXPECT_EQ(prompter.count, messages + 1);
            EXPECT_EQ(prompter.lastText, u"读取文件数据时错误");
            EXPECT_EQ(prompter.lastType & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
            continue;
        }
        EXPECT_EQ(prompter.count, messages);
        CPicturePreviewDlg* dlg = frame.PreviewDialog();
        ASSERT_NE(dlg, nullptr);
        // The first preview opens the window; the others reuse it.
        if (!window) window = dlg->Handle();
        EXPECT_EQ(dlg->Handle(), window);
        EXPECT_EQ(PreviewWindows(frame.Handle()), 1);
        EXPECT_EQ(Caption(window), u"Previewing: " + files->RowRecord(row)->name);
        const imaging::Image& p = dlg->Picture();
        ASSERT_EQ(p.width, c.w);
        ASSERT_EQ(p.height, c.h);
        EXPECT_PRED3(Near, p.Pixel(c.w / 4, c.h / 4), c.tl, c.tolerance);
        EXPECT_PRED3(Near, p.Pixel(c.w * 3 / 4, c.h / 4), c.tr, c.tolerance);
        EXPECT_PRED3(Near, p.Pixel(c.w / 4, c.h * 3 / 4), c.bl, c.tolerance);
        EXPECT_PRED3(Near, p.Pixel(c.w * 3 / 4, c.h * 3 / 4), c.br, c.tolerance);
        // Small pictures keep their size, in the middle of a white area of the control's size.
        RECT r{};
        ::GetWindowRect(dlg->Item(IDC_PREVIEW_PICTURE), &r);
        const imaging::Image& shown = dlg->Shown();
        ASSERT_EQ(shown.width, uint32_t(r.right - r.left));
        ASSERT_EQ(shown.height, uint32_t(r.bottom - r.top));
        const uint32_t left = (shown.width - c.w) / 2, top = (shown.height - c.h) / 2;
        EXPECT_EQ(shown.Pixel(left - 1, top), kWhite);
        EXPECT_PRED3(Near, shown.Pixel(left + c.w / 4, top + c.h / 4), c.tl, c.tolerance);
        EXPECT_EQ(ControlBitmap(dlg).cx, LONG(shown.width));
        EXPECT_EQ(ControlBitmap(dlg).cy, LONG(shown.height));
    }
}

TEST_F(PreviewTest, LargePicturesAreFittedKeepingTheirShape) {
    OpenFolder(kPictures, u"pics");
    for (const char16_t* name : {u"tall.png", u"landscape.jpg"}) {
        SCOPED_TRACE(plat::Utf16ToUtf8(name));
        SelectOnly(RowOf(name));
        Preview();
        CPicturePreviewDlg* dlg = frame.PreviewDialog();
        ASSERT_NE(dlg, nullptr);
        const imaging::Image& p = dlg->Picture();
        const imaging::Image& shown = dlg->Shown();
        const imaging::Size fit = imaging::FitSize(p.width, p.height, shown.width, shown.height);
        ASSERT_TRUE(fit.width == shown.width || fit.height == shown.height);   // a side touches
        ASSERT_TRUE(fit.width < p.width);
        const uint32_t left = (shown.width - fit.width) / 2, top = (shown.height - fit.height) / 2;
        // The margins are white, the picture's edge is not.
        if (left > 0) {
            EXPECT_EQ(shown.Pixel(left - 1, shown.height / 2), kWhite);
            EXPECT_NE(shown.Pixel(left, top + fit.height / 2 - 30), kWhite);
            EXPECT_NE(shown.Pixel(left + fit.width - 1, top + 3), kWhite);
            EXPECT_EQ(shown.Pixel(left + fit.width, shown.height / 2), kWhite);
        } else {
            EXPECT_EQ(shown.Pixel(shown.width / 2, top - 1), kWhite);
            EXPECT_NE(shown.Pixel(shown.width / 2, top), kWhite);
        }
    }
    // The tall one: red at the top, blue at the bottom, the white band in the middle.
    SelectOnly(RowOf(u"tall.png"));
    Preview();
    const imaging::Image& shown = frame.PreviewDialog()->Shown();
    const uint32_t x = shown.width / 2;
    EXPECT_PRED3(Near, shown.Pixel(x, 1), kRed, 24);
    EXPECT_PRED3(Near, shown.Pixel(x, shown.height - 2), kBlue, 24);
    EXPECT_EQ(shown.Pixel(x, shown.height / 2), kWhite);
}

TEST_F(PreviewTest, TheLimitTruncatedDataAndCompressedFiles) {
    RecordingPrompter prompter;
    OpenFolder(kPictures, u"");
    // Exactly 10,000,000 bytes: read and decoded.
    SelectOnly(RowOf(u"exact.bmp"));
    Preview();
    EXPECT_EQ(prompter.count, 0);
    ASSERT_NE(frame.PreviewDialog(), nullptr);
    EXPECT_EQ(frame.PreviewDialog()->Picture().width, 1000u);
    EXPECT_EQ(frame.PreviewDialog()->Picture().height, 3333u);
    EXPECT_PRED3(Near, frame.PreviewDialog()->Picture().Pixel(500, 1000), 0xFF336699, 0);
    ::SendMessageW(frame.PreviewDialog()->Handle(), WM_CLOSE, 0, 0);
    ASSERT_EQ(frame.PreviewDialog(), nullptr);
    // One byte more: refused, no window.
    SelectOnly(RowOf(u"over.bmp"));
    Preview();
    EXPECT_EQ(prompter.count, 1);
    EXPECT_EQ(prompter.lastText, u"无法预览大于 10 MB 的图片");
    EXPECT_EQ(frame.PreviewDialog(), nullptr);
    EXPECT_EQ(PreviewWindows(frame.Handle()), 0);

    // A JPEG cut short does not decode: the window opens with an empty picture area.
    OpenFolder(kPictures, u"pics");
    SelectOnly(RowOf(u"truncated.jpg"));
    Preview();
    EXPECT_EQ(prompter.count, 1);
    CPicturePreviewDlg* dlg = frame.PreviewDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->Picture().empty());
    EXPECT_EQ(ControlBitmap(dlg).cx, 0);
    EXPECT_EQ(Caption(dlg->Handle()), u"Previewing: " + files->RowRecord(RowOf(u"truncated.jpg"))->name);
    // In the picture's place, why it is not shown.
    HWND reason = ::GetDlgItem(dlg->Handle(), IDC_PREVIEW_REASON);
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(::IsWindowVisible(reason));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg->Handle(), IDC_PREVIEW_PICTURE)));
    EXPECT_EQ(dlg->Reason(), LoadStringText(IDS_PREVIEW_CANNOT_SHOW) + u"\n\n" + LoadStringText(IDS_PREVIEW_TRUNCATED));
    EXPECT_NE(Caption(reason).find(LoadStringText(IDS_PREVIEW_TRUNCATED)), std::u16string::npos);
    // ... and the next picture fills it again.
    SelectOnly(RowOf(u"quadrants.png"));
    Preview();
    EXPECT_EQ(frame.PreviewDialog(), dlg);
    EXPECT_GT(ControlBitmap(dlg).cx, 0);
    EXPECT_TRUE(dlg->Reason().empty());
    EXPECT_FALSE(::IsWindowVisible(reason));

    // A picture in a compressed NTFS folder: not previewed, the window as it was.
    OpenFolder(kCompressed, u"comp");
    const int row = RowOf(u"compressed.bmp");
    ASSERT_GE(row, 0);
    const int before = prompter.count;
    SelectOnly(row);   // the open window follows the selection: the command runs at once
    ASSERT_TRUE(PreviewEnabled());
    EXPECT_EQ(prompter.count, before + 1);
    Preview();
    EXPECT_EQ(prompter.count, before + 2);
    EXPECT_EQ(prompter.lastText, u"无法预览压缩图片");
    EXPECT_EQ(prompter.lastType & MB_ICONMASK, 0u);
    EXPECT_EQ(frame.PreviewDialog(), dlg);
    EXPECT_EQ(dlg->Picture().width, 48u);
}

TEST_F(PreviewTest, TheCommandIsEnabledForOneDeletedPictureOnly) {
    OpenFolder(kPictures, u"");
    SelectOnly(RowOf(u"kept.png"));   // a picture in use
    EXPECT_FALSE(PreviewEnabled());
    Preview();
    EXPECT_EQ(frame.PreviewDialog(), nullptr);
    SelectOnly(RowOf(u"exact.bmp"));
    EXPECT_TRUE(PreviewEnabled());
    files->List().Select(RowOf(u"over.bmp"), true);   // two rows
    EXPECT_FALSE(PreviewEnabled());
    files->List().Select(-1, false);
    EXPECT_FALSE(PreviewEnabled());
    // The toolbar's button follows the rule once the frame is idle.
    SelectOnly(RowOf(u"exact.bmp"));
    frame.OnIdle();
    EXPECT_TRUE(frame.ToolBar().Send(TB_ISBUTTONENABLED, ID_PREVIEW));
    SelectOnly(RowOf(u"kept.png"));
    frame.OnIdle();
    EXPECT_FALSE(frame.ToolBar().Send(TB_ISBUTTONENABLED, ID_PREVIEW));
}

TEST_F(PreviewTest, TheWindowFollowsTheListClosesAndOpensAgain) {
    OpenFolder(kPictures, u"pics");
    // While no preview is open, selecting a picture opens none; a double click does.
    SelectOnly(RowOf(u"quadrants.gif"));
    EXPECT_EQ(frame.PreviewDialog(), nullptr);
    NMITEMACTIVATE act{};
    act.hdr.hwndFrom = files->List().Handle();
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = RowOf(u"quadrants.gif");
    files->Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&act));
    CPicturePreviewDlg* dlg = frame.PreviewDialog();
    ASSERT_NE(dlg, nullptr);
    HWND window = dlg->Handle();
    EXPECT_EQ(::GetWindow(window, GW_OWNER), frame.Handle());
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(Caption(window), u"Previewing: " + files->RowRecord(RowOf(u"quadrants.gif"))->name);
    // The caption shows the program's icon, not the system's generic one.
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);

    // Selecting another picture changes the open window's caption and picture.
    for (const char16_t* name : {u"quadrants.tga", u"halves.wbmp", u"tall.png"}) {
        SelectOnly(RowOf(name));
        ASSERT_EQ(frame.PreviewDialog(), dlg);
        EXPECT_EQ(dlg->Handle(), window);
        EXPECT_EQ(Caption(window), u"Previewing: " + files->RowRecord(RowOf(name))->name);
        EXPECT_EQ(PreviewWindows(frame.Handle()), 1);
    }
    EXPECT_EQ(dlg->Picture().height, 600u);

    // The close button, the close box and Escape each close it; the next preview opens a
    // new window.
    const std::vector<std::function<void(HWND)>> closers = {
        [](HWND w) { ::SendMessageW(::GetDlgItem(w, IDOK), BM_CLICK, 0, 0); },
        [](HWND w) { ::SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); },
        [](HWND w) {
            ::SetFocus(::GetDlgItem(w, IDOK));
            MSG msg{w, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
            msg.hwnd = ::GetFocus();
            ::IsDialogMessageW(w, &msg);
        },
    };
    for (size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        CPicturePreviewDlg* open = frame.PreviewDialog();
        ASSERT_NE(open, nullptr);
        HWND w = open->Handle();
        closers[i](w);
        Drain();
        EXPECT_FALSE(::IsWindow(w));
        EXPECT_EQ(frame.PreviewDialog(), nullptr);
        EXPECT_EQ(CPicturePreviewDlg::Open(), nullptr);
        // Closed, it no longer follows the list.
        SelectOnly(RowOf(u"quadrants.bmp"));
        EXPECT_EQ(frame.PreviewDialog(), nullptr);
        Preview();
        ASSERT_NE(frame.PreviewDialog(), nullptr);
        EXPECT_EQ(Caption(frame.PreviewDialog()->Handle()), u"Previewing: " + files->RowRecord(RowOf(u"quadrants.bmp"))->name);
        EXPECT_EQ(PreviewWindows(frame.Handle()), 1);
    }
    // Closing the main frame closes its preview.
    HWND last = frame.PreviewDialog()->Handle();
    frame.Destroy();
    EXPECT_FALSE(::IsWindow(last));
}

TEST_F(PreviewTest, TheWindowFollowsTheSearchResults) {
    RecordingPrompter prompter;
    OpenFolder(kPictures, u"pics");
    // Every file of the folder (the sheet's defaults), listed under a new search node.
    g_act = [](HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0); };
    ::SetTimer(nullptr, 0, 20, OnTimer);
    ::SendMessageW(frame.Handle(), WM_COMMAND, ID_SEARCH, 0);
    ASSERT_EQ(frame.Splitter().CurrentView(0, 1), kViewSearch);
    CSearchView* results = frame.SearchView();
    auto rowOf = [&](const std::u16string& name) {
        for (int row = 0; row < results->List().Count(); ++row) {
            const FileRecord* r = results->RowRecord(row);
            if (r && r->name.size() == name.size() && LowerText(r->name.substr(1)) == name.substr(1)) return row;
        }
        return -1;
    };
    auto click = [&](int row) {
        ASSERT_GE(row, 0);
        results->List().Select(-1, false);
        LVITEMW it{};
        it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
        results->List().Send(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&it));
    };
    click(rowOf(u"quadrants.png"));
    ASSERT_TRUE(PreviewEnabled());
    EXPECT_EQ(frame.PreviewDialog(), nullptr);
    Preview();
    CPicturePreviewDlg* dlg = frame.PreviewDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Picture().width, 48u);
    HWND window = dlg->Handle();
    for (const char16_t* name : {u"quadrants.pcx", u"quadrants.tiff"}) {
        click(rowOf(name));
        ASSERT_EQ(frame.PreviewDialog(), dlg);
        EXPECT_EQ(dlg->Handle(), window);
        EXPECT_EQ(Caption(window), u"Previewing: " + results->RowRecord(rowOf(name))->name);
        EXPECT_PRED3(Near, dlg->Picture().Pixel(12, 8), kRed, 0);
    }
    EXPECT_EQ(prompter.count, 0);
}

}  // namespace
