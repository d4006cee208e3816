// ZelmarProtractor: the course ruler as a windowed ActiveX control. The host
// sets its state through IZelmarProtractor and its colours, fonts and size
// through IHostedControl; it takes no input and fires no events. Every
// member runs through the COM boundary; a refused call changes nothing.
#pragma once

#include "RulerState.h"
#include "interfaces/hosted_control.h"
#include "interfaces/protractor.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/control_frame.h"
#include "platform/dispatch.h"
#include "platform/typelib.h"
#include "platform/windows.h"

namespace ruler {

inline constexpr const char* kWindowClass = "Protractor::CProtractor";

class ZelmarProtractor
    : public zl::ComObject<ZelmarProtractor, IHostedControl, zl::DispatchImpl<ZelmarProtractor, IZelmarProtractor>,
                           zl::OleInPlaceObjectImpl<ZelmarProtractor>, zl::OleObjectImpl<ZelmarProtractor>,
                           zl::ConnectionPointContainerImpl> {
public:
    ZelmarProtractor();
    ~ZelmarProtractor() override;

    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib();
    static const CLSID& ControlClassId() { return CLSID_ZelmarProtractor; }
    zl::ControlFrameState& Frame() { return frame_; }
    HWND CreateControlWindow(HWND parent, const RECT& pos);

    // IZelmarProtractor
    HRESULT get_Visir(LONG* pVal) override;
    HRESULT put_Visir(LONG newVal) override;
    HRESULT get_VisirInCentre(VARIANT_BOOL* pVal) override;
    HRESULT put_VisirInCentre(VARIANT_BOOL newVal) override;
    HRESULT put_Boundaries(LONG lMinAzimuth, LONG lMaxAzimuth) override;
    HRESULT get_Boundaries(LONG* plMinAzimuth, LONG* plMaxAzimuth) override;
    HRESULT put_Marker(LONG idMarker, LONG lAzimuth, VARIANT_BOOL blSet) override;
    HRESULT get_Marker(LONG idMarker, LONG* plAzimuth, VARIANT_BOOL* pblSet) override;
    HRESULT get_Sectors(VARIANT* pVal) override;
    HRESULT put_Sectors(VARIANT newVal) override;
    HRESULT get_blSwitchOn(VARIANT_BOOL* pVal) override;
    HRESULT put_blSwitchOn(VARIANT_BOOL newVal) override;
    HRESULT get_SectorsOn(VARIANT_BOOL* pVal) override;
    HRESULT put_SectorsOn(VARIANT_BOOL newVal) override;

    // IHostedControl
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG first, LONG second) override;
    HRESULT SetFonts(IFont* first, IFont* second, IFont* third) override;
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;

    const RulerState& State() const { return state_; }
    // The control's drawing, into any device context (its window's painting and IViewObject::Draw).
    void DrawControl(HDC dc, const RECT& bounds) { DrawRuler(state_, dc, bounds, CurrentFont()); }

private:
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void FinalRelease() override;
    void Repaint() const;
    HFONT CurrentFont();
    void SetFont(HFONT font);
    void DropDefaultFont();

    RulerState state_;
    zl::ControlFrameState frame_;
    zl::ConnectionPoint events_{this, DIID__IZelmarProtractorEvents};
    HFONT font_ = 0;            // the font drawn with
    bool ownsFont_ = false;     // font_ is the default font this control made
    LONG hostParams_[2] = {7, 0};  // stored for the host, read by nothing
    zl::StandardControlInterfaces<ZelmarProtractor> standard_{*this};
};

}  // namespace ruler
