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
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "registration_internal.h"
#include "unknown_internal.h"

namespace zl {
namespace {

// A reference-counted IClassFactory that hands each creation request to one function pointer. When
// holds_ is set it keeps the module lock taken for its whole lifetime, and the destructor gives it
// back.
class ClassFactory final : public SimpleUnknown<ClassFactory, IClassFactory> {
public:
    // holds_ is true only when there is a module lock and life is kHoldsModule, so the
    // constructor's Lock and the destructor's Unlock always come in pairs.
    ClassFactory(CreateObjectFn create, ModuleLock* module, FactoryLife life)
        : create_(create), module_(module), holds_(module && life == FactoryLife::kHoldsModule) {
        if (holds_) module_->Lock();
    }
    ~ClassFactory() {
        if (holds_) module_->Unlock();
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // *ppv is cleared before the call, so a creation function that fails without writing it
        // still leaves the caller with null. outer is passed through unchecked, which leaves
        // aggregation to the creation function.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return create_(outer, riid, ppv);
    }
    // LockServer keeps no count of its own and goes straight to the module lock, so each
    // LockServer(TRUE) needs a matching LockServer(FALSE). Without a module lock the call succeeds
    // and does nothing.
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

// A ProgID key name must be one key: no separators, not empty.
bool ValidProgId(const char* progId) {
    // For example "App.Doc.1" passes, while "App\Doc", "App/Doc" and "" fail; a null pointer fails
    // before it is read.
    return progId && *progId && !std::strchr(progId, '\\') && !std::strchr(progId, '/');
}

// The first failed write stops the walk and returns false, and the writes made before it stay in
// the batch. The batch is committed only by the caller.
bool RegisterOne(RegistryTransaction& batch, const ServerClass& c, const std::string& library) {
    auto write = [&](const std::string& path, const char* value, const char* name = nullptr,
                     const char* named = nullptr) { return reg::WriteClassesRootKey(batch, path, value, name, named); };
    const std::string clsid = GuidToString(*c.clsid);
    const std::string key = "CLSID\\" + clsid;
    // A null description still writes the key, with an empty default value, and the same text is
    // reused for both ProgID keys.
    const char* description = c.description ? c.description : "";
    if (!write(key, description)) return false;
    // The ThreadingModel name is passed only when a model is given, because WriteClassesRootKey
    // writes a named value only when both the name and the value are non-null.
    if (!write(key + "\\InprocServer32", library.c_str(), c.threadingModel ? "ThreadingModel" : nullptr,
               c.threadingModel))
        return false;
    // A missing or invalid ProgID is skipped without failing registration, and so is the
    // version-independent one below.
    if (ValidProgId(c.progId)) {
        if (!write(key + "\\ProgID", c.progId) || !write(c.progId, description) ||
            !write(std::string(c.progId) + "\\CLSID", clsid.c_str()))
            return false;
    }
    if (ValidProgId(c.versionIndependentProgId)) {
        const std::string vip = c.versionIndependentProgId;
        if (!write(key + "\\VersionIndependentProgID", vip.c_str()) || !write(vip, description) ||
            !write(vip + "\\CLSID", clsid.c_str()))
            return false;
        // CurVer points the version-independent ProgID at the versioned one, so it is written only
        // when the versioned ProgID is valid too.
        if (ValidProgId(c.progId) && !write(vip + "\\CurVer", c.progId)) return false;
    }
    if (c.typeLib && !write(key + "\\TypeLib", GuidToString(*c.typeLib).c_str())) return false;
    return true;
}

// Removes HKCR\<progId> when it names this class.
bool RemoveProgId(RegistryTransaction& batch, const char* progId, const std::string& clsid) {
    // An absent or malformed ProgID has nothing to remove, which counts as success.
    if (!ValidProgId(progId)) return true;
    // When owner is empty the tree is removed. When it holds text, the tree is kept unless both
    // strings parse as GUIDs and are equal, so an unparsable value also keeps the key.
    const std::string owner = batch.QueryString(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(), nullptr);
    GUID named, ours;
    if (!owner.empty() &&
        (!GuidFromString(owner, &named) || !GuidFromString(clsid, &ours) || named != ours))
        return true;  // another class owns it now
    return reg::RemoveClassesRootTree(batch, progId);
}

// Adds the control subkeys under HKCR\CLSID\{clsid}, each only when its field asks for it. The
// marker keys Control, Programmable and Insertable get no value.
bool RegisterControl(RegistryTransaction& batch, const ControlClass& c, const std::string& library) {
    auto write = [&](const std::string& path, const char* value) {
        return reg::WriteClassesRootKey(batch, path, value);
    };
    const std::string key = "CLSID\\" + GuidToString(*c.clsid);
    if (c.control && !write(key + "\\Control", nullptr)) return false;
    if (c.programmable && !write(key + "\\Programmable", nullptr)) return false;
    if (c.insertable) {
        if (!write(key + "\\Insertable", nullptr)) return false;
        // An insertable class is also marked under its ProgID when that ProgID is valid.
        if (ValidProgId(c.progId) && !write(std::string(c.progId) + "\\Insertable", nullptr)) return false;
    }
    // With library "lib.dll" and toolboxBitmap 5 the value is "lib.dll, 5"; zero or a negative
    // number writes no ToolboxBitmap32 key.
    if (c.toolboxBitmap > 0 &&
        !write(key + "\\ToolboxBitmap32", (library + ", " + std::to_string(c.toolboxBitmap)).c_str()))
        return false;
    // MiscStatus gets the default value "0", and the status bits go under subkey 1 as decimal
    // text.
    if (c.miscStatus != 0 &&
        (!write(key + "\\MiscStatus", "0") || !write(key + "\\MiscStatus\\1", std::to_string(c.miscStatus).c_str())))
        return false;
    if (c.version && !write(key + "\\Version", c.version)) return false;
    return true;
}

}  // namespace

// The Release after QueryInterface drops the reference taken at creation. On success the caller's
// reference keeps the factory alive. On failure nothing holds it, and its module hold goes with
// it.
HRESULT CreateClassFactory(CreateObjectFn create, ModuleLock* module, REFIID riid, void** ppv, FactoryLife life) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // A null creation function is refused before allocation, so no factory can exist that would
    // call through null.
    if (!create) return E_INVALIDARG;
    // nothrow new turns a failed allocation into E_OUTOFMEMORY instead of an exception.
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
    // The first match wins and entries with a null clsid are skipped. A CLSID not in the list
    // gives CLASS_E_CLASSNOTAVAILABLE with *ppv null.
    for (const ServerClass& c : classes)
        if (c.clsid && *c.clsid == clsid) return CreateClassFactory(c.create, module, riid, ppv, life);
    return CLASS_E_CLASSNOTAVAILABLE;
}

namespace reg {

// Creates the key first, then sets the default value only when value is non-null, and the named
// value only when both name and named are. A null value leaves an empty key, which the control
// marker keys use.
bool WriteClassesRootKey(RegistryTransaction& batch, const std::string& path, const char* value, const char* name,
                         const char* named) {
    if (batch.CreateKey(HKEY_CLASSES_ROOT, path.c_str()) != ERROR_SUCCESS) return false;
    if (value && batch.SetString(HKEY_CLASSES_ROOT, path.c_str(), nullptr, value) != ERROR_SUCCESS) return false;
    if (name && named && batch.SetString(HKEY_CLASSES_ROOT, path.c_str(), name, named) != ERROR_SUCCESS) return false;
    return true;
}

bool RemoveClassesRootTree(RegistryTransaction& batch, const std::string& path) {
    const LONG r = batch.DeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    // A tree that is already gone counts as removed, so unregistering twice still succeeds.
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

// A null clsid fails the whole registration here, whereas RemoveServerClasses skips such entries.
bool AddServerClasses(RegistryTransaction& batch, std::span<const ServerClass> classes, const std::string& library) {
    for (const ServerClass& c : classes)
        if (!c.clsid || !RegisterOne(batch, c, library)) return false;
    return true;
}

bool AddControlClasses(RegistryTransaction& batch, std::span<const ControlClass> controls,
                       const std::string& library) {
    for (const ControlClass& c : controls)
        if (!c.clsid || !RegisterControl(batch, c, library)) return false;
    return true;
}

bool RemoveServerClasses(RegistryTransaction& batch, std::span<const ServerClass> classes) {
    for (const ServerClass& c : classes) {
        if (!c.clsid) continue;
        const std::string clsid = GuidToString(*c.clsid);
        const std::string key = "CLSID\\" + clsid;
        // When HKCR\CLSID\{clsid}\LocalServer32 exists, only the InprocServer32 subtree goes.
        // Otherwise the ProgIDs that still name this class go, and then the whole CLSID tree.
        if (batch.KeyExists(HKEY_CLASSES_ROOT, (key + "\\LocalServer32").c_str())) {
            // The other server keeps the class, its ProgIDs included.
            if (!RemoveClassesRootTree(batch, key + "\\InprocServer32")) return false;
            continue;
        }
        // Both ProgIDs go through the ownership check in RemoveProgId, so a ProgID now registered
        // to another CLSID survives.
        if (!RemoveProgId(batch, c.progId, clsid) || !RemoveProgId(batch, c.versionIndependentProgId, clsid) ||
            !RemoveClassesRootTree(batch, key))
            return false;
    }
    return true;
}

bool ModulePathOf(const void* address, std::string* path) {
    const HMODULE module = ModuleFromAddress(address);
    char text[4096] = {};
    const DWORD n = module ? GetModuleFileNameA(module, text, sizeof text) : 0;
    // Fails when no module contains the address, when the name is empty, or when it reaches 4095
    // of the 4096 bytes, which is taken as a possibly truncated path.
    if (n == 0 || n >= sizeof text - 1) return false;
    path->assign(text, n);
    return true;
}

HRESULT CommitRegistration(RegistryTransaction& batch) {
    const LONG rc = batch.Commit();
    if (rc == ERROR_SUCCESS) return S_OK;
    // The registry error code goes to SetLastError before the generic SELFREG_E_CLASS is returned,
    // so callers can still read the underlying code.
    SetLastError(DWORD(rc));
    return SELFREG_E_CLASS;
}

}  // namespace reg

// The module path comes first, then every write goes into one batch, then one Commit. Any failure
// before Commit returns SELFREG_E_CLASS with nothing committed.
HRESULT RegisterServerClasses(std::span<const ServerClass> classes, const void* addressInLibrary) {
    std::string path;
    if (!reg::ModulePathOf(addressInLibrary, &path)) return SELFREG_E_CLASS;
    RegistryTransaction batch;
    if (!reg::AddServerClasses(batch, classes, path)) return SELFREG_E_CLASS;
    return reg::CommitRegistration(batch);
}

HRESULT RegisterControlClasses(std::span<const ControlClass> controls, const void* addressInLibrary) {
    std::string path;
    if (!reg::ModulePathOf(addressInLibrary, &path)) return SELFREG_E_CLASS;
    RegistryTransaction batch;
    if (!reg::AddControlClasses(batch, controls, path)) return SELFREG_E_CLASS;
    return reg::CommitRegistration(batch);
}

// Needs no module path; it removes keys in the same batch-then-commit order.
HRESULT UnregisterServerClasses(std::span<const ServerClass> classes) {
    RegistryTransaction batch;
    if (!reg::RemoveServerClasses(batch, classes)) return SELFREG_E_CLASS;
    return reg::CommitRegistration(batch);
}

}  // namespace zl
