// The window system: showing, hiding and enabling windows, and their geometry
// (rectangles, coordinate mapping, hit tests, positioning, deferred moves).
//
// WM_SHOWWINDOW and WM_ENABLE are sent only when the state really changes.
#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "sync_internal.h"
#include "win_internal.h"

using namespace zl::win;
using zl::gdi::Region;

// ---------------------------------------------------------------------------
// Visibility and enabling
// ---------------------------------------------------------------------------
namespace {

// Copies the window's current rectangle into the WINDOWPOS while the lock is held, then sends
// WM_WINDOWPOSCHANGED after the lock's scope ends, so the handler runs without the lock held;
// hwndInsertAfter stays 0, and a window that is already gone gets no message.
void SendWindowPosChanged(HWND hwnd, UINT flags) {
    WINDOWPOS wp{hwnd, 0, 0, 0, 0, 0, flags};
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return;
        wp.x = w->rect.left;
        wp.y = w->rect.top;
        wp.cx = w->rect.right - w->rect.left;
        wp.cy = w->rect.bottom - w->rect.top;
    }
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

// Flips WS_VISIBLE and fixes up painting state without sending any message; ShowWindow sends
// WM_SHOWWINDOW before calling this and WM_WINDOWPOSCHANGED after it.
void ShowState(HWND hwnd, bool show) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return;
    if (show) {
        w->style |= WS_VISIBLE;
        w->ncDirty = true;
        SIZE s = ClientSize(*w);
        InvalidateLocked(*w, Region(RECT{0, 0, s.cx, s.cy}), true, true, false);
        for (HWND c : w->children)
            if (auto cw = Find(c)) cw->ncDirty = true;
    } else {
        // Visible is tested before WS_VISIBLE is cleared; after clearing, the parent would not be
        // told to repaint the area the window covered.
        if (Visible(*w)) InvalidateParentArea(*w, w->rect);
        w->style &= ~WS_VISIBLE;
        // A hidden window keeps no pending update region, so nothing stale is painted when it is
        // shown again.
        w->update = Region();
    }
}

}  // namespace

