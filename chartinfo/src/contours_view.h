// XContoursView: the safety-contour view.  The host chart display's depth
// colour scheme as a vertical legend: three or five colour bands from the
// host's palette, with the contour values that separate them written on the
// boundaries.  The colours come from the host's colour map, the contour
// values from its presentation parameters.  Apartment-threaded.
#pragma once

#include <memory>

#include "interfaces/almanac_controls.h"
#include "control_window.h"
#include "platform/dispatch.h"

namespace toolkit {
class cXComponent;
}

namespace chartinfo {

class XContoursView : public AlmanacControl<XContoursView, zl::DispatchImpl<XContoursView, IXContoursView>,
                                         IHostedControl> {
public:
    static const CLSID& ControlClassId() { return CLSID_XContoursView; }
    // Colour codes asked of the colour map, in the order of the palette indexes kept.
    static constexpr LONG kColourCodes[6] = {21, 31, 30, 29, 28, 2};

    XContoursView();
    ~XContoursView() override;
    static zl::DispTable DispatchTable();

    // IXContoursView
    HRESULT SetContoursData(IUnknown* pIPresParams, IUnknown* pIColorMap, double SafetyContour) override;
    HRESULT put_Palette(LONG palette) override;

    // IHostedControl
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    HRESULT SetFonts(IFont* first, IFont* second, IFont* third) override;
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;

    // State read by tests.
    bool Valid() const { return valid_; }
    bool ThreeBands() const { return threeBands_; }
    SHORT PaletteIndexOf(int i) const { return indexes_[i]; }

protected:
    void OnDraw(HDC hdc, const RECT& client) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HRESULT ReadData(IUnknown* presParams, IUnknown* colorMap, double safety);

    bool valid_ = false;
    LONG palette_ = 0;
    bool threeBands_ = false;
    double first_ = 0;
    double safety_ = 0;
    double second_ = 0;
    SHORT indexes_[6] = {};
    std::unique_ptr<toolkit::cXComponent> fontHolder_;
};

}  // namespace chartinfo
