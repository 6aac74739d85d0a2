// The hex view driven as a user drives it, by window messages: its layout, caret, keyboard and
// mouse selection, auto-scroll, clipboard, typing, wheel, fonts and painting; and the hex-digit
// edit box.
#include <gtest/gtest.h>

#include "controls/hex_edit.h"
#include "ui/dpi.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Pictures of the painting (SOLVANE_HEX_PICTURES=folder) are made at the display's own DPI.
const bool g_dpiAware = std::getenv("SOLVANE_HEX_PICTURES") && ::SetProcessDPIAware();

// ---- a parent window that records the notifications it gets ----------------------------------

struct Notification {
    // Control id from the low word of WM_COMMAND's wParam; the notification code comes from the
    // high word.
    int id;
    int code;
    // The window that sent the note, which tells two views under the same parent apart.
    HWND from;
};
// Shared by the tests in this file and only appended to by ParentProc, so a test that counts notes
// must clear it first. SetUp does so for the fixture, and the paste test clears it again just
// before the step it counts.
std::vector<Notification> g_notes;

// Stores control notifications in the order they arrive. A control puts its own handle in lParam,
// whereas menu and accelerator commands leave it zero; those go on to DefWindowProcW and are not
// recorded.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COMMAND && l) {
        g_notes.push_back({LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l)});
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, w, l);
}

// Creates a visible top-level window that the caller must destroy; destroying it destroys the
// children too. The result is null if creation fails, so callers that depend on it have to check.
HWND MakeParent() {
    // A window class can be registered only once per process, so the flag outlives the call. It is
    // set from the result, which means a failed registration is tried again on the next call.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"HexTestParent";
        registered = ::RegisterClassW(&wc) != 0;
    }
    HWND h = ::CreateWindowExW(0, L"HexTestParent", L"hex", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500,
                               nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    return h;
}

// Empties this thread's message queue without blocking: PeekMessageW returns zero when nothing is
// left, where GetMessageW would wait. The null window handle takes in messages for every window of
// the thread.
void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Holds a key down in this thread's keyboard state while it lives.
class HeldKey {
public:
    // The state table belongs to the thread, and GetKeyState reads it, so a handler called through
    // SendMessageW sees the key as down. The high bit, 0x80, is the "down" flag.
    explicit HeldKey(int key) : key_(key) { Set(0x80); }
    // Marks the key as up instead of putting back an earlier state, so two HeldKey objects for the
    // same key must not be nested: the inner one would release it for both.
    ~HeldKey() { Set(0); }

private:
    void Set(BYTE state) {
        // SetKeyboardState replaces all 256 entries at once. The current table is read first so
        // that only this one key changes and a second held key stays down.
        BYTE keys[256];
        ::GetKeyboardState(keys);
        keys[key_] = state;
        ::SetKeyboardState(keys);
    }
    int key_;
};

// Test data in which each byte equals its offset modulo 256, so an expected value can be read off
// the position. Offset 4080 (0x0FF0) holds 0xF0, and Bytes(4096) runs through 00 to FF sixteen
// times.
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

// A view attached to a "CHexEditBase" child, as a dialog's control 1005 is.
class HexViewTest : public ::testing::Test {
protected:
    static constexpr int kId = 1005;

