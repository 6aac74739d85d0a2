// The version of Solvane.exe and solvane-cli: the one place it is written. Plain macros, so that
// the resource script, the installer and the Debian package (read by CMake) can use it too.
#pragma once

#define SOLVANE_VERSION_MAJOR 3
#define SOLVANE_VERSION_MINOR 2
#define SOLVANE_VERSION "3.2"
