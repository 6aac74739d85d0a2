// The range slider and the tri-state tree under Wine, driven by messages: the slider's ends
// under the mouse and the arrow keys with its notifications, and the tree's check rules.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_images.h"
#include "controls/range_slider.h"
#include "controls/tri_state_tree.h"
#include "ui/controls.h"

namespace {

// A top-level window that records the slider's notifications.
std::vector<WPARAM> g_notes;
// Keeps the wParam of WM_RANGE_CHANGED in order of arrival, so a test can compare both the number
// of notifications and what moved: 0 for the left end, 1 for the right end, 2 for both together.
LRESULT CALLBACK ParentProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_RANGE_CHANGED) {
        g_notes.push_back(w);
        return 0;
    }
    return ::DefWindowProcW(h, msg, w, l);
}
// From the second test on the registration fails because the class exists already; the result is
// not looked at, since CreateWindowExW needs just the name. Without WS_VISIBLE the window stays
// hidden.
HWND MakeParent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SliderTestParent";
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, L"SliderTestParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 200, nullptr, nullptr,
                             wc.hInstance, nullptr);
}

// MAKELPARAM keeps the low 16 bits of a coordinate: x = -50 travels as 0xFFCE and has to be read
// as a signed word to be negative again.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// A sent WM_KEYDOWN does not touch the key state, so Shift and Ctrl are first written into the
// thread's keyboard table, where GetKeyState looks; 0x80 is the bit for a key held down.
void Key(HWND h, WPARAM vk, bool shift, bool ctrl) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    ::SetKeyboardState(keys);
    ::SendMessageW(h, WM_KEYDOWN, vk, 1);
    keys[VK_SHIFT] = keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
}

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = MakeParent();
        // 424 x 16: arrows of 12 pixels and a track of 400.
        ASSERT_TRUE(slider.Create(parent, 1068, {10, 10, 434, 26}));
        g_notes.clear();
    }
    void TearDown() override { ::DestroyWindow(parent); }
    HWND parent = nullptr;
    CRangeSlider slider;
};

TEST_F(SliderTest, BoundsPositionsAndTheirNotifications) {
    EXPECT_EQ(slider.ArrowWidth(), 12);
    EXPECT_EQ(slider.TrackLength(), 400);
    slider.SetBounds(10, 0);
    EXPECT_EQ(slider.GetMin(), 0);
    EXPECT_EQ(slider.GetMax(), 10);
    slider.SetBounds(0, 3000);
    g_notes.clear();
    // 5000 lies beyond the upper bound and is cut to 3000; the one notification expected is 1, for
    // the right end.
    slider.SetPositions(0, 5000);
    EXPECT_EQ(slider.GetRight(), 3000);
    EXPECT_EQ(g_notes, std::vector<WPARAM>{1});
    // Bounds 0 ... 0: the range is 0 ... 0 and both handles sit at the start of the track.
    slider.SetBounds(0, 0);
    EXPECT_EQ(slider.GetLeft(), 0);
    EXPECT_EQ(slider.GetRight(), 0);
    ::SendMessageW(slider.Handle(), WM_SIZE, 0, 0);
    EXPECT_EQ(slider.LeftHandle().left, 0);
    EXPECT_EQ(slider.RightHandle().left, 12);
}

// One row: the range, then a press, a move and a release at x (or a key), and the ends after.
struct Move {
    const char* what;
    double min, max, left, right;
    // A handle covers 12 pixels, the right one shifted by 12. With bounds 0 ... 1000 a pixel is
    // worth 2.5, so a left end of 500 is grabbed at 200 + 6 = 206 and a right end of 500 at 200 +
    // 12 + 6 = 218.
    int pressX, moveX;     // pressX < 0: a key instead
    WPARAM key;
    bool shift, ctrl;
    double wantLeft, wantRight;
    // The exact list: a drag must report once for press, move and release together, and a key that
    // is not handled must report nothing.
    std::vector<WPARAM> notes;
};

