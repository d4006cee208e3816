// Window painting: update regions, WM_PAINT and WM_ERASEBKGND, window
// device contexts, scrolling of window contents and the non-client frame
// (borders, edges, caption and scroll bars in the classic look).
//
// A window DC draws on its top-level window's surface, clipped to the
// window's visible part (ancestors' client areas, siblings above it with
// WS_CLIPSIBLINGS, its children with WS_CLIPCHILDREN); a paint DC is further
// clipped to the update region that BeginPaint took away.
#include <algorithm>

#include "win_internal.h"

using namespace zl::win;
using zl::gdi::Region;

namespace {

// Creates a DC that draws on the top-level window's surface, because child windows have no surface
// of their own. A null hwnd means the desktop. The desktop gets a DC at (0,0) with no clip. Any
// other window gets an origin taken relative to its root window. Its clip is the part of the
// window that can be seen, further cut down by limit when one is given. Returns 0 for an unknown
// window. The lock is held throughout, so the tree cannot change while origin and clip are worked
// out.
HDC MakeDC(HWND hwnd, bool whole, const Region* limit) {
    Lock lock(Mutex());
    auto w = Find(hwnd ? hwnd : Desktop());
    if (!w) return 0;
    auto root = Root(*w);
    // Called on the root before root->surface is read below.
    EnsureSurface(*root);
    if (w->hwnd == Desktop()) return zl::gdi::CreateSurfaceDC(root->surface, {0, 0}, std::nullopt, w->hwnd);
    // base and r come from the same origin functions, so their difference places the window on the
    // root's surface. Example: root origin (100,50) and client origin (130,90) give a DC offset of
    // (30,40). With whole set, the window origin is used instead, so the frame can be drawn.
    POINT base = whole ? WindowOrigin(*w) : ClientOrigin(*w), r = WindowOrigin(*root);
    bool clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
    // whole picks the full window or only its client part. Child windows are cut out only when the
    // window has WS_CLIPCHILDREN.
    Region vis = VisibleRegion(*w, whole, clipChildren);
    // The two regions are intersected as they stand, so limit must use the same coordinates as
    // vis. BeginPaint passes its client-coordinate update region with whole false.
    if (limit) vis = vis.Intersect(*limit);
    return zl::gdi::CreateSurfaceDC(root->surface, {base.x - r.x, base.y - r.y}, vis, w->hwnd);
}

// The client rectangle in client coordinates, always anchored at (0,0).
Region ClientArea(const Window& w) {
    SIZE s = ClientSize(w);
    return Region(RECT{0, 0, s.cx, s.cy});
}

// The area a RECT / HRGN argument names, in client coordinates.
Region AreaOf(const Window& w, const RECT* rc, HRGN rgn) {
    // An HRGN takes precedence over a RECT. An unknown HRGN yields an empty region, not the whole
    // client area.
    if (rgn) {
        auto r = zl::gdi::LookupAs<zl::gdi::RegionObj>(rgn);
        return r ? r->rgn : Region();
    }
    // A reversed RECT is normalised. Example: {10,20,5,8} becomes {5,8,10,20}. With neither
    // argument the whole client area is named.
    if (rc) return Region(RECT{std::min(rc->left, rc->right), std::min(rc->top, rc->bottom),
                               std::max(rc->left, rc->right), std::max(rc->top, rc->bottom)});
    return ClientArea(w);
}

// Removes area, given in w's client coordinates, from w's update region. The erase flag is dropped
// once nothing is left to paint, so a later BeginPaint does not send WM_ERASEBKGND for an update
// that was fully validated. With children set it recurses through the whole subtree, because each
// recursive call passes true.
void ValidateTree(Window& w, const Region& area, bool children) {
    w.update = w.update.Subtract(area);
    if (w.update.Empty()) w.erase = false;
    if (!children) return;
    for (HWND c : w.children) {
        auto cw = Find(c);
        if (!cw) continue;
        RECT cc = ClientInWindow(*cw);
        // The child's client rectangle, given within its own window, is shifted by the child's
        // rect origin into the coordinates of area.
        OffsetRect(&cc, cw->rect.left, cw->rect.top);
        Region part = area.Intersect(Region(cc));
        // The overlap is moved back into the child's client coordinates. Example: cc = {12,22,...}
        // and an area point at (15,25) give (3,3) in the child.
        part.Offset(-cc.left, -cc.top);
        ValidateTree(*cw, part, true);
    }
}

// Draws a face-coloured box with a two-pixel raised border: light and dark-shadow outside,
// highlight and shadow inside. r is a copy, so shrinking it does not affect the caller.
void RaisedBox(HDC hdc, RECT r) {
    FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
    Edge(hdc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    InflateRect(&r, -1, -1);
    Edge(hdc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

void Arrow(HDC hdc, RECT r, int dir, bool enabled) {  // dir: 0 up, 1 down, 2 left, 3 right
    HBRUSH b = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        RECT line;
        switch (dir) {
        case 0: line = {cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i}; break;
        case 1: line = {cx - i, cy + 1 - i, cx + i + 1, cy + 2 - i}; break;
        case 2: line = {cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1}; break;
        default: line = {cx + 1 - i, cy - i, cx + 2 - i, cy + i + 1}; break;
        }
        FillRect(hdc, &line, b);
    }
}

// Fills the whole bar with the track colour, then draws both buttons and their arrows. The thumb
// is drawn last, and only when ScrollBarParts produced one. The arrows turn grey only for
// ESB_DISABLE_BOTH; a single disabled direction still draws both arrows enabled.
void DrawBar(HDC hdc, RECT r, bool vertical, const ScrollBar& bar) {
    FillRect(hdc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
    BarParts parts = ScrollBarParts(r, vertical, bar);
    bool enabled = bar.disabledArrows != ESB_DISABLE_BOTH;
    RaisedBox(hdc, parts.first);
    RaisedBox(hdc, parts.last);
    Arrow(hdc, parts.first, vertical ? 0 : 2, enabled);
    Arrow(hdc, parts.last, vertical ? 1 : 3, enabled);
    if (!IsRectEmpty(&parts.thumb)) RaisedBox(hdc, parts.thumb);
}

}  // namespace

namespace zl::win {

// Draws a one-pixel outline. Top and left use tl; right and bottom use br. Top and left stop one
// pixel short, so the top-right and bottom-left corner pixels belong to the br colour. Both
// brushes are created and deleted within each call.
void Edge(HDC hdc, RECT r, COLORREF tl, COLORREF br) {
    HBRUSH a = CreateSolidBrush(tl), b = CreateSolidBrush(br);
    RECT top{r.left, r.top, r.right - 1, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom - 1};
    RECT right{r.right - 1, r.top, r.right, r.bottom}, bottom{r.left, r.bottom - 1, r.right, r.bottom};
    FillRect(hdc, &top, a);
    FillRect(hdc, &left, a);
    FillRect(hdc, &right, b);
    FillRect(hdc, &bottom, b);
    DeleteObject(a);
    DeleteObject(b);
}

// Splits a bar into its two buttons and a thumb inside the track between them. Example: a vertical
// bar 16 wide and 200 long, with nMin 0, nMax 99, nPage 20 and nPos 40. Then button = 16 and track
// = 168. thumb = max(8, 168*20/100) = 33, span = 80, at = 135*40/80 = 67. At the clamped maximum
// nPos of 80, at = 135, so the thumb ends exactly at the last button.
BarParts ScrollBarParts(RECT r, bool vertical, const ScrollBar& bar) {
    int len = vertical ? r.bottom - r.top : r.right - r.left;
    int thick = vertical ? r.right - r.left : r.bottom - r.top;
    // On a short bar the buttons shrink to half the length each. Example: length 20 and thickness
    // 16 give buttons of 10 and no track.
    int button = std::min(thick, len / 2);
    BarParts p;
    p.first = vertical ? RECT{r.left, r.top, r.right, r.top + button} : RECT{r.left, r.top, r.left + button, r.bottom};
    p.last = vertical ? RECT{r.left, r.bottom - button, r.right, r.bottom}
                      : RECT{r.right - button, r.top, r.right, r.bottom};
    p.thumb = {0, 0, 0, 0};
    const SCROLLINFO& si = bar.si;
    int range = si.nMax - si.nMin + 1;
    int track = len - 2 * button;
    // Leaves the thumb empty when both arrows are disabled, the range is empty, or the track is 8
    // pixels or less.
    if (bar.disabledArrows == ESB_DISABLE_BOTH || range <= 0 || track <= 8) return p;
    // With nPage 0 the thumb is square, as long as the bar is thick. Otherwise it is proportional,
    // at least 8 pixels, and never longer than the track. The 64-bit product keeps track*nPage
    // from overflowing.
    int thumb = si.nPage ? std::max(8, int(std::int64_t(track) * si.nPage / range)) : thick;
    thumb = std::min(thumb, track);
    // span is the number of positions the thumb travels over, with nPage counted as at least 1.
    // When span is 0 or less the thumb stays at the start of the track.
    int span = range - std::max<int>(int(si.nPage), 1);
    int at = span > 0 ? int(std::int64_t(track - thumb) * (si.nPos - si.nMin) / span) : 0;
    p.thumb = vertical ? RECT{r.left, r.top + button + at, r.right, r.top + button + at + thumb}
                       : RECT{r.left + button + at, r.top, r.left + button + at + thumb, r.bottom};
    return p;
}

// Gives the rectangle of a window's scroll bar in window coordinates, just outside the client
// rectangle. The vertical bar sits on the right and the horizontal bar below. Their thickness
// comes from the system metrics. Returns false when the bar's style bit is clear.
bool ScrollBarRect(const Window& w, int bar, RECT* rc) {
    bool v = (w.style & WS_VSCROLL) != 0, h = (w.style & WS_HSCROLL) != 0;
    if ((bar == SB_VERT && !v) || (bar == SB_HORZ && !h)) return false;
    RECT c = ClientInWindow(w);
    int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
    if (bar == SB_VERT) *rc = {c.right, c.top, c.right + sv, c.bottom};
    else *rc = {c.left, c.bottom, c.right, c.bottom + sh};
    return true;
}

// Draws the window frame layer by layer, from the outside in. The needed state is copied under the
// lock and the lock is released before drawing, because GetWindowDC locks the same mutex. ncDirty
// is cleared at the snapshot, so a change made after it marks the frame dirty again and is not
// lost.
void DrawNonClient(HWND hwnd) {
    DWORD style, exStyle;
    RECT rect;
    std::string text;
    ScrollBar bars[2];
    // ScrollBarRect reads only the style and rectangle, so only those fields are copied into
    // shape.
    Window shape;  // style and rectangle only, for the frame geometry
    bool active;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return;
        w->ncDirty = false;
        shape.style = w->style;
        shape.exStyle = w->exStyle;
        shape.rect = w->rect;
        style = w->style;
        exStyle = w->exStyle;
        rect = w->rect;
        text = w->text;
        bars[0] = w->bars[SB_HORZ];
        bars[1] = w->bars[SB_VERT];
    }
    // A minimised window returns here, after ncDirty has already been cleared.
    if (style & WS_MINIMIZE) return;  // the window is its icon: the client paints it
    active = GetActiveWindow() == hwnd;
    HDC hdc = GetWindowDC(hwnd);
    if (!hdc) return;
    // r starts as the whole window in window coordinates and shrinks past each layer drawn.
    // Example: a 200x100 window with a thick frame of b=4 leaves {4,4,196,96}. A client edge then
    // leaves {6,6,194,94}, and the caption starts at y=6.
    RECT r{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    if (style & (WS_THICKFRAME | WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
        int b = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
        RECT band = r;
        // Only the ring between the outer rectangle and the rectangle inset by b is filled; the
        // inside is left alone.
        Region frame = Region(band).Subtract(Region(RECT{b, b, r.right - b, r.bottom - b}));
        for (const RECT& part : frame.Rects()) FillRect(hdc, &part, GetSysColorBrush(COLOR_BTNFACE));
        Edge(hdc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        RECT in = r;
        InflateRect(&in, -1, -1);
        Edge(hdc, in, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        InflateRect(&r, -b, -b);
    } else if (style & WS_BORDER) {
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        Edge(hdc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        InflateRect(&r, -1, -1);
        Edge(hdc, r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
        InflateRect(&r, -1, -1);
    }
    if (exStyle & WS_EX_STATICEDGE) {
        Edge(hdc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        InflateRect(&r, -1, -1);
    }
    // WS_CAPTION combines WS_BORDER and WS_DLGFRAME, so both bits are required. The caption takes
    // the top strip of what remains after borders and edges. Its text is inset 4 pixels and
    // ellipsised, and & is drawn as is. The previous font is restored afterwards.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        RECT cap{r.left, r.top, r.right, r.top + GetSystemMetrics(SM_CYCAPTION)};
        FillRect(hdc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        HGDIOBJ old = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT tr = cap;
        tr.left += 4;
        DrawTextA(hdc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(hdc, old);
        r.top = cap.bottom;
    }
    RECT vr, hr;
    // The bar rectangles come from the client rectangle, not from r. bars[0] holds the horizontal
    // bar and bars[1] the vertical one.
    bool v = ScrollBarRect(shape, SB_VERT, &vr), h = ScrollBarRect(shape, SB_HORZ, &hr);
    if (v) DrawBar(hdc, vr, true, bars[1]);
    if (h) DrawBar(hdc, hr, false, bars[0]);
    // When both bars are shown, the square where they meet is painted face colour.
    if (v && h) {
        RECT corner{vr.left, hr.top, vr.right, hr.bottom};
        FillRect(hdc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(hwnd, hdc);
}

}  // namespace zl::win

// GetDC covers the client area only; GetWindowDC includes the frame. Neither is clipped to an
// update region.
HDC GetDC(HWND hwnd) { return MakeDC(hwnd, false, nullptr); }
HDC GetWindowDC(HWND hwnd) { return MakeDC(hwnd, true, nullptr); }

// The window argument is ignored; the DC is simply deleted. Each GetDC or GetWindowDC therefore
// needs exactly one ReleaseDC.
int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc) ? 1 : 0; }

HWND WindowFromDC(HDC hdc) {
    auto dc = zl::gdi::LookupDC(hdc);
    return dc ? dc->window : 0;
}

// A null or desktop hwnd applies the call to every top-level window, over its whole client area
// and with RDW_ALLCHILDREN. Under one lock the flags take effect in a fixed order: frame,
// invalidate, internal paint, validate, then no-erase. So RDW_VALIDATE cancels an RDW_INVALIDATE
// over the same area, and RDW_NOINTERNALPAINT wins over RDW_INTERNALPAINT. Returns FALSE only for
// an unknown window.
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags) {
    std::vector<HWND> targets;
    {
        Lock lock(Mutex());
        if (!hwnd || hwnd == Desktop()) {
            targets = TopLevels();
            rc = nullptr;
            rgn = 0;
            flags |= RDW_ALLCHILDREN;
        } else {
            if (!Find(hwnd)) return FALSE;
            targets.push_back(hwnd);
        }
        for (HWND h : targets) {
            auto w = Find(h);
            if (!w) continue;
            // The area is worked out for each target in that window's own client coordinates.
            Region area = AreaOf(*w, rc, rgn);
            if (flags & RDW_FRAME) w->ncDirty = true;
            if (flags & RDW_INVALIDATE) {
                InvalidateLocked(*w, area, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0,
                                 (flags & RDW_NOCHILDREN) != 0);
                // With RDW_FRAME, a visible window's thread is also woken.
                if ((flags & RDW_FRAME) && Visible(*w)) WakePaint(w->thread);
            }
            if (flags & RDW_INTERNALPAINT) {
                w->internalPaint = true;
                WakePaint(w->thread);
            }
            if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
            if (flags & RDW_VALIDATE) ValidateTree(*w, area, (flags & RDW_ALLCHILDREN) != 0);
            if (flags & RDW_NOERASE) w->erase = false;
        }
    }
    // UpdateWindow runs only after the lock is released, since it sends WM_PAINT synchronously and
    // takes the lock itself.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        for (HWND h : targets) UpdateWindow(h);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    return RedrawWindow(hwnd, rc, 0, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}
// The validate wrappers pass RDW_NOCHILDREN, so only this window's update region shrinks.
BOOL ValidateRect(HWND hwnd, const RECT* rc) { return RedrawWindow(hwnd, rc, 0, RDW_VALIDATE | RDW_NOCHILDREN); }
BOOL ValidateRgn(HWND hwnd, HRGN rgn) { return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE | RDW_NOCHILDREN); }

// Paints a window and then, recursively, its children, so children draw over their parent. Whether
// to paint is decided, and the child list copied, under the lock. The frame is redrawn first when
// dirty. WM_PAINT is sent directly rather than posted. A child destroyed meanwhile is skipped.
BOOL UpdateWindow(HWND hwnd) {
    bool paint;
    std::vector<HWND> kids;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        paint = Visible(*w) && (!w->update.Empty() || w->internalPaint);
        kids = w->children;
    }
    {
        bool nc;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            nc = w && Visible(*w) && w->ncDirty;
        }
        if (nc) DrawNonClient(hwnd);
    }
    if (paint) SendMessageA(hwnd, WM_PAINT, 0, 0);
    for (HWND c : kids)
        if (IsWindow(c)) UpdateWindow(c);
    return TRUE;
}

// Reports the bounding box of the update region in client coordinates. Returns FALSE when the
// region is empty. The erase argument is ignored.
BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    if (rc) *rc = w->update.Box();
    return w->update.Empty() ? FALSE : TRUE;
}

// Copies the update region into an existing region object and returns its kind. Returns ERROR when
// either handle is unknown. The window's update region is left as it is.
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    auto r = zl::gdi::LookupAs<zl::gdi::RegionObj>(rgn);
    if (!w || !r) return ERROR;
    r->rgn = w->update;
    return r->rgn.Kind();
}

// The update region, erase flag and internal-paint flag are taken and cleared under a single lock.
// Any invalidation after that point starts a new update region for a later paint. The frame is
// redrawn when dirty, and the caret is hidden until EndPaint. The DC is clipped to the region that
// was taken. ps is zeroed first, so an early failure leaves hdc at 0.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) return 0;
    *ps = PAINTSTRUCT{};
    Region update;
    bool erase, nc;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        update = w->update;
        erase = w->erase;
        nc = w->ncDirty && Visible(*w);
        w->update = Region();
        w->erase = false;
        w->internalPaint = false;
    }
    if (nc) DrawNonClient(hwnd);
    HideCaret(hwnd);
    HDC hdc = MakeDC(hwnd, false, &update);
    if (!hdc) return 0;
    ps->hdc = hdc;
    ps->rcPaint = update.Box();
    ps->fErase = FALSE;
    // WM_ERASEBKGND receives the paint DC. A zero result means the background was not erased, so
    // fErase tells the painter to erase it.
    if (erase) ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

// Must follow BeginPaint: it deletes the paint DC and shows the caret that BeginPaint hid.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    DeleteDC(ps->hdc);
    ShowCaret(hwnd);
    return TRUE;
}

// Shifts pixels inside area, which is the scroll rectangle (or the client area) cut down by clip.
// The uncovered part is area minus the shifted copy of area. Example: a 100x100 client area with
// dy=-10 gives moved {0,-10,100,90}, and uncovered is {0,90,100,100}. Children move along when
// SW_SCROLLCHILDREN is given or the whole client area scrolls. Returns the kind of the uncovered
// region.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags) {
    Region area, uncovered;
    std::vector<HWND> moveKids;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return ERROR;
        area = scroll ? AreaOf(*w, scroll, 0).Intersect(ClientArea(*w)) : ClientArea(*w);
        if (clip) area = area.Intersect(AreaOf(*w, clip, 0));
        Region moved = area;
        moved.Offset(dx, dy);
        uncovered = area.Subtract(moved.Intersect(area));
        // A pending update inside the area moves with the pixels.
        Region pending = w->update.Intersect(area);
        if (!pending.Empty()) {
            w->update = w->update.Subtract(pending);
            pending.Offset(dx, dy);
            // The shifted pending update is clipped back to area; any part pushed outside it is
            // dropped.
            w->update = w->update.Union(pending.Intersect(area));
        }
        if ((flags & SW_SCROLLCHILDREN) || !scroll) moveKids = w->children;
    }
    HDC hdc = GetDC(hwnd);
    if (hdc) {
        // dest is where the shifted pixels land inside area. Clipping the blit to it keeps the
        // copy from writing outside area.
        Region dest = area;
        dest.Offset(dx, dy);
        dest = dest.Intersect(area);
        auto rgn = std::make_shared<zl::gdi::RegionObj>();
        rgn->rgn = dest;
        HRGN h = zl::gdi::Insert(rgn);
        ExtSelectClipRgn(hdc, h, RGN_AND);
        RECT b = area.Box();
        BitBlt(hdc, b.left + dx, b.top + dy, b.right - b.left, b.bottom - b.top, hdc, b.left, b.top, SRCCOPY);
        // The temporary clip region is deleted right after the blit. RGN_AND combines it with the
        // DC's visible clip.
        DeleteObject(h);
        ReleaseDC(hwnd, hdc);
    }
    for (HWND c : moveKids) {
        RECT r;
        {
            // Each child's rectangle is read under a short lock. SetWindowPos is called without
            // the lock and moves the child by (dx,dy) without redrawing.
            Lock lock(Mutex());
            auto cw = Find(c);
            if (!cw) continue;
            r = cw->rect;
        }
        SetWindowPos(c, 0, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    // The uncovered area is reported in client coordinates through the optional HRGN and RECT. An
    // unknown HRGN is ignored.
    if (auto r = zl::gdi::LookupAs<zl::gdi::RegionObj>(update)) r->rgn = uncovered;
    if (updateRect) *updateRect = uncovered.Box();
    if (flags & SW_INVALIDATE) {
        Lock lock(Mutex());
        // Only the uncovered area is invalidated, and children are not included.
        if (auto w = Find(hwnd)) InvalidateLocked(*w, uncovered, (flags & SW_ERASE) != 0, false, false);
    }
    return uncovered.Kind();
}

// Always invalidates and erases the uncovered area. Children scroll only when no scroll rectangle
// is given. Returns TRUE unless ScrollWindowEx returned ERROR.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, 0, nullptr,
                          SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}
