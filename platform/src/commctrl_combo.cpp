// The combo box and the single-line edit control of the common-control
// stand-ins.
//
// A combo box keeps its list, its current selection, whether its list is
// dropped and, for an editable box, an editing field over its window text:
// the same field as the edit control's, so it takes the same editing and
// clipboard keys.  It answers the CB_ messages with Win32's results and tells
// its parent through WM_COMMAND (CBN_ codes, its identifier in the low word).
// The dropped list is a pop-up of its own ("ComboLBox") below the edit area,
// above every other window, so a parent smaller than the list neither clips
// it nor takes the clicks on it.  Its height is the room the caller gave the
// box below the edit area (as on Windows), at most what the items need.  The
// list of an editable box drops from its button, F4 or Alt+Down; a click in
// its text places the caret.  A drop-down list selects by a typed character
// and by Home and End; Return and Escape close a dropped list, and the box
// asks the dialog keys for them meanwhile.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/globalmem.h"
#include "commctrl_internal.h"

namespace {

using zl::commctrl::WindowText;

// ---------------------------------------------------------------------------
// The editing field of the edit control and of an editable combo box: the
// caret, the selection, the limit and the horizontal scroll over the
// window's own text.  With auto-scroll the text scrolls to keep the caret in
// view; without it, text that would not fit the field is refused.
// ---------------------------------------------------------------------------
struct Field {
    int caret = 0;
    int anchor = 0;
    int limit = 30000;
    int scroll = 0;          // pixels of the text scrolled out at the left
    bool selecting = false;  // a mouse drag extends the selection
};

// Where a window shows its field and what its style allows.
struct FieldView {
    RECT area{};  // the text's area, client coordinates
    HFONT font = 0;
    bool autoScroll = false;
    bool readOnly = false;
    bool password = false;
};

std::string Shown(const FieldView& v, const std::string& text) {
    return v.password ? std::string(text.size(), '*') : text;
}

// The selection as [a, b) within `text`.
std::pair<int, int> Selected(const Field& f, const std::string& text) {
    const int a = std::clamp(std::min(f.anchor, f.caret), 0, int(text.size()));
    const int b = std::clamp(std::max(f.anchor, f.caret), a, int(text.size()));
    return {a, b};
}

// The width in pixels of the first n characters of `text`.
int Extent(HWND hwnd, HFONT font, const std::string& text, int n) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(font));
    SIZE e{};
    GetTextExtentPoint32A(dc, text.c_str(), std::clamp(n, 0, int(text.size())), &e);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return e.cx;
}

int Width(const FieldView& v) { return std::max(int(v.area.right - v.area.left), 1); }

bool Fits(HWND hwnd, const FieldView& v, const std::string& text) {
    return Extent(hwnd, v.font, Shown(v, text), int(text.size())) <= Width(v);
}

// Scrolls so that the caret (one pixel wide) shows, and no further right
// than the text needs.
void ScrollToCaret(HWND hwnd, Field& f, const FieldView& v) {
    if (!v.autoScroll) {
        f.scroll = 0;
        return;
    }
    const std::string text = Shown(v, WindowText(hwnd));
    const int w = Width(v);
    const int x = Extent(hwnd, v.font, text, f.caret);
    const int whole = Extent(hwnd, v.font, text, int(text.size()));
    if (x < f.scroll) f.scroll = x;
    if (x + 1 > f.scroll + w) f.scroll = x + 1 - w;
    f.scroll = std::clamp(f.scroll, 0, std::max(whole + 1 - w, 0));
}

