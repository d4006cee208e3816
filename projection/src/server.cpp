// The projection server's module: its class list, the four standard
// exports over the platform's class factory and registration, and the two
// creation exports through which a host makes the objects without the
// registry.
//
// DllCanUnloadNow counts live objects and LockServer locks only: a class
// factory the host holds keeps nothing loaded by itself.  Unregistration
// follows the platform's rule: a class that another (local) server also
// serves keeps everything but its InprocServer32 key.
#include "com_objects.h"
#include "platform/comobject.h"

namespace projection {
namespace {

// The class list, in registration and lookup order.
const zl::ServerClass kClasses[] = {
    {&CLSID_TGeoProjection, &TGeoProjection::CreateObject<>, "Zelmar Mercator WGS84 GeoProjection Component",
     "Zelmar.MercatorWGS84.TGeoProjection.1", "Zelmar.MercatorWGS84.TGeoProjection", "Both", nullptr},
    {&CLSID_TMapViewport, &TMapViewport::CreateObject<>, "Zelmar MapViewport Component", "Zelmar.TMapViewport.1",
     "Zelmar.TMapViewport", "Both", nullptr},
};

// *ppOut (null first) receives the object's own IUnknown with one reference,
// so an aggregating caller gets the non-delegating unknown.
template <class T>
HRESULT CreationExport(IUnknown** ppOut, IUnknown* pOuter) {
    if (!ppOut) return E_POINTER;
    return T::CreateObject(pOuter, IUnknown::iid, reinterpret_cast<void**>(ppOut));
}

}  // namespace
}  // namespace projection

#define GRATICULE_EXPORT extern "C" [[gnu::visibility("default")]]

GRATICULE_EXPORT HRESULT MercatorWGS84_TGeoProjection_CreateInstance(IUnknown** ppOut, IUnknown* pOuter) {
    return projection::CreationExport<projection::TGeoProjection>(ppOut, pOuter);
}

GRATICULE_EXPORT HRESULT TMapViewport_CreateInstance(IUnknown** ppOut, IUnknown* pOuter) {
    return projection::CreationExport<projection::TMapViewport>(ppOut, pOuter);
}

GRATICULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return zl::GetServerClassObject(projection::kClasses, &zl::ThisModule(), rclsid, riid, ppv,
                                    zl::FactoryLife::kFactoryUncounted);
}

GRATICULE_EXPORT HRESULT DllCanUnloadNow() { return zl::ThisModule().CanUnloadNow(); }

GRATICULE_EXPORT HRESULT DllRegisterServer() {
    return zl::RegisterServerClasses(projection::kClasses, reinterpret_cast<const void*>(&DllRegisterServer));
}

GRATICULE_EXPORT HRESULT DllUnregisterServer() { return zl::UnregisterServerClasses(projection::kClasses); }
