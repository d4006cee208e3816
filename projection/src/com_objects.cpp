// Clones of the projection server's objects.  Reference counts and the
// module lock are the platform's (interlocked); nothing else is guarded (the
// classes are free-threaded: set an object up before handing it to other
// threads).
#include "com_objects.h"

namespace projection {
namespace {

// A new object of class T with a copy of `state`, aggregated with nothing,
// returned through interface I with one reference; E_OUTOFMEMORY when it
// cannot be made.
template <class T, class I, class State>
HRESULT CloneObject(const State& state, I** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    ComPtr<T> clone = T::MakeObject(state);
    if (!clone) return E_OUTOFMEMORY;
    *pp = clone.Detach();
    return S_OK;
}

}  // namespace

HRESULT TGeoProjection::Clone(IGeoProjection** pp) { return CloneObject<TGeoProjection>(state_, pp); }

HRESULT TMapViewport::Clone(IMapViewport** pp) { return CloneObject<TMapViewport>(state_, pp); }

}  // namespace projection
