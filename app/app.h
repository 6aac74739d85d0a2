// CAppApp: start-up and exit of Solvane.exe, in our own small application layer. InitInstance
// prepares the process (common controls, COM, settings, Windows 9x detection), creates the
// main frame, registers the disk images named on the command line, and sets the help file;
// Run is the message loop (with the frame's idle update); ExitInstance releases what start-up
// opened.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win.h"

class CMainFrame;

class CAppApp {
public:
    CAppApp();
    ~CAppApp();

    // `images`: paths given on the command line. False when the main window cannot be made.
    bool InitInstance(const std::vector<std::u16string>& images, int show = SW_SHOWNORMAL);
    int Run();
    void ExitInstance();

    CMainFrame* Frame() const { return frame_.get(); }
    // The help file: Solvane.chm in the program's folder.
    const std::u16string& HelpFile() const { return helpFile_; }

private:
    std::unique_ptr<CMainFrame> frame_;
    std::u16string helpFile_;
    bool comStarted_ = false;
};

// The application object while it runs (null before and after).
CAppApp* TheApp();

// The command line's arguments after the program's name.
std::vector<std::u16string> CommandLineArguments();

// Detects Windows 9x (the "\\.\VWIN32" device opens) and sets the disk library's three inputs;
// on the NT family they stay unset. ReleaseWin9x closes and frees what it opened.
void DetectWin9x();
void ReleaseWin9x();

// The help file of the running program (F1, the Help menu): the topics or the contents, in HTML
// Help loaded at run time. When the file or the viewer is missing the user is told which.
// `topic` (a page of the file, "viewer.html") opens that page instead of the first one.
bool ShowHelp(HWND owner, bool contents, const char16_t* topic = nullptr);
// The about box (command 57664), modal.
void ShowAboutBox(HWND owner);
