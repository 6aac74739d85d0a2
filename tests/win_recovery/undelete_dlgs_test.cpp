// The overwrite question (173) and the error report (219), driven by messages as a user would:
// the buttons, Enter, Escape and the close box, the log's scrolling and its read-only text.
#include <gtest/gtest.h>

#include <functional>

#include "app/engine_prompter.h"
#include "platform/win32/win.h"
#include "recovery/win32/undelete_dlgs.h"
#include "resources/resource.h"
#include "core/prompter.h"

namespace {

// Runs `act` on the dialog of this thread once a modal loop shows one, so that DoModal can be
// driven like a user at the keyboard.
std::function<void(HWND)> g_act;
// Walks the top-level windows of this thread and gives the first visible one of the standard
// dialog class, or null while none is shown. The callback captures nothing, as a Win32 callback
// must, so the result travels through the LPARAM.
HWND FindDialog() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), [](HWND w, LPARAM p) -> BOOL {
        // The class name "#32770" and its terminator need 7 of the 16 places. A longer class name
        // is cut short and simply compares unequal.
        wchar_t cls[16] = {};
        ::GetClassNameW(w, cls, 16);
        if (std::wstring(cls) == L"#32770" && ::IsWindowVisible(w)) {
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&found));
    return found;
}
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dlg = FindDialog();
    // The timer repeats, so a tick that comes before the dialog is visible just returns and the
    // next one looks again.
    if (!dlg || !g_act) return;
    ::KillTimer(nullptr, id);
    // The action leaves the global before it runs: a tick dispatched while it works then finds
    // g_act empty and cannot start it a second time.
    auto act = std::move(g_act);
    g_act = nullptr;
    act(dlg);
}
void WhenShown(std::function<void(HWND)> act) {
    // Call this before the modal call, which blocks the test; its message loop is what dispatches
    // the timer. With no window given, the system picks the timer's id and OnTimer receives it.
    g_act = std::move(act);
    ::SetTimer(nullptr, 0, 20, OnTimer);
}
// A key as the dialog manager of the modal loop receives it: at the control with the focus.
void PostKey(HWND dlg, WPARAM key) {
    // With the focus nowhere, or in a window outside the dialog, the key goes to the dialog
    // itself.
    HWND target = ::GetFocus();
    if (!target || (target != dlg && !::IsChild(dlg, target))) target = dlg;
    ::PostMessageW(target, WM_KEYDOWN, key, 0);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

std::u16string Text(HWND w) {
    // The extra place holds the terminator that GetWindowTextW writes; the count it returns leaves
    // the terminator out, so the second resize trims it.
    std::wstring buf(static_cast<size_t>(::GetWindowTextLengthW(w)) + 1, L'\0');
    buf.resize(static_cast<size_t>(::GetWindowTextW(w, buf.data(), static_cast<int>(buf.size()))));
    return std::u16string(buf.begin(), buf.end());
}

TEST(YesNoDlg, TheTemplateWithTheCallersPrompt) {
    CYesNoDlg dlg(u"文件“报告.doc”已经存在。是否覆盖？");
    // Created without a modal loop, so the checks run straight on in the test and End closes the
    // dialog afterwards.
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(Text(dlg.Handle()), u"Solvane");
    EXPECT_EQ(Text(dlg.Item(IDC_YESNO_TEXT)), u"文件“报告.doc”已经存在。是否覆盖？");
    // The rectangles are in dialog units. With base units of 8 by 16 pixels, the left 7 and top 50
    // of the first button become 14 and 100 pixels.
    struct Row { int id; const char16_t* text; LONG type; RECT at; } rows[] = {
        {IDYES, u"是(&Y)", BS_DEFPUSHBUTTON, {7, 50, 57, 64}},
        {IDC_YES_TO_ALL, u"全部是(&A)", BS_PUSHBUTTON, {60, 50, 110, 64}},
        {IDNO, u"否(&N)", BS_PUSHBUTTON, {132, 50, 182, 64}},
    };
    for (auto& r : rows) {
        HWND item = dlg.Item(r.id);
        ASSERT_NE(item, nullptr) << r.id;
        EXPECT_EQ(Text(item), r.text);
        // The mask drops the unrelated style bits, so the button's type can be compared for
        // equality.
        EXPECT_EQ(::GetWindowLongW(item, GWL_STYLE) & BS_TYPEMASK, r.type) << r.id;
        RECT want = r.at, got;
        ::MapDialogRect(dlg.Handle(), &want);
        ::GetWindowRect(item, &got);
        ::MapWindowPoints(nullptr, dlg.Handle(), reinterpret_cast<POINT*>(&got), 2);
        // Both rectangles are now in the client coordinates of the dialog. Only the corner is
        // compared, not the width or height.
        EXPECT_EQ(got.left, want.left) << r.id;
        EXPECT_EQ(got.top, want.top) << r.id;
    }
    EXPECT_TRUE(::GetWindowLongW(dlg.Handle(), GWL_STYLE) & WS_SYSMENU);   // the close box
    dlg.End(0);
}

TEST(YesNoDlg, ButtonsKeysAndTheCloseBoxGiveTheirAnswers) {
    // The input is posted, not sent: the action returns to the modal loop first and the dialog
    // handles it from there.
    struct Case { const char* what; std::function<void(HWND)> act; int answer; } cases[] = {
        {"Yes", [](HWND d) { ::PostMessageW(::GetDlgItem(d, IDYES), BM_CLICK, 0, 0); }, CYesNoDlg::kYes},
        {"Yes to all", [](HWND d) { ::PostMessageW(::GetDlgItem(d, IDC_YES_TO_ALL), BM_CLICK, 0, 0); }, CYesNoDlg::kYesToAll},
        {"No", [](HWND d) { ::PostMessageW(::GetDlgItem(d, IDNO), BM_CLICK, 0, 0); }, CYesNoDlg::kNo},
        {"Enter", [](HWND d) { PostKey(d, VK_RETURN); }, CYesNoDlg::kYes},
        {"Escape", [](HWND d) { PostKey(d, VK_ESCAPE); }, CYesNoDlg::kNo},
        {"close box", [](HWND d) { ::PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, CYesNoDlg::kNo},
    };
    for (auto& c : cases) {
        // An action serves one dialog only, so it is armed again before each Ask.
        WhenShown(c.act);
        EXPECT_EQ(CYesNoDlg(u"文件“a.txt”已经存在。是否覆盖？").Ask(), c.answer) << c.what;
    }
}

TEST(YesNoDlg, TheWindowsPrompterAsksThroughIt) {
    CEnginePrompter prompter;
    WhenShown([](HWND d) { ::PostMessageW(::GetDlgItem(d, IDC_YES_TO_ALL), BM_CLICK, 0, 0); });
    EXPECT_EQ(prompter.AskOverwrite(u"文件“a.txt”已经存在。是否覆盖？"), engine::kOverwriteAll);
    WhenShown([](HWND d) { PostKey(d, VK_ESCAPE); });
    EXPECT_EQ(prompter.AskOverwrite(u"文件“a.txt”已经存在。是否覆盖？"), engine::kOverwriteNo);
}

TEST(LogDlg, ShowsTheLogReadOnlyAndScrollable) {
    std::u16string log;
    for (int i = 0; i < 60; ++i)
        log += u"File 很长的文件名-" + std::u16string(40, u'x') + u".txt: 失败于错误 \"写入数据时发生错误\"\r\n";
    CLogDlg dlg(log);
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(Text(dlg.Handle()), u"Solvane");
    HWND edit = dlg.Item(IDC_UNDELETE_LOG_TEXT);
    ASSERT_NE(edit, nullptr);
    const LONG style = ::GetWindowLongW(edit, GWL_STYLE);
    // The LONG casts give the constants one type, which the braced list needs for its element type
    // to be deduced.
    for (LONG bit : {LONG(ES_MULTILINE), LONG(ES_READONLY), LONG(ES_AUTOVSCROLL), LONG(ES_AUTOHSCROLL),
                     LONG(WS_VSCROLL), LONG(WS_HSCROLL)})
        EXPECT_TRUE(style & bit) << std::hex << bit;
    // Each of the 60 lines ends in a line break, so the control counts one more, empty, line after
    // the last.
    EXPECT_EQ(::SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 61);
    // It scrolls, and the text can be selected but not changed.
    ::SendMessageW(edit, EM_LINESCROLL, 0, -1000);
    // Scrolling up by far too much stops at the top, which gives the next scroll a known start: 0
    // plus 30 is 30.
    EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    ::SendMessageW(edit, EM_LINESCROLL, 0, 30);
    EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 30);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    DWORD from = 0, to = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    // The end of the selection counts UTF-16 units, line breaks included. It is read through the
    // pointers because the packed return value has only 16 bits for each end.
    EXPECT_EQ(to, log.size());
    ::SendMessageW(edit, WM_CHAR, 'z', 0);
    // The whole text is still selected, so an accepted "z" would have replaced it and left a
    // length of 1.
    EXPECT_EQ(Text(edit).size(), log.size());
    EXPECT_EQ(Text(dlg.Item(IDOK)), u"关闭");
    dlg.End(IDOK);
}

TEST(LogDlg, OpensWithTheFocusOnCloseAndNothingSelected) {
    HWND focus = nullptr;
    // Unequal at first, so the equality at the end fails if the action never ran.
    DWORD from = 1, to = 0;
    WhenShown([&](HWND d) {
        focus = ::GetFocus();
        ::SendDlgItemMessageW(d, IDC_UNDELETE_LOG_TEXT, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        // Compared while the dialog still exists, since its controls are gone once Show returns. A
        // null afterwards means that the focus was elsewhere.
        focus = focus == ::GetDlgItem(d, IDOK) ? focus : nullptr;
        PostKey(d, VK_RETURN);
    });
    CLogDlg(u"File a.txt: 失败于错误 \"写入数据时发生错误\"\r\nFile b.txt: Failed\r\n").Show();
    EXPECT_NE(focus, nullptr);
    EXPECT_EQ(from, to);
}

TEST(LogDlg, EnterEscapeTheButtonAndTheCloseBoxCloseIt) {
    const std::function<void(HWND)> acts[] = {
        [](HWND d) { PostKey(d, VK_RETURN); },
        [](HWND d) { PostKey(d, VK_ESCAPE); },
        [](HWND d) { ::PostMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0); },
        [](HWND d) { ::PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); },
    };
    int i = 0;
    // Show is the real check here: if an action did not close the dialog, the loop would never get
    // past it.
    for (const auto& act : acts) {
        WhenShown(act);
        CLogDlg(u"File a.txt: Failed\r\n").Show();   // returns: the dialog closed
        SUCCEED() << i++;
    }
}

}  // namespace

