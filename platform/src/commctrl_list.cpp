// The list box ("ListBox"): a single-selection list of strings.
//
// It answers the LB_ messages with Win32's results and, with LBS_NOTIFY,
// tells its parent of a selection made by the user (LBN_SELCHANGE) and of
// a double click (LBN_DBLCLK); focus changes are told always.  LB_SETCURSEL
// selects without telling.  The mouse selects the item under it and takes
// the focus; the arrow, page, Home and End keys move the selection, and a
// character selects the next item beginning with it.  Items
// are drawn one font line and two pixels high from the first shown one
// (the top index), the selected one in the highlight colours; the vertical
// bar of a WS_VSCROLL box scrolls them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "commctrl_internal.h"

namespace {

// Per-window state of one list box. items and data are parallel vectors that every insert and
// delete keeps at the same length and order; current is the selected index or -1 for none; top is
// the index of the first shown item, which UpdateBar keeps within range; font is the one from
// WM_SETFONT, 0 meaning the default GUI font.
struct ListState {
    std::vector<std::string> items;
    std::vector<LPARAM> data;
    int current = -1;
    int top = 0;
    HFONT font = 0;
};

DWORD Style(HWND hwnd) { return DWORD(GetWindowLongA(hwnd, GWL_STYLE)); }

// Sends the code to the parent only when the box has LBS_NOTIFY; focus notices skip this and call
// NotifyCommand directly.
void Tell(HWND hwnd, WORD code) {
    if ((Style(hwnd) & LBS_NOTIFY) != 0) zl::commctrl::NotifyCommand(hwnd, code);
}

// One font line plus two pixels, kept at least 1 so that Rows and the mouse hit test never divide
// by zero.
int ItemHeight(HWND hwnd, const ListState& s) { return std::max(zl::commctrl::FontHeight(hwnd, s.font) + 2, 1); }

// Whole items the client area shows (at least one).
int Rows(HWND hwnd, const ListState& s) {
    // Partial rows do not count: a client area 100 pixels high with 18-pixel items gives 5 rows,
    // and a box shorter than one item still counts as 1.
    RECT r{};
    GetClientRect(hwnd, &r);
    return std::max(int(r.bottom) / ItemHeight(hwnd, s), 1);
}

// Clamps top so the last page is full when there are enough items (10 items and 5 rows allow top 0
// to 5), updates the scroll bar of a WS_VSCROLL box, and repaints; every change of items, font,
// size or scroll position ends here.
void UpdateBar(HWND hwnd, ListState& s) {
    const int rows = Rows(hwnd, s), n = int(s.items.size());
    s.top = std::clamp(s.top, 0, std::max(n - rows, 0));
    if ((Style(hwnd) & WS_VSCROLL) != 0) {
        // The range runs 0 to n-1 with a page of rows, so the thumb position matches top directly.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(n - 1, 0), UINT(rows), s.top, 0};
        SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Scrolls only as far as needed to bring item i into view: with 5 rows and top 0, item 7 moves top
// to 3. A negative i (no selection) leaves the scroll position alone.
void ShowItem(HWND hwnd, ListState& s, int i) {
    if (i < 0) return;
    const int rows = Rows(hwnd, s);
    if (i < s.top) s.top = i;
    if (i >= s.top + rows) s.top = i - rows + 1;
    UpdateBar(hwnd, s);
}

// Selects item i (or none); true when the selection changed.
bool Choose(HWND hwnd, ListState& s, int i) {
    // An index outside the list clears the selection rather than failing, so LB_SETCURSEL with -1
    // deselects.
    const int n = int(s.items.size());
    const int next = i >= 0 && i < n ? i : -1;
    const bool changed = next != s.current;
    s.current = next;
    // The item is scrolled into view before the repaint, and the result lets callers send
    // LBN_SELCHANGE only on a real change.
    ShowItem(hwnd, s, next);
    InvalidateRect(hwnd, nullptr, TRUE);
    return changed;
}

int Find(const ListState& s, int after, const char* text, bool exact) { return zl::commctrl::FindItem(s.items, after, text, exact); }

void Paint(HWND hwnd, ListState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The whole background is filled here, which is why WM_ERASEBKGND is answered with 1 without
    // erasing.
    FillRect(dc, &client, HBRUSH(COLOR_WINDOW + 1));
    HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
    SetBkMode(dc, TRANSPARENT);
    const int h = ItemHeight(hwnd, s);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    int y = 0;
    // Drawing starts at the top index and stops at the last item or at the bottom edge of the
    // client area, whichever comes first.
    for (int i = s.top; i < int(s.items.size()) && y < client.bottom; ++i, y += h) {
        RECT row{0, y, client.right, y + h};
        const bool selected = i == s.current;
        if (selected) FillRect(dc, &row, HBRUSH(COLOR_HIGHLIGHT + 1));
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT t{row.left + 2, row.top, row.right, row.bottom};
        DrawTextA(dc, s.items[std::size_t(i)].c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        // The focus rectangle appears only on the selected row and only while the box has the
        // keyboard focus; WM_SETFOCUS and WM_KILLFOCUS repaint to show or hide it.
        if (selected && GetFocus() == hwnd) DrawFocusRect(dc, &row);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // StateFor creates the state at WM_NCCREATE, removes it at WM_NCDESTROY and returns null for
    // both, so those messages and any message to a window without state go to DefWindowProcA.
    ListState* sp = zl::commctrl::StateFor<ListState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ListState& s = *sp;
    // n is the count before the message is handled; each case that changes the items returns
    // without reading n again.
    const int n = int(s.items.size());
    switch (msg) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            const char* text = reinterpret_cast<const char*>(lParam);
            std::string item = text != nullptr ? text : "";
            // A negative position in LB_INSERTSTRING (such as -1) appends, like LB_ADDSTRING.
            int at = msg == LB_INSERTSTRING && int(wParam) >= 0 ? int(wParam) : n;
            // Sorting applies only to LB_ADDSTRING. The new item goes after every item comparing
            // less than or equal, case-insensitively, so equal strings keep the order in which
            // they were added.
            if (msg == LB_ADDSTRING && (Style(hwnd) & LBS_SORT) != 0) {
                at = 0;
                while (at < n && zl::AnsiCompareNoCase(s.items[std::size_t(at)], item) <= 0) ++at;
            }
            // Only a position beyond the end fails; a position equal to n appends.
            if (at > n) return LB_ERR;
            s.items.insert(s.items.begin() + at, item);
            s.data.insert(s.data.begin() + at, 0);
            // A selection at or after the insertion point moves down with its item, so it stays on
            // the same string.
            if (s.current >= at) ++s.current;
            UpdateBar(hwnd, s);
            return at;
        }
        case LB_DELETESTRING: {
            const int i = int(wParam);
            if (i < 0 || i >= n) return LB_ERR;
            s.items.erase(s.items.begin() + i);
            s.data.erase(s.data.begin() + i);
            // Deleting the selected item clears the selection; deleting one above it shifts the
            // index up by one.
            if (s.current == i) s.current = -1;
            else if (s.current > i) --s.current;
            UpdateBar(hwnd, s);
            // As in Win32, the result is the number of items left.
            return LRESULT(s.items.size());
        }
        case LB_RESETCONTENT:
            s.items.clear();
            s.data.clear();
            s.current = -1;
            s.top = 0;
            UpdateBar(hwnd, s);
            return 0;
        case LB_GETCOUNT: return n;
        case LB_GETCURSEL: return s.current;
        case LB_SETCURSEL: {
            const int i = int(wParam);
            Choose(hwnd, s, i);
            // The selection is applied first, so an out-of-range index clears it and still returns
            // LB_ERR, as does -1.
            return i >= 0 && i < n ? i : LB_ERR;
        }
        case LB_GETSEL: {
            const int i = int(wParam);
            return i >= 0 && i < n ? (i == s.current ? 1 : 0) : LB_ERR;
        }
        case LB_GETTEXTLEN: {
            const int i = int(wParam);
            return i >= 0 && i < n ? LRESULT(s.items[std::size_t(i)].size()) : LB_ERR;
        }
        case LB_GETTEXT: {
            const int i = int(wParam);
            if (i < 0 || i >= n || lParam == 0) return LB_ERR;
            const std::string& item = s.items[std::size_t(i)];
            // Copies the string and its terminator with no size check, so the caller's buffer must
            // hold LB_GETTEXTLEN plus one chars; the result excludes the terminator.
            std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
            return LRESULT(item.size());
        }
        case LB_GETITEMDATA: {
            const int i = int(wParam);
            return i >= 0 && i < n ? s.data[std::size_t(i)] : LB_ERR;
        }
        case LB_SETITEMDATA: {
            const int i = int(wParam);
            if (i < 0 || i >= n) return LB_ERR;
            s.data[std::size_t(i)] = lParam;
            return TRUE;
        }
        case LB_FINDSTRING: return Find(s, int(wParam), reinterpret_cast<const char*>(lParam), false);
        case LB_FINDSTRINGEXACT: return Find(s, int(wParam), reinterpret_cast<const char*>(lParam), true);
        case LB_SELECTSTRING: {
            const int i = Find(s, int(wParam), reinterpret_cast<const char*>(lParam), false);
            if (i >= 0) Choose(hwnd, s, i);
            return i;
        }
        case LB_GETTOPINDEX: return s.top;
        case LB_SETTOPINDEX: {
            const int i = int(wParam);
            // Zero is accepted for an empty box; UpdateBar then clamps any index that would leave
            // the last page short.
            if (i < 0 || (i >= n && n > 0)) return LB_ERR;
            s.top = i;
            UpdateBar(hwnd, s);
            return 0;
        }
        case LB_GETITEMHEIGHT: return ItemHeight(hwnd, s);
        case LB_GETITEMRECT: {
            const int i = int(wParam);
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (r == nullptr || i < 0 || i >= n) return LB_ERR;
            RECT client{};
            GetClientRect(hwnd, &client);
            const int h = ItemHeight(hwnd, s);
            *r = RECT{0, (i - s.top) * h, client.right, (i - s.top + 1) * h};
            return TRUE;
        }
        case WM_SETFONT:
            s.font = HFONT(wParam);
            UpdateBar(hwnd, s);
            return 0;
        case WM_GETFONT: return LRESULT(s.font);
        case WM_SIZE: UpdateBar(hwnd, s); return 0;
        // Arrow keys and characters must reach WM_KEYDOWN and WM_CHAR even inside a dialog.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            zl::commctrl::NotifyCommand(hwnd, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            zl::commctrl::NotifyCommand(hwnd, LBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // The y coordinate goes through short because it can be negative while the mouse is
            // captured; a negative y then matches no item.
            const int y = short(HIWORD(DWORD(lParam)));
            const int i = y >= 0 ? s.top + y / ItemHeight(hwnd, s) : -1;
            // A click below the last item still takes the focus but changes nothing.
            if (i < 0 || i >= n) return 0;
            if (Choose(hwnd, s, i)) Tell(hwnd, LBN_SELCHANGE);
            // A double click selects like a single click (LBN_SELCHANGE only if the selection
            // changed) and then sends LBN_DBLCLK.
            if (msg == WM_LBUTTONDBLCLK) Tell(hwnd, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            if (n == 0) return 0;
            const int rows = Rows(hwnd, s);
            int i = s.current;
            switch (UINT(wParam)) {
                // With no selection, Up and Down both select the first item.
                case VK_UP: i = i < 0 ? 0 : i - 1; break;
                case VK_DOWN: i = i < 0 ? 0 : i + 1; break;
                // Page keys move one row less than a page, so one item stays in view: with 5 rows,
                // Page Down from item 2 selects item 6. The clamp below stops at the ends.
                case VK_PRIOR: i = (i < 0 ? 0 : i) - (rows - 1); break;
                case VK_NEXT: i = (i < 0 ? 0 : i) + (rows - 1); break;
                case VK_HOME: i = 0; break;
                case VK_END: i = n - 1; break;
                default: return 0;
            }
            if (Choose(hwnd, s, std::clamp(i, 0, n - 1))) Tell(hwnd, LBN_SELCHANGE);
            return 0;
        }
        case WM_CHAR: {
            // A character selects the next item that begins with it.
            const unsigned char c = static_cast<unsigned char>(wParam);
            // Control characters below 32, such as Backspace and Enter, are ignored.
            if (c < 32 || n == 0) return 0;
            const char prefix[2] = {char(c), 0};
            // The search starts after the current item and wraps round, so pressing the same
            // letter again steps through every item beginning with it.
            const int i = Find(s, s.current, prefix, false);
            if (i >= 0 && Choose(hwnd, s, i)) Tell(hwnd, LBN_SELCHANGE);
            return 0;
        }
        case WM_VSCROLL: {
            // The scroll info is read only for nTrackPos, the thumb position while it is dragged.
            SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
            GetScrollInfo(hwnd, SB_VERT, &si);
            const int rows = Rows(hwnd, s);
            switch (LOWORD(wParam)) {
                case SB_LINEUP: --s.top; break;
                case SB_LINEDOWN: ++s.top; break;
                case SB_PAGEUP: s.top -= rows; break;
                case SB_PAGEDOWN: s.top += rows; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: s.top = si.nTrackPos; break;
                case SB_TOP: s.top = 0; break;
                // Jumps past the end; UpdateBar then clamps top to the last full page.
                case SB_BOTTOM: s.top = n; break;
                default: return 0;
            }
            UpdateBar(hwnd, s);
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Any positive wheel delta scrolls three items up and any other value three items
            // down, whatever its size.
            s.top += short(HIWORD(DWORD(wParam))) > 0 ? -3 : 3;
            UpdateBar(hwnd, s);
            return 0;
        case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: Paint(hwnd, s); return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace zl::commctrl {

// The list box's window procedure, returned for registering the window class.
WNDPROC ListWindowProc() { return ListProc; }

}  // namespace zl::commctrl
