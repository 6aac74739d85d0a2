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
    RateRecord(r);   // a deleted NTFS file is rated when it is printed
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

std::string FileDetails(FileRecord& r) {
    RateRecord(r);   // a deleted NTFS file is rated when it is printed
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
