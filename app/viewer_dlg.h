// The cluster viewer (dialog 165, command 142): the units that hold one found file's data, each
// listed by its number, the ones another file now occupies in red, and the bytes of the unit the
// user picks in the hex view. It ends with one of the two undelete results: the whole file, or
// only the units selected in the list (handed to the undelete as a ClusterSelection).
//
// The units come from the one data reader: FAT clusters (with their FAT entries), NTFS clusters
// of carved files and of the MFT's run list (sparse and over-long runs left out; a resident value
// is shown at once with an empty list), physical sectors, and 4096-byte blocks of a Recycle Bin
// entry's file. Whether a unit is in use comes from the volume's cached FAT or bitmap.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reader/data_reader.h"
#include "scan/drive_scan.h"
#include "recovery/undelete.h"
#include "scan/record.h"
#include "ui/dialog.h"

// The data of one list item.
struct ViewerUnit {
    uint64_t unit = 0;       // the unit number (a Recycle Bin entry: the block's index)
    uint32_t unitFree = 1;   // non-zero when no other file uses the unit
    uint64_t position = 0;   // the unit's place in the stream, in units (its VCN for run lists)
};

class CHexEditBase;

class CViewerDlg : public ui::Dialog {
public:
    // The dialog's results besides Close (IDOK) and Escape (IDCANCEL).
    static constexpr INT_PTR kUndeleteAll = 182;        // restore the whole file
    static constexpr INT_PTR kUndeleteSelected = 210;   // restore the selected units only
    // The blocks a Recycle Bin entry's file is shown in.
    static constexpr uint32_t kRecycleBlock = 4096;
    // At most this many units are listed (a ViewerUnit each): a damaged record that claims more
    // (a run list of huge runs, a Recycle Bin size of terabytes) is refused like a FAT file of
    // more clusters than its volume holds.
    static constexpr uint64_t kMaxListedUnits = uint64_t{1} << 24;

    // `owned`: what the scan that found the record kept of the units its volume's files own
    // (DriveScan::owned), so that the red units are the ones its rating counted in use; null or
    // empty: the volume's allocation map alone.
    explicit CViewerDlg(const FileRecord& record, const OwnedUnits* owned = nullptr);
    ~CViewerDlg() override;

    const FileRecord& Record() const { return record_; }
    // The units listed, in list order (empty after a failed initialisation).
    const std::vector<ViewerUnit>& Units() const { return units_; }
    uint32_t UnitSize() const { return unitSize_; }
    uint64_t DataSize() const { return dataSize_; }
    // The list item shown in the hex view (-1: none), and the bytes handed to it.
    int ShownItem() const { return shownItem_; }
    const std::vector<uint8_t>& ShownBytes() const { return shown_; }
    // The hex view attached to control 1005.
    CHexEditBase& HexView() { return *hex_; }
    // The units chosen with "反删除选定内容(&S)", in list order (filled when the dialog ends
    // with kUndeleteSelected).
    const recovery::ClusterSelection& Selection() const { return selection_; }

    // Reads item `k`'s unit and shows it (the caption names it). False, with the previous unit
    // left in view, when the unit cannot be read.
    bool ShowUnit(int k);
    // The text of item `k` (its unit number in decimal).
    std::u16string UnitText(int k) const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    void BuildUnits();
    void FillList();
    void FitHexView();
    bool DrawItem(const DRAWITEMSTRUCT& item);
    void UpdateSelectedButton();
    void CollectSelection();

    const FileRecord& record_;
    const OwnedUnits* owned_;
    recovery::RecordDataReader reader_;
    std::unique_ptr<CHexEditBase> hex_;
    uint32_t unitSize_ = 0;
    uint64_t dataSize_ = 0;
    bool hostBlocks_ = false;         // units are blocks of the Recycle Bin entry's file
    std::vector<ViewerUnit> units_;
    std::vector<uint8_t> buffer_;     // one unit
    std::vector<uint8_t> shown_;      // what the hex view shows
    int shownItem_ = -1;
    recovery::ClusterSelection selection_;
};
