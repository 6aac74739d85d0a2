// The options dialog (190): five settings, four of them as boxes worded the other way round.
// OK stores them (SaveSettings); Cancel changes nothing.
#pragma once
#include "ui/dialog.h"

class COptionsDlg : public ui::Dialog {
public:
    COptionsDlg();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
