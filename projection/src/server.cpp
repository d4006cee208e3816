// The projection server's module: its class records, class factory, the
// four standard exports, the two creation exports and the registration of
// its classes below HKEY_CLASSES_ROOT.
//
// Registration writes, per class, ten values: CLSID\{…} (description),
// its InprocServer32 (module path) with ThreadingModel, ProgID and
// VersionIndependentProgID, and the two ProgID keys with their CLSID and
// CurVer.  Unregistration removes them again, except that a class another
// (local) server also serves keeps everything but its InprocServer32.
// Both exports report the first failing registry step.
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "com_objects.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace projection {
namespace {

using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
using Hook = HRESULT (*)(void* userData);

struct ComClassRecord {
    const CLSID* clsid;
    Creator creator;
    const char* description;
    const char* progId;
    const char* versionIndependentProgId;
    const char* threadingModel;  // or null
    Hook registerHook;           // after registering the class; none is set
    Hook unregisterHook;         // before unregistering it; none is set
    void* userData;
};

// The class list, in registration and lookup order.
const ComClassRecord kClasses[] = {
    {&CLSID_TGeoProjection, &CreateServerObject<TGeoProjection>, "Zelmar Mercator WGS84 GeoProjection Component",
     "Zelmar.MercatorWGS84.TGeoProjection.1", "Zelmar.MercatorWGS84.TGeoProjection", "Both", nullptr, nullptr, nullptr},
    {&CLSID_TMapViewport, &CreateServerObject<TMapViewport>, "Zelmar MapViewport Component", "Zelmar.TMapViewport.1",
     "Zelmar.TMapViewport", "Both", nullptr, nullptr, nullptr},
};

class ComClassFactory final : public IClassFactory {
public:
    explicit ComClassFactory(const ComClassRecord& record) : record_(record) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IClassFactory::iid) {
            AddRef();
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(refCount_.fetch_add(1) + 1); }
    ULONG Release() override {
        const LONG left = refCount_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return ULONG(left);
    }
    HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pOuter && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
        return record_.creator(pOuter, riid, ppv);
    }
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            ServerLocks().fetch_add(1);
        else
            ServerLocks().fetch_sub(1);
        return S_OK;
    }

private:
    const ComClassRecord& record_;
    std::atomic<LONG> refCount_{1};
};

HRESULT FromWin32(LONG error) { return HRESULT_FROM_WIN32(DWORD(error)); }

// Creates (or opens) HKCR\key and sets one REG_SZ value, terminator included.
LONG SetKeyValue(const std::string& key, const char* valueName, const char* value) {
    HKEY h = 0;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(h, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    RegCloseKey(h);
    return rc;
}

std::string ClsidKey(const ComClassRecord& r) { return "CLSID\\" + zl::GuidToString(*r.clsid); }

HRESULT RegisterComClass(const ComClassRecord& r) {
    char path[513] = {};
    const DWORD n = GetModuleFileNameA(zl::ModuleFromAddress(reinterpret_cast<const void*>(&RegisterComClass)), path,
                                       sizeof path);
    if (n == 0 || n >= sizeof path - 1) return FromWin32(LONG(n == 0 ? ERROR_MOD_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER));
    const std::string k = ClsidKey(r), clsid = zl::GuidToString(*r.clsid);
    const std::string vip = r.versionIndependentProgId, prog = r.progId;
    struct Write {
        std::string key;
        const char* name;
        const char* value;
    };
    std::vector<Write> writes = {{k, nullptr, r.description}, {k + "\\InprocServer32", nullptr, path}};
    if (r.threadingModel) writes.push_back({k + "\\InprocServer32", "ThreadingModel", r.threadingModel});
    writes.insert(writes.end(), {{k + "\\ProgID", nullptr, r.progId},
                                 {k + "\\VersionIndependentProgID", nullptr, r.versionIndependentProgId},
                                 {vip, nullptr, r.description},
                                 {vip + "\\CLSID", nullptr, clsid.c_str()},
                                 {vip + "\\CurVer", nullptr, r.progId},
                                 {prog, nullptr, r.description},
                                 {prog + "\\CLSID", nullptr, clsid.c_str()}});
    for (const Write& w : writes)
        if (const LONG rc = SetKeyValue(w.key, w.name, w.value); rc != ERROR_SUCCESS) return FromWin32(rc);
    return S_OK;
}

// Deletes HKCR\key with everything below it, sub-keys first.  A missing key is no error.
LONG DeleteTree(HKEY parent, const std::string& key) {
    HKEY h = 0;
    LONG rc = RegOpenKeyExA(parent, key.c_str(), 0, KEY_ALL_ACCESS, &h);
    if (rc == LONG(ERROR_FILE_NOT_FOUND)) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    for (;;) {
        char name[257];
        DWORD len = sizeof name;
        rc = RegEnumKeyExA(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == LONG(ERROR_NO_MORE_ITEMS)) break;
        if (rc == ERROR_SUCCESS) rc = DeleteTree(h, name);
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(h);
            return rc;
        }
    }
    RegCloseKey(h);
    rc = RegDeleteKeyA(parent, key.c_str());
    return rc == LONG(ERROR_FILE_NOT_FOUND) ? LONG(ERROR_SUCCESS) : rc;
}

