// The main frame under Wine, driven by messages: its bars and menus, the command table's
// enabling, the history, the splitter, the options dialog, the about box, start-up and images.
#include <gtest/gtest.h>

#include <vector>

#include "app/about_dlg.h"
#include "app/app.h"
#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/options_dlg.h"
#include "core/settings.h"
#include "core/strings.h"
#include "disk/log.h"
#include "resources/resource.h"
#include "win_test_util.h"

namespace {

TEST(MainAccelerators, ShiftLIsTheLoggingCommand) {
    HACCEL accel = ::LoadAcceleratorsW(ui::Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_NE(accel, nullptr);
    int n = ::CopyAcceleratorTableW(accel, nullptr, 0);
    std::vector<ACCEL> entries(static_cast<size_t>(n));
    ::CopyAcceleratorTableW(accel, entries.data(), n);
    bool found = false;
    for (const ACCEL& a : entries)
        if (a.cmd == ID_LOGGING) {
            found = true;
            EXPECT_EQ(a.key, 'L');
            EXPECT_EQ(a.fVirt & (FVIRTKEY | FSHIFT | FCONTROL | FALT), FVIRTKEY | FSHIFT);
        }
    EXPECT_TRUE(found);
    ::DestroyAcceleratorTable(accel);
}

// What the timer saw of the modal dialog before it pressed Cancel.
struct Seen {
    HWND dialog = nullptr;
    bool disabledChecked = false;
    bool ownerDisabled = false;
} seen;
HWND owner = nullptr;

void CALLBACK CloseLoggingDialog(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dlg = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM found) -> BOOL {
            if (::GetWindow(h, GW_OWNER) != owner || !::GetDlgItem(h, IDC_LOG_FILE)) return TRUE;
            *reinterpret_cast<HWND*>(found) = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&dlg));
    if (!dlg) return;   // not up yet
    ::KillTimer(nullptr, id);
    seen.dialog = dlg;
    seen.disabledChecked = ::IsDlgButtonChecked(dlg, IDC_LOG_DISABLE) == BST_CHECKED;
    seen.ownerDisabled = !::IsWindowEnabled(owner);
    ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST(MainWindow, LoggingCommandOpensTheDialogModally) {
    OpenLogFile(nullptr);
    AppSettings().ShowWizardOnStartUp = false;
    LoadSettings();
    CMainFrame frame;
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.GetText(), u"Solvane");
    owner = frame.Handle();
    UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &CloseLoggingDialog);
    ASSERT_NE(timer, 0u);
    // Returns only once the modal dialog has ended.
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_LOGGING, 1), 0);
    ::KillTimer(nullptr, timer);
    EXPECT_NE(seen.dialog, nullptr);
    EXPECT_TRUE(seen.disabledChecked);
    EXPECT_TRUE(seen.ownerDisabled);
    EXPECT_FALSE(::IsWindow(seen.dialog));
    EXPECT_TRUE(::IsWindowEnabled(frame.Handle()));
    EXPECT_FALSE(IsLoggingOn());
    frame.Destroy();
    // The frame's WM_DESTROY asks the loop to end; take that message out of the queue.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
