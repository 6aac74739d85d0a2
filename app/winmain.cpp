// Solvane.exe: start-up and the message loop.
#include "app/engine_prompter.h"
#include "app/main_window.h"
#include "app/version_option.h"
#include "platform/win32/win.h"
#include "resources/resource.h"

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    if (ShowVersionIfAsked()) return 0;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    InstallEnginePrompter();

    CMainWindow frame;
    if (!frame.Create()) return 1;
    frame.Show(show);
    frame.Update();

    HACCEL accel = ::LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (accel && ::TranslateAcceleratorW(frame.Handle(), accel, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
