// Helpers for writing COM classes and in-process servers: the module lock,
// a base object with interlocked counts, interface lookup and aggregation,
// a class factory, the registration of classes, and the four exports.
//
// A class:
//     class Ruler : public zl::ComObject<Ruler, zl::DispatchImpl<Ruler, IRuler>, IHostedControl> {
//     public:
//         static zl::DispTable DispatchTable();   // see dispatch.h
//         HRESULT ... the interface methods ...
//     };
// answers IUnknown, IDispatch (the first listed interface derived from it) and
// every listed interface by its `iid`; QueryExtraInterface answers others.
// Ruler::CreateObject(outer, riid, ppv) is the creation function a factory
// calls; Ruler::MakeObject(args...) makes one for internal use.
//
// A server lists its classes once and expands ZL_COM_SERVER_EXPORTS:
//     const zl::ServerClass kClasses[] = {
//         {&CLSID_Ruler, &Ruler::CreateObject, "Ruler Class", "Protractor.Ruler.1",
//          "Protractor.Ruler", "Apartment", &LIBID_Protractor},
//     };
//     ZL_COM_SERVER_EXPORTS(kClasses)
//
// Module lock: every live object and factory of a library, and each
// LockServer(TRUE), holds the library's lock; DllCanUnloadNow answers S_OK
// only when it is free.  zl::ThisModule() is the lock of the library the
// calling code is compiled into (a hidden symbol, so each library has its
// own); for that to hold, the platform library never instantiates these
// templates with a server's types.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"

namespace zl {

class ModuleLock {
public:
    void Lock() { count_.fetch_add(1); }
    void Unlock() { count_.fetch_sub(1); }
    LONG Count() const { return count_.load(); }
    // S_OK when nothing holds the library, else S_FALSE.
    HRESULT CanUnloadNow() const { return count_.load() == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<LONG> count_{0};
};

[[gnu::visibility("hidden")]] inline ModuleLock& ThisModule() {
    static ModuleLock lock;
    return lock;
}

// The base of a COM class.  Derived's constructor must be public; Derived may
// declare `static constexpr bool kAggregatable = false;` to refuse an outer
// unknown (CLASS_E_NOAGGREGATION).
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    static constexpr bool kAggregatable = true;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return outer_ ? outer_->QueryInterface(riid, ppv) : InnerQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : InnerAddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : InnerRelease(); }

    // The creation function of a class factory.  With an outer unknown the
    // caller must ask for IUnknown and receives the inner (non-delegating)
    // unknown.
    template <class... Args>
    static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && (!Derived::kAggregatable || riid != IUnknown::iid)) return CLASS_E_NOAGGREGATION;
        Derived* obj = nullptr;
        const HRESULT hr = Construct(&obj, outer, std::forward<Args>(args)...);
        if (FAILED(hr)) return hr;
        const HRESULT qi = obj->InnerQueryInterface(riid, ppv);
        obj->InnerRelease();
        return qi;
    }
    // A new object with one reference (null on failure).
    template <class... Args>
    static ComPtr<Derived> MakeObject(Args&&... args) {
        Derived* obj = nullptr;
        if (FAILED(Construct(&obj, nullptr, std::forward<Args>(args)...))) return nullptr;
        return ComPtr<Derived>::Attach(obj);
    }

    // The identity of the object: the outer unknown when aggregated.
    IUnknown* ControllingUnknown() { return outer_ ? outer_ : &inner_; }

protected:
    ComObject() { ThisModule().Lock(); }
    virtual ~ComObject() { ThisModule().Unlock(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Runs once with one reference held (and the outer unknown known); a
    // failure abandons the creation.
    virtual HRESULT FinalConstruct() { return S_OK; }
    // Aggregates the free-threaded marshaler (call from FinalConstruct): the
    // object then answers IMarshal through it and passes between threads
    // unmarshalled.  For classes registered "Both" that are safe on any thread.
    HRESULT UseFreeThreadedMarshaler() { return CoCreateFreeThreadedMarshaler(ControllingUnknown(), ftm_.put()); }
    // Runs when the last reference goes, before the destructor.
    virtual void FinalRelease() {}
    // Further interfaces: the pointer for riid (not AddRef'd) or null.
    virtual void* QueryExtraInterface(REFIID) { return nullptr; }

private:
    struct Inner : IUnknown {
        explicit Inner(ComObject* s) : self(s) {}
        ComObject* self;
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return self->InnerQueryInterface(riid, ppv); }
        ULONG AddRef() override { return self->InnerAddRef(); }
        ULONG Release() override { return self->InnerRelease(); }
    };

    template <class... Args>
    static HRESULT Construct(Derived** out, IUnknown* outer, Args&&... args) {
        Derived* obj;
        try {
            obj = new Derived(std::forward<Args>(args)...);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
        obj->refs_ = 1;
        obj->outer_ = outer;
        const HRESULT hr = obj->FinalConstruct();
        if (FAILED(hr)) {
            delete obj;
            return hr;
        }
        *out = obj;
        return S_OK;
    }

    template <class I>
    IUnknown* Match(REFIID riid) {
        if (riid == I::iid) return static_cast<I*>(this);
        return nullptr;
    }
    template <class I>
    IUnknown* MatchDispatch() {
        if constexpr (std::is_base_of_v<IDispatch, I>) return static_cast<I*>(this);
        return nullptr;
    }

    HRESULT InnerQueryInterface(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        IUnknown* p = nullptr;
        if (riid == IUnknown::iid) {
            p = &inner_;
        } else {
            ((p = p ? p : Match<Interfaces>(riid)), ...);
            if (!p && riid == IDispatch::iid) ((p = p ? p : MatchDispatch<Interfaces>()), ...);
            if (!p) p = static_cast<IUnknown*>(QueryExtraInterface(riid));
            if (!p && ftm_ && riid == IMarshal::iid) return ftm_->QueryInterface(riid, ppv);
        }
        if (!p) return E_NOINTERFACE;
        p->AddRef();
        *ppv = p;
        return S_OK;
    }
    ULONG InnerAddRef() { return ULONG(refs_.fetch_add(1) + 1); }
    ULONG InnerRelease() {
        const LONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            refs_ = 1;  // guards against a release in FinalRelease deleting twice
            FinalRelease();
            delete static_cast<Derived*>(this);
        }
        return ULONG(left);
    }

    Inner inner_{this};
    IUnknown* outer_ = nullptr;
    ComPtr<IUnknown> ftm_;  // the aggregated free-threaded marshaler's inner unknown
    std::atomic<LONG> refs_{0};
};

