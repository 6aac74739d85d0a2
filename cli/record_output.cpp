#include "cli/record_output.h"

#include <cstdio>

#include "cli/record_times.h"
#include "cli/texts.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/record_view.h"
#include "scan/recycle.h"
#include "scan/tree.h"

namespace cli {

namespace {

bool& UtcListing() {
    static bool utc = false;
    return utc;
}

}  // namespace

void SetUtcListing(bool utc) { UtcListing() = utc; }

nlohmann::json RefJson(const ScannedVolume& v, uint64_t id) {
    if (v.partition == 0 && !v.physical) return id;
    return RecordRef(v, id);
}

nlohmann::json RecordJson(FileRecord& r, const std::string& path, const ScannedVolume& v) {
    const bool carved = v.physical;
    std::u16string status;
    RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
    plat::SystemTime t;
    const bool haveTime = RecordModifiedTime(r, t);
    nlohmann::json j;
    j["id"] = RefJson(v, r.id);
    j["parent"] = RefJson(v, r.parentId);
    j["path"] = path;
    j["name"] = plat::Utf16ToUtf8(r.name);
    j["folder"] = r.isFolder;
    j["deleted"] = r.isDeleted;
    j["size"] = r.size;
    j["chance"] = r.isDeletedFile() ? RecoveryChanceKey(r.chance) : "";
    j["kind"] = carved ? "physical" : RecordKindKey(r.kind);
    j["first_unit"] = r.firstUnit;
    j["modified"] = haveTime ? nlohmann::json(RecordTimeStamp(t, 'T')) : nlohmann::json(nullptr);
    // Every time the format stores, in UTC with its precision; NTFS: the MFT record and the
    // first cluster of the data.
    RecordTimes times;
    if (!carved && ReadRecordTimes(r, times)) {
        nlohmann::json tj = nlohmann::json::object();
        const std::pair<const char*, uint64_t> all[] = {
            {"created", times.created}, {"modified", times.modified}, {"accessed", times.accessed},
            {"mft_changed", times.changed}};
        for (const auto& [key, value] : all)
            if (value) tj[key] = UtcText(value, times.digits);
        j["times"] = tj;
    }
    if (times.mftRecord) {
        j["mft_record"] = r.id;
        j["first_unit"] = times.firstCluster;
    }
    if (r.kind == RecordKind::RecycleBin) {
        j["stored"] = plat::Utf16ToUtf8(r.recyclePath.str());
        j["owner"] = plat::Utf16ToUtf8(RecycleOwner(r));
    }
    return j;
}

std::string FileDetails(FileRecord& r) {
    std::u16string status;
    RecoveryChanceText(status, r);   // rates a deleted NTFS file on first use
    plat::SystemTime t;
    std::string line = std::to_string(r.size);
    RecordTimes times;
    if (UtcListing()) {
        const std::string utc = ReadRecordTimes(r, times) ? UtcText(times.modified, 0, ' ') : std::string();
        line += "  " + (utc.empty() ? std::string("-") : utc);
    } else {
        line += "  " + (RecordModifiedTime(r, t) ? RecordTimeStamp(t, ' ') : std::string("-"));
    }
    line += "  ";
    line += r.isDeleted ? ChanceText(r.chance) : Say(Text::Existing);
    return line;
}

void PrintJsonLine(const nlohmann::json& j) {
    std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace cli
