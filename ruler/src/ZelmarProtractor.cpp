// The course ruler control: COM members, IHostedControl and the window.
#include "ZelmarProtractor.h"

#include <algorithm>
#include <cstring>

#include "geokit/geokit.h"
#include "platform/com_call.h"
#include "platform/gdi.h"
#include "platform/owners.h"

namespace ruler {
namespace {

// True maps to VARIANT_TRUE (-1), not 1.
VARIANT_BOOL AsVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// The elements of a one-dimensional SAFEARRAY of 4- or 8-byte numbers.
struct LockedArray {
    SAFEARRAY* array;
    void* data = nullptr;
    explicit LockedArray(SAFEARRAY* a) : array(a) {}
    // data stays null when access fails, so the destructor unlocks only an array that was actually
    // locked.
    bool Lock() { return SUCCEEDED(SafeArrayAccessData(array, &data)); }
    ~LockedArray() {
        if (data) SafeArrayUnaccessData(array);
    }
};

// A null array or one with more than one dimension counts as having no elements.
ULONG ElementCount(SAFEARRAY* a) { return a && a->cDims == 1 ? a->rgsabound[0].cElements : 0; }

}  // namespace

// Registers the events connection point with the container.
ZelmarProtractor::ZelmarProtractor() { AddConnectionPoint(&events_); }
ZelmarProtractor::~ZelmarProtractor() = default;

void ZelmarProtractor::FinalRelease() {
    // The window must not outlive the object its procedure points at.
    if (frame_.window && IsWindow(frame_.window)) DestroyWindow(frame_.window);
    frame_.window = 0;
    // This frees the default font if WM_DESTROY did not already do so.
    DropDefaultFont();
}

zl::DispTable ZelmarProtractor::DispatchTable() {
    using T = ZelmarProtractor;
    // Get and put entries of a property share one dispid. Boundaries and Marker are methods with
    // by-reference out parameters through hand-written thunks, and the last string names their
    // parameters.
    static const zl::DispEntry table[] = {
        {"Visir", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&T::get_Visir>()},
        {"Visir", 1, DISPATCH_PROPERTYPUT, zl::DispMethod<&T::put_Visir>()},
        {"VisirInCentre", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&T::get_VisirInCentre>()},
        {"VisirInCentre", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&T::put_VisirInCentre>()},
        {"put_Boundaries", 3, DISPATCH_METHOD, zl::DispMethod<&T::put_Boundaries>(), "lMinAzimuth,lMaxAzimuth"},
        {"get_Boundaries", 4, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4 | VT_BYREF, VT_I4 | VT_BYREF>([](void* self, zl::DispCall& call) -> HRESULT {
             // Both variables are checked first: a refused call writes neither.
             HRESULT check = call.Expect(2);
             if (SUCCEEDED(check)) check = call.CheckOut(0, VT_I4);
             if (SUCCEEDED(check)) check = call.CheckOut(1, VT_I4);
             if (FAILED(check)) return check;
             LONG minimum = 0, maximum = 0;
             // Out values start at zero and are written only after get_Boundaries succeeds.
             const HRESULT hr = static_cast<T*>(self)->get_Boundaries(&minimum, &maximum);
             if (FAILED(hr)) return hr;
             if (HRESULT put = call.PutOut(0, minimum); FAILED(put)) return put;
             if (HRESULT put = call.PutOut(1, maximum); FAILED(put)) return put;
             return hr;
         }), "plMinAzimuth,plMaxAzimuth"},
        {"put_Marker", 5, DISPATCH_METHOD, zl::DispMethod<&T::put_Marker>(), "idMarker,lAzimuth,blSet"},
        {"get_Marker", 6, DISPATCH_METHOD,
         zl::DispThunkWith<VT_BOOL, VT_I4, VT_I4 | VT_BYREF>([](void* self, zl::DispCall& call) -> HRESULT {
             // The marker id comes in, the azimuth goes out by reference, and the set flag is the
             // call's result.
             if (HRESULT hr = call.Expect(2); FAILED(hr)) return hr;
             LONG id = 0;
             if (HRESULT hr = call.GetLong(0, &id); FAILED(hr)) return hr;
             if (HRESULT hr = call.CheckOut(1, VT_I4); FAILED(hr)) return hr;
             LONG azimuth = 0;
             VARIANT_BOOL set = VARIANT_FALSE;
             const HRESULT hr = static_cast<T*>(self)->get_Marker(id, &azimuth, &set);
             if (FAILED(hr)) return hr;
             if (HRESULT put = call.PutOut(1, azimuth); FAILED(put)) return put;
             // A caller that asks for no result gets only the azimuth.
             if (call.Result()) {
                 call.Result()->vt = VT_BOOL;
                 call.Result()->boolVal = set;
             }
             return hr;
         }), "idMarker,plAzimuth"},
        {"Sectors", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&T::get_Sectors>()},
        {"Sectors", 7, DISPATCH_PROPERTYPUT, zl::DispMethod<&T::put_Sectors>()},
        {"blSwitchOn", 8, DISPATCH_PROPERTYGET, zl::DispMethod<&T::get_blSwitchOn>()},
        {"blSwitchOn", 8, DISPATCH_PROPERTYPUT, zl::DispMethod<&T::put_blSwitchOn>()},
        {"SectorsOn", 9, DISPATCH_PROPERTYGET, zl::DispMethod<&T::get_SectorsOn>()},
        {"SectorsOn", 9, DISPATCH_PROPERTYPUT, zl::DispMethod<&T::put_SectorsOn>()},
    };
    return table;
}

const zl::TypeLibrary& ZelmarProtractor::TypeLib() {
    // The dual interface has the dispatch table; the event dispinterface has none.
    static const zl::TypeLibInterface interfaces[] = {
        {&IZelmarProtractor::iid, "IZelmarProtractor", "IZelmarProtractor Interface", zl::InterfaceKind::Dual, &DispatchTable},
        {&DIID__IZelmarProtractorEvents, "_IZelmarProtractorEvents", "_IZelmarProtractorEvents Interface", zl::InterfaceKind::Dispatch,
         nullptr},
    };
    static const zl::TypeLibCoClass coclasses[] = {
        {&CLSID_ZelmarProtractor, "ZelmarProtractor", "Protractor Class", &IZelmarProtractor::iid,
         &DIID__IZelmarProtractorEvents, true},
    };
    static const zl::TypeLibrary library{&LIBID_PROTRACTORLib, "PROTRACTORLib", 1, 0, "Protractor 1.0 Type Library",
                                         interfaces, coclasses};
    return library;
}

// ---------------------------------------------------------------------------
// The window

HWND ZelmarProtractor::CreateControlWindow(HWND parent, const RECT& pos) {
    // The class is registered once per process, on first window creation. If registration fails,
    // the cached false makes every later call return 0.
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = &ZelmarProtractor::WindowProc;
        wc.hCursor = LoadCursorA(0, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExA(&wc) != 0;
    }();
    if (!registered) return 0;
    // this is passed as the creation parameter, and WindowProc picks it up at WM_NCCREATE.
    return CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, pos.left,
                           pos.top, pos.right - pos.left, pos.bottom - pos.top, parent, 0, 0, this);
}

