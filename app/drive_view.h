// CDriveView: the logical drives (the right pane's view 3). Activating a row selects the
// drive's node in the tree.
#pragma once
#include <cstdint>
#include <string>

#include "app/view.h"

class CDriveView : public CDriveListView {
public:
    // Adds a row for every logical drive that has none yet (item data: the drive letter).
    void FillDriveList() override;

protected:
    bool CreateControl() override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
};

// The name a logical drive is shown with: the shell's display name, or for a registered disk
// image its file name and the letter it got ("card.img (Z:)"), for a named GPT partition of a
// registered whole disk with the partition's name ("disk.img: data (Y:)").
std::u16string DriveDisplayName(const std::u16string& root);
// "%.1f Gb", "%.1f Mb", "%.1f Kb" or "%d 字节" for a size in bytes.
std::u16string DriveListSizeText(uint64_t bytes);