namespace {
// Not a test: shows both dialogs for a while each, for tools/screenshot.sh's dialogs mode
// (run with --gtest_also_run_disabled_tests --gtest_filter=*ShowForScreenshot*).
TEST(UndeleteDialogs, DISABLED_ShowForScreenshot) {
    // The inner timer belongs to the dialog, so it ends with it. After four seconds it answers as
    // the No button would.
    WhenShown([](HWND d) { ::SetTimer(d, 1, 4000, [](HWND w, UINT, UINT_PTR, DWORD) { ::PostMessageW(w, WM_COMMAND, IDNO, 0); }); });
    CYesNoDlg(u"文件“二〇二六年度财务报告（最终修订版，含全部附件和审计意见）.docx”已经存在。是否覆盖？").Ask();
    std::u16string log;
    for (int i = 0; i < 12; ++i)
        log += u"File 照片-" + std::u16string(1, char16_t(u'A' + i)) + u".jpg: 失败于错误 \"读取簇 1234 时发生错误\"\r\n";
    log += u"Failed to create directory C:\\恢复\\旧文件夹\"\r\n";
    WhenShown([](HWND d) { ::SetTimer(d, 1, 4000, [](HWND w, UINT, UINT_PTR, DWORD) { ::PostMessageW(w, WM_COMMAND, IDOK, 0); }); });
    CLogDlg(log).Show();
}
}  // namespace
