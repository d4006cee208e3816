// The object picture view.  See picture_view.h.
#include "picture_view.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/class_record.h"

namespace chartinfo {

namespace {

// Drawn centred in the window, followed by the stored file name, whenever no picture is held:
// before any load or after a failed one.
constexpr char kFailedText[] = "Failed to open image file:";

// zoom x size / 100 in whole pixels, kept inside the int range.
LONG Zoomed(LONG zoom, LONG size) {
    // Computed in 64 bits so zoom x size cannot overflow, then truncated: zoom 150 on 333 pixels
    // gives 49950 / 100 = 499. A negative zoom clamps to 0.
    const long long v = (long long)zoom * size / 100;
    return LONG(std::clamp(v, 0LL, (long long)INT_MAX));
}

}  // namespace

// Property get and put share dispatch id 2 and are told apart by the invoke kind; the last field
// names the parameters.
zl::DispTable XPICREPView::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"SetPalIdxShading", 1, DISPATCH_METHOD, zl::DispMethod<&XPICREPView::SetPalIdxShading>(), "ulPal,dShad"},
        {"Property", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&XPICREPView::get_Property>(), "Code"},
        {"Property", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&XPICREPView::put_Property>()},
    };
    return table;
}

// ---------------------------------------------------------------------------
// IXPICREPView

HRESULT XPICREPView::SetPalIdxShading(ULONG ulPal, LONG dShad) {
    return zl::ComCall([&]() -> HRESULT {
        // Each colour scheme keeps its own shading. The value takes effect only at the next paint,
        // since OnDraw applies shading_[palette_]; nothing repaints here.
        if (ulPal >= ULONG(kPaletteCount) || dShad < -100 || dShad > 100) return E_INVALIDARG;
        shading_[ulPal] = int(dShad);
        return S_OK;
    });
}

HRESULT XPICREPView::get_Property(LONG Code, VARIANT* value) {
    return zl::ComCall([&]() -> HRESULT {
        if (!value) return E_POINTER;
        switch (Code) {
        case PRV_PICFILENAME: {
            // The converted copy is detached into the VARIANT only once it exists, so on
            // E_OUTOFMEMORY the caller's VARIANT is left untouched.
            zl::Bstr copy = zl::Bstr::FromAnsi(fileName_);
            if (!copy.get()) return E_OUTOFMEMORY;
            VariantInit(value);
            value->vt = VT_BSTR;
            value->bstrVal = copy.Detach();
            return S_OK;
        }
        case PRV_ZOOMPERCENT:
            VariantInit(value);
            value->vt = VT_I4;
            // The zoom is returned as stored, in percent, even if it was negative when set.
            value->lVal = zoom_;
            return S_OK;
        default: return E_INVALIDARG;
        }
    });
}

HRESULT XPICREPView::put_Property(LONG Code, VARIANT value) {
    return zl::ComCall([&]() -> HRESULT {
        switch (Code) {
        case PRV_PICFILENAME: {
            if (value.vt != VT_BSTR) return E_INVALIDARG;
            // The converted name replaces the stored one before the check, so an empty result is
            // kept and returns E_INVALIDARG while the previous picture stays loaded.
            fileName_ = zl::BstrPathToAnsi(value.bstrVal);
            if (fileName_.empty()) return E_INVALIDARG;
            const HRESULT hr = Load();
            // Repainted even when Load fails, so the failure text replaces the old picture; the
            // load's result is still returned.
            Repaint();
            return hr;
        }
        case PRV_ZOOMPERCENT:
            if (value.vt != VT_I4) return E_INVALIDARG;
            // Not range-checked: Zoomed clamps the content size to 0..INT_MAX. UpdateContent
            // resets both scroll positions to 0.
            zoom_ = value.lVal;
            UpdateContent();
            Repaint();
            return S_OK;
        default: return E_INVALIDARG;
        }
    });
}

// ---------------------------------------------------------------------------
// IHostedControl

HRESULT XPICREPView::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        if (colors.vt != VT_UI4) return E_INVALIDARG;
        const LONG v = LONG(colors.ulVal);
        // Out-of-range schemes clamp: 7 becomes 4. A VT_UI4 above INT_MAX turns negative as a LONG
        // and becomes 0.
        palette_ = v < 0 ? 0 : v > kPaletteCount - 1 ? kPaletteCount - 1 : int(v);
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Loading and scrolling