// Puts `insert` in place of the selection, cut to the limit and, without
// auto-scroll, to what fits; the caret goes after it.  True when the text
// changed.
bool FieldReplace(HWND hwnd, Field& f, const FieldView& v, std::string insert) {
    std::string text = WindowText(hwnd);
    const std::pair<int, int> sel = Selected(f, text);
    const int a = sel.first, b = sel.second;
    const int room = std::max(f.limit - (int(text.size()) - (b - a)), 0);
    if (int(insert.size()) > room) insert.resize(std::size_t(room));
    if (!v.autoScroll && !insert.empty()) {
        auto with = [&](std::size_t n) {
            std::string t = text;
            t.replace(std::size_t(a), std::size_t(b - a), insert.substr(0, n));
            return t;
        };
        // The longest part of the insertion that still fits.
        std::size_t lo = 0, hi = insert.size();
        if (!Fits(hwnd, v, with(hi))) {
            while (lo < hi) {
                const std::size_t mid = (lo + hi + 1) / 2;
                if (Fits(hwnd, v, with(mid))) lo = mid;
                else hi = mid - 1;
            }
            insert.resize(lo);
            MessageBeep(0);
        }
    }
    if (insert.empty() && a == b) return false;
    text.replace(std::size_t(a), std::size_t(b - a), insert);
    f.caret = f.anchor = a + int(insert.size());
    DefWindowProcA(hwnd, WM_SETTEXT, 0, LPARAM(text.c_str()));
    ScrollToCaret(hwnd, f, v);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Sets the selection from `a` to `b` (the caret); -1 for a puts the caret
// at the end with nothing selected, -1 for b selects to the end.
void FieldSetSel(HWND hwnd, Field& f, const FieldView& v, int a, int b) {
    const int n = GetWindowTextLengthA(hwnd);
    if (a < 0) a = b = n;
    f.anchor = std::clamp(a, 0, n);
    f.caret = b < 0 ? n : std::clamp(b, 0, n);
    ScrollToCaret(hwnd, f, v);
    InvalidateRect(hwnd, nullptr, TRUE);
}

std::string ClipboardText(HWND hwnd) {
    std::string text;
    if (!OpenClipboard(hwnd)) return text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(HGLOBAL(data)))) {
            text.assign(p, strnlen(p, std::size_t(GlobalSize(HGLOBAL(data)))));
            GlobalUnlock(HGLOBAL(data));
        }
    }
    CloseClipboard();
    return text;
}

void FieldCopy(HWND hwnd, const Field& f, const FieldView& v) {
    if (v.password) return;  // a password is not given away
    const std::string text = WindowText(hwnd);
    const auto [a, b] = Selected(f, text);
    if (a == b) return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(b - a + 1));
    char* p = block != 0 ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (p == nullptr) {
        if (block != 0) GlobalFree(block);
        return;
    }
    std::memcpy(p, text.data() + a, std::size_t(b - a));
    p[b - a] = 0;
    GlobalUnlock(block);
    if (!OpenClipboard(hwnd)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_TEXT, block) == 0) GlobalFree(block);
    CloseClipboard();
}

bool FieldPaste(HWND hwnd, Field& f, const FieldView& v) {
    if (v.readOnly) return false;
    std::string text = ClipboardText(hwnd);
    // A single line takes the clipboard's first line.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return !text.empty() && FieldReplace(hwnd, f, v, text);
}

bool FieldClear(HWND hwnd, Field& f, const FieldView& v) {
    return !v.readOnly && f.anchor != f.caret && FieldReplace(hwnd, f, v, std::string());
}

bool FieldCut(HWND hwnd, Field& f, const FieldView& v) {
    if (v.readOnly || v.password) return false;
    FieldCopy(hwnd, f, v);
    return FieldClear(hwnd, f, v);
}

// A character typed into the field, with the clipboard's control
// characters; true when the text changed.
bool FieldChar(HWND hwnd, Field& f, const FieldView& v, unsigned char c) {
    switch (c) {
        case 0x03: FieldCopy(hwnd, f, v); return false;  // Ctrl+C
        case 0x16: return FieldPaste(hwnd, f, v);        // Ctrl+V
        case 0x18: return FieldCut(hwnd, f, v);          // Ctrl+X
        default: break;
    }
    if (v.readOnly) return false;
    if (c == '\b') {
        if (f.anchor == f.caret && f.caret > 0) f.anchor = f.caret - 1;
        return f.anchor != f.caret && FieldReplace(hwnd, f, v, std::string());
    }
    if (c < 32) return false;
    const int selected = std::abs(f.anchor - f.caret);
    if (GetWindowTextLengthA(hwnd) - selected >= f.limit) {
        MessageBeep(0);
        return false;
    }
    return FieldReplace(hwnd, f, v, std::string(1, char(c)));
}

enum class KeyDone { No, Moved, Changed };

