// The program's top-level window until the main frame takes its place: a plain window titled
// "Solvane" that routes the accelerator commands.
#pragma once
#include "ui/window.h"

class CMainWindow : public ui::CustomWindow {
public:
    static constexpr const wchar_t* kClassName = L"SolvaneMainWindow";
    bool Create();

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    bool OnCommand(int id);
};