// Returns the visibility from before the call. The state is read under the lock and the lock is
// released before any message is sent.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible, show, topLevel;
    DWORD style;
    {
        Lock lock(Mutex());
        auto w = FindOrSetError(hwnd);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        show = cmd != SW_HIDE;
        topLevel = w->parent == 0;
        style = w->style;
    }
    // Minimised and maximised states.
    if (cmd == SW_MAXIMIZE || cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE ||
        ((cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && (style & (WS_MINIMIZE | WS_MAXIMIZE)))) {
        RECT target;
        WPARAM kind;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            // The normal rectangle is saved only when leaving the normal state. For example,
            // normal {10,10,110,60}, then maximise, then minimise, then restore returns to
            // {10,10,110,60}, not to the maximised rectangle.
            if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restoreRect = w->rect;
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            if (cmd == SW_MAXIMIZE) {
                w->style |= WS_MAXIMIZE;
                kind = SIZE_MAXIMIZED;
                if (w->parent) {
                    SIZE ps = ClientSize(*Find(w->parent));
                    target = {0, 0, ps.cx, ps.cy};
                } else {
                    // A maximised top-level window spans SM_CXSCREEN by SM_CYFULLSCREEN; a
                    // maximised child fills its parent's client area.
                    target = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
                }
            } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
                kind = SIZE_RESTORED;
                target = w->restoreRect;
            } else {
                w->style |= WS_MINIMIZE;
                kind = SIZE_MINIMIZED;
                // A minimised window keeps its top-left corner and shrinks to one icon-spacing
                // cell.
                target = {w->rect.left, w->rect.top, w->rect.left + GetSystemMetrics(SM_CXICONSPACING),
                          w->rect.top + GetSystemMetrics(SM_CYICONSPACING)};
            }
        }
        // A hidden window is first made visible, with WM_SHOWWINDOW sent before the style changes,
        // so the SetWindowPos below repaints a visible window.
        if (!wasVisible) {
            SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
            ShowState(hwnd, true);
        }
        SetWindowPos(hwnd, 0, target.left, target.top, target.right - target.left, target.bottom - target.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (kind == SIZE_MINIMIZED) SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        // Only top-level windows are activated, and minimising never activates.
        if (topLevel && kind != SIZE_MINIMIZED && cmd != SW_SHOWMINNOACTIVE) SetActiveWindow(hwnd);
        return wasVisible ? TRUE : FALSE;
    }
    // Nothing is sent when visibility does not change. For example, SW_HIDE on a hidden window
    // returns FALSE at once, while a showing command on a visible top-level window may still
    // activate it.
    if (show == wasVisible) {
        if (show && topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && GetActiveWindow() != hwnd)
            SetActiveWindow(hwnd);
        return wasVisible ? TRUE : FALSE;
    }
    SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window, so processing stops here.
    if (!IsWindow(hwnd)) return wasVisible ? TRUE : FALSE;
    // The focus is read before hiding so that, if it sits in this window or a descendant, it can
    // be moved off below.
    HWND focus = FocusWindow();
    ShowState(hwnd, show);
    SendWindowPosChanged(hwnd, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    if (!show) {
        // Focus moves to the parent when a child is hidden, and to no window when a top-level
        // window is hidden.
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(topLevel ? 0 : GetParent(hwnd));
        if (!topLevel) FocusForModalLoopHidden(hwnd);
        // An active top-level window that is hidden passes activation to ActivationHeir(hwnd).
        if (topLevel && GetActiveWindow() == hwnd) SetActiveWindow(ActivationHeir(hwnd));
    } else if (topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
        SetActiveWindow(hwnd);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // With no change, the call returns without WM_ENABLE. For example, enabling an enabled
        // window gives wasDisabled false, !enable false, and returns FALSE.
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    // A window being disabled first gives up the focus and the capture when it or any descendant
    // holds them, and only then is WM_ENABLE sent.
    if (!enable) {
        HWND focus = FocusWindow();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(0);
        HWND cap = CaptureWindow();
        if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------
BOOL GetWindowRect(HWND hwnd, RECT* rc) {
    Lock lock(Mutex());
    // A null handle means the desktop.
    auto w = Find(hwnd ? hwnd : Desktop());
    if (!w || !rc) return FALSE;
    // The result is in screen coordinates: the size comes from rect and the corner from
    // WindowOrigin. For example, origin (100,50) with rect {5,5,205,105} gives {100,50,300,150}.
    POINT o = WindowOrigin(*w);
    *rc = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rc) {
    Lock lock(Mutex());
    auto w = Find(hwnd ? hwnd : Desktop());
    if (!w || !rc) return FALSE;
    SIZE s = ClientSize(*w);
    *rc = {0, 0, s.cx, s.cy};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !pt) return FALSE;
    // ClientOrigin is the screen position of the client area's corner. For example, origin
    // (100,50) turns client point (3,4) into screen point (103,54).
    POINT o = ClientOrigin(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !pt) return FALSE;
    // This is the inverse of ClientToScreen: subtracting the same origin maps screen point
    // (103,54) back to (3,4).
    POINT o = ClientOrigin(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
    Lock lock(Mutex());
    POINT a{0, 0}, b{0, 0};
    // A null handle or the desktop stands for screen coordinates, with origin (0,0).
    if (from && from != S().desktop) {
        auto w = Find(from);
        if (!w) return 0;
        a = ClientOrigin(*w);
    }
    if (to && to != S().desktop) {
        auto w = Find(to);
        if (!w) return 0;
        b = ClientOrigin(*w);
    }
    // For example, a from-origin of (100,50) and a to-origin of (30,20) shift every point by
    // (70,30), and the return value packs 70 in the low word and 30 in the high word.
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // An offset of (0,0) also returns 0, so the last error is cleared to tell that result apart
    // from a failed lookup.
    SetLastError(0);
    return int(MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy))));
}

BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL, DWORD exStyle) {
    if (!rc) return FALSE;
    // A scratch Window carries only the two styles that NcInsets reads. The menu flag is ignored.
    Window w;
    w.style = style;
    w.exStyle = exStyle;
    // For example, insets {4,24,4,4} grow {0,0,200,100} to {-4,-24,204,104}.
    RECT in = NcInsets(w);
    rc->left -= in.left;
    rc->top -= in.top;
    rc->right += in.right;
    rc->bottom += in.bottom;
    return TRUE;
}

