/*
 * Lists the physical drives as rows keyed by drive code, so that a repeated fill updates a drive's
 * row in place instead of adding a second one.
 */
#include "app/hd_view.h"

#include "app/app_images.h"
#include "scan/drive_list.h"

bool CHDView::CreateControl() {
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT}, {u"大小", 70, LVCFMT_LEFT}, {u"模型", 90, LVCFMT_LEFT}}))
        return false;
    RefillDriveList();
    return true;
}

void CHDView::FillDriveList() {
    int position = 0;
    for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
        LPARAM code = 0x7B + static_cast<LPARAM>(d.number);
        int row = -1;
        for (int i = 0; i < list_.Count() && row < 0; ++i)
            if (list_.ItemData(i) == code) row = i;
        // `position` counts the drives of this pass, so a new row goes in at its drive's place in
        // the list just fetched.
        if (row < 0) row = list_.InsertItem(position, d.name, AppImages().physicalDriveImage, code);
        else list_.SetItemText(row, 0, d.name);
        ++position;
        list_.SetItemText(row, 1, DriveSizeText(d.bytes()));
        list_.SetItemText(row, 2, d.model);
    }
}

bool CHDView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != list_.Handle()) return false;
    if (OnActivation(header, result)) return true;
    if (header->code != NM_RCLICK) return false;
    // The popup opens at the mouse's screen position, whichever row, or none, lies under it.
    POINT pt{};
    ::GetCursorPos(&pt);
    ShowContextPopup(hwnd_, kPopupPhysical, pt);
    result = 0;
    return true;
}
