// What the window remembers of itself between runs, beside the program's settings in the same
// store: the main window's place, the splitter's position, the lists' column widths and the
// recently opened disk images. A value that is missing or cannot be read leaves the default.
#pragma once
#include <string>
#include <vector>

#include "platform/win32/win.h"

namespace winsettings {

constexpr size_t kMaxRecentImages = 8;

// The main window's normal rectangle and whether it was maximised. False when none is stored
// or the stored one is damaged (an empty or inverted rectangle, a text that is not four or five
// numbers).
bool LoadPlacement(RECT& normal, bool& maximised);
void SavePlacement(const RECT& normal, bool maximised);

// The left pane's width in pixels at 96 DPI; `fallback` when none is stored.
int LoadSplitterWidth(int fallback);
void SaveSplitterWidth(int width96);

// The column widths of list `name` at 96 DPI (the user's widths): exactly `count` positive
// numbers, or empty.
std::vector<int> LoadColumnWidths(const std::u16string& name, size_t count);
void SaveColumnWidths(const std::u16string& name, const std::vector<int>& widths96);

// The recently opened images, the newest first (at most kMaxRecentImages).
std::vector<std::u16string> LoadRecentImages();
void SaveRecentImages(const std::vector<std::u16string>& paths);
// Puts `path` first (once, compared without regard to case), keeping at most kMaxRecentImages.
void AddRecentImage(std::vector<std::u16string>& paths, const std::u16string& path);

// Helpers of the stored texts: numbers separated by commas ("10,20,-3"); false for anything else.
bool ParseNumbers(const std::u16string& text, std::vector<int>& out);
std::u16string JoinNumbers(const std::vector<int>& numbers);

}  // namespace winsettings