HRESULT XPICREPView::Load() {
    // Each load gets a new bitmap, as LoadTiffPicture requires an empty one, which frees the
    // previous picture. After a failure picture_ is null and OnDraw shows the failure text. An
    // S_OK load of a sizeless image keeps a picture without a device context, which draws as plain
    // background.
    picture_ = std::make_unique<PictureBitmap>();
    const std::string path = zl::ToNativePath(fileName_.c_str());
    // A name that has no native path fails here without reaching libtiff.
    const HRESULT hr = path.empty() ? E_FAIL : LoadTiffPicture(path, picture_.get());
    if (FAILED(hr)) picture_.reset();
    pictureWidth_ = picture_ ? picture_->width() : 0;
    pictureHeight_ = picture_ ? picture_->height() : 0;
    UpdateContent();
    return hr;
}

void XPICREPView::UpdateContent() {
    contentWidth_ = Zoomed(zoom_, pictureWidth_);
    contentHeight_ = Zoomed(zoom_, pictureHeight_);
    // A line step is 1 % of the content: 250 pixels give 2. Below 100 pixels the step is 0, so the
    // arrow buttons do not move.
    lineX_ = contentWidth_ / 100;
    lineY_ = contentHeight_ / 100;
    SetScrollBars();
}

void XPICREPView::SetScrollBars() {
    const HWND hwnd = ControlHwnd();
    // Does nothing before the window exists. WM_SIZE calls it again once the window has a size.
    if (hwnd == 0) return;
    const RECT client = ClientRect();
    const struct {
        int bar;
        LONG content;
        LONG client;
    } bars[] = {{SB_HORZ, contentWidth_, client.right - client.left},
                {SB_VERT, contentHeight_, client.bottom - client.top}};
    for (const auto& b : bars) {
        // The bars stay in place (SIF_DISABLENOSCROLL), so the client size
        // does not change under a bar that comes and goes.
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        // Range 0..content-1 with the client as the page: content 500 in a client of 300 gives
        // nMax 499 and nPage 300. Every call resets the position to 0.
        if (b.client < b.content) {
            si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
            si.nMin = 0;
            si.nMax = b.content - 1;
            si.nPage = UINT(b.client);
            si.nPos = 0;
            SetScrollInfo(hwnd, b.bar, &si, TRUE);
            EnableScrollBar(hwnd, UINT(b.bar), ESB_ENABLE_BOTH);
        } else {
            // Content that fits scrolls back to 0, and the bar stays visible but disabled.
            si.fMask = SIF_POS | SIF_DISABLENOSCROLL;
            si.nPos = 0;
            SetScrollInfo(hwnd, b.bar, &si, TRUE);
            EnableScrollBar(hwnd, UINT(b.bar), ESB_DISABLE_BOTH);
        }
    }
}

void XPICREPView::Scroll(int bar, int code, int thumb) {
    const HWND hwnd = ControlHwnd();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    // Without a window or a readable bar the scroll request is dropped.
    if (hwnd == 0 || !GetScrollInfo(hwnd, bar, &si)) return;
    const LONG step = bar == SB_HORZ ? lineX_ : lineY_;
    LONG delta = 0;
    switch (code) {
    case SB_LINEUP: delta = -step; break;
    case SB_LINEDOWN: delta = step; break;
    case SB_PAGEUP: delta = -LONG(si.nPage); break;
    case SB_PAGEDOWN: delta = LONG(si.nPage); break;
    case SB_THUMBPOSITION:
    // The thumb gives an absolute position, turned here into a delta from the current one.
    case SB_THUMBTRACK: delta = thumb - si.nPos; break;
    default: return;
    }
    // The last position shows the content's last pixel in the page's last one.
    const LONG last = std::max<LONG>(si.nMin, si.nMax - LONG(si.nPage) + 1);
    // Continuing the example, last = 499 - 300 + 1 = 200, so a page down from 180 stops at 200.
    const LONG pos = std::clamp<LONG>(si.nPos + delta, si.nMin, last);
    // An unchanged position neither scrolls nor invalidates anything.
    if (pos == si.nPos) return;
    SCROLLINFO set{};
    set.cbSize = sizeof set;
    set.fMask = SIF_POS | SIF_DISABLENOSCROLL;
    set.nPos = pos;
    SetScrollInfo(hwnd, bar, &set, TRUE);
    // d is old minus new: moving the bar right by 20 shifts the contents 20 pixels left.
    // SW_INVALIDATE has OnDraw repaint the uncovered strip at the new position.
    const int d = si.nPos - pos;
    ScrollWindowEx(hwnd, bar == SB_HORZ ? d : 0, bar == SB_VERT ? d : 0, nullptr, nullptr, 0, nullptr, SW_INVALIDATE);
}

// ---------------------------------------------------------------------------
// Window

