// The hexadecimal view (CHexEditBase) and the hex-digit edit box (CHexEdit).
//
// CHexEditBase draws a block of bytes as rows of hexadecimal pairs, with an optional address
// column before them and an optional character column after them, a caret on one digit, mouse
// and keyboard selection, a Copy/Paste context menu (clipboard format "BinaryData" plus text)
// and, unless read-only, overwrite editing by typing hexadecimal digits. With ES_MULTILINE the
// view has margins, scroll bars, rows of 16 bytes and scrolls by itself while the mouse drags
// above or below it; without it, every byte stands on one row.
//
// It comes in three forms:
//   - attached: Attach() takes over an existing child window (a dialog's custom control of class
//     "CHexEditBase", say); the caller owns the object and keeps it alive with the window;
//   - created: Create() makes a "CHexEditBase" child window and attaches to it;
//   - self-created: any window made with the class "CHexEditBase_SC" builds its own object while
//     it is created and deletes it after its last message (FromHandle finds it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/window.h"

// Registers "CHexEditBase" and "CHexEditBase_SC"; a class that exists already is kept. Called
// at start-up and by every CHexEditBase. False when a class cannot be registered.
bool RegisterHexViewClasses();

class CHexEditBase : public ui::Window {
public:
    static constexpr const wchar_t* kClassName = L"CHexEditBase";
    static constexpr const wchar_t* kSelfCreatedClassName = L"CHexEditBase_SC";
    // Posted to itself after each layout; updates the scroll bars.
    static constexpr UINT kUpdateScrollBarsMsg = 0x5400;
    // Commands of the context menu (and of Ctrl+C, Ctrl+V, Ctrl+A).
    static constexpr int kCmdCopy = 57634;
    static constexpr int kCmdPaste = 57637;
    static constexpr int kCmdSelectAll = 57642;
    static constexpr UINT_PTR kAutoScrollTimer = 1024;
    static constexpr uint32_t kDefaultBytesPerRow = 16;

    static constexpr COLORREF kBackground = RGB(210, 210, 210);
    static constexpr COLORREF kAddressBackground = RGB(90, 0, 0);
    static constexpr COLORREF kAddressText = RGB(255, 0, 0);
    static constexpr COLORREF kHexBackground = RGB(180, 210, 190);
    static constexpr COLORREF kHexText = RGB(0, 0, 255);
    static constexpr COLORREF kCharBackground = RGB(0, 20, 0);
    static constexpr COLORREF kCharText = RGB(0, 255, 0);

    // The metrics of the last layout, in pixels of the client area (columns relative to the
    // text area's left edge, before horizontal scrolling).
    struct Metrics {
        int cw = 1, ch = 1;          // width of "0", height of the text "0"
        RECT textArea{};
        uint32_t fullLines = 0, visibleLines = 0;
        int lastLineHeight = 1;
        int addressWidth = 0;
        uint32_t bytesPerRow = 1;
        int64_t hexStart = 0, hexWidth = 0, charStart = 0, charWidth = 0, totalWidth = 0;
        uint32_t rows = 0;
        uint32_t maxTopLine = 0;
        uint32_t maxHScroll = 0;
    };

    CHexEditBase();
    ~CHexEditBase() override;
    CHexEditBase(const CHexEditBase&) = delete;
    CHexEditBase& operator=(const CHexEditBase&) = delete;

    // Takes over `window` (a child window of any class). False when it cannot be subclassed or
    // is a hex view already.
    bool Attach(HWND window);
    // Gives the window back to its own procedure; returns it.
    HWND Detach();
    // Creates a "CHexEditBase" child of `parent` and attaches to it.
    bool Create(HWND parent, int id, DWORD style, const RECT& rect, DWORD exStyle = WS_EX_CLIENTEDGE);
    // The object behind a hex view window (attached or self-created), or null.
    static CHexEditBase* FromHandle(HWND window);
    bool IsSelfCreated() const { return selfCreated_; }

    // Takes a copy of `length` bytes (none with null data); clears the selection; caret to 0.
    void SetData(const uint8_t* data, uint32_t length, bool redraw = true);
    const uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
    uint32_t Length() const { return length_; }

    void SetReadOnly(bool on, bool redraw = true);
    bool IsReadOnly() const { return readOnly_; }
    void SetShowAddress(bool on, bool redraw = true);
    bool ShowsAddress() const { return showAddress_; }
    void SetShowChars(bool on, bool redraw = true);
    bool ShowsChars() const { return showChars_; }
    void SetAddressDigits(uint8_t digits, bool redraw = true);
    uint8_t AddressDigits() const { return addressDigits_; }

    // Selects `start` … `end` (inclusive; -1, -1 for none); ends past the data are clamped.
    void SetSelection(int32_t start, int32_t end, bool makeVisible = true, bool redraw = true);
    bool HasSelection() const { return selStart_ != -1 && selEnd_ != -1; }
    int32_t SelectionStart() const { return selStart_; }
    int32_t SelectionEnd() const { return selEnd_; }

