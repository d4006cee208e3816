// TidesPortList: the tide port list control.  Tide ports by name, one row
// each in the order the host gave them, in a toolkit grid inside a root
// container attached to the control's window; choosing a row tells the host
// which port was chosen.  Apartment-threaded.
#pragma once

#include <memory>
#include <vector>

#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "control_window.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"

namespace toolkit {
class cXGrid;
class Container;
}  // namespace toolkit

namespace chartinfo {

class TidesPortList : public AlmanacControl<TidesPortList, zl::DispatchImpl<TidesPortList, ITidesPortList>,
                                            IHostedControl, zl::ConnectionPointContainerImpl> {
public:
    static const CLSID& ControlClassId() { return CLSID_TidesPortList; }
    TidesPortList();
    ~TidesPortList() override;
    static zl::DispTable DispatchTable();

    // ITidesPortList
    HRESULT SetPortList(VARIANT PortList) override;
    HRESULT get_Selected(IUnknown** port) override;

    // IHostedControl
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    HRESULT SetFonts(IFont* first, IFont* second, IFont* third) override;
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;

    // The frame's accelerator hook: Enter, Esc and the page, end, home and
    // arrow keys go to the window with the focus before the host's
    // accelerators, so the grid keeps its navigation keys.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {}); }

    // The grid (null before the window exists) and the ports kept.
    toolkit::cXGrid* Grid() const { return grid_; }
    std::size_t PortCount() const { return ports_.size(); }

    // A row of the grid became current (the root component's action handler).
    void RowChosen(int row);

protected:
    void OnDraw(HDC hdc, const RECT& client) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Build();
    void Fill();
    void Clear();
    // The port of a grid row (display rows follow the grid's sort order); -1 when none.
    int PortOfRow(int row) const;

    std::vector<ComPtr<IUnknown>> ports_;
    std::unique_ptr<toolkit::Container> root_;
    toolkit::cXGrid* grid_ = nullptr;  // owned by root_
    zl::ConnectionPoint events_{this, DIID__ITidesPortListEvents};
};

}  // namespace chartinfo
