// Solvane.exe: the application object's start-up, message loop and exit (or, with --version,
// only the version).
#include "app/app.h"
#include "app/version_option.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    if (ShowVersionIfAsked()) return 0;
    CAppApp app;
    if (!app.InitInstance(CommandLineArguments(), show)) return 1;
    int code = app.Run();
    app.ExitInstance();
    return code;
}
