// The exports of libRadome.so.  Loading the deliverable loads the radar
// processor library from the deliverable's own folder and reads the
// process-wide settings; unloading it unloads the library.
#include <cstring>
#include <string>

#include "RadomeClass.h"
#include "Settings.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/typelib.h"

namespace radar {

namespace {

struct EchoLibraryHolder {
    EchoLibraryHolder() : folder(ModuleFolder(reinterpret_cast<const void*>(&EchoModule))) {
        module = LoadEchoLibrary(folder);
        Shared().Read();
    }
    ~EchoLibraryHolder() {
        if (module) FreeLibrary(module);
    }
    std::string folder;
    HMODULE module = 0;
};

EchoLibraryHolder& Holder() {
    static EchoLibraryHolder holder;
    return holder;
}
// Made when the library is loaded, not at the first use.
[[maybe_unused]] EchoLibraryHolder& g_loadNow = Holder();

const zl::ServerClass kClasses[] = {
    {&CLSID_Radome, &CRadome::CreateObject, "Radome Class", kProgIdRadome, kProgIdRadomeIndependent, "Both",
     &LIBID_RADOMELib},
};

bool SetValue(const std::string& path, const char* value) {
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return false;
    const LONG rc = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                   DWORD(std::strlen(value) + 1));
    RegCloseKey(key);
    return rc == 0;
}

// The class is programmable.
bool RegisterExtraKeys() { return SetValue("CLSID\\" + zl::GuidToString(CLSID_Radome) + "\\Programmable", ""); }

}  // namespace

const zl::TypeLibrary& TypeLibrary() {
    static const zl::TypeLibInterface interfaces[] = {
        {&IRadome::iid, "IRadome", nullptr, zl::InterfaceKind::Dual, &CRadome::DispatchTable},
        {&DIID__IRadomeEvents, "_IRadomeEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    };
    static const zl::TypeLibCoClass coclasses[] = {
        {&CLSID_Radome, "Radome", "Radome Class", &IRadome::iid, &DIID__IRadomeEvents, false},
    };
    static const zl::TypeLibrary library{&LIBID_RADOMELib, "RADOMELib", 1, 0, "Radome 1.0 Type Library", interfaces,
                                         coclasses};
    return library;
}

namespace {

}  // namespace

HMODULE EchoModule() { return Holder().module; }
const std::string& DeliverableFolder() { return Holder().folder; }

}  // namespace radar

extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return zl::GetServerClassObject(radar::kClasses, &zl::ThisModule(), clsid, riid, ppv);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() { return zl::ThisModule().CanUnloadNow(); }

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    const HRESULT hr = zl::RegisterServerClasses(radar::kClasses, reinterpret_cast<const void*>(&DllRegisterServer));
    if (FAILED(hr)) return hr;
    if (!radar::RegisterExtraKeys()) return zl::SELFREG_E_CLASS;
    return zl::RegisterTypeLibrary(radar::TypeLibrary(), reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    const HRESULT hr = zl::UnregisterServerClasses(radar::kClasses);
    zl::UnregisterTypeLibrary(radar::TypeLibrary());
    return hr;
}
ZL_TYPE_LIBRARY_EXPORT(radar::TypeLibrary())
