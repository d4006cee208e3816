// What the three route controls share: the event sinks they advise on the
// route administrators and the route objects, the reading of those events'
// arguments, connection-point advise and unadvise, and the text
// conversion of the controls' ANSI texts into BSTRs.
#pragma once

#include <functional>
#include <string>

#include "toolkit/base/StringBuffer.h"
#include "interfaces/routecontrols.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace toolkit {
class cXGrid;
struct ToolkitEvent;
}

namespace routes {

// In-process only: the grid of a route control, for the tests and tools
// built into the same process (never marshalled).
struct IRouteControlGrid : IUnknown {
    ZL_IID(0x2C5E8A41, 0x7D13, 0x4F6B, 0x9A, 0x2E, 0x61, 0x0B, 0x3D, 0x84, 0xC7, 0x15);
    virtual toolkit::cXGrid* ControlGrid() = 0;
};

// An event sink: an IDispatch that also answers the event interface it is
// advised for, holding its owner through a handler without a reference.
// detach() cuts it from the owner: it then answers E_NOINTERFACE.
class ControlEventSink final : public zl::ComObject<ControlEventSink, IDispatch> {
public:
    using Handler = std::function<HRESULT(DISPID id, DISPPARAMS* params)>;
    ControlEventSink(const IID& eventIid, Handler handler) : eventIid_(eventIid), handler_(std::move(handler)) {}

    void detach() { handler_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (!handler_) return E_NOINTERFACE;
        return handler_(id, params);
    }

protected:
    void* QueryExtraInterface(REFIID riid) override {
        return riid == eventIid_ ? static_cast<IDispatch*>(this) : nullptr;
    }

private:
    IID eventIid_;
    Handler handler_;
};

// A sink connected to one source: advise makes a new sink; unadvise
// disconnects it and cuts it from its owner.
class SinkConnection {
public:
    ~SinkConnection() { unadvise(); }
    HRESULT advise(IUnknown* source, const IID& eventIid, ControlEventSink::Handler handler);
    void unadvise();
    DWORD cookie() const { return connection_.cookie(); }

private:
    ComPtr<ControlEventSink> sink_;
    zl::AdviseGuard connection_;
};

// _IXMarlinEvents::Action: DISPID 1 with a VT_I4 code and a VT_BSTR name
// (DISPPARAMS hold them last first).
HRESULT ReadMarlinAction(DISPID id, const DISPPARAMS* params, LONG* code, BSTR* name);
// _IXRouteEvents::Change: DISPID 1 with code and index, both VT_I4.
HRESULT ReadRouteChange(DISPID id, const DISPPARAMS* params, LONG* code, LONG* index);

// A new BSTR of one of the controls' 8-bit (Windows-1251) texts.
inline BSTR NewBstr(const char* ansi) { return zl::Bstr::FromAnsi(ansi ? ansi : "").Detach(); }
inline BSTR NewBstr(const toolkit::base::StringBuffer& text) { return NewBstr(text.c_str()); }

// The VARIANT array of a SetColors call (by reference or not), or null.
SAFEARRAY* ColorArray(const VARIANT& colors);

// The hover tooltip of a control's grid shows the display text of the cell
// under the cursor.  AttachCellTooltip makes it once the grid's window
// exists; AnswerCellTooltip answers the tooltip's question for its text
// (the empty text outside every cell) and is true when `e` was that
// question.
void AttachCellTooltip(toolkit::cXGrid* grid);
bool AnswerCellTooltip(toolkit::cXGrid* grid, const toolkit::ToolkitEvent* e);

}  // namespace routes