HRESULT UnregisterComClass(const ComClassRecord& r) {
    const std::string k = ClsidKey(r);
    HKEY local = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (k + "\\LocalServer32").c_str(), 0, KEY_READ, &local) == ERROR_SUCCESS) {
        RegCloseKey(local);  // another server shares the class: only our part goes
        const LONG rc = DeleteTree(HKEY_CLASSES_ROOT, k + "\\InprocServer32");
        return rc == ERROR_SUCCESS ? S_OK : FromWin32(rc);
    }
    for (const std::string& key : {k, std::string(r.versionIndependentProgId), std::string(r.progId)})
        if (const LONG rc = DeleteTree(HKEY_CLASSES_ROOT, key); rc != ERROR_SUCCESS) return FromWin32(rc);
    return S_OK;
}

template <class T>
HRESULT CreationExport(IUnknown** ppOut, IUnknown* pOuter) {
    if (!ppOut) return E_POINTER;
    return CreateServerObject<T>(pOuter, IUnknown::iid, reinterpret_cast<void**>(ppOut));
}

}  // namespace
}  // namespace projection

using projection::kClasses;

#define GRATICULE_EXPORT extern "C" [[gnu::visibility("default")]]

GRATICULE_EXPORT HRESULT MercatorWGS84_TGeoProjection_CreateInstance(IUnknown** ppOut, IUnknown* pOuter) {
    return projection::CreationExport<projection::TGeoProjection>(ppOut, pOuter);
}

GRATICULE_EXPORT HRESULT TMapViewport_CreateInstance(IUnknown** ppOut, IUnknown* pOuter) {
    return projection::CreationExport<projection::TMapViewport>(ppOut, pOuter);
}

GRATICULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IUnknown::iid && riid != IClassFactory::iid) return E_NOINTERFACE;
    for (const auto& record : kClasses) {
        if (*record.clsid != rclsid) continue;
        auto* factory = new (std::nothrow) projection::ComClassFactory(record);
        if (!factory) return E_OUTOFMEMORY;
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

GRATICULE_EXPORT HRESULT DllCanUnloadNow() {
    return projection::LiveObjects().load() == 0 && projection::ServerLocks().load() == 0 ? S_OK : S_FALSE;
}

GRATICULE_EXPORT HRESULT DllRegisterServer() {
    HRESULT first = S_OK;
    for (const auto& record : kClasses) {
        const HRESULT hr = projection::RegisterComClass(record);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        if (record.registerHook)
            if (const HRESULT h = record.registerHook(record.userData); FAILED(h)) return h;
    }
    return first;
}

GRATICULE_EXPORT HRESULT DllUnregisterServer() {
    HRESULT first = S_OK;
    for (const auto& record : kClasses) {
        if (record.unregisterHook)
            if (const HRESULT h = record.unregisterHook(record.userData); FAILED(h)) return h;
        const HRESULT hr = projection::UnregisterComClass(record);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}