LRESULT ZelmarProtractor::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message carrying the creation parameters. Messages before it find
    // no pointer and go to DefWindowProcA.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<ZelmarProtractor*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
    // WM_NCDESTROY is the window's last message. Clearing both links stops Repaint and the
    // IHostedControl calls from using a dead handle.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (self->frame_.window == hwnd) self->frame_.window = 0;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return self->OnMessage(hwnd, msg, wParam, lParam);
}

LRESULT ZelmarProtractor::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: return 0;
    case WM_DESTROY: DropDefaultFont(); return 0;
    // A resize redraws the whole control, since columns scale with the width.
    case WM_SIZE: Repaint(); return 0;
    case WM_SETFONT:
        SetFont(HFONT(wParam));
        Repaint();  // whatever the redraw flag
        return 0;
    // Asking for the font may create the default one.
    case WM_GETFONT: return LRESULT(CurrentFont());
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        // The whole client rectangle is redrawn whatever part the paint request covers.
        DrawControl(dc, client);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void ZelmarProtractor::Repaint() const {
    // Without a window (not in-place active) nothing is invalidated.
    if (frame_.window) InvalidateRect(frame_.window, nullptr, TRUE);
}

HFONT ZelmarProtractor::CurrentFont() {
    // The default font is made on first use. ownsFont_ is set only when creation succeeds, so a
    // failure is retried on the next call.
    if (!font_) {
        LOGFONTA lf{};
        lf.lfHeight = 22;
        lf.lfWeight = 700;
        lf.lfCharSet = 1;
        std::strcpy(lf.lfFaceName, "Arial Narrow");
        font_ = CreateFontIndirectA(&lf);
        ownsFont_ = font_ != 0;
    }
    return font_;
}