    void SetUp() override {
        ASSERT_TRUE(RegisterHexViewClasses());
        // Notes from the previous test would otherwise be counted in this one.
        g_notes.clear();
        parent_ = MakeParent();
        ASSERT_TRUE(parent_);
        // The default view that most tests use: multi-line, 400 by 200. Tests needing another
        // style or size call Make again, which replaces the child.
        Make(ES_MULTILINE, 400, 200);
    }
    void TearDown() override {
        // Destroying the parent takes the child with it while view_ is still alive, so the view
        // sees its window go. Pump then clears what is left in the queue before the next test
        // starts.
        if (parent_) ::DestroyWindow(parent_);
        Pump();
    }
    // (Re)creates the child with `style` and a client area of `w` x `h` pixels.
    void Make(DWORD style, int w, int h) {
        // On the first call there is no child yet. Later the view must let go of the old window
        // first, since one view object serves each new child in turn.
        if (child_) {
            view_.Detach();
            ::DestroyWindow(child_);
        }
        // The style has no border or caption, so the window's size is also its client size until
        // scroll bars appear. For a child window the menu parameter carries the control id.
        child_ = ::CreateWindowExW(0, CHexEditBase::kClassName, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, w, h,
                                   parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kId)),
                                   ::GetModuleHandleW(nullptr), nullptr);
        // A failed ASSERT returns from Make only; the test that called it carries on.
        ASSERT_TRUE(child_);
        // Attaching comes after creation, so the size message sent while the window was being
        // created went by before the view was there. The WM_SIZE sent next gives the view its
        // size.
        ASSERT_TRUE(view_.Attach(child_));
        ::SendMessageW(child_, WM_SIZE, 0, MAKELPARAM(w, h));
    }
    void SetBytes(const std::vector<uint8_t>& bytes) {
        // An empty vector is passed as a null pointer with length 0, since data() of an empty
        // vector has no fixed value.
        view_.SetData(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Calls the window procedure directly, so focus is not needed and no WM_CHAR follows, because
    // TranslateMessage is not involved. Modifiers come from a HeldKey alive at the time; the 1 is
    // the repeat count.
    void Key(UINT vk) { ::SendMessageW(child_, WM_KEYDOWN, vk, 1); }
    // Sends the characters a keyboard would produce, one WM_CHAR each. The cast to unsigned char
    // keeps codes above 0x7F from turning into huge sign-extended values.
    void Type(const char* text) {
        for (; *text; ++text) ::SendMessageW(child_, WM_CHAR, static_cast<unsigned char>(*text), 1);
    }
    // The client point on the first (high) digit of byte `b` of view `v` (the row must be visible).
    static POINT PointOf(CHexEditBase& v, uint32_t b) {
        // Reads the current metrics, top line and scroll offset on each call, so a point has to be
        // worked out after any scrolling and not kept from before it.
        const auto& m = v.GetMetrics();
        const uint32_t n = m.bytesPerRow;
        // Signed, because a byte above the top line gives a negative row.
        const int row = static_cast<int>(b / n) - static_cast<int>(v.TopLine());
        // A pair takes three cells: two digits and a space. With 16 bytes per row and no
        // scrolling, byte 21 is row 1, column 5, so its x is 15 cells into the hex column. The
        // added pixel steps inside the digit, and y is the middle of the row.
        return POINT{static_cast<LONG>(m.textArea.left + m.hexStart + 3 * (b % n) * m.cw + 1 - v.HScroll()),
                     m.textArea.top + row * m.ch + m.ch / 2};
    }
    POINT PointOf(uint32_t b) { return PointOf(view_, b); }
    // The keys default to the left button being held, as in a press or drag. Pass 0 for a release
    // or for a move with no button down.
    void Mouse(UINT msg, POINT pt, WPARAM keys = MK_LBUTTON) {
        ::SendMessageW(child_, msg, keys, MAKELPARAM(pt.x, pt.y));
    }
    // Both ends are inclusive: 5 to 5 is a single byte. The positions are signed because -1, -1 is
    // how the tests clear the selection.
    void ExpectSelection(int32_t start, int32_t end) {
        EXPECT_EQ(view_.SelectionStart(), start);
        EXPECT_EQ(view_.SelectionEnd(), end);
    }
    // A caret position is a byte plus one of its two digits, so two moves to the right are needed
    // to reach the next byte's high digit.
    void ExpectCaret(uint32_t pos, bool high) {
        EXPECT_EQ(view_.CaretPosition(), pos);
        EXPECT_EQ(view_.CaretOnHighNibble(), high);
    }

    HWND parent_ = nullptr;
    HWND child_ = nullptr;
    // GoogleTest builds a new fixture object for each test, so the view starts unattached with its
    // default switches and child_ starts null.
    CHexEditBase view_;
};

// ---- layout ------------------------------------------------------------------------------------

TEST_F(HexViewTest, RowsAddressesPairsAndCharactersForTypicalLengths) {
    view_.SetShowAddress(true);
    view_.SetShowChars(true);
    // Four digits give "0010" for row 1; without this call the address has eight, as the next test
    // checks.
    view_.SetAddressDigits(4);
    struct Case {
        size_t length;
        uint32_t rows;
        const wchar_t* lastAddress;
        const wchar_t* lastHex;
        const wchar_t* lastChars;
    };
    // The lengths sit on either side of a row boundary: 15 and 16 bytes fill one row, 17 starts a
    // second with the single byte 10. For 4096 bytes the last row is 255, at 255 * 16 = 0x0FF0.
    const Case cases[] = {
        {0, 0, nullptr, nullptr, nullptr},
        {1, 1, L"0000", L"00", L"."},
        {15, 1, L"0000", L"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E", L"..............."},
        {16, 1, L"0000", L"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", L"................"},
        {17, 2, L"0010", L"10", L"."},
        {4096, 256, L"0FF0", L"F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF", L"................"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SetBytes(Bytes(c.length));
        const auto& m = view_.GetMetrics();
        EXPECT_EQ(m.bytesPerRow, 16u);
        EXPECT_EQ(m.rows, c.rows);
        // Scrolling stops when the last row reaches the bottom full line, so 256 rows with 11 full
        // lines allow a top line up to 245. The comparison comes first because the unsigned
        // subtraction would wrap when all rows fit.
        EXPECT_EQ(m.maxTopLine, c.rows > m.fullLines ? c.rows - m.fullLines : 0u);
        // With no rows there is no last row to look at, and c.rows - 1 would wrap to the largest
        // uint32_t.
        if (!c.rows) continue;
        EXPECT_EQ(view_.AddressText(c.rows - 1), c.lastAddress);
        EXPECT_EQ(view_.HexText(c.rows - 1), c.lastHex);
        EXPECT_EQ(view_.CharText(c.rows - 1), c.lastChars);
    }
    // Printable bytes stand as themselves, the others as dots.
    const std::vector<uint8_t> text = {'H', 'i', 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, '0', 'z'};
    // The bytes probe both edges of the printable range: 0x20 and 0x7E are the first and last
    // shown as themselves, while their neighbours 0x1F and 0x7F become dots.
    SetBytes(text);
    EXPECT_EQ(view_.CharText(0), L"Hi. ~...0z");
    EXPECT_EQ(view_.HexText(0), L"48 69 1F 20 7E 7F 80 FF 30 7A");
}

TEST_F(HexViewTest, ColumnsAndMarginsFollowTheFontAndTheSwitches) {
    SetBytes(Bytes(100));
    // A copy, so it goes stale when a switch or the window changes; it is read again after each
    // such step below.
    auto m = view_.GetMetrics();
    const int cw = m.cw, ch = m.ch;
    ASSERT_GT(cw, 1);
    ASSERT_GT(ch, 1);
    RECT client;
    ::GetClientRect(child_, &client);
    // Multi-line: 5-pixel margins all round.
    EXPECT_EQ(m.textArea.left, 5);
    EXPECT_EQ(m.textArea.top, 5);
    EXPECT_EQ(m.textArea.bottom, client.bottom - 5);
    const int height = client.bottom - 10;
    EXPECT_EQ(m.fullLines, static_cast<uint32_t>(height / ch));
    // A partly visible row at the bottom counts as visible but not as full. With a height of 190
    // and rows of 16 pixels there are 11 full lines, and the 14 pixels left over make 12 visible.
    EXPECT_EQ(m.visibleLines, m.fullLines + (height % ch ? 1 : 0));
    EXPECT_EQ(m.addressWidth, 0);
    EXPECT_EQ(m.hexStart, 0);
    // Sixteen pairs of three cells, less the space after the last pair, make 47 cells; 5 pixels of
    // gap follow.
    EXPECT_EQ(m.hexWidth, (3 * 16 - 1) * cw + 5);
    EXPECT_EQ(m.charWidth, 0);

    view_.SetShowAddress(true);
    view_.SetShowChars(true);
    m = view_.GetMetrics();
    EXPECT_EQ(m.addressWidth, 8 * cw + 5);
    EXPECT_EQ(m.hexStart, 8 * cw + 5);
    EXPECT_EQ(m.charStart, m.hexStart + m.hexWidth);
    EXPECT_EQ(m.charWidth, 16 * cw);
    EXPECT_EQ(view_.AddressText(1), L"00000010");

    // Single-line: no margins, every byte on one row, scrolling sideways instead.
    Make(0, 200, 40);
    SetBytes(Bytes(100));
    m = view_.GetMetrics();
    EXPECT_EQ(m.textArea.left, 0);
    EXPECT_EQ(m.bytesPerRow, 100u);
    EXPECT_EQ(m.rows, 1u);
    // No vertical bar or margin takes any width here, so the furthest scroll is the total width
    // less the 200-pixel client.
    EXPECT_EQ(m.maxHScroll, static_cast<uint32_t>(m.totalWidth - 200));
    // 100 pairs of two digits with 99 spaces between them: 299 characters.
    EXPECT_EQ(view_.HexText(0).size(), 3u * 100 - 1);
}

TEST_F(HexViewTest, ScrollBarsAppearOnlyWhenTheDataOverflows) {
    SetBytes(Bytes(16));
    // Lets posted messages through before the window style is read.
    Pump();
    EXPECT_FALSE(::GetWindowLongW(child_, GWL_STYLE) & WS_VSCROLL);
    SetBytes(Bytes(4096));
    Pump();
    EXPECT_TRUE(::GetWindowLongW(child_, GWL_STYLE) & WS_VSCROLL);
    const auto& m = view_.GetMetrics();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(child_, SB_VERT, &si));
    // Windows limits the thumb to nMax - nPage + 1. With nPage equal to the full lines, this nMax
    // makes that limit exactly maxTopLine: for 256 rows and 11 full lines, 255 - 11 + 1 = 245.
    EXPECT_EQ(si.nMax, static_cast<int>(m.maxTopLine + m.fullLines - 1));
    EXPECT_EQ(si.nPage, m.fullLines);
    ::SendMessageW(child_, WM_VSCROLL, SB_PAGEDOWN, 0);
    // A page on the scroll bar is the number of full lines, so the row just under the last full
    // one becomes the top.
    EXPECT_EQ(view_.TopLine(), m.fullLines);
    ::SendMessageW(child_, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(view_.TopLine(), m.fullLines - 1);
    EXPECT_EQ(::GetScrollPos(child_, SB_VERT), static_cast<int>(m.fullLines - 1));
    view_.SetTopLine(100000);
    // A line past the end is clamped to the last allowed top line.
    EXPECT_EQ(view_.TopLine(), m.maxTopLine);
}

// ---- caret and keyboard ------------------------------------------------------------------------

TEST_F(HexViewTest, KeysMoveTheCaretAndScrollItIntoView) {
    SetBytes(Bytes(4096));
    ::SetFocus(child_);
    const auto m = view_.GetMetrics();
    // Page Up and Page Down move by one row less than the visible lines, counting a partly visible
    // one: with 12 visible lines that is 11 rows, or 176 bytes.
    const uint32_t page = (m.visibleLines - 1) * 16;
    struct Step {
        UINT key;
        uint32_t pos;
        bool high;
    };
    // Each step starts where the one before ended, so the order matters. Right goes from high
    // digit to low digit, then to the next byte. Left at the very start, Up on the first row, and
    // Right or Down at the very end stay put. End lands on the last byte's low digit, Home on the
    // first byte's high one.
    const Step steps[] = {
        {VK_RIGHT, 0, false}, {VK_RIGHT, 1, true},  {VK_LEFT, 0, false},   {VK_LEFT, 0, true},
        {VK_LEFT, 0, true},   {VK_DOWN, 16, true},  {VK_UP, 0, true},      {VK_UP, 0, true},
        {VK_NEXT, page, true}, {VK_NEXT, 2 * page, true}, {VK_PRIOR, page, true},
        {VK_END, 4095, false}, {VK_RIGHT, 4095, false}, {VK_DOWN, 4095, false}, {VK_HOME, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        Key(s.key);
        ExpectCaret(s.pos, s.high);
        // The caret's row is always on screen, within the full lines.
        const uint32_t row = s.pos / 16;
        EXPECT_LE(view_.TopLine(), row);
        EXPECT_LT(row, view_.TopLine() + m.fullLines);
    }
    EXPECT_FALSE(view_.HasSelection());
    // The row just below the full lines scrolls by one.
    view_.SetTopLine(0);
    // Puts the caret on the last full line, so that one Down must bring in exactly one more row,
    // even if part of that row was already showing.
    view_.SetCaret((m.fullLines - 1) * 16, true);
    Key(VK_DOWN);
    EXPECT_EQ(view_.TopLine(), 1u);
}

TEST_F(HexViewTest, SingleLineScrollsSidewaysToTheCaret) {
    Make(0, 200, 30);
    SetBytes(Bytes(100));
    const auto m = view_.GetMetrics();
    ASSERT_GT(m.maxHScroll, 0u);
    // End has to scroll sideways here, since all 100 bytes share one row that is wider than the
    // 200-pixel client.
    Key(VK_END);
    ExpectCaret(99, false);
    // The end of the last pair stands at the right edge.
    EXPECT_EQ(m.hexStart + (3 * 99 + 2) * m.cw - int64_t(view_.HScroll()), m.textArea.right);
    Key(VK_HOME);
    EXPECT_EQ(view_.HScroll(), 0u);
    ::SendMessageW(child_, WM_HSCROLL, SB_LINERIGHT, 0);
    // One step of the horizontal bar is a character cell, and a page is the client's width, so the
    // two together give cw + 200.
    EXPECT_EQ(view_.HScroll(), static_cast<uint32_t>(m.cw));
    ::SendMessageW(child_, WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_EQ(view_.HScroll(), static_cast<uint32_t>(m.cw + 200));
    view_.ScrollPixels(1000000);
    EXPECT_EQ(view_.HScroll(), m.maxHScroll);
    // Scrolling back left far enough to show the caret's byte again.
    view_.SetCaret(3, true);
    // Moves the caret to the low digit of byte 3 while the view is scrolled to the far right.
    Key(VK_RIGHT);
    // The view stops at the start of byte 3's pair, cell 3 * 3 = 9, and not at the low digit the
    // caret is on, so the whole pair shows.
    EXPECT_EQ(view_.HScroll(), static_cast<uint32_t>(3 * 3 * m.cw));
    // Without ES_MULTILINE there are no lines to scroll.
    view_.SetTopLine(3);
    EXPECT_EQ(view_.TopLine(), 0u);
}

TEST_F(HexViewTest, TheSystemCaretSitsOnTheDigitWhileFocused) {
    SetBytes(Bytes(64));
    view_.SetShowAddress(true);
    ::SetFocus(child_);
    ASSERT_EQ(::GetFocus(), child_);
    // Byte 17 is row 1, column 1; false selects the low digit.
    view_.SetCaret(17, false);
    const auto& m = view_.GetMetrics();
    POINT pos{};
    // GetCaretPos reports the thread's system caret in client coordinates, so it compares directly
    // with the metrics.
    ASSERT_TRUE(::GetCaretPos(&pos));
    // Column 1 starts at cell 3 and its low digit is cell 4. The address column shifts this
    // through hexStart.
    EXPECT_EQ(pos.x, m.textArea.left + m.hexStart + m.cw * (3 * 1 + 1));
    EXPECT_EQ(pos.y, m.textArea.top + m.ch + 1);
}

TEST_F(HexViewTest, ShiftWithKeysSelectsFromTheAnchor) {
    SetBytes(Bytes(64));
    // Sets the anchor for the Shift moves that follow: byte 5, high digit.
    view_.SetCaret(5, true);
    {
        HeldKey shift(VK_SHIFT);
        Key(VK_RIGHT);
        // The first Right only reaches the low digit of byte 5, so the range is that one byte. The
        // second reaches byte 6 and extends it.
        ExpectSelection(5, 5);
        Key(VK_RIGHT);
        ExpectSelection(5, 6);
        ExpectCaret(6, true);
        Key(VK_DOWN);
        ExpectSelection(5, 22);
        Key(VK_UP);
        // From byte 22 the first Up gives byte 6. The second has no row above to go to and ends on
        // byte 0, not on byte 6.
        Key(VK_UP);
        ExpectSelection(0, 5);   // back past the anchor: the range turns round
        ExpectCaret(0, true);
        Key(VK_END);
        // The anchor is still byte 5 after the range turned round, so End selects from there to
        // the last byte.
        ExpectSelection(5, 63);
    }
    Key(VK_LEFT);   // without Shift a move drops the selection and the anchor
    EXPECT_FALSE(view_.HasSelection());
    {
        HeldKey shift(VK_SHIFT);
        Key(VK_HOME);
        // Left moved the caret from the low to the high digit of byte 63, so the new anchor is
        // byte 63 and Home selects everything before it as well.
        ExpectSelection(0, 63);
    }
    {
        HeldKey ctrl(VK_CONTROL);
        // The range left by Shift+Home is the same as select-all's result, so it is cleared to
        // make the next check mean something.
        view_.SetSelection(-1, -1);
        Key('A');
        ExpectSelection(0, 63);
    }
}

// ---- mouse ---------------------------------------------------------------------------------------

TEST_F(HexViewTest, PressDragAndReleaseSelectBytes) {
    SetBytes(Bytes(64));
    view_.SetShowAddress(true);
    Mouse(WM_LBUTTONDOWN, PointOf(2));
    EXPECT_EQ(::GetFocus(), child_);
    // Capture keeps mouse messages coming to the view when the pointer leaves it, which dragging
    // past an edge depends on.
    EXPECT_EQ(::GetCapture(), child_);
    ExpectCaret(2, true);
    EXPECT_FALSE(view_.HasSelection());
    // A move inside the drag threshold does nothing.
    POINT close = PointOf(2);
    // One pixel from the press point is too little to count as a drag.
    close.x += 1;
    Mouse(WM_MOUSEMOVE, close);
    EXPECT_FALSE(view_.HasSelection());
    Mouse(WM_MOUSEMOVE, PointOf(21));
    ExpectSelection(2, 21);
    ExpectCaret(21, true);
    Mouse(WM_MOUSEMOVE, PointOf(0));
    // Byte 2, where the button went down, remains the anchor; dragging before it makes it the end
    // of the range.
    ExpectSelection(0, 2);
    Mouse(WM_LBUTTONUP, PointOf(0), 0);
    EXPECT_NE(::GetCapture(), child_);
    // A move without the button changes nothing.
    Mouse(WM_MOUSEMOVE, PointOf(30), 0);
    ExpectSelection(0, 2);
    // A double click selects the byte under it.
    Mouse(WM_LBUTTONDBLCLK, PointOf(33));
    ExpectSelection(33, 33);
    // Points right of the last pair and below the last byte fall on the last byte.
    Mouse(WM_LBUTTONDOWN, POINT{399, 199});
    // (399, 199) is the last pixel of the 400 by 200 client, while 64 bytes fill only four rows.
    // The caret takes the low digit because the point is past the pair.
    ExpectCaret(63, false);
    Mouse(WM_LBUTTONUP, POINT{399, 199}, 0);
}

TEST_F(HexViewTest, DraggingBelowTheViewScrollsOnTheTimer) {
    SetBytes(Bytes(4096));
    Mouse(WM_LBUTTONDOWN, PointOf(0));
    const auto m = view_.GetMetrics();
    Mouse(WM_MOUSEMOVE, POINT{PointOf(0).x, m.textArea.bottom + 60});
    // The move by itself extends the selection to the bottom visible row, before any tick has
    // scrolled the view.
    const uint32_t selected = static_cast<uint32_t>(view_.SelectionEnd());
    EXPECT_GE(selected, (m.visibleLines - 1) * 16);
    // Sends the timer messages by hand, so the test counts ticks and not time. Nothing pumps the
    // queue here, so messages of a real timer cannot be dispatched in between.
    auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) ::SendMessageW(child_, WM_TIMER, CHexEditBase::kAutoScrollTimer, 0);
    };
    // Far below: the fastest speed, a line every second tick.
    ticks(10);
    // Ten ticks at one line per two ticks make five lines.
    EXPECT_EQ(view_.TopLine(), 5u);
    EXPECT_EQ(view_.SelectionStart(), 0);
    // Each scrolled line also takes the selection a row further, although the mouse has not moved.
    EXPECT_GE(static_cast<uint32_t>(view_.SelectionEnd()), selected + 5 * 16);
    // Back inside: the scrolling stops.
    Mouse(WM_MOUSEMOVE, PointOf(5 * 16 + 3));
    // With the pointer on byte 83, back in the text area, ticks must change neither the top line
    // nor the selection.
    ticks(10);
    EXPECT_EQ(view_.TopLine(), 5u);
    ExpectSelection(0, 5 * 16 + 3);
    // Just above: the slowest speed, a line every eighth tick.
    Mouse(WM_MOUSEMOVE, POINT{PointOf(0).x, m.textArea.top - 1});
    // Seven ticks are one short of a line at the slowest speed; the eighth scrolls. The new top
    // row is 4, so the selection ends at its first byte, 4 * 16 = 64.
    ticks(7);
    EXPECT_EQ(view_.TopLine(), 5u);
    ticks(1);
    EXPECT_EQ(view_.TopLine(), 4u);
    ExpectSelection(0, 4 * 16);
    Mouse(WM_LBUTTONUP, PointOf(4 * 16), 0);
    // After the release, ticks must have no effect even though the last moves were made while
    // auto-scrolling.
    ticks(20);
    EXPECT_EQ(view_.TopLine(), 4u);
}

TEST_F(HexViewTest, WheelStepsScrollWholeLines) {
    SetBytes(Bytes(4096));
    struct Case {
        short delta;
        uint32_t top;
    };
    // Each case starts from the top line the previous one left, beginning at 5. A notch of 120 is
    // one line and a positive delta scrolls up, so -360 goes from 5 to 8 and 240 goes back to 6.
    // Half a notch either way moves nothing.
    const Case cases[] = {{-120, 6}, {120, 5}, {60, 5}, {-60, 5}, {-360, 8}, {240, 6}};
    view_.SetTopLine(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        ::SendMessageW(child_, WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), 0);
        EXPECT_EQ(view_.TopLine(), c.top);
    }
}

// A view whose context menu closes itself at once, keeping what the menu held.
class MenuProbe : public CHexEditBase {
public:
    bool copyEnabled = false, pasteEnabled = false;
    // Counts the menus opened, so a test can tell that the hook really ran and the two flags are
    // fresh.
    int shown = 0;

protected:
    // Runs before the menu is displayed and reads the state its items have been given. The cancel
    // message is posted, not sent, because the menu's own message loop has to be running to
    // receive it; without it the test would wait for a user.
    void OnPrepareContextMenu(HMENU menu) override {
        ++shown;
        // GetMenuState returns all bits set for an item that does not exist, so a missing command
        // also reads as disabled.
        copyEnabled = !(::GetMenuState(menu, kCmdCopy, MF_BYCOMMAND) & MF_GRAYED);
        pasteEnabled = !(::GetMenuState(menu, kCmdPaste, MF_BYCOMMAND) & MF_GRAYED);
        ::PostMessageW(Handle(), WM_CANCELMODE, 0, 0);
    }
};

TEST_F(HexViewTest, ContextMenuEnablesCopyAndPasteAndMovesTheCaret) {
    // A window takes only one view at a time, so the fixture's view has to make room for the
    // probe.
    view_.Detach();
    MenuProbe probe;
    ASSERT_TRUE(probe.Attach(child_));
    const auto bytes = Bytes(64);
    probe.SetData(bytes.data(), 64);
    // An empty clipboard is what makes Paste start out disabled.
    ASSERT_TRUE(::OpenClipboard(child_));
    ::EmptyClipboard();
    ::CloseClipboard();
    // WM_CONTEXTMENU carries screen coordinates, hence the conversion. SendMessageW returns only
    // once the menu has closed, so the probe's fields can be read straight afterwards.
    auto menuAt = [&](POINT client) {
        POINT screen = client;
        ::ClientToScreen(child_, &screen);
        ::SendMessageW(child_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child_), MAKELPARAM(screen.x, screen.y));
    };
    menuAt(PointOf(probe, 20));
    EXPECT_EQ(probe.shown, 1);
    EXPECT_EQ(probe.CaretPosition(), 20u);
    EXPECT_FALSE(probe.copyEnabled);
    EXPECT_FALSE(probe.pasteEnabled);

    probe.SetSelection(3, 9);
    menuAt(PointOf(probe, 5));   // inside the selection: kept
    EXPECT_TRUE(probe.copyEnabled);
    EXPECT_EQ(probe.SelectionStart(), 3);
    // Still 20 from the first menu: neither SetSelection nor a click inside the selection moved
    // the caret.
    EXPECT_EQ(probe.CaretPosition(), 20u);
    ::SendMessageW(child_, WM_COMMAND, CHexEditBase::kCmdCopy, 0);
    menuAt(PointOf(probe, 40));   // outside: dropped, the caret follows
    EXPECT_FALSE(probe.HasSelection());
    EXPECT_EQ(probe.CaretPosition(), 40u);
    EXPECT_FALSE(probe.copyEnabled);
    // Paste is now enabled because the Copy command sent above put bytes 3 to 9 on the clipboard.
    EXPECT_TRUE(probe.pasteEnabled);
    probe.SetReadOnly(true);
    ::SendMessageW(child_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child_), MAKELPARAM(-1, -1));
    // Menus at bytes 20, 5 and 40, and the one from the keyboard.
    EXPECT_EQ(probe.shown, 4);
    EXPECT_FALSE(probe.pasteEnabled);
    EXPECT_EQ(probe.CaretPosition(), 40u);   // from the keyboard the caret stays
    ::SendMessageW(child_, WM_COMMAND, CHexEditBase::kCmdSelectAll, 0);
    EXPECT_EQ(probe.SelectionEnd(), 63);
    // The probe is a local object while child_ lives on until TearDown, so it is detached before
    // it goes out of scope.
    probe.Detach();
}

