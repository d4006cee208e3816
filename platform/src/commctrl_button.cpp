// The plain controls of dialogs: static text, buttons of every kind and the
// progress bar, painted plainly so that a saved surface shows their state.
#include <algorithm>
#include <string>
#include <vector>

#include "commctrl_internal.h"
#include "win_internal.h"
#include "platform/gdi.h"
#include "platform/messages.h"

namespace {

DWORD StyleOf(HWND hwnd) { return DWORD(GetWindowLongA(hwnd, GWL_STYLE)); }

// A child's text in the control's font, grey while the control is disabled.
struct TextPainter {
    // Selects the control's font, or the default from FontOrDefault, and keeps the previous
    // object. The background is transparent so the face fill shows behind the glyphs. The text
    // colour is fixed from the enabled state at construction, so it must be built after any change
    // of enabled state.
    TextPainter(HWND hwnd, HDC dc, HFONT font) : dc_(dc), old_(SelectObject(dc, zl::commctrl::FontOrDefault(font))) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
    // Painters are always declared after the Painting, so this runs before EndPaint and gives the
    // DC back with its original font. Copying is deleted so that restore happens exactly once.
    ~TextPainter() { SelectObject(dc_, old_); }
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// The shared frame drawing, with system colour indexes.
void Edge(HDC dc, const RECT& r, int topLeft, int bottomRight) {
    // Looks up both system colour indexes at call time, so a changed system colour shows on the
    // next paint.
    zl::win::Edge(dc, r, GetSysColor(topLeft), GetSysColor(bottomRight));
}

void FillFace(HDC dc, const RECT& r) { FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE)); }

// One WM_PAINT of a control: its device context and client rectangle.
struct Painting {
    // BeginPaint fills ps_ while dc is being initialised, so ps_ must be declared before dc;
    // members are built in declaration order, and if the order were swapped the ps_{} initialiser
    // would run after BeginPaint and wipe the structure that EndPaint later needs.
    explicit Painting(HWND hwnd) : hwnd_(hwnd), dc(BeginPaint(hwnd, &ps_)) { GetClientRect(hwnd, &client); }
    ~Painting() { EndPaint(hwnd_, &ps_); }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};

public:
    HDC dc;
    RECT client{};
};

