// Scroll bars of windows and of scroll-bar controls: the values, Windows'
// clamping, and the showing and hiding of a window's bars.
//
// Clamping: nPage to [0, nMax - nMin + 1]; nPos to
// [nMin, nMax - max(nPage, 1) + 1] (nMin when that is empty).  A window's bar
// is shown while nMax > nMin and nPage <= nMax - nMin, hidden otherwise —
// or, with SIF_DISABLENOSCROLL, kept and disabled.  Showing or hiding a bar
// changes the client area, which the window learns through WM_SIZE.
#include <algorithm>

#include "platform/lasterror.h"
#include "win_internal.h"

using namespace zl::win;

namespace {

// Applies the clamping rules using 64-bit arithmetic, so nMax - nMin cannot overflow. Example:
// nMin 0, nMax 99 and nPage 150 give a range of 100, so nPage becomes 100 and nPos is forced to 0.
// With nPage 20, an nPos of 95 becomes 80. An nPage of 0 counts as 1, so then nPos may reach nMax.
void Clamp(SCROLLINFO& si) {
    long long range = (long long)si.nMax - si.nMin + 1;
    if (range < 0) range = 0;
    if (si.nPage > range) si.nPage = UINT(range);
    long long hi = (long long)si.nMax - std::max<long long>(si.nPage, 1) + 1;
    if (hi < si.nMin) hi = si.nMin;
    si.nPos = int(std::clamp<long long>(si.nPos, si.nMin, hi));
}

// Any bar other than SB_HORZ maps to WS_VSCROLL.
DWORD BarStyle(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// Keeps the position, size and z-order, and only has the frame recomputed.
void FrameChanged(HWND hwnd) {
    SetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

// Copies only the fields named in fMask, then always clamps. A position-only call is therefore
// re-clamped against the stored range and page. Returns the clamped position, or 0 for bad
// arguments; an unknown window also sets the last error. Visibility is re-evaluated only for
// window bars, and only when range or page is given. The frame change is applied after the lock is
// released.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw) {
    if (!si || bar < SB_HORZ || bar > SB_CTL) return 0;
    bool visibilityChanged = false;
    int pos;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        ScrollBar& sb = w->bars[bar];
        // Marks the bar as set, so GetScrollInfo answers for it even while its style bit is clear.
        sb.used = true;
        if (si->fMask & SIF_RANGE) {
            sb.si.nMin = si->nMin;
            sb.si.nMax = si->nMax;
        }
        if (si->fMask & SIF_PAGE) sb.si.nPage = si->nPage;
        if (si->fMask & SIF_POS) sb.si.nPos = si->nPos;
        Clamp(sb.si);
        pos = sb.si.nPos;
        if (bar != SB_CTL && (si->fMask & (SIF_RANGE | SIF_PAGE))) {
            // Example: nMin 0 and nMax 99 with nPage 100 leave nothing to scroll (100 > 99), so
            // the bar is hidden. With nPage 99 the bar is shown.
            bool scrollable = sb.si.nMax > sb.si.nMin && (long long)sb.si.nPage <= (long long)sb.si.nMax - sb.si.nMin;
            bool show = scrollable || (si->fMask & SIF_DISABLENOSCROLL);
            // The arrow state changes only under SIF_DISABLENOSCROLL. Otherwise a previous
            // EnableScrollBar setting is kept.
            if (si->fMask & SIF_DISABLENOSCROLL) sb.disabledArrows = scrollable ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
            bool shown = (w->style & BarStyle(bar)) != 0;
            if (show != shown) {
                if (show) w->style |= BarStyle(bar);
                else w->style &= ~BarStyle(bar);
                visibilityChanged = true;
            }
        }
        // The frame is always marked dirty, but the painting thread is woken only with redraw. A
        // scroll-bar control also has its whole client area invalidated with erase.
        w->ncDirty = true;
        if (redraw && Visible(*w)) WakePaint(w->thread);
        if (redraw && bar == SB_CTL) {
            SIZE s = ClientSize(*w);
            InvalidateLocked(*w, zl::gdi::Region(RECT{0, 0, s.cx, s.cy}), true, false, false);
        }
    }
    if (visibilityChanged) FrameChanged(hwnd);
    return pos;
}

// Fails for a bar that was never set, unless it is a window bar whose style bit is currently on.
// Only fields named in fMask are written.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si) {
    if (!si || bar < SB_HORZ || bar > SB_CTL) return FALSE;
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    const ScrollBar& sb = w->bars[bar];
    if (!sb.used && (bar == SB_CTL || !(w->style & BarStyle(bar)))) return FALSE;
    if (si->fMask & SIF_RANGE) {
        si->nMin = sb.si.nMin;
        si->nMax = sb.si.nMax;
    }
    if (si->fMask & SIF_PAGE) si->nPage = sb.si.nPage;
    if (si->fMask & SIF_POS) si->nPos = sb.si.nPos;
    // Outside a drag the track position is the position itself.
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = sb.tracking ? sb.si.nTrackPos : sb.si.nPos;
    return TRUE;
}

