/*
 * Fills the two shared image lists and records the index of each small picture. LoadSettings runs
 * the steps in a fixed order: lists first, then the settings, then the search picture.
 */
#include "app/app_images.h"

#include "core/settings.h"
#include "resources/resource.h"
#include "ui/dpi.h"

void CAppImages::Build(int dpi) {
    int size = ui::SmallIconSize(dpi);
    smallImages.Create(size, size, ILC_COLOR32 | ILC_MASK, 5, 1);
    // The same icon is added twice, so open and closed deleted folders look alike but keep
    // separate indexes.
    deletedFolderOpenImage = smallImages.AddIcon(IDI_DELETED_FOLDER);
    deletedFolderImage = smallImages.AddIcon(IDI_DELETED_FOLDER);
    deletedFileImage = smallImages.AddIcon(IDI_DELETED_FILE);
    folderImage = smallImages.AddIcon(IDI_FOLDER);
    folderOpenImage = smallImages.AddIcon(IDI_FOLDER_OPEN);
    driveImage = smallImages.AddIcon(IDI_DRIVE);
    computerImage = smallImages.AddIcon(IDI_COMPUTER);
    physicalDriveImage = smallImages.AddIcon(IDI_PHYSICAL_DRIVE);

    // The check boxes are drawn at 16 x 16 on white, which is their transparent colour.
    stateImages.Create(16, 16, ILC_COLOR24 | ILC_MASK, 5, 1);
    const COLORREF white = RGB(255, 255, 255);
    // The order of this list is the order of the state images: blank 0, empty 1, ticked 2, mixed
    // 3, ticked again 4. Reordering it would change what a state number shows.
    for (int id : {IDB_STATE_BLANK, IDB_STATE_EMPTY, IDB_STATE_TICKED, IDB_STATE_MIXED, IDB_STATE_TICKED})
        stateImages.AddMaskedBitmap(id, white);
}

// Added after the pictures from Build, so the indexes stored there stay valid.
void CAppImages::AddSearchImage() { searchImage = smallImages.AddIcon(IDI_SEARCH_RESULT); }

CAppImages& AppImages() {
    static CAppImages images;
    return images;
}

void LoadSettings() {
    CAppImages& images = AppImages();
    images.Build(ui::DpiOf(nullptr));
    AppSettings().LoadSettings();   // the record texts, then the registry values
    images.AddSearchImage();
}