void ZelmarProtractor::SetFont(HFONT font) {
    // A null font leaves font_ 0, so the next CurrentFont makes the default again.
    DropDefaultFont();
    font_ = font;  // the sender's: never deleted here
}

void ZelmarProtractor::DropDefaultFont() {
    // Only a font this control made is deleted; a host font stays selected.
    if (ownsFont_ && font_) DeleteObject(font_);
    if (ownsFont_) font_ = 0;
    ownsFont_ = false;
}

// ---------------------------------------------------------------------------
// IZelmarProtractor

HRESULT ZelmarProtractor::get_Visir(LONG* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        *pVal = state_.visir();
        return S_OK;
    });
}

HRESULT ZelmarProtractor::put_Visir(LONG newVal) {
    return zl::ComCall([&] {
        if (state_.setVisir(newVal)) Repaint();
    });
}

HRESULT ZelmarProtractor::get_VisirInCentre(VARIANT_BOOL* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        *pVal = AsVariantBool(state_.visirInCentre());
        return S_OK;
    });
}

HRESULT ZelmarProtractor::put_VisirInCentre(VARIANT_BOOL newVal) {
    return zl::ComCall([&]() -> HRESULT {
        // An unchanged flag does nothing. Otherwise the current boundaries are re-applied:
        // switching on recentres the range on the visir, and switching off changes nothing, so no
        // repaint follows.
        if (!state_.setVisirInCentre(newVal != 0)) return S_OK;
        return put_Boundaries(state_.minimum(), state_.maximum());
    });
}

HRESULT ZelmarProtractor::put_Boundaries(LONG lMinAzimuth, LONG lMaxAzimuth) {
    return zl::ComCall([&] {
        if (state_.setBoundaries(lMinAzimuth, lMaxAzimuth)) Repaint();
    });
}

HRESULT ZelmarProtractor::get_Boundaries(LONG* plMinAzimuth, LONG* plMaxAzimuth) {
    return zl::ComCall([&]() -> HRESULT {
        // Nothing is written unless both pointers are given.
        if (!plMinAzimuth || !plMaxAzimuth) return E_POINTER;
        *plMinAzimuth = state_.minimum();
        *plMaxAzimuth = state_.maximum();
        return S_OK;
    });
}

HRESULT ZelmarProtractor::put_Marker(LONG idMarker, LONG lAzimuth, VARIANT_BOOL blSet) {
    return zl::ComCall([&]() -> HRESULT {
        // The id is checked here so setMarker's at never throws.
        if (idMarker < 0 || idMarker > 2) return E_INVALIDARG;
        if (state_.setMarker(idMarker, lAzimuth, blSet != 0)) Repaint();
        return S_OK;
    });
}

HRESULT ZelmarProtractor::get_Marker(LONG idMarker, LONG* plAzimuth, VARIANT_BOOL* pblSet) {
    return zl::ComCall([&]() -> HRESULT {
        if (idMarker < 0 || idMarker > 2) return E_INVALIDARG;
        // The set flag is required; the azimuth pointer is optional.
        if (!pblSet) return E_POINTER;
        const Marker& m = state_.marker(idMarker);
        *pblSet = AsVariantBool(m.set);
        if (plAzimuth) *plAzimuth = m.azimuth;
        return S_OK;
    });
}

