/*
 * Opens a plain top-level window and routes WM_COMMAND ids to OnCommand, which runs the logging
 * dialog modally; destroying the window posts the quit message.
 */
#include "app/main_window.h"

#include "app/logging_dlg.h"
#include "resources/resource.h"

bool CMainWindow::Create() {
    if (!RegisterClass(kClassName, ::LoadIconW(nullptr, IDI_APPLICATION))) return false;
    return CustomWindow::Create(kClassName, u"Solvane", WS_OVERLAPPEDWINDOW, 0, nullptr, nullptr, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 480);
}

bool CMainWindow::OnCommand(int id) {
    switch (id) {
    case ID_LOGGING: {
        CLoggingDlg dlg;
        dlg.DoModal(Handle());
        return true;
    }
    default:
        return false;
    }
}

bool CMainWindow::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        // Only the low word, the command id, is used, so a menu choice and an accelerator with one
        // id act alike.
        if (OnCommand(LOWORD(w))) {
            result = 0;
            return true;
        }
        return false;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        result = 0;
        return true;
    default:
        return false;
    }
}
