// The safety-contour view.  See contours_view.h.
#include "contours_view.h"

#include <cstdio>
#include <cstring>

#include "interfaces/presentation_params.h"
#include "platform/com_call.h"
#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/component.h"
#include "toolkit/palette.h"

namespace chartinfo {

namespace {

// One parameter of the host, which must come as the given type.
bool ReadParam(IPresParams* params, LONG index, VARTYPE vt, zl::Variant* out) {
    // A parameter that cannot be read fails, as does one of any other type; the variant is cleared
    // on a type mismatch, so no wrong-typed value is left in it.
    if (FAILED(params->GetParam(index, out->put()))) return false;
    if (out->vt() != vt) {
        *out = zl::Variant();
        return false;
    }
    return true;
}

// The colour of an entry of the host's palette; false when it has none.
bool PaletteColour(HPALETTE palette, SHORT index, COLORREF* colour) {
    PALETTEENTRY e{};
    // A negative index, or one the palette has no entry for, gives false, and the caller uses a
    // toolkit colour instead.
    if (index < 0 || GetPaletteEntries(palette, UINT(index), 1, &e) != 1) return false;
    *colour = RGB(e.peRed, e.peGreen, e.peBlue);
    return true;
}

}  // namespace

XContoursView::XContoursView() : fontHolder_(std::make_unique<toolkit::cXComponent>()) {}

XContoursView::~XContoursView() = default;

zl::DispTable XContoursView::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"SetContoursData", 1, DISPATCH_METHOD, zl::DispMethod<&XContoursView::SetContoursData>(),
         "pIPresParams,pIColorMap,SafetyContour"},
        {"Palette", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&XContoursView::put_Palette>()},
    };
    return table;
}

HRESULT XContoursView::ReadData(IUnknown* presParams, IUnknown* colorMap, double safety) {
    ComPtr<IColorMap> map = ComPtr<IUnknown>(colorMap).as<IColorMap>();
    ComPtr<IPresParams> params = ComPtr<IUnknown>(presParams).as<IPresParams>();
    if (!map || !params) return E_NOINTERFACE;
    zl::Variant v;
    // Each value is read into a local, and the members are written only after all reads and all
    // six colour lookups have succeeded, so a failure part way leaves the members unchanged.
    if (!ReadParam(params.get(), 3, VT_I4, &v)) return E_FAIL;
    const bool three = v.ptr()->lVal != 0;
    if (!ReadParam(params.get(), 0, VT_R4, &v)) return E_FAIL;
    const double first = v.ptr()->fltVal;
    if (!ReadParam(params.get(), 2, VT_R4, &v)) return E_FAIL;
    const double second = v.ptr()->fltVal;
    SHORT indexes[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (FAILED(map->GetColorIndex(kColourCodes[i], &indexes[i]))) return E_FAIL;
    }
    threeBands_ = three;
    first_ = first;
    safety_ = safety;
    second_ = second;
    std::memcpy(indexes_, indexes, sizeof indexes_);
    return S_OK;
}

HRESULT XContoursView::SetContoursData(IUnknown* pIPresParams, IUnknown* pIColorMap, double SafetyContour) {
    return zl::ComCall([&]() -> HRESULT {
        // The view is marked invalid before anything is read, so any failing path below leaves it
        // drawn plain.
        valid_ = false;
        if (!pIPresParams || !pIColorMap) {
            Repaint();
            return S_FALSE;
        }
        // A host object without the interface, a failed call or a value of
        // another type leaves the view plain until the next successful call.
        if (FAILED(ReadData(pIPresParams, pIColorMap, SafetyContour))) return S_OK;
        valid_ = true;
        Repaint();
        return S_OK;
    });
}

HRESULT XContoursView::put_Palette(LONG palette) {
    return zl::ComCall([&]() -> HRESULT {
        palette_ = palette;
        Repaint();
        return S_OK;
    });
}

HRESULT XContoursView::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        toolkit::SetToolkitColors(colors);
        Repaint();
        return S_OK;
    });
}

HRESULT XContoursView::SetFonts(IFont*, IFont* second, IFont*) {
    return zl::ComCall([&]() -> HRESULT {
        HFONT handle = 0;
        LOGFONTA lf{};
        if (second && SUCCEEDED(second->get_hFont(&handle)) && handle &&
            GetObjectA(handle, sizeof lf, &lf) == int(sizeof lf))
            fontHolder_->setLogFont(&lf);  // a copy: the host's font object may change its font
        Repaint();
        return S_OK;
    });
}

