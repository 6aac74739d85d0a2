// The image lists every view shares (built once at start-up, before any window exists) and the
// index of each picture in them. Views keep these indexes, never numbers of their own.
#pragma once
#include "ui/controls.h"

struct CAppImages {
    ui::ImageList smallImages;   // 16 x 16 at 96 DPI, scaled with the screen's DPI
    ui::ImageList stateImages;   // the tri-state tree's check boxes
    int deletedFolderOpenImage = -1, deletedFolderImage = -1, deletedFileImage = -1, folderImage = -1,
        folderOpenImage = -1, driveImage = -1, computerImage = -1, physicalDriveImage = -1, searchImage = -1;

    // Steps 1 and 2 of loading the settings: both lists, in their fixed order.
    void Build(int dpi);
    // Step 4: the search picture, appended after the record texts are loaded.
    void AddSearchImage();
};

CAppImages& AppImages();

// Loads everything CAppSettings holds: the image lists, the record texts and the registry values.
void LoadSettings();
