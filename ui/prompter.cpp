#include "ui/prompter.h"

#include "platform/text.h"

#include <optional>

#include <shlobj.h>
#include <shobjidl.h>

namespace ui {

namespace {
int CALLBACK ChooserStarted(HWND chooser, UINT msg, LPARAM, LPARAM initial) {
    if (msg == BFFM_INITIALIZED && initial) ::SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, initial);
    return 0;
}

// The folder picker of Vista and later (IFileOpenDialog choosing folders): the title, the
// initial folder, file-system folders only; a path typed into its name box is taken as typed.
// No value when the system has none (the caller falls back to SHBrowseForFolder).
std::optional<FolderChoice> ModernFolderPicker(HWND owner, const std::wstring& title, const std::wstring& initial,
                                               bool preselect, std::u16string& path) {
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct Uninit {
        bool on;
        ~Uninit() { if (on) ::CoUninitialize(); }
    } uninit{SUCCEEDED(init)};
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))) || !dialog)
        return std::nullopt;
    struct Release {
        IUnknown* p;
        ~Release() { if (p) p->Release(); }
    } releaseDialog{dialog};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR)))
        return std::nullopt;
    dialog->SetTitle(title.c_str());
    if (preselect) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(::SHCreateItemFromParsingName(initial.c_str(), nullptr, IID_PPV_ARGS(&folder))) && folder) {
            dialog->SetFolder(folder);
            folder->Release();
        }
    }
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return FolderChoice::Cancelled;
    if (FAILED(shown)) return std::nullopt;
    IShellItem* result = nullptr;
    if (FAILED(dialog->GetResult(&result)) || !result) return FolderChoice::NotAFolder;
    Release releaseResult{result};
    PWSTR name = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return FolderChoice::NotAFolder;
    path = plat::FromWide(name);
    ::CoTaskMemFree(name);
    return path.empty() ? FolderChoice::NotAFolder : FolderChoice::Chosen;
}
}  // namespace

FolderChoice Prompter::ChooseFolder(HWND owner, const std::u16string& title, const std::u16string& initial,
                                    std::u16string& path) {
    std::wstring wtitle = plat::ToWide(title);
    std::wstring winitial = plat::ToWide(initial);
    DWORD attributes = initial.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(winitial.c_str());
    bool preselect = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (std::optional<FolderChoice> modern = ModernFolderPicker(owner, wtitle, winitial, preselect, path))
        return *modern;
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = wtitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = &ChooserStarted;
    info.lParam = preselect ? reinterpret_cast<LPARAM>(winitial.c_str()) : 0;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    // The shell gives no failure apart from the cancel.
    if (!chosen) return FolderChoice::Cancelled;
    wchar_t buf[MAX_PATH] = {};
    bool ok = ::SHGetPathFromIDListW(chosen, buf) && buf[0];
    ::CoTaskMemFree(chosen);
    if (!ok) return FolderChoice::NotAFolder;
    path = plat::FromWide(buf);
    return FolderChoice::Chosen;
}

int MessageBoxPrompter::Message(HWND owner, const std::u16string& text, UINT type) {
    return ::MessageBoxW(owner, plat::ToWide(text).c_str(), L"Solvane", type);
}

int Prompter::Message(const std::u16string& text, uint32_t type) {
    return Message(::GetActiveWindow(), text, static_cast<UINT>(type));
}

Prompter& CurrentPrompter() {
    static MessageBoxPrompter boxes;
    auto* window = dynamic_cast<Prompter*>(&engine::CurrentPrompter());
    return window ? *window : boxes;
}

}  // namespace ui
