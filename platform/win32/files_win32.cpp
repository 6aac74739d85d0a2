// Ordinary files and folders on Windows.
#include "platform/win32/win.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
using win::kMaxTransfer;
using win::TakeLastError;

class Win32File : public File {
public:
    explicit Win32File(HANDLE h) : h_(h) {}
    ~Win32File() override { ::CloseHandle(h_); }
    bool Write(const void* data, size_t length) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0) {
            DWORD want = static_cast<DWORD>(std::min(length, kMaxTransfer));
            DWORD done = 0;
            if (!::WriteFile(h_, p, want, &done, nullptr)) {
                TakeLastError();
                return false;
            }
            if (done == 0) {
                SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            p += done;
            length -= done;
        }
        return true;
    }
    bool Read(void* data, size_t length, size_t& got) override {
        got = 0;
        while (got < length) {
            DWORD want = static_cast<DWORD>(std::min(length - got, kMaxTransfer));
            DWORD done = 0;
            if (!::ReadFile(h_, static_cast<uint8_t*>(data) + got, want, &done, nullptr)) {
                TakeLastError();
                return false;
            }
            if (done == 0) break;
            got += done;
        }
        return true;
    }
    bool Seek(uint64_t offset) override {
        if (offset > static_cast<uint64_t>(LLONG_MAX)) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
        LARGE_INTEGER li;
        li.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) {
            TakeLastError();
            return false;
        }
        return true;
    }
    bool SetEnd() override {
        if (!::SetEndOfFile(h_)) {
            TakeLastError();
            return false;
        }
        return true;
    }
    uint64_t Size() override {
        LARGE_INTEGER s{};
        return ::GetFileSizeEx(h_, &s) ? static_cast<uint64_t>(s.QuadPart) : 0;
    }

private:
    HANDLE h_;
};

}  // namespace

std::unique_ptr<File> OpenFile(const std::u16string& path, CreateMode mode, bool write) {
    DWORD disposition = mode == CreateMode::CreateNew      ? CREATE_NEW
                        : mode == CreateMode::CreateAlways ? CREATE_ALWAYS
                                                           : OPEN_EXISTING;
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    HANDLE h = ::CreateFileW(ToWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TakeLastError();
        return nullptr;
    }
    return std::make_unique<Win32File>(h);
}

bool CopyFile(const std::u16string& from, const std::u16string& to, bool failIfExists) {
    if (!::CopyFileW(ToWide(from).c_str(), ToWide(to).c_str(), failIfExists)) {
        TakeLastError();
        return false;
    }
    return true;
}

bool DeleteFile(const std::u16string& path) {
    if (!::DeleteFileW(ToWide(path).c_str())) {
        TakeLastError();
        return false;
    }
    return true;
}

bool CreateDirectory(const std::u16string& path) {
    if (!::CreateDirectoryW(ToWide(path).c_str(), nullptr)) {
        TakeLastError();
        return false;
    }
    return true;
}

uint32_t GetFileAttributes(const std::u16string& path) {
    DWORD a = ::GetFileAttributesW(ToWide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) TakeLastError();
    return a;
}

bool ListDirectory(const std::u16string& folder, std::vector<DirEntry>& out) {
    out.clear();
    std::wstring pattern = ToWide(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = ::GetLastError();
        // An empty root folder has not even "." to show.
        DWORD a = ::GetFileAttributesW(ToWide(folder).c_str());
        if (e == ERROR_FILE_NOT_FOUND && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        SetLastError(e);
        return false;
    }
    do {
        if (!std::wcscmp(fd.cFileName, L".") || !std::wcscmp(fd.cFileName, L"..")) continue;
        DirEntry e;
        e.name = FromWide(fd.cFileName);
        e.attributes = fd.dwFileAttributes;
        e.size = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? 0
                     : (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        e.lastWrite = win::FromFileTime(fd.ftLastWriteTime);
        out.push_back(std::move(e));
    } while (::FindNextFileW(h, &fd));
    DWORD e = ::GetLastError();
    ::FindClose(h);
    if (e != ERROR_NO_MORE_FILES) {
        SetLastError(e);
        return false;
    }
    return true;
}

}  // namespace plat