// ---- clipboard -------------------------------------------------------------------------------------

std::vector<uint8_t> ClipboardBlock(UINT format) {
    // Stays empty if the clipboard cannot be opened or has no data in this format, so callers
    // check the size before indexing.
    std::vector<uint8_t> out;
    if (!::OpenClipboard(nullptr)) return out;
    if (HANDLE h = ::GetClipboardData(format)) {
        if (auto* p = static_cast<const uint8_t*>(::GlobalLock(h))) {
            // The handle belongs to the clipboard, so the bytes are copied out while it is locked
            // and open. GlobalSize may exceed the size asked for at allocation, which is why tests
            // check a minimum size and compare only the leading bytes.
            out.assign(p, p + ::GlobalSize(h));
            ::GlobalUnlock(h);
        }
    }
    ::CloseClipboard();
    return out;
}

std::string ClipboardText() {
    auto block = ClipboardBlock(CF_TEXT);
    // Cuts the block at the text's terminating null, and strnlen stops at the block's end if there
    // is none.
    return std::string(reinterpret_cast<const char*>(block.data()), ::strnlen(reinterpret_cast<const char*>(block.data()), block.size()));
}

TEST_F(HexViewTest, CopyGivesTheBinaryBlockAndTheHexText) {
    std::vector<uint8_t> bytes = Bytes(64);
    bytes[10] = 0x41;
    bytes[11] = 0x42;
    SetBytes(bytes);
    view_.SetSelection(10, 11);
    {
        HeldKey ctrl(VK_CONTROL);
        Key('C');
    }
    auto block = ClipboardBlock(view_.ClipboardFormat());
    ASSERT_GE(block.size(), 6u);
    // A four-byte little-endian length comes before the data: 2, 0, 0, 0, then the two selected
    // bytes.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 6), (std::vector<uint8_t>{2, 0, 0, 0, 0x41, 0x42}));
    EXPECT_EQ(ClipboardText(), "41 42\n");

    // Longer than a row: the first row starts where the view shows it.
    view_.SetSelection(6, 25);
    view_.Copy();
    const std::string text = ClipboardText();
    // Bytes 6 to 25 begin in column 6, so six missing pairs of three characters give 18 spaces.
    // The first row holds the ten bytes up to 0F and the second the ten from 10.
    EXPECT_EQ(text, std::string(18, ' ') + "06 07 08 09 41 42 0C 0D 0E 0F\n10 11 12 13 14 15 16 17 18 19\n");
    block = ClipboardBlock(view_.ClipboardFormat());
    ASSERT_GE(block.size(), 24u);
    // 25 - 6 + 1 = 20 bytes. They start at offset 4, after the length, so the last one is at 4 +
    // 19 = 23.
    EXPECT_EQ(block[0], 20);
    EXPECT_EQ(block[4], 6);
    EXPECT_EQ(block[23], 25);
    // Without a selection nothing is copied.
    view_.SetSelection(-1, -1);
    // Removes the block from the copy before, which would otherwise look like a new one.
    ASSERT_TRUE(::OpenClipboard(child_));
    ::EmptyClipboard();
    ::CloseClipboard();
    view_.Copy();
    EXPECT_FALSE(::IsClipboardFormatAvailable(view_.ClipboardFormat()));
}