// An editing key of the field: the caret keys (Shift extends the
// selection), Delete (Shift+Delete cuts) and Insert (Ctrl copies, Shift
// pastes).
KeyDone FieldKey(HWND hwnd, Field& f, const FieldView& v, UINT vk) {
    const int n = GetWindowTextLengthA(hwnd);
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (vk) {
        case VK_LEFT:
            if (!shift && f.anchor != f.caret) f.caret = std::min(f.anchor, f.caret);
            else f.caret = std::max(f.caret - 1, 0);
            break;
        case VK_RIGHT:
            if (!shift && f.anchor != f.caret) f.caret = std::max(f.anchor, f.caret);
            else f.caret = std::min(f.caret + 1, n);
            break;
        case VK_HOME: f.caret = 0; break;
        case VK_END: f.caret = n; break;
        case VK_DELETE:
            if (shift) return FieldCut(hwnd, f, v) ? KeyDone::Changed : KeyDone::Moved;
            if (v.readOnly) return KeyDone::Moved;
            if (f.anchor == f.caret && f.caret < n) f.anchor = f.caret + 1;
            return FieldClear(hwnd, f, v) ? KeyDone::Changed : KeyDone::Moved;
        case VK_INSERT:
            if (shift) return FieldPaste(hwnd, f, v) ? KeyDone::Changed : KeyDone::Moved;
            if (ctrl) FieldCopy(hwnd, f, v);
            return KeyDone::Moved;
        default: return KeyDone::No;
    }
    if (!shift) f.anchor = f.caret;
    ScrollToCaret(hwnd, f, v);
    InvalidateRect(hwnd, nullptr, TRUE);
    return KeyDone::Moved;
}

// The character boundary of `text` nearest to x (pixels from the text's start).
int CharAt(HWND hwnd, HFONT font, const std::string& text, int x) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(font));
    int at = int(text.size());
    int before = 0;
    for (int i = 1; i <= int(text.size()); ++i) {
        SIZE e{};
        GetTextExtentPoint32A(dc, text.c_str(), i, &e);
        if (x < (before + e.cx) / 2) {
            at = i - 1;
            break;
        }
        before = e.cx;
    }
    if (x <= 0) at = 0;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return at;
}

// A press (or, dragging, a move) at client x: the caret goes to the nearest
// character boundary of the scrolled text.
void FieldMouse(HWND hwnd, Field& f, const FieldView& v, int x, bool extend) {
    f.caret = CharAt(hwnd, v.font, Shown(v, WindowText(hwnd)), x - v.area.left + f.scroll);
    if (!extend) f.anchor = f.caret;
    ScrollToCaret(hwnd, f, v);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Draws characters [a, b) of a line already drawn in textRect again in the
// highlight colours, on a band from top to bottom.
void DrawSelection(HDC dc, const std::string& text, RECT textRect, int a, int b, int top, int bottom) {
    SIZE before{}, selected{};
    GetTextExtentPoint32A(dc, text.c_str(), a, &before);
    GetTextExtentPoint32A(dc, text.c_str() + a, b - a, &selected);
    RECT sel{textRect.left + before.cx, top, textRect.left + before.cx + selected.cx, bottom};
    FillRect(dc, &sel, HBRUSH(COLOR_HIGHLIGHT + 1));
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, sel.left, sel.top, sel.right, sel.bottom);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    DrawTextA(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, saved);
}

// Draws the field's text, scrolled and cut to its area, and the selection
// while the window has the focus.  The font is selected into dc already.
void PaintField(HWND hwnd, HDC dc, const Field& f, const FieldView& v, int selTop, int selBottom) {
    const std::string text = Shown(v, WindowText(hwnd));
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, v.area.left, v.area.top, v.area.right, v.area.bottom);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const int whole = Extent(hwnd, v.font, text, int(text.size()));
    RECT t{v.area.left - f.scroll, v.area.top, std::max(v.area.left - f.scroll + whole + 1, int(v.area.right)),
           v.area.bottom};
    DrawTextA(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const auto [a, b] = Selected(f, text);
    if (GetFocus() == hwnd && b > a) DrawSelection(dc, text, t, a, b, selTop, selBottom);
    RestoreDC(dc, saved);
}

struct ComboState {
    std::vector<std::string> items;
    int current = -1;
    bool dropped = false;
    Field field;  // an editable box's text
    int extent = 0;
    HFONT font = 0;
    HWND list = 0;  // the dropped list's pop-up
    int top = 0;    // the first item the list shows
};

bool Editable(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & 0x3) == LONG(CBS_DROPDOWN); }

int FindPrefix(const ComboState& s, int after, const char* text, bool exact) { return zl::commctrl::FindItem(s.items, after, text, exact); }

void Select(HWND hwnd, ComboState& s, int index) {
    s.current = index >= 0 && index < int(s.items.size()) ? index : -1;
    const std::string text = s.current >= 0 ? s.items[std::size_t(s.current)] : std::string();
    DefWindowProcA(hwnd, WM_SETTEXT, 0, LPARAM(text.c_str()));
    s.field.anchor = 0;
    s.field.caret = int(text.size());
    s.field.scroll = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
}

int EditHeight(HWND hwnd, const ComboState& s) { return zl::commctrl::FontHeight(hwnd, s.font) + 6; }

