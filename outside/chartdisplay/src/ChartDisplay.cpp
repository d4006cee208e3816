// The chart display stand-ins.  See ChartDisplay.h.
#include "chartdisplay/ChartDisplay.h"

#include <vector>

#include "platform/comobject.h"
#include "platform/faults.h"
#include "platform/oleauto.h"

namespace outside {

namespace {

// Keeps its own copy of the values given at creation and answers them by index. The header lists
// the four indexes and their variant types.
class PresParams : public zl::ComObject<PresParams, IPresParams> {
public:
    explicit PresParams(const PresParamsValues& v) : values_(v) {}
    // A null value answers E_POINTER before the fault point is consulted. An injected fault
    // returns before VariantInit, so the caller's variant is left as it was. An unknown index
    // comes after VariantInit, so it leaves the variant VT_EMPTY.
    HRESULT GetParam(LONG index, VARIANT* value) override {
        if (!value) return E_POINTER;
        if (auto hr = zl::faults::Check("presparams.getparam")) return *hr;
        VariantInit(value);
        switch (index) {
        // The comma operator sets the type and then the payload in one statement before returning.
        case 0: value->vt = VT_R4, value->fltVal = values_.shallowContour; return S_OK;
        case 1: value->vt = VT_R4, value->fltVal = values_.safetyContour; return S_OK;
        case 2: value->vt = VT_R4, value->fltVal = values_.deepContour; return S_OK;
        case 3: value->vt = VT_I4, value->lVal = values_.threeBands; return S_OK;
        default: return E_INVALIDARG;
        }
    }

private:
    PresParamsValues values_;
};

// Holds no state. The six reserved slots only answer E_NOTIMPL, and GetColorIndex is the one
// method that does work.
class ColorMap : public zl::ComObject<ColorMap, IColorMap> {
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT GetColorIndex(LONG code, SHORT* paletteIndex) override {
        if (!paletteIndex) return E_POINTER;
        if (auto hr = zl::faults::Check("colormap.getcolorindex")) return *hr;
        // The range check comes before the write, so a rejected code leaves *paletteIndex
        // unchanged. For example, code 5 gives entry 25, while code 40 is rejected.
        if (code < 0 || code >= kChartColourCodes) return E_INVALIDARG;
        *paletteIndex = SHORT(kChartPaletteBase + code);
        return S_OK;
    }
};

}  // namespace

HRESULT CreatePresParams(const PresParamsValues& values, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The ComPtr drops the creation reference when it goes out of scope. On success, the reference
    // QueryInterface added is then the only one left. On failure, the object goes away.
    ComPtr<PresParams> p = PresParams::MakeObject(values);
    if (!p) return E_OUTOFMEMORY;
    return p->QueryInterface(riid, ppv);
}

HRESULT CreateColorMap(REFIID riid, void** ppv) { return ColorMap::CreateObject(nullptr, riid, ppv); }

// The six named codes get their own colours. Any other code in 0..39 gets mid grey, and codes
// outside that range give 0.
COLORREF ChartColour(LONG code) {
    switch (code) {
    case COLORCODE_DEPIT: return RGB(0x8C, 0xBE, 0x8C);  // intertidal: green
    case COLORCODE_DEPVS: return RGB(0x73, 0xB6, 0xEF);  // very shallow: deep blue
    case COLORCODE_DEPMS: return RGB(0x98, 0xC5, 0xF2);
    case COLORCODE_DEPMD: return RGB(0xBA, 0xD5, 0xE1);
    case COLORCODE_DEPDW: return RGB(0xD4, 0xEA, 0xEE);  // deep water: pale
    case COLORCODE_DEPSC: return RGB(0x76, 0x76, 0x76);
    default: return code >= 0 && code < kChartColourCodes ? RGB(0x80, 0x80, 0x80) : 0;
    }
}

HPALETTE CreateChartPalette() {
    // 20 + 40 = 60 entries.
    const int count = kChartPaletteBase + kChartColourCodes;
    // LOGPALETTE ends in a one-entry array, so the header and all the entries are laid out in a
    // byte buffer sized for the full count.
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * std::size_t(count));
    auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(count);
    HPALETTE stock = HPALETTE(GetStockObject(DEFAULT_PALETTE));
    // Entries 0..19 are copied from the stock default palette. Each code then lands at 20 + code,
    // which is the index GetColorIndex answers for it.
    GetPaletteEntries(stock, 0, UINT(kChartPaletteBase), lp->palPalEntry);
    for (LONG code = 0; code < kChartColourCodes; ++code) {
        const COLORREF c = ChartColour(code);
        lp->palPalEntry[kChartPaletteBase + code] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
    }
    return CreatePalette(lp);
}

}  // namespace outside