TEST_F(HexViewTest, PasteBetweenTwoViewsOverwritesAndSelects) {
    std::vector<uint8_t> source = Bytes(64);
    SetBytes(source);
    view_.SetSelection(8, 15);   // 8 bytes: 08 … 0F
    view_.Copy();

    HWND other = ::CreateWindowExW(0, CHexEditBase::kSelfCreatedClassName, L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                                   0, 220, 400, 200, parent_, reinterpret_cast<HMENU>(77),
                                   ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    // The window made its own view, which is looked up here and not owned by the test. The pointer
    // must not be used after the window is destroyed.
    CHexEditBase* target = CHexEditBase::FromHandle(other);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->IsSelfCreated());
    // Filled with 0xEE, a value absent from the copied bytes, so any byte the paste touches stands
    // out.
    const std::vector<uint8_t> zeros(32, 0xEE);
    target->SetData(zeros.data(), 32);

    // At the caret, in the middle: eight bytes replaced, the length kept.
    target->SetCaret(4, true);
    // Leaves only the notes caused by the paste.
    g_notes.clear();
    {
        HeldKey ctrl(VK_CONTROL);
        ::SendMessageW(other, WM_KEYDOWN, 'V', 1);
    }
    ASSERT_EQ(target->Length(), 32u);
    // Takes in one byte on each side of the pasted range, 4 to 11, to show that the neighbours are
    // untouched.
    EXPECT_EQ(std::vector<uint8_t>(target->Data() + 3, target->Data() + 13),
              (std::vector<uint8_t>{0xEE, 8, 9, 10, 11, 12, 13, 14, 15, 0xEE}));
    EXPECT_EQ(target->SelectionStart(), 4);
    EXPECT_EQ(target->SelectionEnd(), 11);
    EXPECT_EQ(target->CaretPosition(), 11u);
    EXPECT_FALSE(target->CaretOnHighNibble());
    // One change note for the whole paste, not one per byte.
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].id, 77);
    EXPECT_EQ(g_notes[0].code, EN_CHANGE);
    EXPECT_EQ(g_notes[0].from, other);

    // At the selection's start, three bytes from the end: only those three change.
    target->SetSelection(29, 30);
    ::SendMessageW(other, WM_COMMAND, CHexEditBase::kCmdPaste, 0);
    // The paste starts at the selection's first byte, 29, and not at the caret. Only 32 - 29 = 3
    // of the eight bytes fit; the rest are dropped and the data does not grow.
    EXPECT_EQ(std::vector<uint8_t>(target->Data() + 28, target->Data() + 32), (std::vector<uint8_t>{0xEE, 8, 9, 10}));
    EXPECT_EQ(target->SelectionStart(), 29);
    EXPECT_EQ(target->SelectionEnd(), 31);

    // Read-only refuses it.
    target->SetReadOnly(true);
    target->SetCaret(0, true);
    // Clears the selection so that the refused paste would have landed at the caret, on byte 0.
    target->SetSelection(-1, -1);
    target->Paste();
    EXPECT_EQ(target->Data()[0], 0xEE);
    ::DestroyWindow(other);
    EXPECT_EQ(CHexEditBase::FromHandle(other), nullptr);
}

