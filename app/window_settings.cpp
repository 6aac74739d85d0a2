#include "app/window_settings.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace winsettings {
namespace {
constexpr size_t kMaxText = 4096;

bool ReadText(const std::u16string& name, std::u16string& value) {
    auto store = plat::OpenSettings(false);
    if (!store || !store->ReadString(name, value, kMaxText)) return false;
    if (auto nul = value.find(u'\0'); nul != std::u16string::npos) value.resize(nul);
    return true;
}

void WriteText(const std::u16string& name, const std::u16string& value) {
    if (auto store = plat::OpenSettings(true)) store->WriteString(name, value);
}

std::u16string RecentName(size_t i) { return u"RecentImage" + plat::Utf8ToUtf16(std::to_string(i + 1)); }

bool SamePath(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (plat::AsciiLower(a[i]) != plat::AsciiLower(b[i])) return false;
    return true;
}
}  // namespace

bool ParseNumbers(const std::u16string& text, std::vector<int>& out) {
    out.clear();
    if (text.empty()) return false;
    size_t i = 0;
    while (i <= text.size()) {
        bool negative = false;
        if (i < text.size() && text[i] == u'-') {
            negative = true;
            ++i;
        }
        long long v = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 9) {
            v = v * 10 + (text[i] - u'0');
            ++i;
            ++digits;
        }
        if (digits == 0) return false;
        out.push_back(static_cast<int>(negative ? -v : v));
        if (i == text.size()) return true;
        if (text[i] != u',') return false;
        ++i;
    }
    return false;
}

std::u16string JoinNumbers(const std::vector<int>& numbers) {
    std::string s;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(numbers[i]);
    }
    return plat::Utf8ToUtf16(s);
}

bool LoadPlacement(RECT& normal, bool& maximised) {
    std::u16string text;
    std::vector<int> n;
    if (!ReadText(u"WindowPlacement", text) || !ParseNumbers(text, n) || n.size() != 5) return false;
    if (n[2] - n[0] < 100 || n[3] - n[1] < 100) return false;
    normal = RECT{n[0], n[1], n[2], n[3]};
    maximised = n[4] != 0;
    return true;
}

void SavePlacement(const RECT& r, bool maximised) {
    WriteText(u"WindowPlacement", JoinNumbers({static_cast<int>(r.left), static_cast<int>(r.top),
                                               static_cast<int>(r.right), static_cast<int>(r.bottom),
                                               maximised ? 1 : 0}));
}

int LoadSplitterWidth(int fallback) {
    auto store = plat::OpenSettings(false);
    uint32_t v = 0;
    if (!store || !store->ReadDword(u"SplitterPosition", v) || v < 20 || v > 4000) return fallback;
    return static_cast<int>(v);
}

void SaveSplitterWidth(int width96) {
    if (width96 <= 0) return;
    if (auto store = plat::OpenSettings(true)) store->WriteDword(u"SplitterPosition", static_cast<uint32_t>(width96));
}

std::vector<int> LoadColumnWidths(const std::u16string& name, size_t count) {
    std::u16string text;
    std::vector<int> n;
    if (!ReadText(name, text) || !ParseNumbers(text, n) || n.size() != count) return {};
    for (int w : n)
        if (w <= 0 || w > 4000) return {};
    return n;
}

void SaveColumnWidths(const std::u16string& name, const std::vector<int>& widths96) {
    WriteText(name, JoinNumbers(widths96));
}

std::vector<std::u16string> LoadRecentImages() {
    std::vector<std::u16string> paths;
    for (size_t i = 0; i < kMaxRecentImages; ++i) {
        std::u16string p;
        if (ReadText(RecentName(i), p) && !p.empty()) paths.push_back(p);
    }
    return paths;
}

void SaveRecentImages(const std::vector<std::u16string>& paths) {
    auto store = plat::OpenSettings(true);
    if (!store) return;
    for (size_t i = 0; i < kMaxRecentImages; ++i) {
        if (i < paths.size()) store->WriteString(RecentName(i), paths[i]);
        else store->DeleteValue(RecentName(i));
    }
}

void AddRecentImage(std::vector<std::u16string>& paths, const std::u16string& path) {
    for (size_t i = 0; i < paths.size();) {
        if (SamePath(paths[i], path)) paths.erase(paths.begin() + static_cast<long>(i));
        else ++i;
    }
    paths.insert(paths.begin(), path);
    if (paths.size() > kMaxRecentImages) paths.resize(kMaxRecentImages);
}

}  // namespace winsettings