// rcScrollBar is the bar rectangle shifted by WindowOrigin. The thumb offsets are relative to the
// bar's start. A hidden bar still returns TRUE, with only the invisible state set.
BOOL GetScrollBarInfo(HWND hwnd, LONG idObject, SCROLLBARINFO* sbi) {
    if (!sbi || (idObject != OBJID_VSCROLL && idObject != OBJID_HSCROLL)) return FALSE;
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    const int bar = idObject == OBJID_VSCROLL ? SB_VERT : SB_HORZ;
    const bool vertical = bar == SB_VERT;
    *sbi = SCROLLBARINFO{};
    sbi->cbSize = sizeof(SCROLLBARINFO);
    RECT r;
    if (!ScrollBarRect(*w, bar, &r)) {
        sbi->rgstate[0] = STATE_SYSTEM_INVISIBLE;
        return TRUE;
    }
    const ScrollBar& sb = w->bars[bar];
    if (sb.disabledArrows == ESB_DISABLE_BOTH) sbi->rgstate[0] = STATE_SYSTEM_UNAVAILABLE;
    const BarParts parts = ScrollBarParts(r, vertical, sb);
    sbi->dxyLineButton = vertical ? parts.first.bottom - parts.first.top : parts.first.right - parts.first.left;
    if (!IsRectEmpty(&parts.thumb)) {
        sbi->xyThumbTop = vertical ? parts.thumb.top - r.top : parts.thumb.left - r.left;
        sbi->xyThumbBottom = vertical ? parts.thumb.bottom - r.top : parts.thumb.right - r.left;
    }
    const POINT o = WindowOrigin(*w);
    OffsetRect(&r, o.x, o.y);
    sbi->rcScrollBar = r;
    return TRUE;
}

// Returns the previous position, or 0 when the bar could not be read. The new position is clamped
// by SetScrollInfo.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &old)) old.nPos = 0;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

// Returns TRUE for any existing window, even when SetScrollInfo rejects the bar value.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    if (!IsWindow(hwnd)) return FALSE;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    bool ok = GetScrollInfo(hwnd, bar, &si);
    if (minPos) *minPos = ok ? si.nMin : 0;
    if (maxPos) *maxPos = ok ? si.nMax : 0;
    return ok ? TRUE : FALSE;
}

// For SB_CTL the control window itself is shown or hidden. For window bars the style bits change,
// and the frame is recomputed only if they actually changed. A shown bar is marked used so
// GetScrollInfo answers for it.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    bool changed = false;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_CTL ? 0 : BarStyle(bar);
        DWORD before = w->style;
        if (show) w->style |= bits;
        else w->style &= ~bits;
        changed = before != w->style;
        if (bar == SB_BOTH || bar == SB_HORZ) w->bars[SB_HORZ].used = true;
        if (bar == SB_BOTH || bar == SB_VERT) w->bars[SB_VERT].used = true;
    }
    if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
    if (changed) FrameChanged(hwnd);
    return TRUE;
}

// SB_BOTH covers the horizontal and vertical bars but not SB_CTL. Returns TRUE only when some
// bar's arrow state changed. The frame is marked dirty, but no repaint is requested.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || bar > UINT(SB_BOTH)) return FALSE;
    bool changed = false;
    for (int b : {SB_HORZ, SB_VERT, SB_CTL}) {
        if (!(UINT(b) == bar || (bar == UINT(SB_BOTH) && b != SB_CTL))) continue;
        changed = changed || w->bars[b].disabledArrows != arrows;
        w->bars[b].disabledArrows = arrows;
    }
    w->ncDirty = true;
    return changed ? TRUE : FALSE;
}
