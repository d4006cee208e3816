// In-process server support: the class factory over a creation function,
// DllGetClassObject over a class list, and the registry entries that
// DllRegisterServer writes and DllUnregisterServer removes.
//
// The factory's code lives here, in the platform library, which is never
// unloaded; it holds the server's module lock while it exists so that
// CoFreeUnusedLibraries never unloads a server whose factory is still held.
#include <atomic>
#include <cstring>
#include <string>

#include "platform/comobject.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "registration_internal.h"
#include "unknown_internal.h"

namespace zl {
namespace {

class ClassFactory final : public SimpleUnknown<ClassFactory, IClassFactory> {
public:
    ClassFactory(CreateObjectFn create, ModuleLock* module, FactoryLife life)
        : create_(create), module_(module), holds_(module && life == FactoryLife::kHoldsModule) {
        if (holds_) module_->Lock();
    }
    ~ClassFactory() {
        if (holds_) module_->Unlock();
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return create_(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (!module_) return S_OK;
        if (lock)
            module_->Lock();
        else
            module_->Unlock();
        return S_OK;
    }

private:
    CreateObjectFn create_;
    ModuleLock* module_;
    bool holds_;
};

bool WriteKey(const std::string& path, const char* value, const char* name = nullptr, const char* named = nullptr) {
    return reg::WriteClassesRootKey(path, value, name, named);
}

std::string ReadDefault(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1, type = 0;
    std::string value;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        value.assign(buffer, strnlen(buffer, sizeof buffer));
    RegCloseKey(key);
    return value;
}

bool KeyExists(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A ProgID key name must be one key: no separators, not empty.
bool ValidProgId(const char* progId) {
    return progId && *progId && !std::strchr(progId, '\\') && !std::strchr(progId, '/');
}

bool RegisterOne(const ServerClass& c, const std::string& library) {
    const std::string clsid = GuidToString(*c.clsid);
    const std::string key = "CLSID\\" + clsid;
    const char* description = c.description ? c.description : "";
    if (!WriteKey(key, description)) return false;
    if (!WriteKey(key + "\\InprocServer32", library.c_str(), c.threadingModel ? "ThreadingModel" : nullptr,
                  c.threadingModel))
        return false;
    if (ValidProgId(c.progId)) {
        if (!WriteKey(key + "\\ProgID", c.progId) || !WriteKey(c.progId, description) ||
            !WriteKey(std::string(c.progId) + "\\CLSID", clsid.c_str()))
            return false;
    }
    if (ValidProgId(c.versionIndependentProgId)) {
        const std::string vip = c.versionIndependentProgId;
        if (!WriteKey(key + "\\VersionIndependentProgID", vip.c_str()) || !WriteKey(vip, description) ||
            !WriteKey(vip + "\\CLSID", clsid.c_str()))
            return false;
        if (ValidProgId(c.progId) && !WriteKey(vip + "\\CurVer", c.progId)) return false;
    }
    if (c.typeLib && !WriteKey(key + "\\TypeLib", GuidToString(*c.typeLib).c_str())) return false;
    return true;
}

// Removes HKCR\<progId> when it names this class.
void RemoveProgId(const char* progId, const std::string& clsid) {
    if (!ValidProgId(progId)) return;
    const std::string owner = ReadDefault(std::string(progId) + "\\CLSID");
    GUID named, ours;
    if (!owner.empty() &&
        (!GuidFromString(owner, &named) || !GuidFromString(clsid, &ours) || named != ours))
        return;  // another class owns it now
    RegDeleteTreeA(HKEY_CLASSES_ROOT, progId);
}

}  // namespace

HRESULT CreateClassFactory(CreateObjectFn create, ModuleLock* module, REFIID riid, void** ppv, FactoryLife life) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!create) return E_INVALIDARG;
    auto* factory = new (std::nothrow) ClassFactory(create, module, life);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

HRESULT GetServerClassObject(std::span<const ServerClass> classes, ModuleLock* module, REFCLSID clsid, REFIID riid,
                             void** ppv, FactoryLife life) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ServerClass& c : classes)
        if (c.clsid && *c.clsid == clsid) return CreateClassFactory(c.create, module, riid, ppv, life);
    return CLASS_E_CLASSNOTAVAILABLE;
}

namespace reg {

bool WriteClassesRootKey(const std::string& path, const char* value, const char* name, const char* named) {
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    if (value)
        ok = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            DWORD(std::strlen(value) + 1)) == ERROR_SUCCESS;
    if (ok && name && named)
        ok = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(named),
                            DWORD(std::strlen(named) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool ModulePathOf(const void* address, std::string* path) {
    const HMODULE module = ModuleFromAddress(address);
    char text[4096] = {};
    const DWORD n = module ? GetModuleFileNameA(module, text, sizeof text) : 0;
    if (n == 0 || n >= sizeof text - 1) return false;
    path->assign(text, n);
    return true;
}

}  // namespace reg

HRESULT RegisterServerClasses(std::span<const ServerClass> classes, const void* addressInLibrary) {
    std::string path;
    if (!reg::ModulePathOf(addressInLibrary, &path)) return SELFREG_E_CLASS;
    for (const ServerClass& c : classes)
        if (!c.clsid || !RegisterOne(c, path)) return SELFREG_E_CLASS;
    return S_OK;
}

namespace {

bool RegisterControl(const ControlClass& c, const std::string& library) {
    const std::string key = "CLSID\\" + GuidToString(*c.clsid);
    if (c.control && !WriteKey(key + "\\Control", nullptr)) return false;
    if (c.programmable && !WriteKey(key + "\\Programmable", nullptr)) return false;
    if (c.insertable) {
        if (!WriteKey(key + "\\Insertable", nullptr)) return false;
        if (ValidProgId(c.progId) && !WriteKey(std::string(c.progId) + "\\Insertable", nullptr)) return false;
    }
    if (c.toolboxBitmap > 0 &&
        !WriteKey(key + "\\ToolboxBitmap32", (library + ", " + std::to_string(c.toolboxBitmap)).c_str()))
        return false;
    if (c.miscStatus != 0 &&
        (!WriteKey(key + "\\MiscStatus", "0") ||
         !WriteKey(key + "\\MiscStatus\\1", std::to_string(c.miscStatus).c_str())))
        return false;
    if (c.version && !WriteKey(key + "\\Version", c.version)) return false;
    return true;
}

}  // namespace

HRESULT RegisterControlClasses(std::span<const ControlClass> controls, const void* addressInLibrary) {
    std::string path;
    if (!reg::ModulePathOf(addressInLibrary, &path)) return SELFREG_E_CLASS;
    for (const ControlClass& c : controls)
        if (!c.clsid || !RegisterControl(c, path)) return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT UnregisterServerClasses(std::span<const ServerClass> classes) {
    for (const ServerClass& c : classes) {
        if (!c.clsid) continue;
        const std::string clsid = GuidToString(*c.clsid);
        const std::string key = "CLSID\\" + clsid;
        if (KeyExists(key + "\\LocalServer32")) {
            RegDeleteTreeA(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str());
            continue;  // the other server keeps the class, its ProgIDs included
        }
        RemoveProgId(c.progId, clsid);
        RemoveProgId(c.versionIndependentProgId, clsid);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    }
    return S_OK;
}

}  // namespace zl
