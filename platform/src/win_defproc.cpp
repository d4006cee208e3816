// The window system: the default window procedure.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "sync_internal.h"
#include "win_internal.h"

using namespace zl::win;
using zl::gdi::Region;

namespace {

// The thumb drag of this thread's mouse: the window, its bar and where on
// the thumb the press took it (pixels from the thumb's start).
struct ThumbDrag {
    // A zero window means no drag is in progress; TrackThumb passes every message through while it
    // is zero.
    HWND hwnd = 0;
    int bar = SB_VERT;
    // Keeping the grab offset lets the thumb move with the mouse without jumping so that its start
    // lies under the cursor.
    int grab = 0;
};

// The state is thread_local, so each thread has its own drag and one thread's mouse never ends or
// steers another thread's drag.
ThumbDrag& Tracking() {
    thread_local ThumbDrag drag;
    return drag;
}

// A press held on a scroll bar's arrow or page area: the window, its bar
// and the step it repeats.
struct ArrowHold {
    // A zero window means nothing is held; TrackArrow and RepeatStep both treat that as "no scroll
    // in progress".
    HWND hwnd = 0;
    int bar = SB_VERT;
    WORD code = SB_LINEUP;
};

// This is per thread, like Tracking, and returns a reference so callers can assign a whole new
// hold.
ArrowHold& Holding() {
    thread_local ArrowHold hold;
    return hold;
}

// The step repeats after a first pause, then at the repeat rate.
constexpr UINT_PTR kRepeatTimer = 0xFFF5;
// These are timer periods in milliseconds, as SetTimer takes them.
constexpr UINT kRepeatDelay = 250, kRepeatRate = 50;
// The sentinel lies outside the SB_ codes the function returns, so it cannot be confused with a
// real part.
constexpr WORD kNoPart = 0xFFFF;

// The part of the window's bar under a screen point: SB_LINEUP or
// SB_LINEDOWN for the arrows, SB_THUMBTRACK for the thumb, SB_PAGEUP or
// SB_PAGEDOWN for the track either side of it; kNoPart off the bar, for a
// disabled bar, and for the track of a bar without a thumb.  Under the lock.
WORD BarPartAt(Window& w, int bar, POINT screen, POINT* inBar = nullptr) {
    RECT r;
    // The part is tested in the arrow, arrow, thumb, track order below. A window whose bar has no
    // rectangle has no parts at all.
    if (!ScrollBarRect(w, bar, &r)) return kNoPart;
    ScrollBar& sb = w.bars[bar];
    if (sb.disabledArrows == ESB_DISABLE_BOTH) return kNoPart;
    const POINT o = WindowOrigin(w);
    const POINT pt{screen.x - o.x, screen.y - o.y};
    // The converted point is written out before the hit test, so the caller gets window-relative
    // coordinates even though it only uses them on a hit.
    if (inBar) *inBar = pt;
    if (!PtInRect(&r, pt)) return kNoPart;
    const BarParts parts = ScrollBarParts(r, bar == SB_VERT, sb);
    if (PtInRect(&parts.first, pt)) return SB_LINEUP;
    if (PtInRect(&parts.last, pt)) return SB_LINEDOWN;
    // An empty thumb means the track is inactive, so a press beside it does nothing rather than
    // paging.
    if (IsRectEmpty(&parts.thumb)) return kNoPart;
    if (PtInRect(&parts.thumb, pt)) return SB_THUMBTRACK;
    // Only the axis of the bar is compared. For example, on a vertical bar with thumb.top 40, a
    // point at y 20 gives SB_PAGEUP and one at y 90 gives SB_PAGEDOWN.
    return (bar == SB_VERT ? pt.y < parts.thumb.top : pt.x < parts.thumb.left) ? SB_PAGEUP : SB_PAGEDOWN;
}

void EndHold(HWND hwnd) {
    // The hold is cleared even when the window is gone; the timer is only killed when the window
    // still exists.
    Holding() = ArrowHold{};
    if (IsWindow(hwnd)) KillTimer(hwnd, kRepeatTimer);
}

// The repeat of a held step: again while the mouse stays on the part
// pressed (a page step also stops where the thumb reaches the mouse).
void RepeatStep(HWND hwnd, UINT, UINT_PTR, DWORD) {
    // The hold is taken as a copy, so the checks below stay consistent even if a handler reached
    // by SendMessageA changes it.
    const ArrowHold hold = Holding();
    // A timer that outlives its hold, or whose window lost the mouse capture, stops itself here
    // instead of stepping forever.
    if (hold.hwnd != hwnd || GetCapture() != hwnd) {
        KillTimer(hwnd, kRepeatTimer);
        return;
    }
    // Re-arming with the same id replaces the 250 ms first pause. Every fire after the first
    // therefore comes at 50 ms.
    SetTimer(hwnd, kRepeatTimer, kRepeatRate, RepeatStep);
    POINT cursor;
    GetCursorPos(&cursor);
    WORD under;
    {
        // The lock covers only the lookup. The scroll message is sent after it is released, so a
        // window procedure that re-enters the window system does not find the mutex held.
        Lock lock(Mutex());
        auto w = Find(hwnd);
        under = w ? BarPartAt(*w, hold.bar, cursor) : kNoPart;
    }
    // The timer keeps running while the cursor is off the pressed part, so moving back onto it
    // resumes stepping. A page step stops once the thumb slides under the cursor, because the part
    // there becomes SB_THUMBTRACK.
    if (under == hold.code) SendMessageA(hwnd, hold.bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(hold.code, 0), 0);
}

// Ends the drag of `drag` and clears the bar's tracking mark.
void EndDrag(const ThumbDrag& drag) {
    // The thread state is cleared before the lock is taken. Find may return null for a destroyed
    // window, in which case only the state is reset.
    Tracking() = ThumbDrag{};
    Lock lock(Mutex());
    if (auto w = Find(drag.hwnd)) w->bars[drag.bar].tracking = false;
}

}  // namespace

