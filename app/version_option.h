// Solvane.exe --version: the program's version on the console it was started from (or in a
// message box when it has none), instead of the main window.
#pragma once

// True when the command line asks for the version, which has then been shown.
bool ShowVersionIfAsked();
