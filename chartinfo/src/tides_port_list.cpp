// The tide port list control.  See tides_port_list.h.
#include "tides_port_list.h"

#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/container.h"
#include "toolkit/grid.h"
#include "toolkit/layout.h"
#include "toolkit/palette.h"

namespace chartinfo {

namespace {

// Sends a change of the grid's current row on as an action.
constexpr unsigned kReportRowChange = 0x80;

// The control's root component: it takes the grid's row changes and
// swallows the grid's owner notifications.
class PortListRoot : public toolkit::Container {
public:
    // The root only borrows the list: the list's destructor and WM_DESTROY both drop the root
    // while the list is still alive, so owner_ stays valid for every event the root handles.
    explicit PortListRoot(TidesPortList* owner) : owner_(owner) {}

    // Notifications whose source is the grid are consumed here by returning 1, before the
    // container's own handling sees them; every other event goes on to the base class.
    int processEvent(toolkit::ToolkitEvent* e) override {
        if (e != nullptr && e->type == toolkit::TE_NOTIFY && e->source != this && e->source == owner_->Grid()) return 1;
        return toolkit::Container::processEvent(e);
    }
    // Only actions from the grid with detail5 equal to 1 are taken; detail1 is passed on as the
    // display row, and 0 is returned for anything else so it is not treated as handled.
    int action(toolkit::ToolkitEvent* e) override {
        if (e == nullptr || e->source != owner_->Grid() || e->detail5 != 1) return 0;
        owner_->RowChosen(e->detail1);
        return 1;
    }

private:
    TidesPortList* owner_;
};

}  // namespace

TidesPortList::TidesPortList() { AddConnectionPoint(&events_); }

TidesPortList::~TidesPortList() {
    // The components reach this object: they go before it does.
    root_.reset();
}

// The static array outlives the call that returns it; SetPortList has dispid 1 and Selected has
// dispid 2.
zl::DispTable TidesPortList::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"SetPortList", 1, DISPATCH_METHOD, zl::DispMethod<&TidesPortList::SetPortList>(), "PortList"},
        {"Selected", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPortList::get_Selected>()},
    };
    return table;
}

// ---------------------------------------------------------------------------
// The list

void TidesPortList::Clear() {
    // Rows are removed only while the grid's window exists, but the kept ports are always
    // released, so the list can be emptied before the window is created.
    if (grid_ && grid_->isCreated()) grid_->removeAllRows();
    ports_.clear();
}

