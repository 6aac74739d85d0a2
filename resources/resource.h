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
#define IDD_YESNO 173
#define IDD_UNDELETE_LOG 219
#define IDD_LOGGING 223

// Controls of the logging dialog
#define IDC_LOG_FILE 1013
#define IDC_LOG_ENABLE 1033
#define IDC_LOG_DISABLE 1034

// Controls of the progress dialog
#define IDC_PROGRESS_CANCEL 1000
#define IDC_PROGRESS_BAR 1001
#define IDC_PROGRESS_TEXT 1019

// Controls of the overwrite question (Yes and No are IDYES and IDNO)
#define IDC_YES_TO_ALL 1011
#define IDC_YESNO_TEXT 1012

// Controls of the undelete's error report
#define IDC_UNDELETE_LOG_TEXT 1029

// Commands
#define ID_LOGGING 32927
