// The views of the main frame's splitter, one header each (the base classes in app/view.h and
// app/record_list_view.h).
#pragma once
#include "app/drive_view.h"
#include "app/file_view.h"
#include "app/hd_view.h"
#include "app/left_view.h"
#include "app/search_view.h"
