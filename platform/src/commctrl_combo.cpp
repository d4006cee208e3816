// The combo box and the single-line edit control of the common-control
// stand-ins.
//
// A combo box keeps its list, its current selection, whether its list is
// dropped and, for an editable box, the selection inside its edit text (the
// window text).  It answers the CB_ messages with Win32's results and tells
// its parent through WM_COMMAND (CBN_ codes, its identifier in the low word).
// The dropped list is drawn below the edit area inside the window (callers
// give the window the list's height, as on Windows).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "commctrl_internal.h"

namespace {

using zl::commctrl::WindowText;

struct ComboState {
    std::vector<std::string> items;
    int current = -1;
    bool dropped = false;
    int selStart = 0;
    int selEnd = 0;
    int extent = 0;
    HFONT font = 0;
};

bool Editable(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & 0x3) == LONG(CBS_DROPDOWN); }

int FindPrefix(const ComboState& s, int after, const char* text, bool exact) {
    const int n = int(s.items.size());
    if (n == 0 || text == nullptr) return int(CB_ERR);
    const std::size_t len = std::strlen(text);
    for (int k = 1; k <= n; ++k) {
        const int i = ((after < 0 ? -1 : after) + k) % n;
        const std::string& item = s.items[std::size_t(i)];
        if (exact ? zl::AnsiCompareNoCase(item, text) == 0
                  : (item.size() >= len && zl::AnsiCompareNoCase(item.substr(0, len), text) == 0)) {
            return i;
        }
    }
    return int(CB_ERR);
}

void Select(HWND hwnd, ComboState& s, int index) {
    s.current = index >= 0 && index < int(s.items.size()) ? index : -1;
    const std::string text = s.current >= 0 ? s.items[std::size_t(s.current)] : std::string();
    DefWindowProcA(hwnd, WM_SETTEXT, 0, LPARAM(text.c_str()));
    s.selStart = 0;
    s.selEnd = int(text.size());
    InvalidateRect(hwnd, nullptr, TRUE);
}

int EditHeight(HWND hwnd, const ComboState& s) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight + 6;
}

