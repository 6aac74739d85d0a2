/*
 * Keeps the visited items in one vector with a position that Back and Forward move and that Forget
 * shifts to follow erased entries.
 */
#include "app/navigation_history.h"

#include <algorithm>

void NavigationHistory::RecordVisit(Item item) {
    if (pos_ < items_.size() && items_[pos_] == item) return;
    // With A, B, C and the position on A, visiting D leaves A, D.
    if (pos_ < items_.size()) items_.resize(pos_ + 1);
    items_.push_back(item);
    pos_ = items_.size() - 1;
}

NavigationHistory::Item NavigationHistory::Back() {
    if (!CanBack()) return nullptr;
    return items_[--pos_];
}

NavigationHistory::Item NavigationHistory::Forward() {
    if (!CanForward()) return nullptr;
    return items_[++pos_];
}

void NavigationHistory::Clear() {
    items_.clear();
    pos_ = 0;
}

void NavigationHistory::Forget(Item item) {
    // Runs backwards so erasing never shifts an index still to be checked.
    for (size_t i = items_.size(); i-- > 0;) {
        if (items_[i] != item) continue;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        if (pos_ > i) --pos_;
    }
    if (items_.empty()) pos_ = 0;
    else if (pos_ >= items_.size()) pos_ = items_.size() - 1;
}