HRESULT ZelmarProtractor::get_Sectors(VARIANT* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        // An empty cover yields VT_EMPTY. Otherwise the result is a VT_I4 vector of 2n values:
        // from and to pairs in nrm.
        VariantClear(pVal);
        const std::vector<Sector> sectors = state_.sectorList();
        if (sectors.empty()) return S_OK;
        // The owner destroys the array on any early return; Detach hands it to the variant.
        zl::SafeArray array = zl::SafeArray::Attach(SafeArrayCreateVector(VT_I4, 0, ULONG(2 * sectors.size())));
        if (!array.get()) return E_OUTOFMEMORY;
        LockedArray locked(array.get());
        if (!locked.Lock()) return E_UNEXPECTED;  // the array is destroyed by its owner
        auto* values = static_cast<LONG*>(locked.data);
        for (size_t i = 0; i < sectors.size(); ++i) {
            values[2 * i] = sectors[i].from;
            values[2 * i + 1] = sectors[i].to;
        }
        // The array is unlocked before it is handed out. Nulling data stops LockedArray from
        // unlocking it a second time.
        SafeArrayUnaccessData(array.get());
        locked.data = nullptr;
        pVal->vt = VT_ARRAY | VT_I4;
        pVal->parray = array.Detach();
        return S_OK;
    });
}

HRESULT ZelmarProtractor::put_Sectors(VARIANT newVal) {
    return zl::ComCall([&]() -> HRESULT {
        const VARTYPE base = newVal.vt & VT_TYPEMASK;
        // Records whether sectors existed before, so clearing an empty ruler does not repaint.
        const bool cleared = state_.hasSectors();
        if (base == VT_EMPTY || base == VT_NULL) {
            state_.setSectors({});
            if (cleared) Repaint();
            return S_OK;
        }
        // A by-reference array is refused here, unlike in SetColors.
        if ((newVal.vt & VT_ARRAY) == 0 || (newVal.vt & VT_BYREF) != 0 || !newVal.parray) return E_INVALIDARG;
        SAFEARRAY* a = newVal.parray;
        const UINT size = SafeArrayGetElemsize(a);
        // VT_I4 elements are nrm; VT_R4 and VT_R8 are radians converted with rad2nrm. The element
        // size must match the type.
        const bool sizeFits = (base == VT_I4 && size == 4) || (base == VT_R4 && size == 4) || (base == VT_R8 && size == 8);
        // An odd count is refused, since sectors come in from and to pairs.
        if (!sizeFits || SafeArrayGetDim(a) != 1 || ElementCount(a) % 2 != 0) return E_INVALIDARG;
        const ULONG count = ElementCount(a);
        if (count == 0) {
            state_.setSectors({});
            if (cleared) Repaint();
            return S_OK;
        }
        LockedArray locked(a);
        if (!locked.Lock()) return E_INVALIDARG;
        std::vector<Sector> sectors;
        sectors.reserve(count / 2);
        auto angle = [&](ULONG i) -> LONG {
            // Elements are read by index from the start of the data, whatever the array's lower
            // bound.
            if (base == VT_I4) return static_cast<const LONG*>(locked.data)[i];
            if (base == VT_R4) return rad2nrm(static_cast<const FLOAT*>(locked.data)[i]);
            return rad2nrm(static_cast<const DOUBLE*>(locked.data)[i]);
        };
        for (ULONG i = 0; i < count; i += 2) sectors.push_back({angle(i), angle(i + 1)});
        // When the cover cannot be built the old sectors stay in place.
        if (!state_.setSectors(sectors)) return E_OUTOFMEMORY;
        // A successful put always repaints, even when the sectors did not change.
        Repaint();
        return S_OK;
    });
}

