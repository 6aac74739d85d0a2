// The process-wide settings and shared record texts. The Windows program adds its image
// lists beside them; everything here is read by the engine.
#pragma once
#include <cstdint>
#include <string>

// Indexes of the record texts, in the order they are loaded.
enum RecordText : int {
    TEXT_EXCELLENT = 0,       // IDS_CHANCE_EXCELLENT
    TEXT_UNRECOVERABLE = 1,   // IDS_CHANCE_UNRECOVERABLE
    TEXT_POOR = 2,            // IDS_CHANCE_POOR
    TEXT_GOOD = 3,            // IDS_CHANCE_GOOD
    TEXT_DELETED_FILE = 4,    // IDS_TYPE_DELETED_FILE
    TEXT_FOLDER = 5,          // IDS_TYPE_FOLDER
    TEXT_DELETED_FOLDER = 6,  // IDS_TYPE_DELETED_FOLDER
    TEXT_UNKNOWN = 7,         // IDS_CHANCE_UNKNOWN
    TEXT_COUNT = 8
};

struct CAppSettings {
    bool loaded = false;
    bool UseAutoSort = false;
    bool ShowEmptyFolders = true;
    bool ShowRecoveryChanses = true;
    bool SameDriveWarn = true;
    bool ShowWizardOnStartUp = true;
    bool ScanRecycleBin = true;
    std::u16string RestoreFolder;            // at most 260 characters
    std::u16string recordTexts[TEXT_COUNT];
    uint32_t MinTextFileSize = 800;          // read only
    uint32_t MinTiffFileSize = 8192;         // read only

    CAppSettings();   // defaults, with the record texts already loaded
    // Loads the record texts and the stored values (missing values keep their defaults).
    void LoadSettings();
    // Writes the six switches and RestoreFolder; false when the store cannot be opened.
    bool SaveSettings() const;
    // Back to the defaults (tests).
    void Reset();
};

// The one process-wide settings object.
CAppSettings& AppSettings();