TEST_F(HexViewTest, AShortOrForeignBinaryBlockPastesOnlyWhatItHolds) {
    SetBytes(std::vector<uint8_t>(16, 0));
    // A block that claims 100 bytes and holds 3.
    HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, 7);
    auto* p = static_cast<uint8_t*>(::GlobalLock(h));
    // The first four bytes are the length, 100 in little-endian order, and only three data bytes
    // follow.
    const uint8_t block[7] = {100, 0, 0, 0, 1, 2, 3};
    std::memcpy(p, block, 7);
    ::GlobalUnlock(h);
    // The clipboard is opened for a real window, because SetClipboardData fails after
    // EmptyClipboard if the opener was null. Once set, the memory belongs to the system and is not
    // freed here.
    ASSERT_TRUE(::OpenClipboard(child_));
    ::EmptyClipboard();
    ::SetClipboardData(view_.ClipboardFormat(), h);
    ::CloseClipboard();
    view_.SetCaret(2, true);
    view_.Paste();
    // The three bytes land on 2, 3 and 4, byte 5 keeps its zero, and the selection covers what was
    // really pasted.
    EXPECT_EQ(view_.Data()[2], 1);
    EXPECT_EQ(view_.Data()[4], 3);
    EXPECT_EQ(view_.Data()[5], 0);
    EXPECT_EQ(view_.SelectionEnd(), 4);
}

