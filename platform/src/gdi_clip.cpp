// The clip regions of device contexts: selecting, combining, excluding and
// querying them.
#include <algorithm>

#include "gdi_internal.h"
#include "platform/lasterror.h"

using namespace zl::gdi;

// ---------------------------------------------------------------------------
// Clipping
// ---------------------------------------------------------------------------
int SelectClipRgn(HDC hdc, HRGN rgn) {
    GdiLock lock(GdiMutex());
    if (!rgn) {
        return WithDC(hdc, ERROR, [](DCObj& dc) {
            // Clearing st.clip leaves the DC with no clip of its own; the kind is read from Clip()
            // only after Invalidate, so it reflects the cleared state.
            dc.st.clip.reset();
            dc.Invalidate();
            return dc.Clip().Kind();
        });
    }
    // A non-null region takes the RGN_COPY path of ExtSelectClipRgn, which runs under the same
    // mutex.
    return ExtSelectClipRgn(hdc, rgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    if (!dc) return ERROR;
    auto r = LookupAs<RegionObj>(rgn);
    // A missing or non-region handle is accepted only with RGN_COPY, where it clears the clip; any
    // other mode fails with the clip unchanged.
    if (!r) {
        if (mode != RGN_COPY) return ERROR;
        dc->st.clip.reset();
    } else if (mode == RGN_COPY) {
        dc->st.clip = r->rgn;
    } else {
        // With no clip of its own, the current clip counts as this rectangle over the whole
        // coordinate range, so RGN_AND yields the region itself and RGN_DIFF the range minus the
        // region.
        RECT all{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF};
        Region cur = dc->st.clip ? *dc->st.clip : Region(all);
        // A mode outside RGN_AND..RGN_DIFF fails before st.clip is touched.
        if (mode < RGN_AND || mode > RGN_DIFF) return ERROR;
        dc->st.clip = Region::Combine(cur, r->rgn, mode);
    }
    dc->Invalidate();
    return dc->Clip().Kind();
}

namespace {
int ClipWithRect(HDC hdc, int left, int top, int right, int bottom, int mode) {
    return WithDC(hdc, ERROR, [&](DCObj& dc) {
        // Both corners are mapped to device space and then sorted, so a mapping that flips an axis
        // still gives a proper rectangle.
        POINT a = dc.ToDevice({left, top}), b = dc.ToDevice({right, bottom});
        Region r(RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
        RECT all{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF};
        Region cur = dc.st.clip ? *dc.st.clip : Region(all);
        // Intersecting with no clip of its own starts from the DC's visible region when there is
        // one; exclusion still starts from the whole-range rectangle.
        if (!dc.st.clip && dc.vis && mode == RGN_AND) cur = *dc.vis;
        dc.st.clip = Region::Combine(cur, r, mode);
        dc.Invalidate();
        return dc.Clip().Kind();
    });
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ClipWithRect(hdc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ClipWithRect(hdc, left, top, right, bottom, RGN_DIFF);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    return WithDC(hdc, ERROR, [&](DCObj& dc) {
        // Only an existing clip is moved, by dx and dy as given with no mapping; with none, the
        // call just reports the current kind.
        if (dc.st.clip) dc.st.clip->Offset(dx, dy);
        dc.Invalidate();
        return dc.Clip().Kind();
    });
}

int GetClipBox(HDC hdc, RECT* rc) {
    if (!rc) return ERROR;
    return WithDC(hdc, ERROR, [&](DCObj& dc) {
        const Region& c = dc.Clip();
        RECT b = c.Box();
        // The box corners are mapped back to logical space without re-sorting, so under a flipped
        // mapping left can exceed right.
        POINT a = dc.ToLogical({b.left, b.top}), z = dc.ToLogical({b.right, b.bottom});
        *rc = {a.x, a.y, z.x, z.y};
        return c.Kind();
    });
}

int GetClipRgn(HDC hdc, HRGN rgn) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    auto r = LookupAs<RegionObj>(rgn);
    // Returns -1 for a bad DC or region handle, 0 when the DC has no clip of its own (the region
    // is untouched), and 1 after storing the clip as held into the region.
    if (!dc || !r) return -1;
    if (!dc->st.clip) return 0;
    r->rgn = *dc->st.clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        POINT p = dc.ToDevice({x, y});
        return dc.Clip().Contains(p.x, p.y) ? TRUE : FALSE;
    });
}

BOOL RectVisible(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        POINT a = dc.ToDevice({rc->left, rc->top}), b = dc.ToDevice({rc->right, rc->bottom});
        // True when any part of the mapped, sorted rectangle overlaps the effective clip.
        return dc.Clip().Intersects({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)})
                   ? TRUE
                   : FALSE;
    });
}