// The box's edit area as a field: left of the button, CBS_AUTOHSCROLL
// scrolling it.
FieldView ComboField(HWND hwnd, const ComboState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    FieldView v;
    v.area = RECT{3, 0, std::max(int(client.right) - 18, 4), EditHeight(hwnd, s)};
    v.font = s.font;
    v.autoScroll = (style & CBS_AUTOHSCROLL) != 0;
    return v;
}

// The field's text changed by the user: no item is current any more.
void EditedByUser(HWND hwnd, ComboState& s) {
    s.current = -1;
    zl::commctrl::NotifyCommand(hwnd, CBN_EDITUPDATE);
    zl::commctrl::NotifyCommand(hwnd, CBN_EDITCHANGE);
}

int ItemHeight(HWND hwnd, const ComboState& s) { return std::max(EditHeight(hwnd, s) - 4, 1); }

// Items the dropped list shows at once.
int ListRows(HWND hwnd, const ComboState& s) {
    if (s.list == 0) return 1;
    RECT r{};
    GetClientRect(s.list, &r);
    return std::max(int(r.bottom - 2) / ItemHeight(hwnd, s), 1);
}

// Scrolls the dropped list so that the current item shows.
void ShowCurrent(HWND hwnd, ComboState& s) {
    if (s.list == 0) return;
    const int rows = ListRows(hwnd, s);
    if (s.current >= 0 && s.current < s.top) s.top = s.current;
    if (s.current >= s.top + rows) s.top = s.current - rows + 1;
    s.top = std::clamp(s.top, 0, std::max(int(s.items.size()) - rows, 0));
    InvalidateRect(s.list, nullptr, TRUE);
}

void ShowDropDown(HWND hwnd, ComboState& s, bool show) {
    if (s.dropped == show) return;
    s.dropped = show;
    if (show) {
        RECT box{};
        GetWindowRect(hwnd, &box);
        const int h = EditHeight(hwnd, s), item = ItemHeight(hwnd, s);
        const int n = std::max(int(s.items.size()), 1);
        int room = int(box.bottom - box.top) - h;
        if (room < item + 2) room = item * std::min(n, 8) + 2;
        const int height = std::clamp(n * item + 2, item + 2, std::max(room, item + 2));
        s.list = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "ComboLBox", "", WS_POPUP | WS_CLIPSIBLINGS,
                                 box.left, box.top + h, box.right - box.left, height,
                                 GetAncestor(hwnd, GA_ROOT), 0, 0, nullptr);
        if (s.list != 0) {
            SetWindowLongPtrA(s.list, GWLP_USERDATA, LONG_PTR(hwnd));
            s.top = 0;
            ShowCurrent(hwnd, s);
            ShowWindow(s.list, SW_SHOWNA);
        }
    } else if (s.list != 0) {
        const HWND list = s.list;
        s.list = 0;
        DestroyWindow(list);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    zl::commctrl::NotifyCommand(hwnd, show ? CBN_DROPDOWN : CBN_CLOSEUP);
}

// Moves the selection to item `i` (kept within the list) as the arrow keys
// do, telling the parent when it changed.
void MoveTo(HWND hwnd, ComboState& s, int i) {
    const int n = int(s.items.size());
    if (n == 0) return;
    i = std::clamp(i, 0, n - 1);
    if (i == s.current) return;
    Select(hwnd, s, i);
    ShowCurrent(hwnd, s);
    zl::commctrl::NotifyCommand(hwnd, CBN_SELCHANGE);
}

// A character typed into a drop-down list selects the next item that
// begins with it.
void TypeAhead(HWND hwnd, ComboState& s, unsigned char c) {
    if (c < 32) return;
    const char prefix[2] = {char(c), 0};
    const int i = zl::commctrl::FindItem(s.items, s.current, prefix, false);
    if (i >= 0) MoveTo(hwnd, s, i);
}

// Picks item `i` as the user does: the selection, then the list closes.
void Pick(HWND hwnd, ComboState& s, int i) {
    if (i >= 0 && i < int(s.items.size())) {
        Select(hwnd, s, i);
        zl::commctrl::NotifyCommand(hwnd, CBN_SELCHANGE);
        zl::commctrl::NotifyCommand(hwnd, CBN_SELENDOK);
    }
    ShowDropDown(hwnd, s, false);
}