namespace zl::win {

// Returns true when a mouse message belongs to a held step and must not be delivered; false lets
// it pass as usual.
bool TrackArrow(const MSG& m) {
    const ArrowHold hold = Holding();
    if (!hold.hwnd || !IsMouseMessage(m.message)) return false;
    const UINT scrollMsg = hold.bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    if (!IsWindow(hold.hwnd) || GetCapture() != hold.hwnd) {
        // The window went, or another took the mouse: the scroll is over.
        EndHold(hold.hwnd);
        // SB_ENDSCROLL is still sent when another window took the capture, but not to a destroyed
        // window.
        if (IsWindow(hold.hwnd)) SendMessageA(hold.hwnd, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        return false;
    }
    // While the button is held, every other mouse message is swallowed.
    if (m.message != WM_LBUTTONUP && m.message != WM_NCLBUTTONUP) return true;  // the bar keeps the mouse meanwhile
    // The hold and timer go first and the capture is released before SB_ENDSCROLL. This way a
    // handler of the end message sees no scroll in progress.
    EndHold(hold.hwnd);
    ReleaseCapture();
    SendMessageA(hold.hwnd, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    return true;
}

// Returns whether the press should still reach its window; activating the root window is a side
// effect.
bool MouseActivate(const MSG& m) {
    switch (m.message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN: break;
        default: return true;
    }
    const HWND root = GetAncestor(m.hwnd, GA_ROOT);
    // A press in the already-active root, or any press while some window holds the capture, needs
    // no activation query.
    if (!root || root == GetActiveWindow() || GetCapture()) return true;
    // Client messages carry a point in lParam, so their hit code is HTCLIENT. Nonclient messages
    // carry the hit-test code in wParam.
    const WORD hit = m.message >= WM_MOUSEFIRST ? WORD(HTCLIENT) : WORD(m.wParam);
    const LRESULT answer = SendMessageA(m.hwnd, WM_MOUSEACTIVATE, WPARAM(root), MAKELPARAM(hit, WORD(m.message)));
    // A press typed before a box activates its window once the box is gone.
    if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && IsWindow(root) && !ActivationKeptForBox(root) &&
        TakesInput(root))
        ActivateWindow(root, WA_CLICKACTIVE);
    // Both "eat" answers drop the press. It is also dropped when the target window was destroyed
    // during the WM_MOUSEACTIVATE handling.
    return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT && IsWindow(m.hwnd);
}

// Returns true when a mouse message belongs to a thumb drag. Moves update the track position and
// the release finishes the scroll.
bool TrackThumb(const MSG& m) {
    const ThumbDrag drag = Tracking();
    if (!drag.hwnd || !IsMouseMessage(m.message)) return false;
    if (!IsWindow(drag.hwnd) || GetCapture() != drag.hwnd) {
        // The window went, or another took the mouse: the drag is over.
        EndDrag(drag);
        if (IsWindow(drag.hwnd))
            SendMessageA(drag.hwnd, drag.bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        return false;
    }
    POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    // Client-area messages carry client coordinates and are converted to screen coordinates;
    // nonclient messages already carry screen coordinates.
    if (m.message >= WM_MOUSEFIRST) ClientToScreen(m.hwnd, &screen);
    const bool release = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
    const bool move = m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE;
    if (!release && !move) return true;  // other buttons do nothing while the thumb is held
    int pos = 0;
    bool changed = false;
    {
        Lock lock(Mutex());
        auto w = Find(drag.hwnd);
        RECT r;
        if (!w || !ScrollBarRect(*w, drag.bar, &r)) {
            // Without a bar rectangle, the last track position is reported again and nothing
            // changes.
            pos = w ? w->bars[drag.bar].si.nTrackPos : 0;
        } else {
            ScrollBar& sb = w->bars[drag.bar];
            const bool vertical = drag.bar == SB_VERT;
            const BarParts parts = ScrollBarParts(r, vertical, sb);
            const POINT o = WindowOrigin(*w);
            const int mouse = vertical ? screen.y - o.y : screen.x - o.x;
            const int start = vertical ? parts.first.bottom : parts.first.right;
            const int end = vertical ? parts.last.top : parts.last.left;
            const int thumb = vertical ? parts.thumb.bottom - parts.thumb.top : parts.thumb.right - parts.thumb.left;
            // The free length is the pixels the thumb can travel between the two arrows.
            const long long free = end - start - thumb;
            // The span is the number of reachable positions. For example, nMin 0, nMax 99 and
            // nPage 10 give a span of 90; a zero page counts as 1.
            const long long span = (long long)sb.si.nMax - sb.si.nMin + 1 - std::max<long long>(sb.si.nPage, 1);
            const long long at = std::clamp<long long>(mouse - drag.grab - start, 0, std::max<long long>(free, 0));
            // The thumb offset is scaled to the span with rounding, in 64-bit arithmetic so the
            // product cannot overflow. For example, free 200, span 90 and at 100 give (9000 + 100)
            // / 200 = 45, so pos is nMin + 45.
            pos = sb.si.nMin + int(free > 0 && span > 0 ? (at * span + free / 2) / free : 0);
            changed = pos != sb.si.nTrackPos;
            sb.si.nTrackPos = pos;
            // Marking the nonclient area dirty makes the thumb be redrawn at its new place.
            if (changed) w->ncDirty = true;
        }
    }
    const UINT scrollMsg = drag.bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    if (move) {
        // Moves that leave the position unchanged send nothing, which avoids redundant
        // SB_THUMBTRACK messages.
        if (changed) SendMessageA(drag.hwnd, scrollMsg, MAKEWPARAM(SB_THUMBTRACK, WORD(pos)), 0);
        return true;
    }
    // The bar still reports the track position while the window takes the final one.
    SendMessageA(drag.hwnd, scrollMsg, MAKEWPARAM(SB_THUMBPOSITION, WORD(pos)), 0);
    EndDrag(drag);
    // The capture may already have been released by a handler of SB_THUMBPOSITION.
    if (GetCapture() == drag.hwnd) ReleaseCapture();
    SendMessageA(drag.hwnd, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    return true;
}

}  // namespace zl::win

// ---------------------------------------------------------------------------
// The default window procedure
// ---------------------------------------------------------------------------
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // Integer-resource names carry no text and are not stored.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            Lock lock(Mutex());
            if (auto w = Find(hwnd)) w->text = cs->lpszName;
        }
        // Returning TRUE lets creation continue.
        return TRUE;
    }
    case WM_SETTEXT: {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        // A null lParam clears the text.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        // Only a full caption, with both WS_CAPTION bits set, shows the text, so only then is the
        // frame redrawn.
        if ((w->style & WS_CAPTION) == WS_CAPTION) w->ncDirty = true;
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<char*>(lParam);
        if (!buf || wParam == 0) return 0;
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        // wParam is the buffer size including the terminator. For example, text "hello" with
        // wParam 4 copies "hel" and returns 3.
        std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the update region, so the window stops receiving
        // WM_PAINT.
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w || !w->cls) return 0;
            brush = w->cls->wc.hbrBackground;
        }
        // With no class brush or no device context, 0 reports the background as not erased.
        if (!brush || !wParam) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(HDC(wParam), &rc, brush);
        return 1;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp) return 0;
        if (!(wp->flags & SWP_NOMOVE)) {
            POINT pos;
            {
                Lock lock(Mutex());
                auto w = Find(hwnd);
                if (!w) return 0;
                RECT c = ClientInWindow(*w);
                // WM_MOVE reports where the client area starts: the window's rectangle origin plus
                // the client offset inside it.
                pos = {w->rect.left + c.left, w->rect.top + c.top};
            }
            // Coordinates are cut to 16 bits by MAKELPARAM, so negative positions keep only their
            // low word.
            SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(pos.x), WORD(pos.y)));
        }
        if (!(wp->flags & SWP_NOSIZE)) {
            SIZE s;
            WPARAM kind = SIZE_RESTORED;
            {
                Lock lock(Mutex());
                auto w = Find(hwnd);
                if (!w) return 0;
                s = ClientSize(*w);
                if (w->style & WS_MAXIMIZE) kind = SIZE_MAXIMIZED;
                // A minimized window gets no WM_SIZE. The check comes before the send, after the
                // kind is chosen.
                if (w->style & WS_MINIMIZE) return 0;
            }
            SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(WORD(s.cx), WORD(s.cy)));
        }
        return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETREDRAW: {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        // Only the style bit changes; no repaint is requested here.
        if (wParam) w->style |= WS_VISIBLE;
        else w->style &= ~WS_VISIBLE;
        return 0;
    }
    case WM_ACTIVATE:
        // Activation gives the window the focus unless it is minimized.
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
        return 0;
    case WM_MOUSEWHEEL: {
        HWND parent = 0;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (w) parent = w->parent;
        }
        // The wheel bubbles up through parents; a window without a parent returns 0.
        return parent ? SendMessageA(parent, msg, wParam, lParam) : 0;
    }
    case WM_NCHITTEST: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return HTNOWHERE;
        POINT o = WindowOrigin(*w);
        // The window's own rectangle is rebuilt at its screen origin so it can be compared with
        // the screen point.
        RECT wr{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
        if (!PtInRect(&wr, pt)) return HTNOWHERE;
        RECT c = ClientInWindow(*w);
        OffsetRect(&c, o.x, o.y);
        if (PtInRect(&c, pt)) return HTCLIENT;
        // The scroll bars are matched only along the client area's rows or columns. The corner
        // square between the two bars therefore falls through to HTBORDER.
        if ((w->style & WS_VSCROLL) && pt.x >= c.right && pt.y >= c.top && pt.y < c.bottom) return HTVSCROLL;
        if ((w->style & WS_HSCROLL) && pt.y >= c.bottom && pt.x >= c.left && pt.x < c.right) return HTHSCROLL;
        // A full caption answers for any point above the client area; other frame points give
        // HTBORDER.
        if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < c.top) return HTCAPTION;
        return HTBORDER;
    }
    case WM_MOUSEACTIVATE: {
        // A child's parent decides first.
        HWND parent = 0;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (w) parent = w->parent;
        }
        if (parent)
            if (const LRESULT answer = SendMessageA(parent, msg, wParam, lParam)) return answer;
        return MA_ACTIVATE;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        // Only presses on a scroll bar are handled; other nonclient presses do nothing.
        if (wParam != WPARAM(HTVSCROLL) && wParam != WPARAM(HTHSCROLL)) return 0;
        int bar = wParam == WPARAM(HTVSCROLL) ? SB_VERT : SB_HORZ;
        WORD code;
        int pos;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w) return 0;
            POINT pt;
            code = BarPartAt(*w, bar, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &pt);
            if (code == kNoPart) return 0;
            ScrollBar& sb = w->bars[bar];
            pos = sb.si.nPos;
            if (code == SB_THUMBTRACK) {
                // The drag follows the mouse from where it took the thumb.
                RECT r;
                ScrollBarRect(*w, bar, &r);
                const BarParts parts = ScrollBarParts(r, bar == SB_VERT, sb);
                sb.tracking = true;
                sb.si.nTrackPos = pos;
                // The grab offset is the distance from the thumb's start to the press. For
                // example, thumb.top 60 and pt.y 65 give 5.
                Tracking() = ThumbDrag{hwnd, bar, bar == SB_VERT ? pt.y - parts.thumb.top : pt.x - parts.thumb.left};
            }
        }
        UINT scrollMsg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        if (code == SB_THUMBTRACK) {
            // Moves and the release come back through TrackThumb.
            SetCapture(hwnd);
            // The first SB_THUMBTRACK reports the current position, since the thumb has not moved
            // yet.
            SendMessageA(hwnd, scrollMsg, MAKEWPARAM(SB_THUMBTRACK, WORD(pos)), 0);
            return 0;
        }
        // Held, the step repeats until the release, which ends the scroll
        // (through TrackArrow).
        SetCapture(hwnd);
        Holding() = ArrowHold{hwnd, bar, code};
        // The first repeat waits kRepeatDelay; RepeatStep then shortens the period.
        SetTimer(hwnd, kRepeatTimer, kRepeatDelay, RepeatStep);
        // The first step is sent at once, before any repeat.
        SendMessageA(hwnd, scrollMsg, MAKEWPARAM(code, 0), 0);
        return 0;
    }
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before comparing with the SC_ codes.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        }
        return 0;
    case WM_SETICON:
    case WM_GETICON: {
        if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        HICON& icon = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
        // WM_SETICON returns the icon it replaces; WM_GETICON returns the current one.
        return LRESULT(msg == WM_SETICON ? std::exchange(icon, HICON(lParam)) : icon);
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // Edit and list box controls get window colours; the other controls get button-face
        // colours.
        bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
        SetTextColor(HDC(wParam), GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(HDC(wParam), GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_NOTIFYFORMAT: return 1;  // ANSI
    case WM_SETCURSOR: {
        // The parent may decide first; the cursor is the class cursor of the
        // window under the mouse (wParam), whoever answers.
        HWND parent = 0;
        HCURSOR cursor = 0;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w) return FALSE;
            parent = w->parent;
            // The cursor comes from the window named in wParam, which may be a child of this one.
            auto under = Find(HWND(wParam));
            if (under && under->cls) cursor = under->cls->wc.hCursor;
        }
        if (parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        // The class cursor is set only over the client area. Elsewhere, FALSE leaves the choice to
        // the caller.
        if (LOWORD(lParam) == HTCLIENT && cursor) {
            SetCursor(cursor);
            return TRUE;
        }
        return FALSE;
    }
    default: return 0;
    }
}