void ShowDropDown(HWND hwnd, ComboState& s, bool show) {
    if (s.dropped == show) return;
    s.dropped = show;
    InvalidateRect(hwnd, nullptr, TRUE);
    zl::commctrl::NotifyCommand(hwnd, show ? CBN_DROPDOWN : CBN_CLOSEUP);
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
    const std::string text = WindowText(hwnd);
    RECT textRect{3, 0, button.left - 2, edit.bottom};
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextA(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (Editable(hwnd) && s.selEnd > s.selStart && GetFocus() == hwnd) {
        // The selected part of the edit text in the highlight colours.
        SIZE before{}, selected{};
        const int a = std::clamp(s.selStart, 0, int(text.size())), b = std::clamp(s.selEnd, a, int(text.size()));
        GetTextExtentPoint32A(dc, text.c_str(), a, &before);
        GetTextExtentPoint32A(dc, text.c_str() + a, b - a, &selected);
        RECT sel{textRect.left + before.cx, 2, textRect.left + before.cx + selected.cx, edit.bottom - 2};
        FillRect(dc, &sel, HBRUSH(COLOR_HIGHLIGHT + 1));
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, sel.left, sel.top, sel.right, sel.bottom);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        DrawTextA(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        RestoreDC(dc, saved);
    }
    if (s.dropped) {
        RECT list{0, h, client.right, client.bottom};
        FillRect(dc, &list, HBRUSH(COLOR_WINDOW + 1));
        FrameRect(dc, &list, HBRUSH(COLOR_WINDOWFRAME + 1));
        int y = h + 1;
        for (std::size_t i = 0; i < s.items.size() && y < client.bottom; ++i, y += h - 4) {
            RECT item{1, y, client.right - 1, y + h - 4};
            if (int(i) == s.current) FillRect(dc, &item, HBRUSH(COLOR_HIGHLIGHT + 1));
            SetTextColor(dc, GetSysColor(int(i) == s.current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT t{item.left + 3, item.top, item.right, item.bottom};
            DrawTextA(dc, s.items[i].c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

void TypeChar(HWND hwnd, ComboState& s, char c) {
    std::string text = WindowText(hwnd);
    const int a = std::clamp(std::min(s.selStart, s.selEnd), 0, int(text.size()));
    const int b = std::clamp(std::max(s.selStart, s.selEnd), a, int(text.size()));
    if (c == '\b') {
        if (a == b && a > 0) text.erase(std::size_t(a - 1), 1), s.selStart = s.selEnd = a - 1;
        else text.erase(std::size_t(a), std::size_t(b - a)), s.selStart = s.selEnd = a;
    } else {
        text.replace(std::size_t(a), std::size_t(b - a), 1, c);
        s.selStart = s.selEnd = a + 1;
    }
    DefWindowProcA(hwnd, WM_SETTEXT, 0, LPARAM(text.c_str()));
    s.current = -1;
    InvalidateRect(hwnd, nullptr, TRUE);
    zl::commctrl::NotifyCommand(hwnd, CBN_EDITUPDATE);
    zl::commctrl::NotifyCommand(hwnd, CBN_EDITCHANGE);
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
            const int n = GetWindowTextLengthA(hwnd);
            const short a = short(LOWORD(DWORD(lParam))), b = short(HIWORD(DWORD(lParam)));
            s.selStart = a < 0 ? n : std::min(int(a), n);
            s.selEnd = b < 0 ? n : std::min(int(b), n);
            if (a < 0) s.selStart = s.selEnd = n;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case CB_GETEDITSEL:
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = DWORD(s.selStart);
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = DWORD(s.selEnd);
            return LRESULT(MAKELONG(WORD(s.selStart), WORD(s.selEnd)));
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
            const int n = GetWindowTextLengthA(hwnd);
            s.selStart = s.selEnd = n;
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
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
            if (Editable(hwnd) && (static_cast<unsigned char>(wParam) >= 32 || wParam == '\b')) {
                TypeChar(hwnd, s, char(wParam));
            }
            return 0;
        case WM_KEYDOWN:
            switch (UINT(wParam)) {
                case VK_DOWN:
                case VK_UP: {
                    const int n = int(s.items.size());
                    if (n == 0) return 0;
                    int i = s.current + (UINT(wParam) == VK_DOWN ? 1 : -1);
                    i = std::clamp(i, 0, n - 1);
                    if (i != s.current) {
                        Select(hwnd, s, i);
                        zl::commctrl::NotifyCommand(hwnd, CBN_SELCHANGE);
                    }
                    return 0;
                }
                case VK_F4: ShowDropDown(hwnd, s, !s.dropped); return 0;
                case VK_RETURN:
                case VK_ESCAPE:
                    if (s.dropped) ShowDropDown(hwnd, s, false);
                    return 0;
                default: return 0;
            }
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            const int y = short(HIWORD(DWORD(lParam)));
            const int h = EditHeight(hwnd, s);
            if (s.dropped && y >= h) {
                const int i = (y - h - 1) / std::max(h - 4, 1);
                if (i >= 0 && i < int(s.items.size())) {
                    Select(hwnd, s, i);
                    zl::commctrl::NotifyCommand(hwnd, CBN_SELCHANGE);
                    zl::commctrl::NotifyCommand(hwnd, CBN_SELENDOK);
                }
                ShowDropDown(hwnd, s, false);
            } else {
                ShowDropDown(hwnd, s, !s.dropped);
            }
            return 0;
        }
        case WM_PAINT: Paint(hwnd, s); return 0;
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Single-line edit control
// ---------------------------------------------------------------------------
struct EditState {
    int caret = 0;
    int anchor = 0;
    int limit = 30000;
    HFONT font = 0;
};

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EditState* sp = zl::commctrl::StateFor<EditState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    EditState& s = *sp;
    switch (msg) {
        case EM_SETSEL: {
            const int n = GetWindowTextLengthA(hwnd);
            int a = int(wParam), b = int(lParam);
            if (a < 0) a = b = n;
            s.anchor = std::clamp(a, 0, n);
            s.caret = b < 0 ? n : std::clamp(b, 0, n);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case EM_GETSEL:
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = DWORD(std::min(s.anchor, s.caret));
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = DWORD(std::max(s.anchor, s.caret));
            return LRESULT(MAKELONG(WORD(std::min(s.anchor, s.caret)), WORD(std::max(s.anchor, s.caret))));
        case EM_LIMITTEXT: s.limit = wParam == 0 ? 30000 : int(wParam); return 0;
        case WM_SETFONT: s.font = HFONT(wParam); return 0;
        case WM_GETFONT: return LRESULT(s.font);
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case WM_SETTEXT: {
            const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            s.caret = s.anchor = GetWindowTextLengthA(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        case WM_CHAR: {
            const unsigned char c = static_cast<unsigned char>(wParam);
            if ((GetWindowLongA(hwnd, GWL_STYLE) & LONG(ES_READONLY)) != 0) return 0;
            std::string text = WindowText(hwnd);
            const int a = std::clamp(std::min(s.anchor, s.caret), 0, int(text.size()));
            const int b = std::clamp(std::max(s.anchor, s.caret), a, int(text.size()));
            if (c == '\b') {
                if (a == b && a > 0) text.erase(std::size_t(a - 1), 1), s.caret = a - 1;
                else text.erase(std::size_t(a), std::size_t(b - a)), s.caret = a;
            } else if (c >= 32) {
                if (int(text.size()) - (b - a) >= s.limit) return 0;
                text.replace(std::size_t(a), std::size_t(b - a), 1, char(c));
                s.caret = a + 1;
            } else {
                return 0;
            }
            s.anchor = s.caret;
            DefWindowProcA(hwnd, WM_SETTEXT, 0, LPARAM(text.c_str()));
            InvalidateRect(hwnd, nullptr, TRUE);
            zl::commctrl::NotifyCommand(hwnd, EN_UPDATE);
            zl::commctrl::NotifyCommand(hwnd, EN_CHANGE);
            return 0;
        }
        case WM_KEYDOWN: {
            const int n = GetWindowTextLengthA(hwnd);
            switch (UINT(wParam)) {
                case VK_LEFT: s.caret = std::max(s.caret - 1, 0); break;
                case VK_RIGHT: s.caret = std::min(s.caret + 1, n); break;
                case VK_HOME: s.caret = 0; break;
                case VK_END: s.caret = n; break;
                default: return 0;
            }
            if (GetKeyState(VK_SHIFT) >= 0) s.anchor = s.caret;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case WM_SETFOCUS: zl::commctrl::NotifyCommand(hwnd, EN_SETFOCUS); return 0;
        case WM_KILLFOCUS: zl::commctrl::NotifyCommand(hwnd, EN_KILLFOCUS); return 0;
        case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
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
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            std::string text = WindowText(hwnd);
            if (GetWindowLongA(hwnd, GWL_STYLE) & LONG(ES_PASSWORD)) text.assign(text.size(), '*');
            RECT t{client.left + 3, client.top, client.right - 3, client.bottom};
            DrawTextA(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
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
WNDPROC EditWindowProc() { return EditProc; }

}  // namespace zl::commctrl

void InitCommonControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        const struct {
            const char* name;
            WNDPROC proc;
            int background;
        } classes[] = {{"ComboBox", zl::commctrl::ComboWindowProc(), COLOR_WINDOW},
                       {"Edit", zl::commctrl::EditWindowProc(), COLOR_WINDOW},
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