// ---- typing --------------------------------------------------------------------------------------

TEST_F(HexViewTest, TypingDigitsOverwritesNibblesUnlessReadOnly) {
    // Both digits of 0x55 are the same, so it is plain which one a key replaced.
    SetBytes(std::vector<uint8_t>(4, 0x55));
    view_.SetReadOnly(true);
    Type("a1");
    EXPECT_EQ(view_.Data()[0], 0x55);
    ExpectCaret(0, true);
    EXPECT_TRUE(g_notes.empty());

    view_.SetReadOnly(false);
    Type("a");
    // A digit replaces only the half under the caret: 0x55 becomes 0xA5, then 0xA1 after the
    // second key, and the caret moves on by one digit each time.
    EXPECT_EQ(view_.Data()[0], 0xA5);
    ExpectCaret(0, false);
    Type("1");
    EXPECT_EQ(view_.Data()[0], 0xA1);
    ExpectCaret(1, true);
    // One change note per digit accepted; the refused ones above sent none.
    EXPECT_EQ(g_notes.size(), 2u);
    // Other characters (backspace, letters past f) change nothing; upper case is taken.
    Type("\bgZ ");
    EXPECT_EQ(view_.Data()[1], 0x55);
    ExpectCaret(1, true);
    Type("F");
    EXPECT_EQ(view_.Data()[1], 0xF5);
    // At the last byte's low digit the caret stays.
    view_.SetCaret(3, false);
    Type("7");
    EXPECT_EQ(view_.Data()[3], 0x57);
    ExpectCaret(3, false);
    // The digits a, 1, F and 7. The ignored characters sent no note.
    EXPECT_EQ(g_notes.size(), 4u);
}

// ---- fonts and painting ----------------------------------------------------------------------------

TEST_F(HexViewTest, OnlyFixedPitchFontsAreTaken) {
    auto initial = reinterpret_cast<HFONT>(::SendMessageW(child_, WM_GETFONT, 0, 0));
    ASSERT_TRUE(initial);
    HFONT variable = ::CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                   VARIABLE_PITCH | FF_SWISS, L"Tahoma");
    ::SendMessageW(child_, WM_SETFONT, reinterpret_cast<WPARAM>(variable), TRUE);
    // The proportional font is refused and the view keeps the one it had.
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(child_, WM_GETFONT, 0, 0)), initial);
    HFONT fixed = ::CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                FIXED_PITCH | FF_MODERN, L"Courier New");
    ::SendMessageW(child_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), TRUE);
    auto now = reinterpret_cast<HFONT>(::SendMessageW(child_, WM_GETFONT, 0, 0));
    EXPECT_NE(now, initial);
    EXPECT_NE(now, fixed);   // a copy of its own
    LOGFONTW lf{};
    ASSERT_TRUE(::GetObjectW(now, sizeof lf, &lf));
    // The view's copy has the same height, and because it is a separate object, the caller may
    // delete its own font while the view goes on using the copy.
    EXPECT_EQ(lf.lfHeight, -20);
    ::DeleteObject(fixed);
    ::DeleteObject(variable);
    SetBytes(Bytes(16));
    EXPECT_GE(view_.GetMetrics().ch, 18);
    // No font at all: the system's fixed font.
    ::SendMessageW(child_, WM_SETFONT, 0, TRUE);
    EXPECT_TRUE(::SendMessageW(child_, WM_GETFONT, 0, 0));
}