// Accepts a single VT_UNKNOWN or a one-dimensional SAFEARRAY of VT_UNKNOWN; any other variant
// type, or a null single pointer, leaves the list empty and still returns S_OK.
HRESULT TidesPortList::SetPortList(VARIANT PortList) {
    return zl::ComCall([&]() -> HRESULT {
        Clear();
        if (PortList.vt == VT_UNKNOWN) {
            if (PortList.punkVal) ports_.emplace_back(PortList.punkVal);
        } else if (PortList.vt == (VT_ARRAY | VT_UNKNOWN) && PortList.parray) {
            SAFEARRAY* sa = PortList.parray;
            // The elements are interface pointers, so their size is that of a
            // pointer (four bytes on 32-bit Windows, eight here).
            LONG lower = 0, upper = -1;
            // Arrays with more than one dimension, another element size or unreadable bounds are
            // ignored. An empty array has upper below lower, so it adds nothing.
            if (SafeArrayGetDim(sa) == 1 && SafeArrayGetElemsize(sa) == sizeof(IUnknown*) &&
                SUCCEEDED(SafeArrayGetLBound(sa, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(sa, 1, &upper))) {
                void* data = nullptr;
                if (upper >= lower && SUCCEEDED(SafeArrayAccessData(sa, &data))) {
                    auto* items = static_cast<IUnknown**>(data);
                    // i counts from 0 over the array's own bounds, so lower 1 and upper 3 give i 0
                    // to 2. A null element is kept as an empty entry, which keeps rows and entries
                    // in step.
                    for (LONG i = 0; i <= upper - lower; ++i) ports_.emplace_back(items[i]);
                    SafeArrayUnaccessData(sa);
                }
            }
        }
        // Before the window exists the ports are only stored; Build fills the grid from them at
        // WM_CREATE.
        if (grid_ && grid_->isCreated()) Fill();
        return S_OK;
    });
}

// One row is appended for each entry, in order, so a stored row index equals an index into ports_,
// which PortOfRow relies on. An entry that is null, lacks ITidesPort or fails get_PortName still
// gets a row, with an empty name.
void TidesPortList::Fill() {
    grid_->removeAllRows();
    for (const auto& unknown : ports_) {
        std::string name;
        if (ComPtr<ITidesPort> port = unknown ? unknown.as<ITidesPort>() : ComPtr<ITidesPort>()) {
            zl::Bstr text;
            if (SUCCEEDED(port->get_PortName(text.put()))) name = text.ansi();
        }
        grid_->appendRowText(0, name.c_str(), 0);
    }
    grid_->dataChanged();
    grid_->selectCell(0, 0, true);
}

// The grid's stored row undoes its sort order. The result is -1 without a grid or past the end:
// with three ports, stored row 3 gives -1.
int TidesPortList::PortOfRow(int row) const {
    if (!grid_) return -1;
    const int stored = grid_->toStoredRow(row);
    return stored >= 0 && std::size_t(stored) < ports_.size() ? stored : -1;
}

// Fires SelectChanged with the port's IDispatch as one VT_DISPATCH argument. Empty entries and
// ports without IDispatch fire nothing. The local ComPtr holds the interface while the event runs.
void TidesPortList::RowChosen(int row) {
    const int index = PortOfRow(row);
    if (index < 0 || !ports_[std::size_t(index)]) return;
    ComPtr<IDispatch> dispatch = ports_[std::size_t(index)].as<IDispatch>();
    if (!dispatch) return;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = dispatch.get();
    events_.FireInvoke(DISPID_TidesPortListSelectChanged, &arg, 1);
}

// No window or no valid current row leaves *port null with S_OK. Otherwise the caller receives an
// AddRef'd pointer that it must release.
HRESULT TidesPortList::get_Selected(IUnknown** port) {
    return zl::ComCall([&]() -> HRESULT {
        if (!port) return E_POINTER;
        *port = nullptr;
        if (!grid_ || !grid_->isCreated()) return S_OK;
        const int index = PortOfRow(grid_->getCurrentRow());
        if (index >= 0 && ports_[std::size_t(index)]) {
            *port = ports_[std::size_t(index)].get();
            (*port)->AddRef();
        }
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// IHostedControl

HRESULT TidesPortList::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        toolkit::SetToolkitColors(colors);
        if (root_) root_->setColors(colors);
        Repaint();
        return S_OK;
    });
}

// Only the second font is used, and only after Build has created the root.
HRESULT TidesPortList::SetFonts(IFont*, IFont* second, IFont*) {
    return zl::ComCall([&]() -> HRESULT {
        if (root_) {
            root_->setOleFont(second);
            if (grid_ && grid_->isCreated()) grid_->dataChanged();
            root_->doLayout();
        }
        Repaint();
        return S_OK;
    });
}

HRESULT TidesPortList::GetPreferredSize(LONG* cx, LONG* cy) {
    return zl::ComCall([&]() -> HRESULT {
        if (!cx || !cy) return E_POINTER;
        *cx = 300;
        *cy = 200;
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Window

void TidesPortList::Build() {
    // The clip styles keep the control's own painting off the grid's child window.
    const HWND hwnd = ControlHwnd();
    SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | LONG(WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
    // The old grid belongs to the old root, so grid_ is cleared before that root is replaced and
    // destroyed.
    grid_ = nullptr;
    root_ = std::make_unique<PortListRoot>(this);
    root_->setHostWindow(hwnd);
    root_->setLayout(new toolkit::GridLayout(1, 1, 10, 0, "100", toolkit::kAlignCentre));
    auto* grid = new toolkit::cXGrid;
    root_->add("", grid, nullptr);  // created in the root's window
    grid_ = grid;
    grid_->setGridStyle(0, kReportRowChange);
    // Ports set before the window existed appear now.
    if (!ports_.empty()) Fill();
    root_->doLayout();
}

void TidesPortList::OnDraw(HDC, const RECT&) {}  // the grid draws the rows

bool TidesPortList::OnMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (msg) {
    case WM_CREATE:
        Build();
        *result = 0;
        return true;
    case WM_SIZE:
        if (root_) root_->doLayout();
        *result = 0;
        return true;
    case WM_ERASEBKGND: {
        // The background is painted with palette index 7, and returning 1 tells Windows it has
        // been erased.
        toolkit::FillRectIndexed(HDC(wParam), ClientRect(), 7);
        *result = 1;
        return true;
    }
    // The grid dies with the root, so grid_ is nulled; a later SetPortList then only stores ports.
    case WM_DESTROY:
        Clear();
        root_.reset();  // the grid's window goes with the control's
        grid_ = nullptr;
        *result = 0;
        return true;
    default: return false;
    }
}

}  // namespace chartinfo
