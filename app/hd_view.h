// CHDView: the physical drives (the right pane's view 4). Activating a row selects the drive's
// node in the tree; a right click shows the physical drive's popup.
#pragma once
#include "app/view.h"

class CHDView : public CDriveListView {
public:
    // Sets or adds the row of every physical drive that opens (item data: the drive code, the
    // drive number + 0x7B), named by its place among them; rows of drives gone stay.
    void FillDriveList() override;

protected:
    bool CreateControl() override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
};