// ---------------------------------------------------------------------------
// Class factories and servers

using CreateObjectFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// One class of a server and its registry entries.  Null strings are left out.
struct ServerClass {
    const CLSID* clsid;
    CreateObjectFn create;
    const char* description;               // default value of the CLSID key and the ProgID keys
    const char* progId;                    // "Lib.Class.1"
    const char* versionIndependentProgId;  // "Lib.Class", with CurVer = progId
    const char* threadingModel;            // "Apartment", "Both", "Free"
    const GUID* typeLib;                   // the CLSID's TypeLib value
};

// Whether a class factory holds its server's module lock while it lives.
// Each LockServer(TRUE) holds it either way.  A server whose
// DllCanUnloadNow counts only objects and locks (the host keeps a factory
// it caches alive through LockServer) passes kFactoryUncounted.
enum class FactoryLife { kHoldsModule, kFactoryUncounted };

// A class factory over a creation function that holds `module` while it
// lives (unless `life` says otherwise) and for each LockServer(TRUE).
HRESULT CreateClassFactory(CreateObjectFn create, ModuleLock* module, REFIID riid, void** ppv,
                           FactoryLife life = FactoryLife::kHoldsModule);
// DllGetClassObject over a class list: CLASS_E_CLASSNOTAVAILABLE for others.
HRESULT GetServerClassObject(std::span<const ServerClass> classes, ModuleLock* module, REFCLSID clsid, REFIID riid,
                             void** ppv, FactoryLife life = FactoryLife::kHoldsModule);
// DllRegisterServer: writes for each class, below HKCR,
//   CLSID\{clsid} = description, with InprocServer32 = the library's path
//   (found from `addressInLibrary`) and its ThreadingModel value, ProgID,
//   VersionIndependentProgID and TypeLib;
//   <progId> = description with CLSID = {clsid};
//   <versionIndependentProgId> = description with CLSID = {clsid} and CurVer = progId.
// SELFREG_E_CLASS (0x80040201) when a key cannot be written (the store's
// own reason, ERROR_DISK_FULL among them, left as the last error).  Every
// registration and unregistration here is one registry transaction
// (registry.h): when it fails nothing of it was written or removed.
HRESULT RegisterServerClasses(std::span<const ServerClass> classes, const void* addressInLibrary);
// DllUnregisterServer: removes those keys; a ProgID key that names another
// class (a newer server took it over) is left alone, and a class that
// another (local) server also serves (CLSID\{clsid}\LocalServer32 exists)
// loses only its InprocServer32 key.  Missing keys are no error; a store
// that cannot be read or written is (SELFREG_E_CLASS, nothing removed).
HRESULT UnregisterServerClasses(std::span<const ServerClass> classes);

inline constexpr HRESULT SELFREG_E_CLASS = HRESULT(0x80040201u);

// The further keys of a class that is an ActiveX control, written beside
// those of RegisterServerClasses (which removes them with the CLSID key):
//   CLSID\{clsid}\Control, \Programmable, \Insertable (also <progId>\Insertable),
//   \ToolboxBitmap32 = "<library path>, <toolboxBitmap>",
//   \MiscStatus = "0" with \MiscStatus\1 = "<miscStatus>", \Version = version.
// Keys whose flag is false or whose value is null/0 are left out.
inline constexpr DWORD kControlMiscStatus = 131473;  // recompose on resize, inside-out, activate when visible, …
inline constexpr DWORD kOleMiscInvisibleAtRunTime = 0x400;
struct ControlClass {
    const CLSID* clsid;
    const char* progId;  // for the Insertable key below the ProgID; may be null
    int toolboxBitmap;   // resource number; 0 = none
    DWORD miscStatus;
    bool control;
    bool insertable;
    bool programmable;
    const char* version;  // "1.0"; may be null
};
HRESULT RegisterControlClasses(std::span<const ControlClass> controls, const void* addressInLibrary);

}  // namespace zl

// DllGetClassObject and DllCanUnloadNow of a server over a zl::ServerClass array.
#define ZL_COM_CLASS_OBJECT_EXPORTS(classes)                                                              \
    extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,      \
                                                                        void** ppv) {                     \
        return ::zl::GetServerClassObject(classes, &::zl::ThisModule(), clsid, riid, ppv);                \
    }                                                                                                     \
    extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {                                 \
        return ::zl::ThisModule().CanUnloadNow();                                                         \
    }

// The four exports of an in-process server over a zl::ServerClass array.
#define ZL_COM_SERVER_EXPORTS(classes)                                                                    \
    ZL_COM_CLASS_OBJECT_EXPORTS(classes)                                                                  \
    extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {                               \
        return ::zl::RegisterServerClasses(classes, reinterpret_cast<const void*>(&DllRegisterServer));  \
    }                                                                                                     \
    extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {                             \
        return ::zl::UnregisterServerClasses(classes);                                                    \
    }
