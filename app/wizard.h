// The scan wizard (command 32938): a property sheet in wizard mode whose four pages choose the
// scan method, the drive, an optional range of units and the file types. Basic scans end on the
// second page; physical and thorough scans go through all four. After Finish the main frame's
// folder tree drops the drive's old result, the scan runs with a progress dialog, and the tree
// shows what it found.
#pragma once
#include <cstdint>
#include <string>

#include "controls/range_slider.h"
#include "controls/tri_state_tree.h"
#include "ui/controls.h"
#include "ui/property_page.h"

class CMainFrame;
class CScanWizard;

// The private message of page 4: recount the ticked types after a click on a box.
constexpr UINT WM_RECOUNT_TYPES = WM_USER + 100;

class CWizardPage : public ui::PropertyPage {
public:
    CWizardPage(int templateId, CScanWizard& wizard) : ui::PropertyPage(templateId), wizard_(wizard) {}

protected:
    // The sheet's wizard buttons (PSWIZB_...), posted as the sheet expects them.
    void SetButtons(DWORD flags) const;
    void SetFinishText(const std::u16string& text) const;
    CScanWizard& wizard_;
};

// Page 1 (245): the scan method and the start-up switch.
class CWizardPage1 : public CWizardPage {
public:
    explicit CWizardPage1(CScanWizard& wizard) : CWizardPage(245, wizard) {}
    int scanMethod = 0;   // 1027 basic, 1059 physical, 1064 thorough; set when leaving the page

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    INT_PTR OnWizardNext() override;
    bool OnCommand(int id, int code, HWND control) override;

private:
    void ShowDescription(int method);
};

// Page 2 (246): the logical volume or physical drive.
class CWizardPage2 : public CWizardPage {
public:
    explicit CWizardPage2(CScanWizard& wizard) : CWizardPage(246, wizard) {}
    std::u16string selectedKey;
    ui::ListView& List() { return list_; }

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    INT_PTR OnWizardNext() override;
    bool OnWizardFinish() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    bool StoreSelection();
    bool TestDevice();
    void Fail(const std::u16string& text);
    ui::ListView list_;
};

// Page 3 (247): the optional partial range.
class CWizardPage3 : public CWizardPage {
public:
    explicit CWizardPage3(CScanWizard& wizard) : CWizardPage(247, wizard) {}
    CRangeSlider& Slider() { return slider_; }
    std::u16string rangeKey;
    bool partialScan = false;
    uint64_t rangeStart = 0, rangeEnd = 0;

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    INT_PTR OnWizardNext() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    bool PartialChosen() const;
    void EnableRange();
    void RefreshEdits();
    int64_t EditValue(int id) const;
    CRangeSlider slider_;
};

// Page 4 (248): the file types, by category.
class CWizardPage4 : public CWizardPage {
public:
    explicit CWizardPage4(CScanWizard& wizard) : CWizardPage(248, wizard) {}
    ~CWizardPage4() override;
    CTriStateTreeCtrl& Tree() { return tree_; }
    // Whether at least one type is ticked.
    bool AnyTicked() const;

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnWizardFinish() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    CTriStateTreeCtrl tree_;
    HIMAGELIST states_ = nullptr;
};

class CScanWizard {
public:
    CScanWizard();
    // Runs the wizard modally; true when it ended with the Finish button.
    bool DoModal(HWND parent);

    bool IsBasic() const { return page1.scanMethod == 1027; }
    bool IsThorough() const { return page1.scanMethod == 1064; }
    // The scan's arguments once the wizard has finished.
    bool Physical() const { return page1.scanMethod == 1059 || page1.scanMethod == 1064; }
    uint64_t FirstUnit() const { return Physical() ? page3.rangeStart : 0; }
    uint64_t EndUnit() const { return Physical() ? page3.rangeEnd : 0; }

    CWizardPage1 page1;
    CWizardPage2 page2;
    CWizardPage3 page3;
    CWizardPage4 page4;
    bool finished = false;
};

// Command 32938: runs the wizard over the main frame and, after Finish, the scan it chose.
void RunScanWizard(CMainFrame& frame);
// Starts the scan a finished wizard chose (the tree's drive item found, rebuilt and selected).
void StartWizardScan(CMainFrame& frame, const CScanWizard& wizard);