void XPICREPView::OnDraw(HDC hdc, const RECT& client) {
    // What the picture does not cover is the window's background, so that
    // nothing of an earlier, larger or failed picture stays on screen.
    const HBRUSH background = GetSysColorBrush(COLOR_WINDOW);
    if (picture_ && picture_->dc()) {
        const HWND hwnd = ControlHwnd();
        // These are the picture's visible right and bottom edges in client pixels. At zoom 50, a
        // width of 400 and no scroll, right is 200, so a client 300 wide gets background from 200
        // to 300.
        const LONG right = Zoomed(zoom_, picture_->width()) - GetScrollPos(hwnd, SB_HORZ);
        const LONG bottom = Zoomed(zoom_, picture_->height()) - GetScrollPos(hwnd, SB_VERT);
        const RECT beside{std::max(client.left, right), client.top, client.right, client.bottom};
        // The area below stops at the picture's right edge, so the corner shared with the area
        // beside is filled only once.
        const RECT below{client.left, std::max(client.top, bottom), std::min(client.right, right), client.bottom};
        if (beside.left < beside.right) FillRect(hdc, &beside, background);
        if (below.top < below.bottom && below.left < below.right) FillRect(hdc, &below, background);
    } else {
        FillRect(hdc, &client, background);
    }
    if (picture_) {
        toolkit::SetWaitCursor(true);
        const HWND hwnd = ControlHwnd();
        POINT oldWindow{}, oldViewport{};
        SetWindowOrgEx(hdc, 0, 0, &oldWindow);
        // The viewport origin is shifted back by the scroll positions, so the picture drawn at (0,
        // 0) appears scrolled.
        SetViewportOrgEx(hdc, -GetScrollPos(hwnd, SB_HORZ), -GetScrollPos(hwnd, SB_VERT), &oldViewport);
        if (picture_->dc()) {
            // Recomputes the pixels only when the scheme's shading differs from the one already
            // applied.
            picture_->ApplyShading(shading_[palette_]);
            HPALETTE halftone = 0, oldPalette = 0;
            int oldMode = 0;
            // Palette devices get a halftone palette and the HALFTONE stretch mode instead of
            // COLORONCOLOR.
            if (GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE) {
                halftone = CreateHalftonePalette(hdc);
                oldPalette = SelectPalette(hdc, halftone, FALSE);
                RealizePalette(hdc);
                oldMode = SetStretchBltMode(hdc, HALFTONE);
            } else {
                // A context's own mode (BLACKONWHITE) would AND the colours of
                // the pixels a zoom below 100 % merges, so red beside green
                // would become black: pictures are shrunk pixel by pixel.
                oldMode = SetStretchBltMode(hdc, COLORONCOLOR);
            }
            // The source is the unpadded width, so the padding columns are never shown.
            StretchBlt(hdc, 0, 0, Zoomed(zoom_, picture_->width()), Zoomed(zoom_, picture_->height()), picture_->dc(),
                       0, 0, picture_->width(), picture_->height(), SRCCOPY);
            if (oldMode) SetStretchBltMode(hdc, oldMode);
            if (halftone) {
                SelectPalette(hdc, oldPalette, FALSE);
                DeleteObject(halftone);
            }
        }
        // The origins are restored in reverse order so later drawing on this context is
        // unaffected.
        SetViewportOrgEx(hdc, oldViewport.x, oldViewport.y, nullptr);
        SetWindowOrgEx(hdc, oldWindow.x, oldWindow.y, nullptr);
        toolkit::SetWaitCursor(false);
        return;
    }
    // Reached only with no picture_ at all: a failed load or no name set.
    const std::string text = std::string(kFailedText) + fileName_;
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    const UINT oldAlign = SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
    TextOutA(hdc, (client.left + client.right) / 2, (client.top + client.bottom) / 2, text.c_str(), int(text.size()));
    SetTextAlign(hdc, oldAlign);
    SetBkMode(hdc, oldMode);
}

bool XPICREPView::OnMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (msg) {
    case WM_CREATE: {
        const HWND hwnd = ControlHwnd();
        SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | LONG(WS_HSCROLL | WS_VSCROLL));
        SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | LONG(WS_EX_CLIENTEDGE));
        // SWP_FRAMECHANGED makes the window recompute its frame for the scroll bars and edge just
        // added.
        SetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        *result = 0;
        return true;
    }
    case WM_SIZE:
        // A resize recomputes the bars, which also returns both positions to 0.
        SetScrollBars();
        *result = 0;
        return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The low word carries the scroll code and the high word the thumb position.
        Scroll(msg == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam), int(HIWORD(wParam)));
        *result = 0;
        return true;
    // Other messages are left to the base control.
    default: return false;
    }
}

}  // namespace chartinfo
