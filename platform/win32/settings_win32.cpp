// The settings store on Windows: HKEY_CURRENT_USER\\Software\\Tarnwell\\Solvane.
#include "platform/win32/win.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
constexpr wchar_t kSettingsKey[] = L"Software\\Tarnwell\\Solvane";

// Owns the open key and closes it on destruction. Registry calls return their error code instead
// of setting the thread's last error, so results pass through Fail or Check, which store it for
// LastError.
class RegistrySettings : public SettingsStore {
public:
    explicit RegistrySettings(HKEY key) : key_(key) {}
    ~RegistrySettings() override { ::RegCloseKey(key_); }

    bool ReadDword(const std::u16string& name, uint32_t& value) override {
        DWORD type = 0, v = 0, size = sizeof v;
        LSTATUS rc = ::RegQueryValueExW(key_, ToWide(name).c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(&v), &size);
        // A value of another type or size is refused, and value keeps what the caller put there.
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof v) return Fail(rc);
        value = v;
        return true;
    }
    bool ReadString(const std::u16string& name, std::u16string& value, size_t maxBytes) override {
        std::wstring n = ToWide(name);
        DWORD type = 0, size = 0;
        // The first call asks only for type and size in bytes; the second fetches the data.
        LSTATUS rc = ::RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return Fail(rc);
        // Rounds an odd byte count up and adds one spare unit: 10 bytes give 6 units, 5 bytes give
        // 4. The second call is told only size bytes, so a value that has grown in between fails
        // instead of overrunning.
        std::wstring buf((size + 1) / 2 + 1, L'\0');
        DWORD got = size;
        rc = ::RegQueryValueExW(key_, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
        if (rc != ERROR_SUCCESS) return Fail(rc);
        // Stored strings may end with no terminator, one or several, so the length comes from the
        // bytes received and trailing zeros are then dropped.
        buf.resize(std::min<size_t>(got / 2, buf.size()));
        while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
        // The limit is on the text itself; the terminator that REG_SZ carries does not count.
        if (buf.size() * sizeof(wchar_t) > maxBytes) return Fail(ERROR_MORE_DATA);
        value = FromWide(buf);
        return true;
    }
    bool WriteDword(const std::u16string& name, uint32_t value) override {
        DWORD v = value;
        return Check(::RegSetValueExW(key_, ToWide(name).c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&v), sizeof v));
    }
    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        std::wstring v = ToWide(value);
        // Keeps the byte count within a DWORD: the longest text let through has 2147483645 units,
        // which with the terminator makes 4294967292 bytes.
        if (v.size() >= (0xFFFFFFFFu / 2) - 1) return Fail(ERROR_INVALID_PARAMETER);
        DWORD bytes = static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t));
        return Check(::RegSetValueExW(key_, ToWide(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(v.c_str()), bytes));
    }
    bool DeleteValue(const std::u16string& name) override {
        // Deleting a value that does not exist reports failure, with the system's not-found code.
        return Check(::RegDeleteValueW(key_, ToWide(name).c_str()));
    }

private:
    static bool Fail(LSTATUS rc) {
        // A call that succeeded but returned the wrong type or size has no error code of its own,
        // so it is reported as an invalid parameter.
        SetLastError(rc == ERROR_SUCCESS ? kErrorInvalidParameter : static_cast<uint32_t>(rc));
        return false;
    }
    static bool Check(LSTATUS rc) { return rc == ERROR_SUCCESS || Fail(rc); }
    HKEY key_;
};
}  // namespace

std::unique_ptr<SettingsStore> OpenSettings(bool create) {
    HKEY key = nullptr;
    // Creating also opens a key that already exists. Without create, a missing key gives nullptr,
    // so nothing is added to the registry.
    LSTATUS rc = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0,
                                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                        : ::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ | KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<uint32_t>(rc));
        return nullptr;
    }
    return std::make_unique<RegistrySettings>(key);
}

}  // namespace plat
