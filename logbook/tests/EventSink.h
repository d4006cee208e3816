// An event sink for the log book's tests: records every Invoke it gets, on
// the thread it gets it, as a line of text.
#pragma once

#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/threads.h"

namespace journal_test {

// Only Invoke does real work: GetTypeInfoCount reports no type information and name or type
// lookups return E_NOTIMPL, so callers must dispatch by DISPID.
struct EventSink : zl::ComObject<EventSink, IDispatch> {
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        std::string line = std::to_string(id);
        // Counts down from cArgs because DISPPARAMS stores the last argument first, so the line
        // shows arguments in call order; id 3 with (5, "x") gives "3|5|x", and a null DISPPARAMS
        // gives just "3".
        for (UINT i = p ? p->cArgs : 0; i-- > 0;) {
            const VARIANT& v = p->rgvarg[i];
            line += "|";
            // Only I4, R8, BSTR and IUnknown are rendered; every other type, by-reference ones
            // included, shows as "?". R8 goes through std::to_string, so 1.5 prints as "1.500000".
            switch (v.vt) {
                case VT_I4: line += std::to_string(v.lVal); break;
                case VT_R8: line += std::to_string(v.dblVal); break;
                case VT_BSTR:
                    line += zl::BstrToAnsi(v.bstrVal);
                    break;
                case VT_UNKNOWN: line += v.punkVal ? "unk" : "null"; break;
                default: line += "?"; break;
            }
        }
        events.push_back(line);
        // Pushed in step with events, so threads[i] is the thread that delivered events[i].
        threads.push_back(GetCurrentThreadId());
        return S_OK;
    }
    std::vector<std::string> events;
    std::vector<DWORD> threads;
};

// Connects a sink to the object's event interface; the cookie.
inline DWORD Advise(IUnknown* object, REFIID events, IUnknown* sink) {
    ComPtr<IConnectionPointContainer> cpc;
    object->QueryInterface(IConnectionPointContainer::iid, cpc.put_void());
    ComPtr<IConnectionPoint> cp;
    // Returns cookie 0 when the object has no connection point container or no point for the given
    // event interface.
    if (!cpc || FAILED(cpc->FindConnectionPoint(events, cp.put()))) return 0;
    DWORD cookie = 0;
    cp->Advise(sink, &cookie);
    return cookie;
}

}  // namespace journal_test
