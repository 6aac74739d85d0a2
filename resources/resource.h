// Resource, control and command ids of Solvane.exe, each named once, with the numbers the
// program's resources have always used. Ids that carry a string (the strings, and the commands
// with their status-bar text and tool tip) are named in core/strings.tbl instead.
#pragma once

// The string ids (IDS_...) and the commands that have texts (ID_...), from core/strings.tbl.
#include "core/string_ids.h"

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// IDR_MAINFRAME (2): the main menu, the accelerators and the program icon (from the table).
#define IDR_CONTEXT 143          // the eleven context popups

// Dialogs
#define IDD_PROGRESS 9
#define IDD_ABOUTBOX 100
#define IDD_OPTIONS 190
#define IDD_YESNO 173
#define IDD_UNDELETE_LOG 219
#define IDD_VIEWER 165
#define IDD_LOGGING 223
#define IDD_PREVIEW 241
#define IDD_WIZARD_METHOD 245     // the scan wizard's four pages
#define IDD_WIZARD_DRIVE 246
#define IDD_WIZARD_RANGE 247
#define IDD_WIZARD_TYPES 248
#define IDD_SEARCH_NAME 176        // the search sheet's pages
#define IDD_SEARCH_SIZE_DATE 224
#define IDD_SEARCH_CONTENT 225

// Icons: the shared small images, the toolbar's pictures
#define IDI_BACK 232
#define IDI_FORWARD 233
#define IDI_UP 234
#define IDI_UNDELETE 235
#define IDI_SEARCH 236
#define IDI_COMPUTER 244
#define IDI_WIZARD 246
#define IDI_PHYSICAL_DRIVE 257
#define IDI_DRIVE 258
#define IDI_PREVIEW 261
#define IDI_FOLDER_OPEN 263
#define IDI_FOLDER 264
#define IDI_DELETED_FOLDER 265
#define IDI_DELETED_FOLDER_OPEN 266
#define IDI_DELETED_FILE 267
#define IDI_FILE 268
#define IDI_SEARCH_RESULT 269

// Bitmaps: the state images of the tri-state tree
#define IDB_STATE_BLANK 249
#define IDB_STATE_TICKED 250
#define IDB_STATE_MIXED 251
#define IDB_STATE_DISABLED 252
#define IDB_STATE_EMPTY 253
#define IDB_SORT_DOWN 136
#define IDB_SORT_UP 137

// Controls of the progress dialog
#define IDC_PROGRESS_CANCEL 1000
#define IDC_PROGRESS_BAR 1001
#define IDC_PROGRESS_TEXT 1019

// Controls of the options dialog
#define IDC_OPT_NO_AUTOSORT 1022
#define IDC_OPT_HIDE_EMPTY 1023
#define IDC_OPT_NO_CHANCES 1024
#define IDC_OPT_SAME_DRIVE_WARN 1025
#define IDC_OPT_NO_RECYCLE_BIN 1076

// Controls of the scan wizard's pages
#define IDC_WIZ_SHOW_ON_START 1022   // page 1
#define IDC_WIZ_BASIC 1027
#define IDC_WIZ_PHYSICAL 1059
#define IDC_WIZ_THOROUGH 1064
#define IDC_WIZ_DESCRIPTION 1073
#define IDC_WIZ_DRIVES 1063          // page 2
#define IDC_WIZ_PARTIAL 1022         // page 3
#define IDC_WIZ_SLIDER 1068
#define IDC_WIZ_START 1069
#define IDC_WIZ_END 1070
#define IDC_WIZ_TYPES 1065           // page 4

// Controls of the about box
#define IDC_ABOUT_LINK 1031
#define IDC_ABOUT_ICON 1035
#define IDC_ABOUT_TEXT 1036

// Controls of the logging dialog
#define IDC_LOG_FILE 1013
#define IDC_LOG_ENABLE 1033
#define IDC_LOG_DISABLE 1034

// Controls of the overwrite question (Yes and No are IDYES and IDNO)
#define IDC_YES_TO_ALL 1011
#define IDC_YESNO_TEXT 1012

// Controls of the undelete's error report
#define IDC_UNDELETE_LOG_TEXT 1029

// Controls of the picture preview
#define IDC_PREVIEW_PICTURE 1055
#define IDC_PREVIEW_REASON 1056
// Controls of the cluster viewer (Close is IDOK, Help is ID_HELP)
#define IDC_VIEWER_LIST 1003
#define IDC_VIEWER_HEX 1005
#define IDC_VIEWER_UNDELETE_ALL 1010
#define IDC_VIEWER_UNDELETE_SELECTED 1026
#define IDC_VIEWER_CAPTION 1028
// The window class of the viewer's data pane (controls/hex_edit.h attaches to it).
#define VIEWER_HEX_CLASS "CHexEditBase"

// Controls of the search sheet's pages (the content page's 1023 is its own "match case")
#define IDC_SEARCH_NAME 1013
#define IDC_SEARCH_FOLDER 1014
#define IDC_SEARCH_BROWSE 1018
#define IDC_SEARCH_SIZE_ON 1022
#define IDC_SEARCH_DATE_ON 1023
#define IDC_SEARCH_SIZE_KB 1036
#define IDC_SEARCH_LAST_TWO_DAYS 1038
#define IDC_SEARCH_BETWEEN 1039
#define IDC_SEARCH_DATE_FROM 1046
#define IDC_SEARCH_DATE_TO 1048
#define IDC_SEARCH_SIZE_COND 1050
#define IDC_SEARCH_TEXT 1051
#define IDC_SEARCH_TEXT_ON 1052
#define IDC_SEARCH_HEX_ON 1053
#define IDC_SEARCH_HEX 1054
#define IDC_SEARCH_MATCH_CASE 1023

// Commands without texts of their own
#define ID_LOGGING 32927
#define ID_SELECT_ALL 32929
// The recently opened images of the 文件 menu: ID_RECENT_IMAGE + 0 ... 7 (the first has the prompt).
#define ID_RECENT_IMAGE_LAST (ID_RECENT_IMAGE + 7)
// The standard edit and file commands: their keys are in the accelerators, nothing handles them
#define ID_FILE_NEW 57600
#define ID_FILE_SAVE 57603
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_UNDO 57643

// Child windows of the main frame
#define IDW_TOOLBAR ID_VIEW_TOOLBAR        // the frame's standard bar ids are their show/hide commands
#define IDW_STATUS_BAR ID_VIEW_STATUS_BAR
#define IDW_REBAR 59423
#define IDW_SPLITTER 59648
