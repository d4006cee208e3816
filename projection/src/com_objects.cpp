// The object base of the projection server and the creation path that the
// class factory and the creation exports share.  Reference counts and the
// module counters are interlocked; nothing else is guarded (the classes are
// free-threaded: set an object up before handing it to other threads).
#include "com_objects.h"

#include <new>

#include "platform/comrt.h"

namespace projection {

std::atomic<LONG>& LiveObjects() {
    static std::atomic<LONG> count{0};
    return count;
}

std::atomic<LONG>& ServerLocks() {
    static std::atomic<LONG> count{0};
    return count;
}

ServerObject::ServerObject(IUnknown* outer) : controlling_(outer ? outer : &own_) { LiveObjects().fetch_add(1); }

ServerObject::~ServerObject() { LiveObjects().fetch_sub(1); }

HRESULT ServerObject::OwnQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IUnknown* itf = ClassInterface(riid)) {
        itf->AddRef();  // through the controlling unknown
        *ppv = itf;
        return S_OK;
    }
    if (riid == IUnknown::iid) {
        OwnAddRef();
        *ppv = &own_;
        return S_OK;
    }
    if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

ULONG ServerObject::OwnAddRef() { return ULONG(refCount_.fetch_add(1) + 1); }

ULONG ServerObject::OwnRelease() {
    const LONG left = refCount_.fetch_sub(1) - 1;
    if (left == 0) {
        FinalRelease();
        delete this;
    }
    return ULONG(left);
}

HRESULT ServerObject::FinalConstruct() {
    IUnknown* marshaler = nullptr;
    if (SUCCEEDED(CoCreateFreeThreadedMarshaler(controlling_, &marshaler))) marshaler_ = marshaler;
    return S_OK;  // without a marshaler the object still works on its own thread
}

void ServerObject::FinalRelease() {
    refCount_ = 1;  // a release from inside here must not delete again
    if (marshaler_) {
        IUnknown* m = marshaler_;
        marshaler_ = nullptr;
        m->Release();
    }
}

namespace {

// Makes, finishes and hands out an object; `make` constructs it.
template <class Make>
HRESULT CreateWith(Make make, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ServerObject* obj = nullptr;
    try {
        obj = make();
    } catch (HRESULT code) {
        return code;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!obj) return E_OUTOFMEMORY;
    if (const HRESULT hr = obj->FinalConstruct(); FAILED(hr)) {
        obj->OwnRelease();
        return hr;
    }
    const HRESULT hr = obj->OwnQueryInterface(riid, ppv);
    obj->OwnRelease();  // the creation reference
    return hr;
}

}  // namespace

template <class T>
HRESULT CreateServerObject(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateWith([outer]() -> ServerObject* { return new (std::nothrow) T(outer); }, riid, ppv);
}
template HRESULT CreateServerObject<TGeoProjection>(IUnknown*, REFIID, void**);
template HRESULT CreateServerObject<TMapViewport>(IUnknown*, REFIID, void**);

namespace {
// A new object of class T with a copy of `state`, aggregated with nothing,
// returned through interface I with one reference.
template <class T, class I, class State>
HRESULT CloneObject(const State& state, I** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    const HRESULT hr = CreateWith([&state]() -> ServerObject* { return new (std::nothrow) T(nullptr, state); }, I::iid,
                                  reinterpret_cast<void**>(pp));
    return hr == E_NOINTERFACE ? E_OUTOFMEMORY : hr;
}
}  // namespace

HRESULT TGeoProjection::Clone(IGeoProjection** pp) { return CloneObject<TGeoProjection>(state_, pp); }

HRESULT TMapViewport::Clone(IMapViewport** pp) { return CloneObject<TMapViewport>(state_, pp); }

}  // namespace projection