void Paint(HWND hwnd, ComboState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const int h = EditHeight(hwnd, s);
    HGDIOBJ oldFont = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
    SetBkMode(dc, TRANSPARENT);
    RECT edit{0, 0, client.right, std::min(h, int(client.bottom))};
    FillRect(dc, &edit, HBRUSH(COLOR_WINDOW + 1));
    FrameRect(dc, &edit, HBRUSH(COLOR_BTNSHADOW + 1));
    RECT button{std::max(edit.right - 16, 0), 1, edit.right - 1, edit.bottom - 1};
    FillRect(dc, &button, HBRUSH(COLOR_BTNFACE + 1));
    POINT arrow[3] = {{button.left + 4, h / 2 - 2}, {button.right - 4, h / 2 - 2}, {(button.left + button.right) / 2, h / 2 + 2}};
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, arrow, 3);
    SelectObject(dc, oldBrush);
    if (Editable(hwnd)) {
        PaintField(hwnd, dc, s.field, ComboField(hwnd, s), 2, edit.bottom - 2);
    } else {
        const std::string text = WindowText(hwnd);
        RECT textRect{3, 0, button.left - 2, edit.bottom};
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextA(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboState* sp = zl::commctrl::StateFor<ComboState>(hwnd, msg);
    if (msg == WM_NCCREATE) {
        // The scroll-bar styles belong to the drop-down list, not to the box.
        SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) & ~LONG(WS_VSCROLL | WS_HSCROLL));
    }
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ComboState& s = *sp;
    const bool sorted = (GetWindowLongA(hwnd, GWL_STYLE) & LONG(CBS_SORT)) != 0;
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            const char* text = reinterpret_cast<const char*>(lParam);
            std::string item = text != nullptr ? text : "";
            int at = msg == CB_INSERTSTRING && int(wParam) >= 0 ? int(wParam) : int(s.items.size());
            if (msg == CB_ADDSTRING && sorted) {
                at = 0;
                while (at < int(s.items.size()) && zl::AnsiCompareNoCase(s.items[std::size_t(at)], item) <= 0) ++at;
            }
            if (at > int(s.items.size())) return CB_ERR;
            s.items.insert(s.items.begin() + at, item);
            if (s.current >= at) ++s.current;
            InvalidateRect(hwnd, nullptr, TRUE);
            return at;
        }
        case CB_DELETESTRING: {
            const int i = int(wParam);
            if (i < 0 || i >= int(s.items.size())) return CB_ERR;
            s.items.erase(s.items.begin() + i);
            if (s.current == i) s.current = -1;
            else if (s.current > i) --s.current;
            return LRESULT(s.items.size());
        }
        case CB_RESETCONTENT:
            s.items.clear();
            s.current = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case CB_GETCOUNT: return LRESULT(s.items.size());
        case CB_GETCURSEL: return s.current;
        case CB_SETCURSEL: {
            const int i = int(wParam);
            Select(hwnd, s, i);
            ShowCurrent(hwnd, s);
            return i >= 0 && i < int(s.items.size()) ? i : CB_ERR;
        }
        case CB_GETLBTEXTLEN: {
            const int i = int(wParam);
            return i >= 0 && i < int(s.items.size()) ? LRESULT(s.items[std::size_t(i)].size()) : CB_ERR;
        }
        case CB_GETLBTEXT: {
            const int i = int(wParam);
            if (i < 0 || i >= int(s.items.size()) || lParam == 0) return CB_ERR;
            std::memcpy(reinterpret_cast<char*>(lParam), s.items[std::size_t(i)].c_str(), s.items[std::size_t(i)].size() + 1);
            return LRESULT(s.items[std::size_t(i)].size());
        }
        case CB_FINDSTRING: return FindPrefix(s, int(wParam), reinterpret_cast<const char*>(lParam), false);
        case CB_FINDSTRINGEXACT: return FindPrefix(s, int(wParam), reinterpret_cast<const char*>(lParam), true);
        case CB_SELECTSTRING: {
            const int i = FindPrefix(s, int(wParam), reinterpret_cast<const char*>(lParam), false);
            if (i >= 0) Select(hwnd, s, i);
            return i;
        }
        case CB_SETEDITSEL: {
            if (!Editable(hwnd)) return CB_ERR;
            const short a = short(LOWORD(DWORD(lParam))), b = short(HIWORD(DWORD(lParam)));
            FieldSetSel(hwnd, s.field, ComboField(hwnd, s), a, b);
            return TRUE;
        }
        case EM_SETSEL:  // the dialog keys select the field's text
            if (!Editable(hwnd)) return 0;
            FieldSetSel(hwnd, s.field, ComboField(hwnd, s), int(wParam), int(lParam));
            return 0;
        case CB_GETEDITSEL: {
            const auto [a, b] = Selected(s.field, WindowText(hwnd));
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = DWORD(a);
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = DWORD(b);
            return LRESULT(MAKELONG(WORD(a), WORD(b)));
        }
        case CB_LIMITTEXT:
            if (!Editable(hwnd)) return CB_ERR;
            s.field.limit = wParam == 0 ? 30000 : int(wParam);
            return TRUE;
        case CB_SHOWDROPDOWN: ShowDropDown(hwnd, s, wParam != 0); return TRUE;
        case CB_GETDROPPEDSTATE: return s.dropped ? TRUE : FALSE;
        case CB_SETHORIZONTALEXTENT: s.extent = int(wParam); return 0;
        case CB_GETHORIZONTALEXTENT: return s.extent;
        case WM_SETFONT:
            s.font = HFONT(wParam);
            if (lParam != 0) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return LRESULT(s.font);
        case WM_SETTEXT: {
            const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            FieldSetSel(hwnd, s.field, ComboField(hwnd, s), -1, 0);
            return r;
        }
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | (Editable(hwnd) ? DLGC_HASSETSEL : 0);
            // While the list is dropped, Return and Escape close it rather than the dialog.
            const MSG* m = reinterpret_cast<const MSG*>(lParam);
            if (s.dropped && m != nullptr && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
                code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_SETFOCUS:
            zl::commctrl::NotifyCommand(hwnd, CBN_SETFOCUS);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_KILLFOCUS:
            if (s.dropped) ShowDropDown(hwnd, s, false);
            zl::commctrl::NotifyCommand(hwnd, CBN_KILLFOCUS);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_CHAR:
            if (Editable(hwnd)) {
                if (FieldChar(hwnd, s.field, ComboField(hwnd, s), static_cast<unsigned char>(wParam))) EditedByUser(hwnd, s);
            } else {
                TypeAhead(hwnd, s, static_cast<unsigned char>(wParam));
            }
            return 0;
        case WM_KEYDOWN: {
            const UINT vk = UINT(wParam);
            const int n = int(s.items.size());
            switch (vk) {
                case VK_F4: ShowDropDown(hwnd, s, !s.dropped); return 0;
                case VK_RETURN:
                case VK_ESCAPE:
                    // A dropped list closes: Return takes its item, Escape leaves it.
                    if (s.dropped) {
                        zl::commctrl::NotifyCommand(hwnd, vk == VK_RETURN ? CBN_SELENDOK : CBN_SELENDCANCEL);
                        ShowDropDown(hwnd, s, false);
                    }
                    return 0;
                case VK_DOWN:
                case VK_UP: MoveTo(hwnd, s, s.current + (vk == VK_DOWN ? 1 : -1)); return 0;
                default: break;
            }
            if (Editable(hwnd)) {
                // The other keys belong to the field.
                if (FieldKey(hwnd, s.field, ComboField(hwnd, s), vk) == KeyDone::Changed) EditedByUser(hwnd, s);
                return 0;
            }
            const int rows = std::max(ListRows(hwnd, s), 1);
            switch (vk) {
                case VK_HOME: MoveTo(hwnd, s, 0); break;
                case VK_END: MoveTo(hwnd, s, n - 1); break;
                case VK_PRIOR: MoveTo(hwnd, s, std::max(s.current, 0) - (rows - 1)); break;
                case VK_NEXT: MoveTo(hwnd, s, std::max(s.current, 0) + (rows - 1)); break;
                default: break;
            }
            return 0;
        }
        case WM_SYSKEYDOWN:
            // Alt+Down and Alt+Up open and close the list.
            if (UINT(wParam) == VK_DOWN || UINT(wParam) == VK_UP) {
                ShowDropDown(hwnd, s, !s.dropped);
                return 0;
            }
            return DefWindowProcA(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {  // a quick second click acts as a first
            SetFocus(hwnd);
            const int x = short(LOWORD(DWORD(lParam)));
            const int y = short(HIWORD(DWORD(lParam)));
            RECT client{};
            GetClientRect(hwnd, &client);
            if (y >= EditHeight(hwnd, s)) {
                // Below the edit area, where the list drops over the box.
                ShowDropDown(hwnd, s, false);
            } else if (Editable(hwnd) && x < client.right - 16) {
                FieldMouse(hwnd, s.field, ComboField(hwnd, s), x, (wParam & MK_SHIFT) != 0);
            } else {
                ShowDropDown(hwnd, s, !s.dropped);
            }
            return 0;
        }
        case CB_GETDROPPEDCONTROLRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (r == nullptr) return CB_ERR;
            if (s.list != 0) {
                GetWindowRect(s.list, r);
            } else {
                GetWindowRect(hwnd, r);
                r->top += EditHeight(hwnd, s);
            }
            return TRUE;
        }
        case WM_DESTROY:
            if (s.list != 0) {
                const HWND list = s.list;
                s.list = 0;
                s.dropped = false;
                DestroyWindow(list);
            }
            return DefWindowProcA(hwnd, msg, wParam, lParam);
        case WM_PAINT: Paint(hwnd, s); return 0;
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// The dropped list: a pop-up that never takes the activation or the focus
// (the box keeps them); its owner box is in GWLP_USERDATA.
LRESULT DroppedListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND box = HWND(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    ComboState* sp = box != 0 ? zl::commctrl::StateFor<ComboState>(box, 0) : nullptr;
    if (sp == nullptr || sp->list != hwnd) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ComboState& s = *sp;
    const int item = ItemHeight(box, s);
    switch (msg) {
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_LBUTTONDOWN: return 0;
        case WM_LBUTTONUP: {
            const int y = short(HIWORD(DWORD(lParam)));
            RECT client{};
            GetClientRect(hwnd, &client);
            if (y < 1 || y >= client.bottom - 1) return 0;
            Pick(box, s, s.top + (y - 1) / item);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            const int rows = ListRows(box, s);
            const int step = short(HIWORD(DWORD(wParam))) > 0 ? -3 : 3;
            s.top = std::clamp(s.top + step, 0, std::max(int(s.items.size()) - rows, 0));
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, HBRUSH(COLOR_WINDOW + 1));
            FrameRect(dc, &client, HBRUSH(COLOR_WINDOWFRAME + 1));
            HGDIOBJ oldFont = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
            SetBkMode(dc, TRANSPARENT);
            int y = 1;
            for (int i = s.top; i < int(s.items.size()) && y < client.bottom - 1; ++i, y += item) {
                RECT row{1, y, client.right - 1, std::min(y + item, int(client.bottom) - 1)};
                if (i == s.current) FillRect(dc, &row, HBRUSH(COLOR_HIGHLIGHT + 1));
                SetTextColor(dc, GetSysColor(i == s.current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                RECT t{row.left + 3, row.top, row.right, row.bottom};
                DrawTextA(dc, s.items[std::size_t(i)].c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            }
            SelectObject(dc, oldFont);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Single-line edit control
// ---------------------------------------------------------------------------
struct EditState {
    Field field;
    HFONT font = 0;
};

// The edit control's field: its client area inside a three-pixel margin.
FieldView EditField(HWND hwnd, const EditState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    FieldView v;
    v.area = RECT{client.left + 3, client.top, std::max(int(client.right) - 3, int(client.left) + 4), client.bottom};
    v.font = s.font;
    v.autoScroll = (style & ES_AUTOHSCROLL) != 0;
    v.readOnly = (style & ES_READONLY) != 0;
    v.password = (style & ES_PASSWORD) != 0;
    return v;
}

void EditChanged(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    zl::commctrl::NotifyCommand(hwnd, EN_UPDATE);
    zl::commctrl::NotifyCommand(hwnd, EN_CHANGE);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EditState* sp = zl::commctrl::StateFor<EditState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    EditState& s = *sp;
    Field& f = s.field;
    switch (msg) {
        case EM_SETSEL: FieldSetSel(hwnd, f, EditField(hwnd, s), int(wParam), int(lParam)); return 0;
        case EM_GETSEL: {
            const auto [a, b] = Selected(f, WindowText(hwnd));
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = DWORD(a);
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = DWORD(b);
            return LRESULT(MAKELONG(WORD(a), WORD(b)));
        }
        case EM_REPLACESEL: {
            // The program's replacement is not held to the field's width.
            FieldView v = EditField(hwnd, s);
            v.readOnly = false;
            v.autoScroll = true;
            const bool fixed = (GetWindowLongA(hwnd, GWL_STYLE) & LONG(ES_AUTOHSCROLL)) == 0;
            if (FieldReplace(hwnd, f, v, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "")) EditChanged(hwnd);
            if (fixed) f.scroll = 0;
            return 0;
        }
        case EM_LIMITTEXT: f.limit = wParam == 0 ? 30000 : int(wParam); return 0;
        case WM_SETFONT: s.font = HFONT(wParam); return 0;
        case WM_GETFONT: return LRESULT(s.font);
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        case WM_SETTEXT: {
            const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            f.caret = f.anchor = f.scroll = 0;
            EditChanged(hwnd);
            return r;
        }
        case WM_SIZE: ScrollToCaret(hwnd, f, EditField(hwnd, s)); return 0;
        case WM_COPY: FieldCopy(hwnd, f, EditField(hwnd, s)); return 0;
        case WM_CUT:
            if (FieldCut(hwnd, f, EditField(hwnd, s))) EditChanged(hwnd);
            return 0;
        case WM_PASTE:
            if (FieldPaste(hwnd, f, EditField(hwnd, s))) EditChanged(hwnd);
            return 0;
        case WM_CLEAR:
            if (FieldClear(hwnd, f, EditField(hwnd, s))) EditChanged(hwnd);
            return 0;
        case WM_CHAR:
            if (FieldChar(hwnd, f, EditField(hwnd, s), static_cast<unsigned char>(wParam))) EditChanged(hwnd);
            return 0;
        case WM_KEYDOWN:
            if (FieldKey(hwnd, f, EditField(hwnd, s), UINT(wParam)) == KeyDone::Changed) EditChanged(hwnd);
            return 0;
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            zl::commctrl::NotifyCommand(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            zl::commctrl::NotifyCommand(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDBLCLK: msg = WM_LBUTTONDOWN; [[fallthrough]];
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE: {
            if (msg == WM_MOUSEMOVE && !(f.selecting && (wParam & MK_LBUTTON))) return 0;
            if (msg == WM_LBUTTONDOWN && GetFocus() != hwnd) SetFocus(hwnd);
            const int x = short(LOWORD(DWORD(lParam)));
            FieldMouse(hwnd, f, EditField(hwnd, s), x, msg == WM_MOUSEMOVE || (wParam & MK_SHIFT) != 0);
            if (msg == WM_LBUTTONDOWN) {
                f.selecting = true;
                SetCapture(hwnd);
            }
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (f.selecting) {
                f.selecting = false;
                if (msg == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
            }
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, HBRUSH(COLOR_WINDOW + 1));
            FrameRect(dc, &client, HBRUSH(COLOR_BTNSHADOW + 1));
            HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
            SetBkMode(dc, TRANSPARENT);
            PaintField(hwnd, dc, f, EditField(hwnd, s), 2, client.bottom - 2);
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace zl::commctrl {

void NotifyCommand(HWND control, WORD code) {
    const HWND parent = GetParent(control);
    if (parent == 0) return;
    const WORD id = WORD(GetDlgCtrlID(control));
    SendMessageA(parent, WM_COMMAND, WPARAM(MAKELONG(id, code)), LPARAM(control));
}

LRESULT NotifyParent(HWND control, NMHDR* header) {
    const HWND parent = GetParent(control);
    if (parent == 0) return 0;
    header->hwndFrom = control;
    header->idFrom = UINT_PTR(GetDlgCtrlID(control));
    return SendMessageA(parent, WM_NOTIFY, WPARAM(header->idFrom), LPARAM(header));
}

WNDPROC ComboWindowProc() { return ComboProc; }
WNDPROC DroppedListWindowProc() { return DroppedListProc; }
WNDPROC EditWindowProc() { return EditProc; }
std::size_t EditStateCount() { return StateCount<EditState>(); }

}  // namespace zl::commctrl

void InitCommonControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        const struct {
            const char* name;
            WNDPROC proc;
            int background;
        } classes[] = {{"ComboBox", zl::commctrl::ComboWindowProc(), COLOR_WINDOW},
                       {"ComboLBox", zl::commctrl::DroppedListWindowProc(), COLOR_WINDOW},
                       {"Edit", zl::commctrl::EditWindowProc(), COLOR_WINDOW},
                       {"ListBox", zl::commctrl::ListWindowProc(), COLOR_WINDOW},
                       {"SysTabControl32", zl::commctrl::TabWindowProc(), COLOR_WINDOW},
                       {"SysTreeView32", zl::commctrl::TreeWindowProc(), COLOR_WINDOW},
                       {"msctls_progress32", zl::commctrl::ProgressWindowProc(), COLOR_BTNFACE}};
        for (const auto& c : classes) {
            WNDCLASSA wc{CS_DBLCLKS | CS_GLOBALCLASS, c.proc, 0, 0, 0, 0, LoadCursorA(0, IDC_ARROW),
                         HBRUSH(INT_PTR(c.background + 1)), nullptr, c.name};
            zl::RegisterSystemClass(wc);
        }
    });
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (icc == nullptr) return FALSE;
    InitCommonControls();
    return TRUE;
}
