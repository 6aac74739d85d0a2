/*
 * Starts the program, runs its message loop and releases what start-up opened. The application
 * object registers itself in theApp, through which free functions such as ShowHelp reach it.
 * InitInstance must succeed before Run is useful, and the destructor calls ExitInstance, so
 * clean-up also happens when start-up fails. The Windows 9x device and library are wrapped in
 * small owning classes and handed to the disk code through global pointers.
 */
#include "app/app.h"

#include <shellapi.h>

#include "app/about_dlg.h"
#include "app/app_images.h"
#include "app/engine_prompter.h"
#include "app/main_frame.h"
#include "app/preview_dlg.h"
#include "controls/hex_edit.h"
#include "core/strings.h"
#include "disk/disk.h"
#include "disk/log.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "ui/prompter.h"

#include <commctrl.h>
#include <objbase.h>

namespace {
CAppApp* theApp = nullptr;

// Owns the device handle from construction on and closes it when deleted.
class Vwin32Handle : public Vwin32Device {
public:
    explicit Vwin32Handle(HANDLE h) : h_(h) {}
    ~Vwin32Handle() override { ::CloseHandle(h_); }
    bool DeviceIoControl(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t* returned) override {
        DWORD got = 0;
        BOOL ok = ::DeviceIoControl(h_, code, in, inSize, out, outSize, &got, nullptr);
        if (returned) *returned = got;
        return ok != 0;
    }

private:
    HANDLE h_;
};

// Owns one reference to the library; function pointers taken from it are invalid once this object
// is deleted.
class Module : public LoadedModule {
public:
    explicit Module(HMODULE m) : m_(m) {}
    ~Module() override { ::FreeLibrary(m_); }
    void* GetProcAddress(const char* name) override {
        return reinterpret_cast<void*>(::GetProcAddress(m_, name));
    }

private:
    HMODULE m_;
};

std::u16string ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    // Keeps the trailing separator so that a file name can be appended directly:
    // "C:\Tools\Solvane.exe" gives "C:\Tools\".
    return plat::FromWide(slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1));
}
}  // namespace

CAppApp* TheApp() { return theApp; }

void DetectWin9x() {
    HANDLE h = ::CreateFileW(L"\\\\.\\VWIN32", 0, 0, nullptr, 0, 0, nullptr);
    // CreateFile reports failure with INVALID_HANDLE_VALUE, not null, so a null test would not
    // catch it.
    if (h == INVALID_HANDLE_VALUE) {
        vwin32Handle = nullptr;
        win9xMode = false;
        return;
    }
    vwin32Handle = new Vwin32Handle(h);
    win9xMode = true;
    HMODULE flatsect = ::LoadLibraryW(L"Flatsect.dll");
    // A missing library leaves the pointer null while win9xMode stays true; the two are
    // independent.
    flatsectModule = flatsect ? new Module(flatsect) : nullptr;
}

// Clearing each pointer after its delete makes a second call harmless, as does deleting null on
// the NT family.
void ReleaseWin9x() {
    delete vwin32Handle;
    vwin32Handle = nullptr;
    delete flatsectModule;
    flatsectModule = nullptr;
}

std::vector<std::u16string> CommandLineArguments() {
    std::vector<std::u16string> out;
    int argc = 0;
    // The whole argument array is one block, so a single LocalFree releases it. Entry 0 is the
    // program's name, hence the loop from 1.
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return out;
    for (int i = 1; i < argc; ++i) out.push_back(plat::FromWide(argv[i]));
    ::LocalFree(argv);
    return out;
}

CAppApp::CAppApp() { theApp = this; }

CAppApp::~CAppApp() {
    ExitInstance();
    // Another application object may have replaced this one in theApp; its pointer is then left
    // alone.
    if (theApp == this) theApp = nullptr;
}

