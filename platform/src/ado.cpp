// ADO-style Connection and Recordset over SQLite.
//
// Recordsets are client-side snapshots: Open runs the query once and keeps
// the rows in memory; navigation, Find and Sort work on that copy, and
// AddNew/Update/Delete write through to the table the rows came from,
// addressed by SQLite's rowid (so a recordset is updatable only when all its
// columns come from one table).  Text crosses as UTF-16 BSTRs and is stored
// as UTF-8.  Statements are prepared one at a time; a command text holding a
// second statement is refused, so a value spliced into SQL can never run a
// statement of its own.
#include "platform/ado.h"

#include "ado_internal.h"

#include "platform/comrt.h"

namespace zl::ado {

using detail::ConnectionImpl;
using detail::RecordsetImpl;

// ---------------------------------------------------------------------------
// public entry points
// ---------------------------------------------------------------------------
HRESULT CreateConnection(_Connection** out) {
    if (!out) return E_POINTER;
    *out = new ConnectionImpl;
    return S_OK;
}

HRESULT CreateRecordset(_Recordset** out) {
    if (!out) return E_POINTER;
    *out = new RecordsetImpl;
    return S_OK;
}

namespace {

// Class factory of the two creatable classes; lives as long as the process.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool connection) : connection_(connection) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IClassFactory::iid) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = nullptr;
        if (connection_) {
            _Connection* c = nullptr;
            CreateConnection(&c);
            object = c;
        } else {
            _Recordset* r = nullptr;
            CreateRecordset(&r);
            object = r;
        }
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    bool connection_;
};

// The classes are part of the platform, so they are in the class table from
// the moment the platform is loaded.
struct Registration {
    Registration() {
        static Factory connection(true), recordset(false);
        zl::RegisterClassObject(CLSID_AdoConnection, &connection);
        zl::RegisterClassObject(CLSID_AdoRecordset, &recordset);
    }
} g_registration;

}  // namespace

}  // namespace zl::ado