// The view painted into a 32-bit bitmap, as WM_PRINTCLIENT asks.
struct Picture {
    int w = 0, h = 0;
    // Rows from the top down, w pixels each with no padding, every pixel as 0x00RRGGBB.
    std::vector<uint32_t> pixels;
    // Converts to COLORREF, which stores red in the low byte: pixel 0x00FF8000 becomes 0x000080FF.
    // There is no range check, so x and y must lie inside the picture.
    COLORREF At(int x, int y) const {
        uint32_t p = pixels[static_cast<size_t>(y) * w + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Writes a .bmp (for looking at the painting).
    void Save(const std::string& path) const {
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        ih.biSize = sizeof ih;
        ih.biWidth = w;
        // A negative height marks the rows as running from the top down, matching the order of
        // pixels.
        ih.biHeight = -h;
        ih.biPlanes = 1;
        ih.biBitCount = 32;
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof ih;
        fh.bfSize = static_cast<DWORD>(fh.bfOffBits + pixels.size() * 4);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
        out.write(reinterpret_cast<const char*>(&ih), sizeof ih);
        out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
    }
};

// Renders into an off-screen bitmap, so the result does not depend on whether the window is
// covered or on screen.
Picture Print(HWND hwnd) {
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    Picture pic;
    pic.w = rc.right;
    pic.h = rc.bottom;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = pic.w;
    bi.bmiHeader.biHeight = -pic.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // The bitmap's memory is directly readable through bits, but belongs to the bitmap and goes
    // when it is deleted. The pixels are therefore copied out first, after GdiFlush has finished
    // any batched drawing.
    HBITMAP bmp = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    ::SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::GdiFlush();
    pic.pixels.assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + pic.w * pic.h);
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return pic;
}

TEST_F(HexViewTest, PaintsTheColumnsTheirColoursAndTheSelection) {
    std::vector<uint8_t> bytes(200);
    // Starting at 0x30 fills the first row with printable characters, so the character column has
    // real glyphs whose colour can be looked for.
    std::iota(bytes.begin(), bytes.end(), uint8_t(0x30));
    const int dpi = ui::DpiOf(parent_);
    // Making the child again at a scaled size keeps room for all three columns when the font grows
    // with the DPI.
    Make(ES_MULTILINE, ui::Scale(640, dpi), ui::Scale(160, dpi));
    SetBytes(bytes);
    view_.SetShowAddress(true);
    view_.SetShowChars(true);
    view_.SetAddressDigits(4);
    ::SetFocus(child_);
    view_.SetSelection(18, 37);
    const auto& m = view_.GetMetrics();
    const Picture pic = Print(child_);
    const int ta = m.textArea.left;
    EXPECT_EQ(pic.At(1, 1), CHexEditBase::kBackground);
    // The gaps right of the address and hex texts show the columns' own backgrounds.
    EXPECT_EQ(pic.At(ta + m.addressWidth - 2, m.textArea.top + 2), CHexEditBase::kAddressBackground);
    // Two pixels before the character column lies inside the 5-pixel gap that ends the hex column,
    // where no glyph is drawn.
    EXPECT_EQ(pic.At(static_cast<int>(ta + m.charStart - 2), m.textArea.top + 2), CHexEditBase::kHexBackground);
    // Every column holds its own text colour somewhere on the first row (near enough: the
    // glyphs' edges may be smoothed into the background).
    auto alike = [](COLORREF a, COLORREF b) {
        // Subtracts the smaller from the larger, giving the distance in one colour channel; all
        // three must be under 48.
        auto d = [](int x, int y) { return x > y ? x - y : y - x; };
        return d(GetRValue(a), GetRValue(b)) < 48 && d(GetGValue(a), GetGValue(b)) < 48 &&
               d(GetBValue(a), GetBValue(b)) < 48;
    };
    // Searches one text row for a colour. x0 is included and x1 is not, both counted from the text
    // area's left edge, and row counts from the top visible line.
    auto rowHas = [&](int64_t x0, int64_t x1, int row, COLORREF colour) {
        for (int y = m.textArea.top + row * m.ch; y < m.textArea.top + (row + 1) * m.ch; ++y)
            for (int64_t x = ta + x0; x < ta + x1; ++x)
                if (alike(pic.At(static_cast<int>(x), y), colour)) return true;
        return false;
    };
    EXPECT_TRUE(rowHas(0, m.addressWidth, 0, CHexEditBase::kAddressText));
    EXPECT_TRUE(rowHas(m.hexStart, m.charStart, 0, CHexEditBase::kHexText));
    EXPECT_TRUE(rowHas(m.charStart, m.totalWidth, 0, CHexEditBase::kCharText));
    EXPECT_TRUE(rowHas(m.charStart, m.totalWidth, 0, CHexEditBase::kCharBackground));
    // The selection band: from byte 18 (row 1, column 2) to byte 37 (row 2, column 5).
    const COLORREF band = ::GetSysColor(COLOR_HIGHLIGHT);
    const int y1 = m.textArea.top + m.ch + m.ch / 2, y2 = y1 + m.ch;
    auto hexX = [&](int column, int digit) { return static_cast<int>(ta + m.hexStart + (3 * column + digit) * m.cw); };
    // The low digit of byte 17, right before the selection.
    EXPECT_NE(pic.At(hexX(1, 1), y1), band);
    // Cells 6 to 8 are the pair of byte 18. The next two checks find the band under byte 31, at
    // the end of the same row, and byte 37, the last one selected.
    EXPECT_TRUE(rowHas(m.hexStart + 6 * m.cw, m.hexStart + 8 * m.cw, 1, band));
    EXPECT_TRUE(rowHas(m.hexStart + 45 * m.cw, m.hexStart + 47 * m.cw, 1, band));
    EXPECT_TRUE(rowHas(m.hexStart + 15 * m.cw, m.hexStart + 17 * m.cw, 2, band));
    // From column 6 to the end of row 2, and in all of row 0, the band must be absent.
    EXPECT_FALSE(rowHas(m.hexStart + 18 * m.cw, m.hexStart + 47 * m.cw, 2, band));
    EXPECT_FALSE(rowHas(m.hexStart, m.hexStart + 47 * m.cw, 0, band));
    EXPECT_NE(pic.At(hexX(6, 0), y2), band);

    // Files are written only when the variable names a folder, which must already exist, since
    // opening the output file does not create it.
    if (const char* dir = std::getenv("SOLVANE_HEX_PICTURES")) {
        const std::string suffix = "-" + std::to_string(dpi) + "dpi.bmp";
        pic.Save(std::string(dir) + "/hex-view" + suffix);
        view_.SetSelection(-1, -1);
        Make(0, ui::Scale(300, dpi), ui::Scale(24, dpi));
        SetBytes(bytes);
        Print(child_).Save(std::string(dir) + "/hex-view-single-line" + suffix);
    }
}

TEST_F(HexViewTest, NoDataPaintsOnlyTheBackground) {
    view_.SetShowAddress(true);
    SetBytes({});
    const Picture pic = Print(child_);
    // Samples every seventh pixel in both directions, which is close enough to catch text or a
    // column background.
    for (int y = 0; y < pic.h; y += 7)
        for (int x = 0; x < pic.w; x += 7) ASSERT_EQ(pic.At(x, y), CHexEditBase::kBackground) << x << "," << y;
    // And input without data does nothing.
    Key(VK_END);
    Type("a");
    Mouse(WM_LBUTTONDOWN, POINT{20, 20});
    Mouse(WM_LBUTTONUP, POINT{20, 20}, 0);
    // Keys, typing and clicks have no byte to act on, so the caret stays at 0.
    EXPECT_EQ(view_.CaretPosition(), 0u);
    EXPECT_FALSE(view_.HasSelection());
}

// ---- the three forms ---------------------------------------------------------------------------------

TEST(HexViewForms, CreatedAttachedAndSelfCreatedWindows) {
    ASSERT_TRUE(RegisterHexViewClasses());
    ASSERT_TRUE(RegisterHexViewClasses());   // again: nothing changes
    HWND parent = MakeParent();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(::GetClassInfoExW(::GetModuleHandleW(nullptr), CHexEditBase::kSelfCreatedClassName, &wc));
    EXPECT_EQ(wc.style & (CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), UINT(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
    // Without a class brush the system does not fill the background before painting, which would
    // show as flicker.
    EXPECT_EQ(wc.hbrBackground, nullptr);

    CHexEditBase created;
    ASSERT_TRUE(created.Create(parent, 12, WS_VISIBLE | ES_MULTILINE, RECT{0, 0, 300, 100}));
    EXPECT_EQ(CHexEditBase::FromHandle(created.Handle()), &created);
    EXPECT_EQ(::GetDlgCtrlID(created.Handle()), 12);
    // Asks for all keys, so that a dialog does not keep the arrows for moving between controls.
    EXPECT_EQ(::SendMessageW(created.Handle(), WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
    CHexEditBase second;
    EXPECT_FALSE(second.Attach(created.Handle())) << "one view per window";

    // A view attached to a window that goes away lets go of it.
    HWND plain = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
    {
        CHexEditBase attached;
        ASSERT_TRUE(attached.Attach(plain));
        ::DestroyWindow(plain);
        // The view object is still alive here; losing its window must clear the handle so that
        // nothing later uses a dead one.
        EXPECT_EQ(attached.Handle(), nullptr);
    }
    ::DestroyWindow(parent);
    // Destroying the parent destroys the child window, and the view made by Create has to notice
    // in the same way as an attached one.
    EXPECT_EQ(created.Handle(), nullptr);
}

// A dialog made in memory with a "CHexEditBase" control 1005 and a button, as a resource
// template would make them.
std::vector<WORD> DialogTemplate() {
    // A dialog template is a packed run of 16-bit words, so it is built word by word in the exact
    // order the system reads it.
    std::vector<WORD> t;
    // The low word goes first, as a 32-bit value lies in memory on Windows.
    auto dword = [&](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto text = [&](const wchar_t* s) {
        for (; *s; ++s) t.push_back(static_cast<WORD>(*s));
        t.push_back(0);
    };
    // Each control entry must start on a 32-bit boundary, which is an even count of words. The
    // header comes to 15 words with the title "dlg" and its null, so one zero word is added before
    // the first control.
    auto align = [&] {
        if (t.size() % 2) t.push_back(0);
    };
    dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME);
    dword(0);
    // Must match the number of entries in items, since the system reads that many.
    t.push_back(2);   // controls
    t.insert(t.end(), {0, 0, 200, 120});
    t.push_back(0);   // no menu
    t.push_back(0);   // the standard class
    text(L"dlg");
    struct Item {
        DWORD style;
        short x, y, cx, cy;
        WORD id;
        const wchar_t* cls;
    };
    const Item items[] = {
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE, 5, 5, 190, 80, 1005, L"CHexEditBase"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 5, 90, 50, 14, 1, L"BUTTON"},
    };
    for (const Item& it : items) {
        align();
        dword(it.style);
        dword(0);
        t.insert(t.end(), {static_cast<WORD>(it.x), static_cast<WORD>(it.y), static_cast<WORD>(it.cx),
                           static_cast<WORD>(it.cy), it.id});
        text(it.cls);
        text(L"");
        // The length of the creation data: none.
        t.push_back(0);
    }
    return t;
}

int g_cancels = 0;
INT_PTR CALLBACK DialogProc(HWND, UINT msg, WPARAM w, LPARAM) {
    // FALSE tells the system not to set the focus itself; the test does that.
    if (msg == WM_INITDIALOG) return FALSE;
    // The dialog manager turns Escape into an IDCANCEL command. It is only counted, and the dialog
    // stays open until the test destroys it.
    if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) {
        ++g_cancels;
        return TRUE;
    }
    return FALSE;
}

TEST(HexViewForms, InADialogTabMovesOnAndEscapeStillCancels) {
    ASSERT_TRUE(RegisterHexViewClasses());
    const std::vector<WORD> t = DialogTemplate();
    // A modeless dialog returns at once, so the test can play the part of its message loop.
    HWND dlg = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(t.data()),
                                            nullptr, DialogProc, 0);
    ASSERT_TRUE(dlg);
    HWND hex = ::GetDlgItem(dlg, 1005);
    CHexEditBase view;
    ASSERT_TRUE(view.Attach(hex));
    const auto bytes = Bytes(64);
    view.SetData(bytes.data(), 64);
    // Passes the key through IsDialogMessageW as a dialog's loop would, because that is where Tab
    // and Escape get their meaning; Key's direct send would miss it.
    auto press = [&](UINT vk) {
        MSG m{::GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
        EXPECT_TRUE(::IsDialogMessageW(dlg, &m));
    };
    ::SetFocus(hex);
    ASSERT_EQ(::GetFocus(), hex);
    press(VK_RIGHT);   // the view's own key
    EXPECT_EQ(view.CaretPosition(), 0u);
    // Right moved the caret from the high to the low digit of byte 0, so the key reached the view
    // and was not used to change controls.
    EXPECT_FALSE(view.CaretOnHighNibble());
    press(VK_TAB);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg, 1));
    ::SetFocus(hex);
    g_cancels = 0;
    press(VK_ESCAPE);
    EXPECT_EQ(g_cancels, 1);
    ::DestroyWindow(dlg);
}

// ---- the hex-digit edit box ------------------------------------------------------------------------------

TEST(HexEditBox, TakesOnlyHexDigitsAndRefusesPastes) {
    HWND parent = MakeParent();
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 200, 24, parent,
                                  reinterpret_cast<HMENU>(1054), nullptr, nullptr);
    CHexEdit box;
    ASSERT_TRUE(box.Attach(edit));
    // Of these twelve characters 0, a, 1, 9, F, b and B are hex digits and get through with their
    // case kept; G, x, the space, z and the dash are dropped.
    for (const char* p = "0a1G9xF z-bB"; *p; ++p) ::SendMessageW(edit, WM_CHAR, static_cast<unsigned char>(*p), 1);
    wchar_t text[64] = {};
    ::GetWindowTextW(edit, text, 64);
    EXPECT_STREQ(text, L"0a19FbB");
    ::SendMessageW(edit, WM_CHAR, 8, 1);
    ::GetWindowTextW(edit, text, 64);
    // Backspace is let through to the edit control and removes the last B.
    EXPECT_STREQ(text, L"0a19Fb");
    ::SendMessageW(edit, WM_CHAR, 0x4E00, 1);   // 一
    ::GetWindowTextW(edit, text, 64);
    EXPECT_STREQ(text, L"0a19Fb");