// The messages every plain control answers alike: its font, and a redraw
// when its text or enabled state changes.  True when `msg` was one of them.
bool PlainControlMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, HFONT* font, LRESULT* result) {
    // Must be consulted before each control's own switch, since it takes these messages first.
    // WM_SETTEXT and WM_ENABLE go through DefWindowProcA before the invalidate, so the stored text
    // or state is already current when the repaint reads it.
    switch (msg) {
        case WM_SETFONT:
            *font = HFONT(wParam);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            *result = 0;
            return true;
        case WM_GETFONT: *result = LRESULT(*font); return true;
        case WM_SETTEXT:
        case WM_ENABLE:
            *result = DefWindowProcA(hwnd, msg, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return true;
        case WM_ERASEBKGND: *result = 1; return true;  // the paint fills it all
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Static text
// ---------------------------------------------------------------------------
struct StaticState {
    HFONT font = 0;
};

// Any type other than SS_CENTER or SS_RIGHT falls to left alignment. For example,
// SS_RIGHT|SS_NOPREFIX gives DT_RIGHT|DT_WORDBREAK|DT_NOPREFIX.
UINT StaticFormat(DWORD style) {
    const UINT prefix = (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: return DT_CENTER | DT_WORDBREAK | prefix;
        case SS_RIGHT: return DT_RIGHT | DT_WORDBREAK | prefix;
        default: return DT_LEFT | DT_WORDBREAK | prefix;
    }
}

void PaintStatic(HWND hwnd, const StaticState& s) {
    Painting p(hwnd);
    FillFace(p.dc, p.client);
    // A static window that is not a child gets only the face fill and no text.
    if (!(StyleOf(hwnd) & WS_CHILD)) return;
    TextPainter painter(hwnd, p.dc, s.font);
    DrawTextA(p.dc, zl::commctrl::WindowText(hwnd).c_str(), -1, &p.client, StaticFormat(StyleOf(hwnd)));
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // When no state is answered for this window and message, everything goes to the default
    // procedure.
    StaticState* s = zl::commctrl::StateFor<StaticState>(hwnd, msg);
    if (s == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    if (PlainControlMessage(hwnd, msg, wParam, lParam, &s->font, &result)) return result;
    if (msg == WM_GETDLGCODE) return DLGC_STATIC;
    if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wParam, lParam);
    PaintStatic(hwnd, *s);
    return 0;
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------
struct ButtonState {
    HFONT font = 0;
    // Holds whatever BM_SETCHECK passed, unchecked, and is compared only with BST_CHECKED when
    // painting. It is independent of pushed, which is the pressed look alone.
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
};

DWORD ButtonType(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }
bool IsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }
bool IsOption(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

void PaintPush(HWND hwnd, HDC dc, const RECT& client, const ButtonState& s) {
    FillFace(dc, client);
    RECT r = client;
    // A default push button gets a one-pixel window-frame border, and its edges and text are drawn
    // one pixel further in.
    if (ButtonType(hwnd) == BS_DEFPUSHBUTTON) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    if (s.pushed) {
        Edge(dc, r, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    } else {
        Edge(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
        RECT inner = r;
        InflateRect(&inner, -1, -1);
        Edge(dc, inner, COLOR_BTNFACE, COLOR_BTNSHADOW);
    }
    RECT text = r;
    // The pressed look is a flat shadow edge plus text shifted one pixel right and down.
    if (s.pushed) OffsetRect(&text, 1, 1);
    TextPainter painter(hwnd, dc, s.font);
    DrawTextA(dc, zl::commctrl::WindowText(hwnd).c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// The mark's square, centred on the control's height at its left edge.
RECT MarkRect(const RECT& client) {
    // Integer division puts an odd leftover below the mark. For example, a client 20 high and a
    // mark size of 12 give top = client.top + 4.
    const int top = client.top + (client.bottom - client.top - kButtonMarkSize) / 2;
    return RECT{client.left, top, client.left + kButtonMarkSize, top + kButtonMarkSize};
}

void PaintCheckMark(HDC dc, const RECT& mark, bool checked) {
    FillRect(dc, &mark, GetSysColorBrush(COLOR_WINDOW));
    Edge(dc, mark, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (!checked) return;
    RECT tick = mark;
    // The checked fill sits 3 pixels inside each side of the mark square.
    InflateRect(&tick, -3, -3);
    FillRect(dc, &tick, GetSysColorBrush(COLOR_WINDOWTEXT));
}

void PaintOptionMark(HDC dc, const RECT& mark, bool checked) {
    // The pen is created on each paint. Both original objects are selected back before
    // DeleteObject, so the pen is never deleted while still selected.
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
    Ellipse(dc, mark.left, mark.top, mark.right, mark.bottom);
    if (checked) {
        SelectObject(dc, GetStockObject(NULL_PEN));
        SelectObject(dc, GetSysColorBrush(COLOR_WINDOWTEXT));
        // The dot has no outline, since the null pen is selected. It is inset 4 at the top-left
        // and 3 at the bottom-right.
        Ellipse(dc, mark.left + 4, mark.top + 4, mark.right - 3, mark.bottom - 3);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void PaintMarked(HWND hwnd, HDC dc, const RECT& client, const ButtonState& s) {
    FillFace(dc, client);
    const RECT mark = MarkRect(client);
    // Only BST_CHECKED draws a mark; any other value, such as BST_INDETERMINATE, paints as
    // unchecked.
    if (IsOption(ButtonType(hwnd))) PaintOptionMark(dc, mark, s.check == BST_CHECKED);
    else PaintCheckMark(dc, mark, s.check == BST_CHECKED);
    RECT text{mark.right + 4, client.top, client.right, client.bottom};
    TextPainter painter(hwnd, dc, s.font);
    DrawTextA(dc, zl::commctrl::WindowText(hwnd).c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void PaintGroup(HWND hwnd, HDC dc, const RECT& client, const ButtonState& s) {
    FillFace(dc, client);
    // The painter is created before GetTextMetricsA, so the metrics are those of the control's
    // font.
    TextPainter painter(hwnd, dc, s.font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The frame starts half a text height down so its top line runs through the caption. For
    // example, tmHeight 16 puts it 8 pixels below client.top.
    RECT frame{client.left, client.top + tm.tmHeight / 2, client.right, client.bottom};
    Edge(dc, frame, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    const std::string text = zl::commctrl::WindowText(hwnd);
    if (text.empty()) return;
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
    // The caption box starts 8 pixels in and is 4 pixels wider than the text; it is filled with
    // face colour first to blank out the frame line behind the caption.
    RECT caption{client.left + 8, client.top, client.left + 8 + extent.cx + 4, client.top + tm.tmHeight};
    FillFace(dc, caption);
    DrawTextA(dc, text.c_str(), -1, &caption, DT_CENTER | DT_SINGLELINE);
}

void PaintButton(HWND hwnd, const ButtonState& s) {
    Painting p(hwnd);
    const DWORD type = ButtonType(hwnd);
    // Every type that is neither push nor group box, including plain and three-state check boxes,
    // paints as a box or circle with a mark.
    if (IsPush(type)) PaintPush(hwnd, p.dc, p.client, s);
    else if (type == BS_GROUPBOX) PaintGroup(hwnd, p.dc, p.client, s);
    else PaintMarked(hwnd, p.dc, p.client, s);
}

// The automatic option buttons of `hwnd`'s group, itself left out.
std::vector<HWND> GroupOptions(HWND hwnd) {
    std::vector<HWND> siblings;
    // The group is taken from the parent's children in order. It runs back to the nearest sibling
    // with WS_GROUP, counting hwnd itself, or to the first child. It runs forward up to, but not
    // including, the next WS_GROUP sibling. For example, with children A(WS_GROUP) B C
    // D(WS_GROUP), the group for C is A, B and C.
    for (HWND w = GetWindow(GetParent(hwnd), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) siblings.push_back(w);
    const auto at = std::find(siblings.begin(), siblings.end(), hwnd);
    if (at == siblings.end()) return {};
    auto first = at;
    while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
    auto last = at + 1;
    while (last != siblings.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
    std::vector<HWND> out;
    for (auto it = first; it != last; ++it)
        if (*it != hwnd && ButtonType(*it) == BS_AUTORADIOBUTTON) out.push_back(*it);
    return out;
}

void SetCheck(HWND hwnd, ButtonState& s, WPARAM check) {
    // An unchanged value returns early, so a repeated BM_SETCHECK causes no repaint.
    if (s.check == check) return;
    s.check = check;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Click(HWND hwnd, ButtonState& s) {
    const DWORD type = ButtonType(hwnd);
    // Anything other than BST_CHECKED, including BST_INDETERMINATE, toggles to checked.
    if (type == BS_AUTOCHECKBOX) SetCheck(hwnd, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    if (type == BS_AUTORADIOBUTTON) {
        // The others are cleared through BM_SETCHECK so each updates and repaints its own state.
        // Every button type then sends BN_CLICKED, even types whose state Click leaves alone.
        for (HWND other : GroupOptions(hwnd)) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
        SetCheck(hwnd, s, BST_CHECKED);
    }
    zl::commctrl::NotifyCommand(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState& s, bool pushed) {
    if (s.pushed == pushed) return;
    s.pushed = pushed;
    InvalidateRect(hwnd, nullptr, TRUE);
}

bool Inside(HWND hwnd, LPARAM lParam) {
    RECT client;
    GetClientRect(hwnd, &client);
    // The coordinates are signed, so a release left of or above the control while it holds the
    // capture counts as outside.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&client, pt) != 0;
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonState* sp = zl::commctrl::StateFor<ButtonState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ButtonState& s = *sp;
    LRESULT result = 0;
    if (PlainControlMessage(hwnd, msg, wParam, lParam, &s.font, &result)) return result;
    switch (msg) {
        case BM_GETCHECK: return LRESULT(s.check);
        case BM_SETCHECK: SetCheck(hwnd, s, wParam); return 0;
        // Combines the stored check value with the pushed and focus flags.
        case BM_GETSTATE: return LRESULT(s.check) | (s.pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
        case BM_SETSTATE: SetPushed(hwnd, s, wParam != 0); return 0;
        case BM_CLICK: Click(hwnd, s); return 0;
        case WM_GETDLGCODE: {
            const DWORD type = ButtonType(hwnd);
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            return DLGC_BUTTON | (IsOption(type) ? DLGC_RADIOBUTTON : 0);
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:  // a quick second press is a press
            SetFocus(hwnd);
            // Capture makes the button-up reach this control even when the mouse is released
            // elsewhere.
            SetCapture(hwnd);
            SetPushed(hwnd, s, true);
            return 0;
        case WM_LBUTTONUP: {
            // This is read before pushed is cleared. An up with no earlier press, or outside the
            // client, gives no click.
            const bool click = s.pushed && Inside(hwnd, lParam);
            SetPushed(hwnd, s, false);
            if (GetCapture() == hwnd) ReleaseCapture();
            if (click) Click(hwnd, s);
            return 0;
        }
        case WM_KEYDOWN:
            // The space key clicks at once on key down, with no pressed look in between.
            if (wParam == VK_SPACE) Click(hwnd, s);
            return 0;
        case WM_PAINT: PaintButton(hwnd, s); return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Progress bar
// ---------------------------------------------------------------------------
struct ProgressState {
    int low = 0, high = 100, pos = 0, step = 10;
};

// Moves to `pos` clamped to the range; answers the position before.  Sums
// of positions and steps are made in 64 bits, so they may lie beyond int.
LRESULT MoveTo(HWND hwnd, ProgressState& s, long long pos) {
    const int before = s.pos;
    // The bounds go through min and max, so an inverted range still clamps. For example, with
    // range 100..0 a position of 150 becomes 100. The result always fits in int.
    s.pos = int(std::clamp<long long>(pos, std::min(s.low, s.high), std::max(s.low, s.high)));
    if (s.pos != before) InvalidateRect(hwnd, nullptr, TRUE);
    return before;
}

LRESULT SetRange(HWND hwnd, ProgressState& s, int low, int high) {
    // The previous range is answered as two 16-bit halves, so bounds outside 0..65535 come back
    // cut to their low 16 bits.
    const LRESULT before = LRESULT(MAKELONG(WORD(s.low), WORD(s.high)));
    s.low = low;
    s.high = high;
    // The current position is clamped into the new range. The redraw is unconditional because the
    // bar's proportion changes even when the position does not.
    MoveTo(hwnd, s, s.pos);
    InvalidateRect(hwnd, nullptr, TRUE);
    return before;
}

void PaintProgress(HWND hwnd, const ProgressState& s) {
    Painting p(hwnd);
    FillFace(p.dc, p.client);
    Edge(p.dc, p.client, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    RECT bar = p.client;
    InflateRect(&bar, -1, -1);
    const long long span = (long long)s.high - s.low;
    // An empty or inverted range, or a bar with no width, draws no fill.
    if (span <= 0 || bar.right <= bar.left) return;
    // Computed in 64 bits to avoid overflow. For example, range 0..100, position 25 and a
    // 200-pixel bar give a 50-pixel fill.
    bar.right = bar.left + int(((long long)s.pos - s.low) * (bar.right - bar.left) / span);
    FillRect(p.dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
}

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ProgressState* sp = zl::commctrl::StateFor<ProgressState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ProgressState& s = *sp;
    switch (msg) {
        // The 16-bit form reads both bounds as unsigned words, so it can only set ranges within
        // 0..65535.
        case PBM_SETRANGE: return SetRange(hwnd, s, LOWORD(DWORD(lParam)), HIWORD(DWORD(lParam)));
        case PBM_SETRANGE32: return SetRange(hwnd, s, int(wParam), int(lParam));
        case PBM_GETRANGE:
            if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{s.low, s.high};
            // A non-zero wParam answers the low bound; zero answers the high bound.
            return wParam ? s.low : s.high;
        case PBM_SETPOS: return MoveTo(hwnd, s, int(wParam));
        case PBM_DELTAPOS: return MoveTo(hwnd, s, (long long)s.pos + int(wParam));
        case PBM_GETPOS: return s.pos;
        case PBM_SETSTEP: {
            const int before = s.step;
            s.step = int(wParam);
            return before;
        }
        case PBM_STEPIT: {
            const long long next = (long long)s.pos + s.step;
            // Overshooting the high bound wraps to low plus the overshoot: with range 0..100,
            // position 95 and step 10, next is 105 and the result is 5. An overshoot larger than
            // the range is still clamped to high by MoveTo, and a negative step stops at low
            // without wrapping.
            return MoveTo(hwnd, s, next > s.high ? s.low + (next - s.high) : next);
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: PaintProgress(hwnd, s); return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace zl::commctrl {
WNDPROC StaticWindowProc() { return StaticProc; }
WNDPROC ButtonWindowProc() { return ButtonProc; }
WNDPROC ProgressWindowProc() { return ProgressProc; }
}  // namespace zl::commctrl