namespace {

// The deepest child of w (screen point inside w's client area) matching the filters.
HWND HitChild(const Window& w, POINT screen, UINT flags) {
    // Only direct children are examined. The first one in w.children order that passes the filters
    // and whose rectangle, shifted by w's client origin into screen coordinates, contains the
    // point is returned; WindowFromPoint reaches deeper levels by calling this repeatedly.
    POINT co = ClientOrigin(w);
    for (HWND c : w.children) {
        auto cw = Find(c);
        if (!cw) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
        RECT r = cw->rect;
        OffsetRect(&r, co.x, co.y);
        if (PtInRect(&r, screen)) return c;
    }
    return 0;
}

}  // namespace

HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
    Lock lock(Mutex());
    auto p = Find(parent);
    if (!p) return 0;
    SIZE s = ClientSize(*p);
    RECT cr{0, 0, s.cx, s.cy};
    // pt is in the parent's client coordinates, and a point outside the client area yields 0.
    if (!PtInRect(&cr, pt)) return 0;
    if ((flags & CWP_SKIPINVISIBLE) && !(p->style & WS_VISIBLE)) return 0;
    POINT co = ClientOrigin(*p);
    HWND c = HitChild(*p, {pt.x + co.x, pt.y + co.y}, flags);
    // When no child is hit, the parent itself is the answer.
    return c ? c : parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

HWND WindowFromPoint(POINT pt) {
    Lock lock(Mutex());
    // Top-level windows are tried in TopLevels order, so the first visible window containing the
    // point wins.
    for (HWND h : TopLevels()) {
        auto w = Find(h);
        if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, pt)) continue;
        // A disabled top-level window is returned itself, without looking into its children.
        if (w->style & WS_DISABLED) return h;
        while (true) {
            SIZE s = ClientSize(*w);
            POINT co = ClientOrigin(*w);
            RECT cr{co.x, co.y, co.x + s.cx, co.y + s.cy};
            // A point on the frame, outside the client area, belongs to the window itself.
            if (!PtInRect(&cr, pt)) return w->hwnd;
            // Hidden or disabled children are passed over, so the point falls to their parent.
            HWND c = HitChild(*w, pt, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
            if (!c) return w->hwnd;
            w = Find(c);
        }
    }
    return 0;
}

// Works in three steps: fill the unchanged position or size from the current rectangle, send
// WM_WINDOWPOSCHANGING without the lock so the handler can edit wp, then apply wp under the lock
// and report the result with WM_WINDOWPOSCHANGED.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    {
        Lock lock(Mutex());
        auto w = FindOrSetError(hwnd);
        if (!w) return FALSE;
        if (flags & SWP_NOMOVE) { wp.x = w->rect.left; wp.y = w->rect.top; }
        if (flags & SWP_NOSIZE) { wp.cx = w->rect.right - w->rect.left; wp.cy = w->rect.bottom - w->rect.top; }
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    UINT outFlags = wp.flags;
    bool sized = false;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        // The WM_WINDOWPOSCHANGING handler may have destroyed the window.
        if (!w) return FALSE;
        RECT old = w->rect;
        SIZE oldClient = ClientSize(*w);
        wp.x = Coord(wp.x), wp.y = Coord(wp.y), wp.cx = Coord(wp.cx), wp.cy = Coord(wp.cy);
        // A negative width or height becomes zero. For example, cx -5 gives right equal to left.
        RECT nr{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
        bool moved = nr.left != old.left || nr.top != old.top;
        sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
        bool wasVisible = Visible(*w);
        // The area the window covered is invalidated in the parent before rect is overwritten.
        if ((moved || sized) && wasVisible && !(wp.flags & SWP_NOREDRAW)) InvalidateParentArea(*w, old);
        w->rect = nr;
        // The reported flags gain SWP_NOMOVE and SWP_NOSIZE whenever nothing actually changed,
        // even if the caller asked for a move or a resize.
        if (!moved) outFlags |= SWP_NOMOVE;
        if (!sized) outFlags |= SWP_NOSIZE;
        // z-order
        if (!(wp.flags & SWP_NOZORDER)) {
            // The front of the sibling list is the top of the z-order. HWND_TOPMOST and
            // HWND_NOTOPMOST are treated like HWND_TOP.
            std::vector<HWND>& sibs = w->parent ? Find(w->parent)->children : TopLevels();
            sibs.erase(std::remove(sibs.begin(), sibs.end(), hwnd), sibs.end());
            HWND after = wp.hwndInsertAfter;
            if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) sibs.insert(sibs.begin(), hwnd);
            else if (after == HWND_BOTTOM) sibs.push_back(hwnd);
            else {
                auto it = std::find(sibs.begin(), sibs.end(), after);
                // An insertAfter that is not found goes to the front. For example, siblings
                // [A,B,C] with C placed after A become [A,C,B].
                sibs.insert(it == sibs.end() ? sibs.begin() : it + 1, hwnd);
            }
        }
        if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (wp.flags & SWP_HIDEWINDOW) {
            if (wasVisible) InvalidateParentArea(*w, old);
            w->style &= ~WS_VISIBLE;
        }
        EnsureSurface(*w);
        SIZE newClient = ClientSize(*w);
        // A change in client size, such as after a frame change, is reported as a size change even
        // when the outer size stays the same.
        if (newClient.cx != oldClient.cx || newClient.cy != oldClient.cy) outFlags &= ~SWP_NOSIZE;
        bool redraw = !(wp.flags & SWP_NOREDRAW) &&
                      (sized || moved || (wp.flags & (SWP_FRAMECHANGED | SWP_SHOWWINDOW)) || !wasVisible);
        // A visible top-level window that changed size is repainted even with SWP_NOREDRAW.
        if (Visible(*w) && (redraw || (w->parent == 0 && sized))) {
            w->ncDirty = true;
            InvalidateLocked(*w, Region(RECT{0, 0, newClient.cx, newClient.cy}), true, true, false);
        }
        if (wp.flags & SWP_FRAMECHANGED) w->ncDirty = true;
    }
    wp.flags = outFlags;
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // Activation uses the caller's original flags, not the flags the handler edited, and applies
    // only to top-level windows being shown.
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE) && GetParent(hwnd) == 0) SetActiveWindow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // A repaint value of FALSE becomes SWP_NOREDRAW.
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// No SWP_SHOWWINDOW is passed, so this reorders the window without activating it.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {
// The handle object for a batch of deferred moves; the mutex guards entries.
struct DeferBatch : zl::KernelObject {
    std::mutex lock;
    std::vector<WINDOWPOS> entries;
};
}  // namespace