HRESULT ZelmarProtractor::get_blSwitchOn(VARIANT_BOOL* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        *pVal = AsVariantBool(state_.switchedOn());
        return S_OK;
    });
}

HRESULT ZelmarProtractor::put_blSwitchOn(VARIANT_BOOL newVal) {
    return zl::ComCall([&] {
        if (state_.setSwitchedOn(newVal != 0)) Repaint();
    });
}

HRESULT ZelmarProtractor::get_SectorsOn(VARIANT_BOOL* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pVal) return E_POINTER;
        *pVal = AsVariantBool(state_.sectorsOn());
        return S_OK;
    });
}

HRESULT ZelmarProtractor::put_SectorsOn(VARIANT_BOOL newVal) {
    return zl::ComCall([&] {
        if (state_.setSectorsOn(newVal != 0)) Repaint();
    });
}

// ---------------------------------------------------------------------------
// IHostedControl

HRESULT ZelmarProtractor::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        if ((colors.vt & VT_ARRAY) == 0) return E_INVALIDARG;
        // The array may come directly or by reference.
        SAFEARRAY* a = (colors.vt & VT_BYREF) ? (colors.pparray ? *colors.pparray : nullptr) : colors.parray;
        // Exactly 20 four-byte elements from index 0 are required; the element type is not
        // checked.
        if (!a || SafeArrayGetDim(a) != 1 || SafeArrayGetElemsize(a) != 4 || a->rgsabound[0].cElements != 20 ||
            a->rgsabound[0].lLbound != 0)
            return E_INVALIDARG;
        LockedArray locked(a);
        if (!locked.Lock()) return E_INVALIDARG;
        Palette palette;
        // The 20 values are copied straight into the palette, one COLORREF each.
        std::memcpy(palette.data(), locked.data, sizeof palette);
        state_.setPalette(palette);
        Repaint();
        return S_OK;
    });
}

HRESULT ZelmarProtractor::SetHostParams(LONG first, LONG second) {
    return zl::ComCall([&] {
        hostParams_[0] = first;
        hostParams_[1] = second;
        // The repaint happens although drawing uses neither value.
        Repaint();
    });
}

HRESULT ZelmarProtractor::SetFonts(IFont*, IFont*, IFont* third) {
    return zl::ComCall([&]() -> HRESULT {
        // Only the third font is used; the first two are ignored.
        if (!third) return E_POINTER;
        HFONT font = 0;
        if (HRESULT hr = third->get_hFont(&font); FAILED(hr)) return hr;
        // With a window the font goes through WM_SETFONT, so OnMessage stores it and repaints.
        // Without one it is only stored.
        if (frame_.window) {
            SendMessageA(frame_.window, WM_SETFONT, WPARAM(font), 1);
        } else {
            SetFont(font);
        }
        return S_OK;
    });
}

HRESULT ZelmarProtractor::GetPreferredSize(LONG* cx, LONG* cy) {
    return zl::ComCall([&]() -> HRESULT {
        if (!cx || !cy) return E_POINTER;
        const HFONT font = frame_.window ? HFONT(SendMessageA(frame_.window, WM_GETFONT, 0, 0)) : CurrentFont();
        // Without a window, a memory context on the screen measures the font.
        HDC dc = frame_.window ? GetDC(frame_.window) : CreateCompatibleDC(0);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SIZE text{};
        GetTextExtentPoint32A(dc, "NO POSITION", 11, &text);
        SelectObject(dc, old);
        if (frame_.window) {
            ReleaseDC(frame_.window, dc);
        } else {
            DeleteDC(dc);
        }
        // a follows DrawRuler's rule: half the text height, at least 8. tmHeight 22 gives a = 11,
        // a width of 22 plus the width of "NO POSITION", and a height of 11 + 1 + 44 + 2 = 58.
        const LONG a = std::max<LONG>(tm.tmHeight / 2, 8);
        *cx = tm.tmHeight + text.cx;
        *cy = a + a / 8 + 2 * tm.tmHeight + 2;
        return S_OK;
    });
}

}  // namespace ruler
