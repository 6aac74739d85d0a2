// Resource, control and command ids of Solvane.exe, each named once, with the numbers the
// program's resources have always used. String ids live in core/strings.tbl.
#pragma once

// The string ids (IDS_...), generated from core/strings.tbl.
#include "core/string_ids.h"

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Accelerator tables
#define IDR_MAINFRAME 2

// Dialogs
#define IDD_PROGRESS 9
#define IDD_LOGGING 223

// Controls of the logging dialog
#define IDC_LOG_FILE 1013
#define IDC_LOG_ENABLE 1033
#define IDC_LOG_DISABLE 1034

// Controls of the progress dialog
#define IDC_PROGRESS_CANCEL 1000
#define IDC_PROGRESS_BAR 1001
#define IDC_PROGRESS_TEXT 1019

// Commands
#define ID_LOGGING 32927