bool CAppApp::InitInstance(const std::vector<std::u16string>& images, int show) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_COOL_CLASSES |
                                             ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    // S_FALSE (COM already started on this thread) also counts as success, and it too must be
    // balanced by one CoUninitialize.
    comStarted_ = SUCCEEDED(::CoInitialize(nullptr));
    InstallEnginePrompter();
    // Fills the shared image lists and settings that the views read, so it has to come before the
    // frame is created.
    LoadSettings();
    RegisterHexViewClasses();
    DetectWin9x();

    frame_ = std::make_unique<CMainFrame>();
    // Images named on the command line are what the user came to open: no wizard then.
    if (!frame_->Create(images.empty())) {
        frame_.reset();
        return false;
    }
    // The images are opened while the frame is still hidden; the one to select is chosen after the
    // first paint.
    for (const std::u16string& image : images) frame_->OpenImage(image);
    frame_->Show(frame_->FirstShowCommand(show));
    frame_->Update();
    frame_->SelectOpenedImage();
    helpFile_ = ProgramFolder() + u"Solvane.chm";
    return true;
}

int CAppApp::Run() {
    MSG msg{};
    for (;;) {
        // Peeking without removing tells whether the queue is empty. If it is, the idle update
        // runs once before GetMessage blocks, not in a busy loop.
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && frame_) frame_->OnIdle();
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 an error; both end the loop.
        if (got <= 0) break;
        // The frame's shortcuts are tried first, so they win over the preview's dialog keys. A
        // translated message is finished and must not be dispatched again.
        if (frame_ && frame_->Handle() && frame_->Accelerators() &&
            ::TranslateAcceleratorW(frame_->Handle(), frame_->Accelerators(), &msg))
            continue;
        // The modeless picture preview has the keyboard of a dialog (Escape, Enter, Tab).
        if (CPicturePreviewDlg* preview = CPicturePreviewDlg::Open();
            preview && preview->Handle() && ::IsDialogMessageW(preview->Handle(), &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // For WM_QUIT this is the exit code given to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}

void CAppApp::ExitInstance() {
    // The windows go first, while the disk inputs and COM that they may use still exist. Resetting
    // comStarted_ lets this run again from the destructor without a second CoUninitialize.
    frame_.reset();
    ReleaseWin9x();
    if (comStarted_) ::CoUninitialize();
    comStarted_ = false;
}

bool ShowHelp(HWND owner, bool contents, const char16_t* topic) {
    // Without an application object the bare name is used, which is looked up in the current
    // folder.
    std::u16string file = TheApp() ? TheApp()->HelpFile() : std::u16string(u"Solvane.chm");
    std::wstring wfile = plat::ToWide(file);
    if (::GetFileAttributesW(wfile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ui::CurrentPrompter().Message(owner, FormatText(LoadStringText(IDS_HELP_MISSING), file), MB_OK | MB_ICONWARNING);
        return false;
    }
    using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
    // Loaded at the first request and kept for the life of the process, because help windows run
    // on this library's code after the call returns.
    static HMODULE hhctrl = ::LoadLibraryW(L"hhctrl.ocx");
    auto htmlHelp = hhctrl ? reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(::GetProcAddress(hhctrl, "HtmlHelpW")))
                           : nullptr;
    if (!htmlHelp) {
        ui::CurrentPrompter().Message(owner, LoadStringText(IDS_HELP_NO_VIEWER), MB_OK | MB_ICONWARNING);
        return false;
    }
    constexpr UINT kDisplayTopic = 0x0000, kDisplayToc = 0x0001;
    // A page is addressed inside the file: "C:\Tools\Solvane.chm::/viewer.html". When the contents
    // are asked for, the topic is ignored.
    if (topic && !contents) wfile += L"::/" + plat::ToWide(topic);
    return htmlHelp(owner, wfile.c_str(), contents ? kDisplayToc : kDisplayTopic, 0) != nullptr;
}

void ShowAboutBox(HWND owner) {
    CAboutDlg dlg;
    dlg.DoModal(owner);
}
