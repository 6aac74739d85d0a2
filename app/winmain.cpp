// Solvane.exe: the application object's start-up, message loop and exit.
#include "app/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    CAppApp app;
    if (!app.InitInstance(CommandLineArguments(), show)) return 1;
    int code = app.Run();
    app.ExitInstance();
    return code;
}
