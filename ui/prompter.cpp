/*
 * Puts questions to the user through a replaceable object. CurrentPrompter hands out the installed
 * prompter or, without one, a shared message-box prompter; SetPrompter returns the pointer it
 * replaces, so a caller can put it back later. A prompter that overrides only Message still
 * inherits the shell's folder chooser.
 */
#include "ui/prompter.h"

#include "platform/text.h"

#include <shlobj.h>

namespace ui {

namespace {
// Borrowed, not owned: an installed prompter must stay alive until another one, or null, replaces
// it.
Prompter* installed = nullptr;
}

namespace {
int CALLBACK ChooserStarted(HWND chooser, UINT msg, LPARAM, LPARAM initial) {
    // The selection can be made only once the chooser's window exists. TRUE says that `initial` is
    // a path string and not a PIDL.
    if (msg == BFFM_INITIALIZED && initial) ::SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, initial);
    return 0;
}
}  // namespace

FolderChoice Prompter::ChooseFolder(HWND owner, const std::u16string& title, const std::u16string& initial,
                                    std::u16string& path) {
    std::wstring wtitle = plat::ToWide(title);
    std::wstring winitial = plat::ToWide(initial);
    DWORD attributes = initial.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(winitial.c_str());
    bool preselect = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = wtitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = &ChooserStarted;
    // The callback gets this raw pointer, so winitial has to live until SHBrowseForFolderW
    // returns.
    info.lParam = preselect ? reinterpret_cast<LPARAM>(winitial.c_str()) : 0;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    // The shell gives no failure apart from the cancel.
    if (!chosen) return FolderChoice::Cancelled;
    wchar_t buf[MAX_PATH] = {};
    // A chosen item without a file-system path ends as NotAFolder, and `path` keeps its old value.
    bool ok = ::SHGetPathFromIDListW(chosen, buf) && buf[0];
    ::CoTaskMemFree(chosen);
    if (!ok) return FolderChoice::NotAFolder;
    path = plat::FromWide(buf);
    return FolderChoice::Chosen;
}

int MessageBoxPrompter::Message(HWND owner, const std::u16string& text, UINT type) {
    return ::MessageBoxW(owner, plat::ToWide(text).c_str(), L"Solvane", type);
}

Prompter& CurrentPrompter() {
    static MessageBoxPrompter boxes;
    return installed ? *installed : boxes;
}

Prompter* SetPrompter(Prompter* p) {
    Prompter* old = installed;
    installed = p;
    return old;
}

}  // namespace ui
