// Event sinks, event arguments and text conversions of the route controls
// (see ControlSupport.h).
#include "ControlSupport.h"


#include "RouteControls.h"
#include "toolkit/event.h"
#include "toolkit/grid.h"
#include "toolkit/tooltip.h"

namespace routes {

// Asks the control for IRouteControlGrid; a null control, or one that does not answer that
// interface, gives null, otherwise the grid it hands back.
toolkit::cXGrid* ControlGridOf(IUnknown* control) {
    ComPtr<IRouteControlGrid> access;
    if (!control || FAILED(control->QueryInterface(IRouteControlGrid::iid, access.put_void()))) return nullptr;
    return access->ControlGrid();
}

// Any earlier sink is unadvised first, so one SinkConnection holds at most one advise. When Advise
// fails, the new sink is detached and dropped, which leaves the connection empty, and the Advise
// error is returned.
HRESULT SinkConnection::advise(IUnknown* source, const IID& eventIid, ControlEventSink::Handler handler) {
    unadvise();
    if (!source) return E_POINTER;
    sink_ = ControlEventSink::MakeObject(eventIid, std::move(handler));
    if (!sink_) return E_OUTOFMEMORY;
    const HRESULT hr = connection_.Advise(source, eventIid, static_cast<IDispatch*>(sink_.get()));
    if (FAILED(hr)) {
        sink_->detach();
        sink_.reset();
    }
    return hr;
}

// Detaching comes before Unadvise, so a source still holding the sink gets E_NOINTERFACE from
// Invoke instead of reaching the owner's handler.
void SinkConnection::unadvise() {
    if (sink_) sink_->detach();
    connection_.Unadvise();
    sink_.reset();
}

HRESULT ReadMarlinAction(DISPID id, const DISPPARAMS* params, LONG* code, BSTR* name) {
    if (id != DISPID_XMarlinAction) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs == 0) return DISP_E_PARAMNOTFOUND;
    if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    const VARIANT& a = params->rgvarg[1];
    const VARIANT& b = params->rgvarg[0];
    // The BSTR is not copied: *name points into the caller's DISPPARAMS and lasts only as long as
    // they do.
    if (a.vt != VT_I4 || b.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *code = a.lVal;
    *name = b.bstrVal;
    return S_OK;
}

HRESULT ReadRouteChange(DISPID id, const DISPPARAMS* params, LONG* code, LONG* index) {
    if (id != DISPID_XRouteChange) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs == 0) return DISP_E_PARAMNOTOPTIONAL;
    if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    if (params->rgvarg[0].vt != VT_I4 || params->rgvarg[1].vt != VT_I4) return DISP_E_TYPEMISMATCH;
    *code = params->rgvarg[1].lVal;
    *index = params->rgvarg[0].lVal;
    return S_OK;
}

// A VT_BYREF array gives the array its pointer points at, or null when that pointer is null; a
// VARIANT without VT_ARRAY gives null.
SAFEARRAY* ColorArray(const VARIANT& colors) {
    if ((colors.vt & VT_ARRAY) == 0) return nullptr;
    if (colors.vt & VT_BYREF) return colors.pparray ? *colors.pparray : nullptr;
    return colors.parray;
}

void AttachCellTooltip(toolkit::cXGrid* grid) {
    if (grid && grid->getWindow()) grid->setTooltip("");
}

bool AnswerCellTooltip(toolkit::cXGrid* grid, const toolkit::ToolkitEvent* e) {
    if (!grid || !e || e->type != toolkit::TE_NOTIFY || e->detail4 != toolkit::kNotifyFromNotify ||
        UINT_PTR(e->detail6) != toolkit::kTooltipNotifyId)
        return false;
    // The notification carries no position, so the cell is found from the current cursor position,
    // converted into the grid window's client coordinates.
    POINT p{0, 0};
    GetCursorPos(&p);
    ScreenToClient(grid->getWindow(), &p);
    const POINT cell = grid->hitTest(p.x, p.y);
    // hitTest can answer a negative column or row, or a row past the last one; the tooltip then
    // shows no cell text.
    const bool inside = cell.x >= 0 && cell.y >= 0 && cell.y < grid->getRowCount();
    grid->setTooltip(inside ? grid->getCellDisplayText(cell.x, cell.y).c_str() : "");
    return true;
}

}  // namespace routes
