// The back/forward history of the folder tree: the tree items visited, in order, and the
// current position (an element, or the end when nothing is current).
#pragma once
#include <cstddef>
#include <vector>

class NavigationHistory {
public:
    using Item = const void*;   // a tree item handle

    // The tree's selection moved to `item`: forward entries are dropped, `item` becomes current.
    // Visiting the current item again changes nothing.
    void RecordVisit(Item item);
    bool CanBack() const { return pos_ < items_.size() && pos_ > 0; }
    bool CanForward() const { return pos_ + 1 < items_.size(); }
    // Moves the position and returns the item now current (null when the move is not possible).
    Item Back();
    Item Forward();
    Item Current() const { return pos_ < items_.size() ? items_[pos_] : nullptr; }
    void Clear();
    size_t Size() const { return items_.size(); }
    // Forgets `item` wherever it appears (its tree item was deleted).
    void Forget(Item item);

private:
    std::vector<Item> items_;
    size_t pos_ = 0;   // == items_.size(): the end
};
