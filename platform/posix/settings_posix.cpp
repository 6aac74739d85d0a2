// The settings store on POSIX systems: a small text file of "name=type:value" lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
// Keeps named numbers and strings in a text file whose place comes from the environment.
// OpenSettings finds the path, creates the file and its folders if asked, and hands the path to a
// FileSettings object that loads every usable line into a map. Reads are answered from that map
// and do not see later changes to the file; each write or delete changes the map and then rewrites
// the whole file.
std::string SettingsPath() {
    if (const char* p = std::getenv("SOLVANE_SETTINGS"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else return {};
    return base + "/solvane/settings";
}

class FileSettings : public SettingsStore {
public:
    explicit FileSettings(std::string path) : path_(std::move(path)) { Load(); }
    bool ReadDword(const std::u16string& name, uint32_t& value) override {
        auto it = values_.find(Utf16ToUtf8(name));
        // The type prefix must match, so asking for a number under a name that holds a string
        // fails and leaves value alone.
        if (it == values_.end() || it->second.rfind("dword:", 0) != 0) return false;
        char* end = nullptr;
        unsigned long v = std::strtoul(it->second.c_str() + 6, &end, 10);
        // Anything left after the digits makes the read fail, as with dword:12x.
        if (!end || *end) return false;
        value = static_cast<uint32_t>(v);
        return true;
    }
    bool ReadString(const std::u16string& name, std::u16string& value, size_t maxBytes) override {
        auto it = values_.find(Utf16ToUtf8(name));
        if (it == values_.end() || it->second.rfind("sz:", 0) != 0) return false;
        std::u16string v = Unescape(it->second.substr(3));
        // Counts two bytes per UTF-16 unit, so a limit of 6 admits three units.
        if (v.size() * 2 > maxBytes) return false;
        value = v;
        return true;
    }
    bool WriteDword(const std::u16string& name, uint32_t value) override {
        values_[Utf16ToUtf8(name)] = "dword:" + std::to_string(value);
        return Save();
    }
    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        values_[Utf16ToUtf8(name)] = "sz:" + Escape(value);
        return Save();
    }
    bool DeleteValue(const std::u16string& name) override {
        values_.erase(Utf16ToUtf8(name));
        return Save();
    }

private:
    static std::string Escape(const std::u16string& v) {
        std::string s = Utf16ToUtf8(v), o;
        for (char c : s) {
            // Doubling the backslash keeps a typed backslash and n distinct from an escaped line
            // break.
            if (c == '\\') o += "\\\\";
            else if (c == '\n') o += "\\n";
            else if (c == '\r') o += "\\r";
            else if (c == '\0') o += "\\0";
            else o += c;
        }
        return o;
    }
    static std::u16string Unescape(const std::string& s) {
        std::string o;
        for (size_t i = 0; i < s.size(); ++i) {
            // A lone backslash at the very end has nothing to escape and is kept as it is.
            if (s[i] == '\\' && i + 1 < s.size()) {
                char n = s[++i];
                o += n == 'n' ? '\n' : n == 'r' ? '\r' : n == '0' ? '\0' : n;
            } else {
                o += s[i];
            }
        }
        return Utf8ToUtf16(o);
    }
    void Load() {
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            // The value keeps its prefix and escapes here; decoding waits until it is read.
            values_[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    bool Save() {
        // Writing to a second file leaves the current settings in place if it cannot be opened.
        std::string tmp = path_ + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            if (!out) return false;
            for (auto& [k, v] : values_) out << k << '=' << v << '\n';
            if (!out) return false;
        }
        return ::rename(tmp.c_str(), path_.c_str()) == 0;
    }
    std::string path_;
    std::map<std::string, std::string> values_;
};

bool MakeParents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        // For /a/b/settings this makes /a and then /a/b; the file name has no slash after it and
        // is not made a folder.
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<SettingsStore> OpenSettings(bool create) {
    std::string path = SettingsPath();
    if (path.empty()) return nullptr;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // Without create, a missing file gives null and nothing is made on disk.
        if (!create || !MakeParents(path)) return nullptr;
        std::ofstream touch(path, std::ios::app);
        if (!touch) return nullptr;
    }
    return std::make_unique<FileSettings>(path);
}

}  // namespace plat
