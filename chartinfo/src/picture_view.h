// XPICREPView: the object picture view.  One TIFF picture of a chart object
// in a scrollable window at a zoom factor, lightened or darkened for the
// host's current colour scheme.  The object inspector's picture page hosts
// it by its CLSID; a host can also use it directly.  Apartment-threaded.
#pragma once

#include <memory>
#include <string>

#include "interfaces/almanac_controls.h"
#include "picture_bitmap.h"
#include "control_window.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"

namespace chartinfo {

class XPICREPView : public AlmanacControl<XPICREPView, zl::DispatchImpl<XPICREPView, IXPICREPView>, IHostedControl,
                                       zl::ConnectionPointContainerImpl> {
public:
    static const CLSID& ControlClassId() { return CLSID_XPICREPView; }
    static constexpr int kPaletteCount = 5;

    XPICREPView() { AddConnectionPoint(&events_); }
    static zl::DispTable DispatchTable();

    // IXPICREPView
    HRESULT SetPalIdxShading(ULONG ulPal, LONG dShad) override;
    HRESULT get_Property(LONG Code, VARIANT* value) override;
    HRESULT put_Property(LONG Code, VARIANT value) override;

    // IHostedControl: SetColors takes the host's colour scheme (VT_UI4 0..4).
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    HRESULT SetFonts(IFont*, IFont*, IFont*) override { return S_OK; }
    HRESULT GetPreferredSize(LONG*, LONG*) override { return S_OK; }

    // State read by the host's tools and tests.
    int PaletteIndex() const { return palette_; }
    LONG Zoom() const { return zoom_; }
    const PictureBitmap* Picture() const { return picture_.get(); }
    SIZE Content() const { return SIZE{contentWidth_, contentHeight_}; }

protected:
    void OnDraw(HDC hdc, const RECT& client) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HRESULT Load();
    void UpdateContent();
    void SetScrollBars();
    void Scroll(int bar, int code, int thumb);

    std::string fileName_;  // single-byte text
    LONG zoom_ = 100;
    int palette_ = 0;
    int shading_[kPaletteCount] = {};
    std::unique_ptr<PictureBitmap> picture_;
    LONG pictureWidth_ = 0;
    LONG pictureHeight_ = 0;
    LONG contentWidth_ = 0;
    LONG contentHeight_ = 0;
    LONG lineX_ = 0;
    LONG lineY_ = 0;
    zl::ConnectionPoint events_{this, DIID__IXPICREPViewEvents};
};

}  // namespace chartinfo