    // A pasted text never arrives, hex or not.
    const char clip[] = "ABCD";
    // sizeof clip is 5: the four letters and the null that CF_TEXT needs.
    HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, sizeof clip);
    std::memcpy(::GlobalLock(h), clip, sizeof clip);
    ::GlobalUnlock(h);
    ASSERT_TRUE(::OpenClipboard(edit));
    ::EmptyClipboard();
    ::SetClipboardData(CF_TEXT, h);
    ::CloseClipboard();
    EXPECT_EQ(::SendMessageW(edit, WM_PASTE, 0, 0), 0);
    ::GetWindowTextW(edit, text, 64);
    // ABCD is all hex digits, so an unchanged text shows that the paste itself is refused, not its
    // characters.
    EXPECT_STREQ(text, L"0a19Fb");

    for (wchar_t c : std::wstring(L"0123456789abcdefABCDEF\b")) EXPECT_TRUE(CHexEdit::Accepts(c)) << int(c);
    for (wchar_t c : std::wstring(L"gG \t\r-x\x4E00")) EXPECT_FALSE(CHexEdit::Accepts(c)) << int(c);
    // Checked apart from the loop, since a wstring built from a literal ends at the first null and
    // would leave it out.
    EXPECT_FALSE(CHexEdit::Accepts(0));
    ::DestroyWindow(parent);
    EXPECT_EQ(box.Handle(), nullptr);
}

}  // namespace