TEST_F(SliderTest, MouseAndKeysKeepMinLeftRightMaxInOrder) {
    // Dragging from 6 to 206 is 200 pixels, or 500 units. The bar moved from 132 to 420 would add
    // 720 to 200 ... 400, but stops after 600 so that its width of 200 survives. The key rows have
    // bounds up to 1000000, where one pixel is worth 2500. A handled key notifies even when the
    // ends cannot move.
    const Move rows[] = {
        {"left handle to the middle", 0, 1000, 0, 1000, 6, 206, 0, false, false, 500, 1000, {0}},
        {"left handle past the right one", 0, 1000, 0, 600, 6, 500, 0, false, false, 600, 600, {0}},
        {"left handle before the start", 0, 1000, 500, 1000, 206, -50, 0, false, false, 0, 1000, {0}},
        {"right handle to the middle", 0, 1000, 0, 1000, 418, 218, 0, false, false, 0, 500, {1}},
        {"right handle past the left one", 0, 1000, 400, 1000, 418, 10, 0, false, false, 400, 400, {1}},
        {"right handle past the end", 0, 1000, 0, 500, 218, 600, 0, false, false, 0, 1000, {1}},
        {"bar against the start keeps its width", 0, 1000, 200, 400, 132, 32, 0, false, false, 0, 200, {2}},
        {"bar against the end keeps its width", 0, 1000, 200, 400, 132, 420, 0, false, false, 800, 1000, {2}},
        {"bar moved inside", 0, 1000, 200, 400, 132, 172, 0, false, false, 300, 500, {2}},
        {"Right moves both ends one pixel's worth", 0, 1000000, 100000, 500000, -1, 0, VK_RIGHT, false, false,
         102500, 502500, {2}},
        {"Left moves both ends back", 0, 1000000, 100000, 500000, -1, 0, VK_LEFT, false, false, 97500, 497500, {2}},
        {"Shift+Right moves the right end only", 0, 1000000, 100000, 500000, -1, 0, VK_RIGHT, true, false, 100000,
         502500, {1}},
        {"Shift+Left on equal ends changes nothing", 0, 1000000, 5000, 5000, -1, 0, VK_LEFT, true, false, 5000,
         5000, {1}},
        {"Left at the start changes nothing", 0, 1000000, 0, 500000, -1, 0, VK_LEFT, false, false, 0, 500000, {2}},
        {"Right at the end changes nothing", 0, 1000000, 0, 1000000, -1, 0, VK_RIGHT, false, false, 0, 1000000, {2}},
        {"Ctrl+Right is not ours", 0, 1000000, 0, 500000, -1, 0, VK_RIGHT, false, true, 0, 500000, {}},
        {"Up is not ours", 0, 1000000, 0, 500000, -1, 0, VK_UP, false, false, 0, 500000, {}},
    };
    HWND h = slider.Handle();
    for (const Move& r : rows) {
        // Bounds go first, because SetPositions cuts its values to the bounds in force, and the
        // row before may have left narrower ones.
        slider.SetBounds(r.min, r.max);
        slider.SetPositions(r.left, r.right);
        ::SendMessageW(h, WM_SIZE, 0, 0);
        g_notes.clear();
        if (r.pressX >= 0) {
            ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, At(r.pressX, 8));
            ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, At(r.moveX, 8));
            ::SendMessageW(h, WM_LBUTTONUP, 0, At(r.moveX, 8));
            // The release must give the mouse capture back, or later mouse messages would keep
            // going to the slider.
            EXPECT_EQ(::GetCapture(), nullptr) << r.what;
        } else {
            Key(h, r.key, r.shift, r.ctrl);
        }
        EXPECT_DOUBLE_EQ(slider.GetLeft(), r.wantLeft) << r.what;
        EXPECT_DOUBLE_EQ(slider.GetRight(), r.wantRight) << r.what;
        EXPECT_EQ(g_notes, r.notes) << r.what;
        EXPECT_TRUE(slider.GetMin() <= slider.GetLeft() && slider.GetLeft() <= slider.GetRight() &&
                    slider.GetRight() <= slider.GetMax())
            << r.what;
    }
    // A move without a press before it moves nothing.
    slider.SetPositions(0, 1000000);
    ::SendMessageW(h, WM_MOUSEMOVE, 0, At(200, 8));
    EXPECT_EQ(slider.GetLeft(), 0);
    // With DLGC_WANTARROWS a dialog leaves the arrow keys to the slider instead of moving the
    // focus with them.
    EXPECT_EQ(::SendMessageW(h, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

// The tri-state tree

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AppImages().stateImages.Handle()) AppImages().Build(96);
        parent = MakeParent();
        HWND h = ui::CreateControl(WC_TREEVIEWW, parent, 1065, WS_CHILD | WS_VISIBLE);
        ASSERT_TRUE(tree.Attach(h));
        tree.SetImageList(AppImages().stateImages.Handle(), TVSIL_STATE);
        ::MoveWindow(h, 0, 0, 300, 300, TRUE);
        // The category starts as mixed although its three types are ticked, so the Recompute below
        // has something to correct.
        category = Add(TVI_ROOT, u"图片", CTriStateTreeCtrl::kMixed);
        for (const char16_t* t : {u"BMP 图像 (.bmp)", u"JPEG 图像 (.jpg)", u"TIFF 图像 (.tif)"})
            types.push_back(Add(category, t, CTriStateTreeCtrl::kTicked));
        tree.ChangeItemState(category, CTriStateTreeCtrl::Recompute);
        // Items under a collapsed parent have no rectangle, and Click needs one.
        tree.Expand(category);
    }
    void TearDown() override { ::DestroyWindow(parent); }
    // SetState writes this one item; its parent keeps its state until ChangeItemState is called.
    HTREEITEM Add(HTREEITEM under, const char16_t* text, int state) {
        HTREEITEM item = tree.Insert(under, text, 0, 0, 0);
        tree.SetState(item, state);
        return item;
    }
    std::vector<int> States() const {
        std::vector<int> s{tree.StateOf(category)};
        for (HTREEITEM t : types) s.push_back(tree.StateOf(t));
        return s;
    }
    // A press and release at the middle of the item's state image (or of its text).
    void Click(HTREEITEM item, bool onBox) {
        RECT r{};
        ASSERT_TRUE(tree.ItemRect(item, true, r));
        int cx = 0, cy = 0;
        ::ImageList_GetIconSize(AppImages().stateImages.Handle(), &cx, &cy);
        // The rectangle covers the text, and the state image ends at its left edge: with a
        // 16-pixel image the click on the box lands 9 pixels left of the text.
        POINT pt{onBox ? r.left - cx / 2 - 1 : r.left + 4, (r.top + r.bottom) / 2};
        TVHITTESTINFO hit{pt, 0, nullptr};
        tree.Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        ASSERT_EQ(hit.hItem, item);
        ASSERT_EQ((hit.flags & TVHT_ONITEMSTATEICON) != 0, onBox);
        ::PostMessageW(tree.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
        // The tree view's button-down handler runs a loop of its own until the button is released,
        // so the release is already in the queue when the press is sent. In the opposite order the
        // call could wait without end.
        tree.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    }
    HWND parent = nullptr;
    CTriStateTreeCtrl tree;
    HTREEITEM category = nullptr;
    std::vector<HTREEITEM> types;
};

