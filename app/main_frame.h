// CMainFrame: the program's one top-level window. It lays out the rebar with the toolbar, the
// status bar and the splitter (folder tree left, switchable view right), carries the menu and
// the accelerators, routes every command and greys those whose rule says no (command_state.h),
// keeps the tree's back/forward history, rescans drives and follows volumes coming and going.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_state.h"
#include "app/navigation_history.h"
#include "app/views.h"
#include "controls/splitter_multi_wnd.h"
#include "recovery/undelete.h"
#include "scan/file_list.h"
#include "ui/controls.h"

class CPicturePreviewDlg;

class CMainFrame : public ui::CustomWindow {
public:
    static constexpr const wchar_t* kClassName = L"SolvaneMainFrame";
    // The toolbar: command and icon of each button, in order.
    struct Button { int command; int icon; };
    static const Button kButtons[7];

    CMainFrame();
    ~CMainFrame() override;

    // Creates the window with its bars and views (hidden: the caller shows it). With
    // ShowWizardOnStartUp on, the wizard command is posted to it at the end, unless
    // `offerWizard` is false (the command line named the images to open).
    bool Create(bool offerWizard = true);

    // The parts, for the views and for tests.
    CSplitterMultiWnd& Splitter() { return splitter_; }
    CLeftView* Tree() const;
    CFileView* FileView() const;
    CSearchView* SearchView() const;
    CDriveView* DriveView() const;
    CHDView* HDView() const;
    ui::ToolBar& ToolBar() { return toolbar_; }
    ui::ReBar& ReBar() { return rebar_; }
    ui::StatusBar& StatusBar() { return status_; }
    HACCEL Accelerators() const { return accel_; }
    NavigationHistory& History() { return history_; }
    CFileList& FileList() { return fileList_; }

    // The state the command table reads, gathered from the views now.
    CommandState State() const;
    // Greys the toolbar's buttons by their rules and updates the status bar's indicators.
    // The message loop calls it whenever the queue runs empty.
    void OnIdle();

    // The tree's selection moved: the history notes it and the right pane shows the node.
    void RecordVisit(HTREEITEM item);
    // Removes the search result nodes of drive `letter` with their result sets.
    void RemoveSearchNodes(char16_t letter);
    // Registers a disk image as a drive and shows it in the tree and the drive lists. False
    // (with the reason shown) when it cannot be opened.
    bool OpenImage(const std::u16string& path);
    // Selects the node of the image last opened while the window was hidden (the command
    // line's), which scans it; the program calls it once the window shows.
    void SelectOpenedImage();
    // Writes a text into the message pane.
    void SetMessageText(const std::u16string& text);
    // The recently opened images, the newest first (the 文件 menu's list).
    const std::vector<std::u16string>& RecentImages() const { return recent_; }
    // Opens recent image `index` as its menu item does; a file gone is taken off the list
    // with a message.
    void OpenRecentImage(size_t index);
    // The folder of the last restore ("" before one), which command 32951 and a double click on
    // the message pane open.
    const std::u16string& LastRestoreFolder() const { return lastRestoreFolder_; }
    // The show command for the first showing: maximised when the window was left maximised.
    int FirstShowCommand(int requested) const {
        return startMaximised_ && (requested == SW_SHOWNORMAL || requested == SW_SHOWDEFAULT) ? SW_SHOWMAXIMIZED
                                                                                               : requested;
    }
    // How a folder is opened for the user (the shell's Explorer; tests replace it).
    void SetFolderOpener(std::function<void(const std::u16string&)> open) { folderOpener_ = std::move(open); }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;

private:
    bool CreateBars();
    bool CreateViews();
    void BuildToolbarImages();
    void RecalcLayout();
    void UpdateMenu(HMENU menu);
    void ShowNode(HTREEITEM item);
    bool IsEnabled(int id) const;

    // Command handlers.
    void OnBack(bool forward);
    void OnUp();
    void OnRescan(bool physical);
    void OnViewClusters();
    void OnGotoFolder();
    void OnOptions();
    void OnOpenImage();
    void OnNextPane(bool previous);
    void OnToggleBar(ui::Window& bar);
    void OnDeviceChange(WPARAM event, LPARAM data);
    void OnSelectChild(HWND fromView, int row);
public:
    // Command 32933: previews the one selected record of the list on the right.
    void PreviewCommand();
    // The open picture preview window, or null.
    CPicturePreviewDlg* PreviewDialog() const;
    // Command 138: restores the selection of the tree (when it has the focus) or of the list on
    // the right into a folder the user chooses.
    void UndeleteSelection();
    // The records command 138 would restore now.
    std::vector<const FileRecord*> UndeleteCandidates() const;
    // Restores `selection` into a folder the user chooses, as command 138 does; with `clusters`
    // (the cluster viewer's choice) only those units of each file are read and written.
    void RestoreRecords(const std::vector<const FileRecord*>& selection,
                        const recovery::ClusterSelection* clusters);
private:
    void RebuildDriveNode(HTREEITEM drive);
    void SelectDriveNode(char16_t letter);
    // What the message pane shows when no menu or button is pointed at: the last restore's
    // report while it is current, else "就绪".
    std::u16string IdleText() const;
    void FillRecentMenu(HMENU menu);
    void OpenRestoreFolder();
    void SaveWindowState();
    void RestoreWindowState();
    void OnCloseSearch();
    void OnSearch();   // command 141 (search_command.cpp)

    CSplitterMultiWnd splitter_;
    ui::ReBar rebar_;
    ui::ToolBar toolbar_;
    ui::ImageList toolbarImages_;
    ui::StatusBar status_;
    HACCEL accel_ = nullptr;
    NavigationHistory history_;
    CFileList fileList_;
    std::unique_ptr<CPicturePreviewDlg> previewDialog_;   // the last picture preview (open or closed)
    std::vector<std::u16string> recent_;
    std::u16string lastRestoreFolder_;
    std::u16string restoreReport_;   // the last restore's status line, until another node is shown
    std::function<void(const std::u16string&)> folderOpener_;
    bool startMaximised_ = false;
    char16_t pendingImage_ = 0;   // opened while the window was hidden, selected once it shows
};

// The search's scope path of tree node `item`: "X:\" (or "HardDriveN:\") and each folder name
// below the drive followed by "\", with the drive's letter or code. False for no node or a
// top-level one.
bool SearchScopePath(const CLeftView& tree, HTREEITEM item, std::u16string& path, char16_t& drive);

// The status-bar text (before "\n") or the tool tip (after it) of a command's string.
std::u16string CommandPrompt(int id);
std::u16string CommandTip(int id);
