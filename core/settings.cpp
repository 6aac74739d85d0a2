/*
 * Holds one process-wide settings object and moves it to and from the platform's store.
 * AppSettings creates it with defaults and record texts, LoadSettings overlays the stored values,
 * and SaveSettings writes the switches and the folder back. The two minimum sizes are read but not
 * written.
 */
#include "core/settings.h"

#include "core/strings.h"
#include "platform/platform.h"

namespace {
// In the order of RecordText.
constexpr uint32_t kRecordTextIds[TEXT_COUNT] = {
    IDS_CHANCE_EXCELLENT,  IDS_CHANCE_UNRECOVERABLE, IDS_CHANCE_POOR,         IDS_CHANCE_GOOD,
    IDS_TYPE_DELETED_FILE, IDS_TYPE_FOLDER,          IDS_TYPE_DELETED_FOLDER, IDS_CHANCE_UNKNOWN};
constexpr size_t kMaxRestoreFolder = 260;
}  // namespace

CAppSettings::CAppSettings() {
    for (int i = 0; i < TEXT_COUNT; ++i) recordTexts[i] = LoadStringText(kRecordTextIds[i]);
}

void CAppSettings::Reset() { *this = CAppSettings(); }

void CAppSettings::LoadSettings() {
    for (int i = 0; i < TEXT_COUNT; ++i) recordTexts[i] = LoadStringText(kRecordTextIds[i]);
    auto store = plat::OpenSettings(false);
    if (store) {
        struct { const char16_t* name; bool* value; } switches[] = {
            {u"SameDriveWarn", &SameDriveWarn},       {u"ShowEmptyFolders", &ShowEmptyFolders},
            {u"ShowRecoveryChanses", &ShowRecoveryChanses}, {u"UseAutoSort", &UseAutoSort},
            {u"ScanRecycleBin", &ScanRecycleBin},     {u"ShowWizardOnStartUp", &ShowWizardOnStartUp},
        };
        // A value missing from the store leaves its switch as it is, so a repeated load keeps the
        // value in memory; the sizes and the folder below fall back to fixed values instead.
        for (auto& s : switches) {
            uint32_t v = 0;
            if (store->ReadDword(s.name, v)) *s.value = (v != 0);
        }
        uint32_t v = 0;
        MinTextFileSize = 800;
        if (store->ReadDword(u"MinTextFileSize", v)) MinTextFileSize = v;
        MinTiffFileSize = 8192;
        if (store->ReadDword(u"MinTiffFileSize", v)) MinTiffFileSize = v;
        std::u16string folder;
        if (store->ReadString(u"RestoreFolder", folder, kMaxRestoreFolder * 2)) {
            // Cuts at the first NUL, so a terminator stored with the text does not become part of
            // the path.
            auto nul = folder.find(u'\0');
            if (nul != std::u16string::npos) folder.resize(nul);
            RestoreFolder = folder;
        } else {
            RestoreFolder.clear();
        }
    }
    // Set even when no store could be opened; the switches, sizes and folder then keep their
    // values.
    loaded = true;
}

bool CAppSettings::SaveSettings() const {
    auto store = plat::OpenSettings(true);
    if (!store) return false;
    bool ok = true;
    // The &= does not short-circuit: after a failed write the others still run, and the result
    // stays false.
    ok &= store->WriteDword(u"SameDriveWarn", SameDriveWarn ? 1 : 0);
    ok &= store->WriteDword(u"ShowEmptyFolders", ShowEmptyFolders ? 1 : 0);
    ok &= store->WriteDword(u"ShowRecoveryChanses", ShowRecoveryChanses ? 1 : 0);
    ok &= store->WriteDword(u"UseAutoSort", UseAutoSort ? 1 : 0);
    ok &= store->WriteDword(u"ShowWizardOnStartUp", ShowWizardOnStartUp ? 1 : 0);
    ok &= store->WriteDword(u"ScanRecycleBin", ScanRecycleBin ? 1 : 0);
    ok &= store->WriteString(u"RestoreFolder", RestoreFolder);
    return ok;
}

CAppSettings& AppSettings() {
    static CAppSettings settings;
    return settings;
}
