// TidesWindow: the tide curve control.  One TidesPort's day over a 24-hour
// axis, with the twilight and day periods as coloured bands, an hour and
// value grid with labels, and a mouse read-out of the time and height under
// the cursor as an event.  Apartment-threaded; every call and message comes
// from the host's user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "control_window.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"

namespace chartinfo {

class TidesWindow : public AlmanacControl<TidesWindow, zl::DispatchImpl<TidesWindow, ITidesWindow>, IHostedControl,
                                       IHostedControlOptions, zl::ConnectionPointContainerImpl> {
public:
    static const CLSID& ControlClassId() { return CLSID_TidesWindow; }
    TidesWindow() { AddConnectionPoint(&events_); }
    ~TidesWindow() override;
    static zl::DispTable DispatchTable();

    // ITidesWindow
    HRESULT SetPort(IUnknown* pITidesPort) override;
    HRESULT Calculate(double Step, double PredictDate) override;
    HRESULT SetScale(double Max, double Min) override;
    HRESULT put_Property(LONG cod, VARIANT value) override;
    HRESULT get_Property(LONG cod, VARIANT* value) override;

    // IHostedControl
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    HRESULT SetFonts(IFont* first, IFont* second, IFont* third) override;
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;

    // IHostedControlOptions
    HRESULT SetOrientation(LONG) override { return S_OK; }
    HRESULT SetOption(VARIANT option) override;

    // The six value labels from the bottom line up (in feet when the feet
    // flag is set), as the grid shows them; empty without points.
    std::vector<std::string> ValueLabels() const;
    // The margins of the last paint (pixels).
    int LeftMargin() const { return leftMargin_; }
    int BottomMargin() const { return bottomMargin_; }

protected:
    void OnDraw(HDC hdc, const RECT& client) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // The curve's scale: SetScale's pair, or the port's extremes when the stored maximum is 0.
    void Scale(double* max, double* min) const;
    LONG Points() const;
    std::string FormatValue(double value) const;
    void CopyFont(HFONT font);
    void MouseMoved(int x);

    ComPtr<ITidesPort> port_;
    double scaleMax_ = 0;
    double scaleMin_ = 0;
    LONG drawText_ = 1;
    std::string format_ = "%.2f";
    LONG feet_ = 0;
    HFONT font_ = 0;
    int leftMargin_ = 8;
    int bottomMargin_ = 8;
    zl::ConnectionPoint events_{this, DIID__ITidesWindowEvents};
};

}  // namespace chartinfo