HRESULT XContoursView::GetPreferredSize(LONG* cx, LONG* cy) {
    return zl::ComCall([&]() -> HRESULT {
        // The fixed preferred size is 300 by 200.
        if (!cx || !cy) return E_POINTER;
        *cx = 300;
        *cy = 200;
        return S_OK;
    });
}

void XContoursView::OnDraw(HDC hdc, const RECT& r) {
    // palette_ holds the host's palette handle as a number; a value of zero, like invalid data,
    // gives a plain fill in toolkit colour 7.
    const HPALETTE palette = HPALETTE(DWORD(palette_));
    if (!valid_ || palette_ == 0) {
        toolkit::FillRectIndexed(hdc, r, 7);
        return;
    }
    const HPALETTE oldPalette = SelectPalette(hdc, palette, FALSE);
    RealizePalette(hdc);

    // Band colours: codes 21, 31, 30, 29, 28 (five) or 21, 31, 28 (three).
    const int five[] = {0, 1, 2, 3, 4};
    const int three[] = {0, 1, 4};
    const int* bands = threeBands_ ? three : five;
    const int k = threeBands_ ? 3 : 5;
    // Band height is the integer share of the height, and the last band runs to the bottom to take
    // the remainder: a height of 203 with five bands gives h = 40, and the fifth band covers rows
    // 160 to 203.
    const int h = (r.bottom - r.top) / k;
    for (int j = 0; j < k; ++j) {
        const RECT band{r.left, r.top + j * h, r.right, j == k - 1 ? r.bottom : r.top + (j + 1) * h};
        // The host's palette entry as its colour: the surfaces are true-colour,
        // where a palette-index brush would not reach the host's palette.
        COLORREF colour = 0;
        // Toolkit colour 7 is used when a palette entry cannot be had.
        if (!PaletteColour(palette, indexes_[bands[j]], &colour)) colour = toolkit::GetToolkitColor(7);
        const HBRUSH brush = CreateSolidBrush(colour);
        FillRect(hdc, &band, brush);
        DeleteObject(brush);
    }

    // Contour values on the boundaries below the second band.
    const double fiveLabels[] = {first_, safety_, second_};
    const double threeLabels[] = {safety_};
    const double* labels = threeBands_ ? threeLabels : fiveLabels;
    const HGDIOBJ oldFont = SelectObject(hdc, fontHolder_->getFont() ? HGDIOBJ(fontHolder_->getFont())
                                                                      : GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(hdc, toolkit::GetToolkitColor(0));
    // Five bands give three labels at y = 2h, 3h and 4h, and three bands give one label at y = 2h;
    // with h = 40, the five-band labels sit at 80, 120 and 160.
    for (int j = 0; j <= k - 3; ++j) {
        const int y = (j + 2) * h;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", labels[j]);
        SIZE size{};
        GetTextExtentPoint32A(hdc, text, int(std::strlen(text)), &size);
        const int c = size.cy, w = size.cx;
        // The box is centred on the boundary, so the text sits across the line between two bands.
        RECT box{r.left, y - c / 2 - 2, r.right, y + c / 2 + 1};
        DrawTextA(hdc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The lines on both sides stop 4 pixels short of the text: with a width of 300 and text 20
        // wide, side is 136, the left line covers 0 to 136 and the right one starts at 164; text
        // too wide for both lines to fit gives no lines.
        const int side = (r.right - w - r.left) / 2 - 4;
        if (side > 0) {
            toolkit::FillBoxIndexed(hdc, 0, y - 1, side, 2, 0);
            toolkit::FillBoxIndexed(hdc, (r.right + w - r.left) / 2 + 4, y - 1, side, 2, 0);
        }
    }
    // The text colour, background mode, font and palette are restored in the reverse order of
    // their selection, so the DC is returned to the host unchanged.
    SetTextColor(hdc, oldText);
    SetBkMode(hdc, oldMode);
    SelectObject(hdc, oldFont);
    if (oldPalette) SelectPalette(hdc, oldPalette, FALSE);
}

bool XContoursView::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) {
    // Background erasing is reported as done, because OnDraw fills the whole rectangle itself;
    // this avoids a flash of the background between erase and paint.
    if (msg != WM_ERASEBKGND) return false;
    *result = 1;
    return true;
}

}  // namespace chartinfo