    // The caret: the byte it stands on and whether on its first (high) digit.
    void SetCaret(uint32_t position, bool highNibble);
    uint32_t CaretPosition() const { return caret_; }
    bool CaretOnHighNibble() const { return caretHigh_; }

    void EnsureVisible(uint32_t start, uint32_t end, bool redraw = true);
    void SetTopLine(uint32_t line, bool redraw = true);
    void ScrollLines(int64_t delta, bool redraw = true);
    void SetHScroll(uint32_t pixels, bool redraw = true);
    void ScrollPixels(int64_t delta, bool redraw = true);
    uint32_t TopLine() const { return topLine_; }
    uint32_t HScroll() const { return hScroll_; }

    void Copy();
    void Paste();
    void SelectAll();

    // The layout (recomputed first when something changed).
    const Metrics& GetMetrics();
    // The window width at which the columns fill the text area exactly, with room for the
    // vertical scroll bar (a whole unit has more rows than fit): a wider window shows the
    // control's background right of the last column, a narrower one scrolls sideways.
    int FittingWidth();
    // The texts of row `row` as painted: its address, its hexadecimal pairs, its characters.
    std::wstring AddressText(uint32_t row) const;
    std::wstring HexText(uint32_t row) const;
    std::wstring CharText(uint32_t row) const;
    // The byte and nibble under a client point.
    void HitTest(POINT pt, uint32_t& byte, bool& highNibble);
    HFONT Font() const { return font_; }
    UINT ClipboardFormat() const { return clipFormat_; }

protected:
    // Every message of the window; derived controls extend it and call the base for the rest.
    virtual LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l);
    // The window's own default processing.
    LRESULT Default(UINT msg, WPARAM w, LPARAM l);
    // Called with the context menu before it is shown; derived controls may add items.
    virtual void OnPrepareContextMenu(HMENU menu) {}

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref);
    static LRESULT CALLBACK SelfCreatedProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    friend bool RegisterHexViewClasses();

    bool IsMultiLine() const;
    bool HasFocus() const;
    int Pad() const;                 // the 5-pixel gaps, at the window's DPI
    void RecalcLayout();
    void UpdateScrollBars();
    void Invalidate();
    void Paint(HDC dc, const RECT& client);
    void MoveCaret(int64_t delta, bool highNibble);
    void DestroySystemCaret();
    void ExtendSelectionTo(uint32_t position);
    void StopAutoScroll();
    void NotifyParent();
    void ChooseDefaultFont(int stockFont);
    void ReleaseFont();
    void OnKeyDown(UINT key);
    void OnChar(UINT ch);
    void OnMouseMove(UINT flags, POINT pt);
    void OnContextMenu(POINT screen);
    void OnScroll(bool vertical, UINT code);
    void OnSetFont(HFONT font, bool redraw);
    void OnDetached();

    bool selfCreated_ = false;
    bool attached_ = false;
    std::vector<uint8_t> data_;
    uint32_t length_ = 0;
    uint32_t bytesPerRow_ = kDefaultBytesPerRow;
    uint8_t addressDigits_ = 8;
    int32_t selStart_ = -1, selEnd_ = -1;
    uint32_t caret_ = 0;
    bool caretHigh_ = true;
    int32_t anchor_ = -1, dragEnd_ = -1;
    uint32_t topLine_ = 0;
    uint32_t hScroll_ = 0;
    bool dirty_ = true;
    bool caretCreated_ = false;
    int caretHeight_ = 0, caretWidth_ = 0;
    bool showAddress_ = false, showChars_ = false, readOnly_ = false;
    UINT clipFormat_ = 0;
    std::wstring copyText_ = L"Copy", pasteText_ = L"Paste";
    HFONT font_ = nullptr;
    bool fontOwned_ = false;
    bool fontChosen_ = false;        // given by WM_SETFONT (else the default, fitted to the DPI)
    int defaultStockFont_ = ANSI_FIXED_FONT;
    int fontDpi_ = 0;
    RECT dragRect_{};
    int autoDir_ = 0, autoDelay_ = 0, autoCountdown_ = 0;
    POINT autoPoint_{};
    bool timerOn_ = false;
    Metrics m_;
};

// An edit box that takes only hexadecimal digits (and backspace); pasting is refused.
class CHexEdit : public ui::Window {
public:
    CHexEdit() = default;
    ~CHexEdit() override;
    CHexEdit(const CHexEdit&) = delete;
    CHexEdit& operator=(const CHexEdit&) = delete;

    // Takes over the edit control `edit` (a dialog's control, say).
    bool Attach(HWND edit);
    HWND Detach();
    // True for the characters the box lets through: 0-9, a-f, A-F and backspace.
    static bool Accepts(wchar_t ch);

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref);
};
