/*
 * Gives these tests short, unqualified names for the testfs helpers.
 */
#pragma once
#include "tests/common/test_files.h"

using testfs::ReadAll;
using testfs::TempPath;

inline bool FileExists(const std::string& path) { return testfs::Exists(path); }
