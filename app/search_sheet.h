// The search sheet of command 141, "查找已删除的文件": what to look for, on three pages (the
// name and folder, the size and date, the content). Only OK ("立即查找") leads to a search; each
// page that was shown stores its controls then, a page never shown keeps its defaults.
#pragma once
#include <cstdint>
#include <string>

#include "controls/hex_edit.h"
#include "search/criteria.h"
#include "ui/property_page.h"

// Page 176 "名称": the name pattern and the folder to search.
class CSearchNamePropPage : public ui::PropertyPage {
public:
    explicit CSearchNamePropPage(std::u16string scopePath);
    const std::u16string& ScopePath() const { return scopePath_; }
    // Stored at OK: the folder text (the scope path until then) and the name pattern.
    std::u16string folderPath;
    std::u16string namePattern = u"*";

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnApply() override;

private:
    void Browse();
    std::u16string scopePath_;
};

// Page 224 "大小和日期": a size bound in KB and a modification-date range.
class CSearchSizeDatePropPage : public ui::PropertyPage {
public:
    CSearchSizeDatePropPage();
    bool sizeEnabled = false;
    bool sizeAtLeast = true;   // "最少" (more than the size); else "最多" (at most the size)
    uint64_t sizeKB = 0;
    bool dateEnabled = false;
    uint64_t dateFrom = 0, dateTo = 0;   // the pickers' local times in the FILETIME layout

    // Enables the controls by the check boxes and radio buttons.
    void ApplyEnabling();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    // The KB field's number check: an empty or unreadable field is refused ("请键入一个整数。").
    bool OnKillActive() override;
    void OnApply() override;
};

// Page 225 "内容": a text or a hexadecimal byte string the file's data must hold.
class CSearchContentPropPage : public ui::PropertyPage {
public:
    CSearchContentPropPage();
    bool contentIsHex = false;
    bool contentMatchCase = false;
    std::u16string contentText;

    void ApplyEnabling();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnApply() override;

private:
    CHexEdit hexField_;   // control 1054: hexadecimal digits only
};

class CSearchPropSheet : public ui::PropertySheet {
public:
    static constexpr const char16_t* kCaption = u"查找已删除的文件";
    static constexpr const char16_t* kSearchNow = u"立即查找";

    explicit CSearchPropSheet(std::u16string scopePath);
    // Shows the sheet modally over `parent`; true when it closed with "立即查找".
    bool DoModal(HWND parent);
    // What the pages hold now (their defaults for pages never shown).
    SearchCriteria Criteria() const;

    CSearchNamePropPage namePage;
    CSearchSizeDatePropPage sizeDatePage;
    CSearchContentPropPage contentPage;

protected:
    void OnInitialized() override;
};

// The KB field's text as a number: digits only, not empty, at most 2^64 - 1.
bool ParseKilobytes(const std::u16string& text, uint64_t& value);
// KB times 1024, held at the largest 64-bit value when the product does not fit.
uint64_t KilobytesToBytes(uint64_t kb);