TEST_F(TreeTest, ChildrenFollowTheParentAndTheParentSumsUpItsChildren) {
    using T = CTriStateTreeCtrl;
    EXPECT_EQ(States(), (std::vector<int>{T::kTicked, T::kTicked, T::kTicked, T::kTicked}));
    EXPECT_TRUE(tree.ChangeItemState(types[1], T::Uncheck));
    EXPECT_EQ(States(), (std::vector<int>{T::kMixed, T::kTicked, T::kUnticked, T::kTicked}));
    EXPECT_FALSE(tree.IsItemChecked(category));   // mixed is not ticked
    // types[1] is already unticked, so toggling the other two leaves no ticked child and the
    // parent goes from mixed to unticked.
    tree.ChangeItemState(types[0], T::Toggle);
    tree.ChangeItemState(types[2], T::Toggle);
    EXPECT_EQ(States(), (std::vector<int>{T::kUnticked, T::kUnticked, T::kUnticked, T::kUnticked}));
    tree.ChangeItemState(types[2], T::Check);
    tree.ChangeItemState(category, T::Toggle);   // mixed: ticks everything
    EXPECT_EQ(States(), (std::vector<int>{T::kTicked, T::kTicked, T::kTicked, T::kTicked}));
    // Check on a ticked item leaves what lies below it alone.
    tree.SetState(types[0], T::kUnticked);
    // The category is still ticked here, as SetState did not recompute it; Check finds nothing to
    // change and stops.
    tree.ChangeItemState(category, T::Check);
    EXPECT_EQ(tree.StateOf(types[0]), T::kUnticked);
    EXPECT_FALSE(tree.ChangeItemState(nullptr, T::Check));
}

TEST_F(TreeTest, ALeafRecomputesItsParentButNotItsGrandparent) {
    using T = CTriStateTreeCtrl;
    HTREEITEM leaf = Add(types[0], u"leaf", T::kTicked);
    tree.ChangeItemState(types[0], T::Recompute);
    // The leaf is the one child of types[0], so unticking it unticks types[0]; the recount stops
    // there, and the category stays ticked above an unticked type.
    tree.ChangeItemState(leaf, T::Uncheck);
    EXPECT_EQ(tree.StateOf(types[0]), T::kUnticked);
    EXPECT_EQ(tree.StateOf(category), T::kTicked);
}

TEST_F(TreeTest, ClicksOnTheBoxToggleAndClicksOnTheTextDoNot) {
    using T = CTriStateTreeCtrl;
    Click(category, true);
    EXPECT_EQ(States(), (std::vector<int>{T::kUnticked, T::kUnticked, T::kUnticked, T::kUnticked}));
    Click(category, true);
    EXPECT_EQ(States(), (std::vector<int>{T::kTicked, T::kTicked, T::kTicked, T::kTicked}));
    Click(types[2], true);
    EXPECT_EQ(States(), (std::vector<int>{T::kMixed, T::kTicked, T::kTicked, T::kUnticked}));
    Click(types[0], false);
    EXPECT_EQ(States(), (std::vector<int>{T::kMixed, T::kTicked, T::kTicked, T::kUnticked}));
}

}  // namespace