HDWP BeginDeferWindowPos(int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto b = std::make_shared<DeferBatch>();
    // The capacity is only reserved. It is capped at 1024, and a count of 0 is allowed.
    b->entries.reserve(std::size_t(std::min(count, 1024)));
    return zl::InsertHandle(b);
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto b = zl::LookupHandleAs<DeferBatch>(batch);
    if (!b) return 0;
    // The batch handle is removed, so later DeferWindowPos or EndDeferWindowPos calls with it fail
    // at the lookup.
    if (!IsWindow(hwnd)) {  // as on Windows, a failed entry ends the batch
        zl::RemoveHandle(batch);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard guard(b->lock);
    // A second entry for the same window is merged into the first. Fields not suppressed overwrite
    // the old values and clear their SWP_NO flag, while the show, hide and frame flags accumulate.
    // For example, a move with SWP_NOSIZE followed by a resize with SWP_NOMOVE becomes one entry
    // that does both.
    for (WINDOWPOS& e : b->entries) {
        if (e.hwnd != hwnd) continue;
        if (!(flags & SWP_NOMOVE)) { e.x = x; e.y = y; e.flags &= ~SWP_NOMOVE; }
        if (!(flags & SWP_NOSIZE)) { e.cx = cx; e.cy = cy; e.flags &= ~SWP_NOSIZE; }
        if (!(flags & SWP_NOZORDER)) { e.hwndInsertAfter = insertAfter; e.flags &= ~SWP_NOZORDER; }
        e.flags |= flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED);
        return batch;
    }
    // Each window gets one entry, kept in the order of its first deferral.
    b->entries.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    auto b = zl::LookupHandleAs<DeferBatch>(batch);
    if (!b) return FALSE;
    std::vector<WINDOWPOS> entries;
    {
        std::lock_guard guard(b->lock);
        // The entries are copied under the batch lock and the handle is removed, so SetWindowPos
        // runs with no batch lock held. Windows destroyed since they were deferred are skipped,
        // and the result is TRUE whatever each SetWindowPos returns.
        entries = b->entries;
    }
    zl::RemoveHandle(batch);
    for (const WINDOWPOS& e : entries)
        if (IsWindow(e.hwnd)) SetWindowPos(e.hwnd, e.hwndInsertAfter, e.x, e.y, e.cx, e.cy, e.flags);
    return TRUE;
}

