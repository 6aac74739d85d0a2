#include "cli/record_output.h"

#include <cstdio>

#include "cli/texts.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/record_view.h"
#include "scan/recycle.h"
#include "scan/tree.h"

namespace cli {

nlohmann::json RecordJson(FileRecord& r, const std::string& path, bool carved) {
    std::u16string status;
    RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
    plat::SystemTime t;
    const bool haveTime = RecordModifiedTime(r, t);
    nlohmann::json j;
    j["id"] = r.id;
    j["parent"] = r.parentId;
    j["path"] = path;
    j["name"] = plat::Utf16ToUtf8(r.name);
    j["folder"] = r.isFolder;
    j["deleted"] = r.isDeleted;
    j["size"] = r.size;
    j["chance"] = r.isDeletedFile() ? RecoveryChanceKey(r.chance) : "";
    j["kind"] = carved ? "physical" : RecordKindKey(r.kind);
    j["first_unit"] = r.firstUnit;
    j["modified"] = haveTime ? nlohmann::json(RecordTimeStamp(t, 'T')) : nlohmann::json(nullptr);
    if (r.kind == RecordKind::RecycleBin) {
        j["stored"] = plat::Utf16ToUtf8(r.recyclePath.str());
        j["owner"] = plat::Utf16ToUtf8(RecycleOwner(r));
    }
    return j;
}

std::string PrintableText(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    auto escape = [&](unsigned v) {
        out += "\\x";
        out += kHex[(v >> 4) & 0xF];
        out += kHex[v & 0xF];
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(s[++i]));   // U+0080 ... U+009F
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FileDetails(FileRecord& r) {
    std::u16string status;
    RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
    plat::SystemTime t;
    std::string line = std::to_string(r.size);
    line += "  " + (RecordModifiedTime(r, t) ? RecordTimeStamp(t, ' ') : std::string("-"));
    line += "  ";
    line += r.isDeleted ? ChanceText(r.chance) : Say(Text::Existing);
    return line;
}

void PrintJsonLine(const nlohmann::json& j) {
    std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace cli
