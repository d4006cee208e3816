// The COM runtime: apartments, the class table, in-process servers found
// through the registry, ProgIDs, the free-threaded marshaler and proxies.
//
// An STA exports an object to other threads as a "stub": a counted entry in
// the apartment's table holding the object.  Proxies name the apartment and
// the stub; each call is sent to the apartment's thread, which looks the stub
// up, so a call after the apartment ended finds nothing and answers
// RPC_E_DISCONNECTED.  Stubs are added and their objects released only on the
// owner thread; the counts may move on any thread.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/lasterror.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "registration_internal.h"
#include "unknown_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Apartments

struct Apartment {
    explicit Apartment(DWORD t) : tid(t) {}
    const DWORD tid;
    std::atomic<bool> alive{true};

    struct Stub {
        ComPtr<IUnknown> object;
        LONG proxies;
    };
    std::mutex lock;
    std::map<DWORD, Stub> stubs;
    DWORD nextStub = 1;

    // On the owner thread: a new stub with one proxy reference.
    DWORD AddStub(IUnknown* object) {
        std::lock_guard g(lock);
        const DWORD id = nextStub++;
        stubs.emplace(id, Stub{ComPtr<IUnknown>(object), 1});
        return id;
    }
    ComPtr<IUnknown> Find(DWORD id) {
        std::lock_guard g(lock);
        auto it = stubs.find(id);
        return it == stubs.end() ? nullptr : it->second.object;
    }
    bool AddProxyRef(DWORD id) {
        std::lock_guard g(lock);
        auto it = stubs.find(id);
        if (it == stubs.end()) return false;
        ++it->second.proxies;
        return true;
    }
    // Drops one proxy reference; the object goes on the owner thread.
    void ReleaseProxyRef(DWORD id);
};
using ApartmentPtr = std::shared_ptr<Apartment>;

void Apartment::ReleaseProxyRef(DWORD id) {
    ComPtr<IUnknown> object;
    {
        std::lock_guard g(lock);
        auto it = stubs.find(id);
        if (it == stubs.end() || --it->second.proxies > 0) return;
        object = std::move(it->second.object);
        stubs.erase(it);
    }
    if (GetCurrentThreadId() == tid) return;  // released here, on the owner thread
    // The owner releases it when it next reads its queue; not waiting keeps a
    // thread that drops a proxy from hanging on an owner that is not pumping.
    // When the owner is gone, its apartment end released what it held and
    // this reference is the last one.
    zl::PostCallToThread(tid, [held = std::move(object)]() {});
}

struct ThreadApartment {
    int count = 0;
    zl::ApartmentKind kind = zl::ApartmentKind::None;
    ApartmentPtr sta;
    ~ThreadApartment();
};
thread_local ThreadApartment tApartment;

void EndApartment(ThreadApartment& ta) {
    if (ta.sta) {
        ta.sta->alive = false;
        std::map<DWORD, Apartment::Stub> stubs;
        {
            std::lock_guard g(ta.sta->lock);
            stubs.swap(ta.sta->stubs);
        }
        stubs.clear();  // releases the exported objects on their own thread
        ta.sta.reset();
    }
    ta.count = 0;
    ta.kind = zl::ApartmentKind::None;
}

ThreadApartment::~ThreadApartment() {
    if (count > 0) EndApartment(*this);
}

// ---------------------------------------------------------------------------
// The free-threaded marshaler: an inner unknown whose IMarshal part marks
// the aggregating object as callable from any thread.

class FreeThreadedMarshaler {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : inner_(this), marshal_(this), outer_(outer ? outer : &inner_) {}

    struct Inner : IUnknown {
        explicit Inner(FreeThreadedMarshaler* o) : owner(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (riid == IUnknown::iid) {
                *ppv = static_cast<IUnknown*>(this);
            } else if (riid == IMarshal::iid) {
                *ppv = static_cast<IMarshal*>(&owner->marshal_);
            } else {
                return E_NOINTERFACE;
            }
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ULONG(owner->refs_.fetch_add(1) + 1); }
        ULONG Release() override {
            const LONG left = owner->refs_.fetch_sub(1) - 1;
            if (left == 0) delete owner;
            return ULONG(left);
        }
        FreeThreadedMarshaler* owner;
    };
    struct Marshal : IMarshal {
        explicit Marshal(FreeThreadedMarshaler* o) : owner(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner->outer_->QueryInterface(riid, ppv); }
        ULONG AddRef() override { return owner->outer_->AddRef(); }
        ULONG Release() override { return owner->outer_->Release(); }
        FreeThreadedMarshaler* owner;
    };

    Inner inner_;
    Marshal marshal_;
    IUnknown* outer_;
    std::atomic<LONG> refs_{1};
};

bool IsFreeThreaded(IUnknown* p) {
    ComPtr<IMarshal> m;
    if (FAILED(p->QueryInterface(IMarshal::iid, m.put_void())) || !m) return false;
    return dynamic_cast<FreeThreadedMarshaler::Marshal*>(m.get()) != nullptr;
}

// ---------------------------------------------------------------------------
// Proxies

// {5B0E6C1A-3D2F-4F6B-9E51-7A0C2D4B8E11}: answered only by our proxies.
constexpr IID kIidProxy{0x5B0E6C1A, 0x3D2F, 0x4F6B, {0x9E, 0x51, 0x7A, 0x0C, 0x2D, 0x4B, 0x8E, 0x11}};

bool IsObjectVariant(const VARIANT& v) { return (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal; }

class DispatchProxy final : public IDispatch {
public:
    DispatchProxy(ApartmentPtr owner, DWORD stub) : owner_(std::move(owner)), stub_(stub) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ULONG(refs_.fetch_add(1) + 1); }
    ULONG Release() override {
        const LONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            owner_->ReleaseProxyRef(stub_);
            delete this;
        }
        return ULONG(left);
    }
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    const ApartmentPtr& Owner() const { return owner_; }
    DWORD Stub() const { return stub_; }
    // S_OK when the proxy can hand out riid; E_NOINTERFACE for any
    // interface it cannot carry.
    HRESULT Serve(REFIID riid);

private:
    // Runs f(object) on the owner thread; RPC_E_DISCONNECTED when it is gone.
    template <class F>
    HRESULT OnOwner(F f) {
        const ApartmentPtr owner = owner_;
        const DWORD stub = stub_;
        LRESULT r = RPC_E_DISCONNECTED;
        const bool sent = zl::SendToThreadAndWait(
            owner->tid,
            [&]() -> LRESULT {
                ComPtr<IUnknown> object = owner->alive ? owner->Find(stub) : nullptr;
                if (!object) return RPC_E_DISCONNECTED;
                return f(object.get());
            },
            &r);
        return sent ? HRESULT(r) : RPC_E_DISCONNECTED;
    }

    ApartmentPtr owner_;
    DWORD stub_;
    std::atomic<LONG> refs_{1};
};

// A pointer for thread `dst` to an object of the calling thread's apartment.
ComPtr<IUnknown> ExportObject(IUnknown* p, DWORD dst) {
    ComPtr<IUnknown> raw(p);
    ComPtr<IUnknown> proxyUnk;
    if (SUCCEEDED(p->QueryInterface(kIidProxy, proxyUnk.put_void())) && proxyUnk) {
        auto* proxy = static_cast<DispatchProxy*>(static_cast<IDispatch*>(proxyUnk.get()));
        if (proxy->Owner()->tid == dst) {
            // Going home: the owner thread gets its own object back.
            if (auto object = proxy->Owner()->Find(proxy->Stub())) return object;
            return raw;  // disconnected: the proxy answers that itself
        }
        if (!proxy->Owner()->AddProxyRef(proxy->Stub())) return raw;
        return ComPtr<IUnknown>::Attach(new DispatchProxy(proxy->Owner(), proxy->Stub()));
    }
    const ThreadApartment& ta = tApartment;
    if (ta.kind != zl::ApartmentKind::SingleThreaded || dst == ta.sta->tid || IsFreeThreaded(p)) return raw;
    const DWORD stub = ta.sta->AddStub(p);
    return ComPtr<IUnknown>::Attach(new DispatchProxy(ta.sta, stub));
}

// The proxy carries IDispatch alone: any other interface (a dual one
// included) would be called through a table the proxy does not have.
HRESULT DispatchProxy::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IUnknown::iid || riid == IDispatch::iid || riid == kIidProxy) {
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT DispatchProxy::Serve(REFIID riid) {
    return riid == IUnknown::iid || riid == IDispatch::iid ? S_OK : E_NOINTERFACE;
}

HRESULT DispatchProxy::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    return OnOwner([&](IUnknown* object) -> HRESULT {
        ComPtr<IDispatch> disp;
        if (FAILED(object->QueryInterface(IDispatch::iid, disp.put_void()))) return E_NOINTERFACE;
        return disp->GetTypeInfoCount(pctinfo);
    });
}

HRESULT DispatchProxy::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return OnOwner([&](IUnknown* object) -> HRESULT {
        ComPtr<IDispatch> disp;
        if (FAILED(object->QueryInterface(IDispatch::iid, disp.put_void()))) return E_NOINTERFACE;
        return disp->GetIDsOfNames(riid, names, count, lcid, ids);
    });
}

HRESULT DispatchProxy::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argErr) {
    const DWORD ownerTid = owner_->tid;
    // Object arguments travel as pointers usable on the owner thread.
    std::vector<VARIANT> args;
    std::vector<ComPtr<IUnknown>> exported;
    DISPPARAMS sent{nullptr, nullptr, 0, 0};
    if (params) {
        sent = *params;
        if (params->cArgs > 0) {
            if (!params->rgvarg) return E_INVALIDARG;
            args.assign(params->rgvarg, params->rgvarg + params->cArgs);
            for (VARIANT& a : args) {
                if (!IsObjectVariant(a)) continue;
                exported.push_back(ExportObject(a.punkVal, ownerTid));
                a.punkVal = exported.back().get();
            }
            sent.rgvarg = args.data();
        }
    }
    // An object result comes back as a pointer usable here.
    const DWORD callerTid = GetCurrentThreadId();
    VARIANT got;
    VariantInit(&got);
    ComPtr<IUnknown> gotObject;
    const HRESULT hr = OnOwner([&](IUnknown* object) -> HRESULT {
        ComPtr<IDispatch> disp;
        if (FAILED(object->QueryInterface(IDispatch::iid, disp.put_void()))) return E_NOINTERFACE;
        const HRESULT r = disp->Invoke(id, riid, lcid, flags, &sent, result ? &got : nullptr, excepInfo, argErr);
        if (IsObjectVariant(got)) {
            gotObject = ExportObject(got.punkVal, callerTid);
            got.punkVal->Release();
            got.punkVal = nullptr;
        }
        return r;
    });
    if (result) {
        if (gotObject) {
            const VARTYPE vt = got.vt;
            VariantInit(&got);
            got.vt = vt;
            if (vt == VT_DISPATCH && FAILED(gotObject->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&got.pdispVal))))
                got.vt = VT_EMPTY;
            if (vt == VT_UNKNOWN) got.punkVal = gotObject.Detach();
        }
        *result = got;
    }
    return hr;
}

// ---------------------------------------------------------------------------
// Marshalled pointers waiting in streams

struct MarshalEntry {
    ComPtr<IUnknown> raw;  // passes unchanged
    ApartmentPtr owner;    // or: a stub of this apartment, holding one proxy reference
    DWORD stub = 0;
};
std::mutex gMarshalLock;
std::map<ULONGLONG, MarshalEntry>& MarshalTable() {
    static auto* t = new std::map<ULONGLONG, MarshalEntry>;
    return *t;
}
ULONGLONG gNextToken = 1;

bool TakeEntry(ULONGLONG token, MarshalEntry* out) {
    std::lock_guard g(gMarshalLock);
    auto it = MarshalTable().find(token);
    if (it == MarshalTable().end()) return false;
    *out = std::move(it->second);
    MarshalTable().erase(it);
    return true;
}

void DropEntry(MarshalEntry& e) {
    if (e.owner) e.owner->ReleaseProxyRef(e.stub);
    e.raw = nullptr;
}

// ---------------------------------------------------------------------------
// Classes

std::mutex gClassLock;
std::map<CLSID, ComPtr<IClassFactory>>& ClassTable() {
    static auto* t = new std::map<CLSID, ComPtr<IClassFactory>>;
    return *t;
}

struct Server {
    HMODULE module;
    PFN_DllGetClassObject getClassObject;
    PFN_DllCanUnloadNow canUnloadNow;
    PFN_DllGetTypeLibrary getTypeLibrary;  // null: the library declares no type library
};
std::mutex gServerLock;
std::map<std::string, Server>& Servers() {  // by folded path
    static auto* t = new std::map<std::string, Server>;
    return *t;
}

// The default value of HKCR\<path>; false when the key or value is missing.
bool ReadClassesRootValue(const std::string& path, const char* name, std::string* out) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        std::string value(size, '\0');
        ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
             ERROR_SUCCESS;
        value.resize(std::min<size_t>(size, value.size()));
        while (!value.empty() && value.back() == '\0') value.pop_back();
        *out = value;
    }
    RegCloseKey(key);
    return ok;
}

HRESULT LoadServer(const std::string& path, Server* out) {
    const std::string folded = zl::AnsiFold(path);
    std::lock_guard g(gServerLock);
    auto it = Servers().find(folded);
    if (it != Servers().end()) {
        *out = it->second;
        return S_OK;
    }
    // A library the registry names runs in this process: only one no other
    // user can replace is loaded (module.h).
    const HMODULE module = zl::LoadOwnLibrary(path.c_str());
    if (!module) return GetLastError() == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : CO_E_DLLNOTFOUND;
    Server s{module, reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject")),
             reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow")),
             reinterpret_cast<PFN_DllGetTypeLibrary>(GetProcAddress(module, "DllGetTypeLibrary"))};
    if (!s.getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    Servers().emplace(folded, s);
    *out = s;
    return S_OK;
}

bool NeedsApartment() { return tApartment.count == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Apartments

HRESULT CoInitializeEx(void*, DWORD dwCoInit) {
    const auto kind = (dwCoInit & COINIT_APARTMENTTHREADED) ? zl::ApartmentKind::SingleThreaded
                                                             : zl::ApartmentKind::MultiThreaded;
    // The thread's record first: thread-locals end in reverse order, so an
    // apartment left open at the thread's end still has its thread id while
    // it releases what it exported.
    const DWORD tid = GetCurrentThreadId();
    ThreadApartment& ta = tApartment;
    if (ta.count > 0) {
        if (ta.kind != kind) return RPC_E_CHANGED_MODE;
        ++ta.count;
        return S_FALSE;
    }
    ta.count = 1;
    ta.kind = kind;
    if (kind == zl::ApartmentKind::SingleThreaded) ta.sta = std::make_shared<Apartment>(tid);
    return S_OK;
}

HRESULT CoInitialize(void* pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    ThreadApartment& ta = tApartment;
    if (ta.count == 0) return;
    if (--ta.count == 0) EndApartment(ta);
}

namespace zl {

ApartmentKind CurrentApartment() { return tApartment.count > 0 ? tApartment.kind : ApartmentKind::None; }

HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory) {
    if (!factory) return E_POINTER;
    std::lock_guard g(gClassLock);
    ClassTable()[clsid] = ComPtr<IClassFactory>(factory);
    return S_OK;
}

HRESULT RevokeClassObject(REFCLSID clsid) {
    ComPtr<IClassFactory> gone;
    {
        std::lock_guard g(gClassLock);
        auto it = ClassTable().find(clsid);
        if (it == ClassTable().end()) return E_INVALIDARG;
        gone = std::move(it->second);
        ClassTable().erase(it);
    }
    return S_OK;
}

}  // namespace zl

// ---------------------------------------------------------------------------
// Classes

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (NeedsApartment()) return CO_E_NOTINITIALIZED;
    if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    {
        ComPtr<IClassFactory> local;
        {
            std::lock_guard g(gClassLock);
            auto it = ClassTable().find(rclsid);
            if (it != ClassTable().end()) local = it->second;
        }
        if (local) return local->QueryInterface(riid, ppv);
    }
    std::string path;
    if (!ReadClassesRootValue("CLSID\\" + zl::GuidToString(rclsid) + "\\InprocServer32", nullptr, &path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    Server server;
    if (HRESULT hr = LoadServer(path, &server); FAILED(hr)) return hr;
    return server.getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IClassFactory::iid, factory.put_void());
        FAILED(hr))
        return hr;
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    std::string progId = zl::Utf16ToAnsi(std::u16string_view(lpszProgID));
    // A version-independent ProgID may name its class only through CurVer;
    // a few hops at most (a loop in the registry must not hang us).
    for (int hop = 0; hop < 4 && !progId.empty(); ++hop) {
        if (progId.find('\\') != std::string::npos) break;  // a ProgID is one key name
        std::string text;
        if (ReadClassesRootValue(progId + "\\CLSID", nullptr, &text)) {
            return zl::GuidFromString(text, lpclsid) ? S_OK : CO_E_CLASSSTRING;
        }
        std::string next;
        if (!ReadClassesRootValue(progId + "\\CurVer", nullptr, &next)) break;
        progId = next;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::string text;
    if (!ReadClassesRootValue("CLSID\\" + zl::GuidToString(clsid) + "\\ProgID", nullptr, &text) || text.empty())
        return REGDB_E_CLASSNOTREG;
    const std::u16string wide = zl::AnsiToUtf16(text);
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *lplpszProgID = out;
    return S_OK;
}

namespace {

// The registered versions of a type library, as "major.minor" key names (hexadecimal).
std::vector<std::pair<WORD, WORD>> RegisteredVersions(const std::string& libKey) {
    std::vector<std::pair<WORD, WORD>> versions;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return versions;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        unsigned major = 0, minor = 0;
        char tail = 0;
        if (std::sscanf(name, "%x.%x%c", &major, &minor, &tail) == 2 && major <= 0xFFFF && minor <= 0xFFFF)
            versions.emplace_back(WORD(major), WORD(minor));
    }
    RegCloseKey(key);
    return versions;
}

}  // namespace

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** pptlib) {
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    const std::string libKey = zl::reg::TypeLibKey(rguid);
    int best = -1;
    for (const auto& [major, minor] : RegisteredVersions(libKey))
        if (major == wVerMajor && minor >= wVerMinor && int(minor) > best) best = minor;
    if (best < 0) return TYPE_E_LIBNOTREGISTERED;
    const std::string version = zl::reg::TypeLibVersion(wVerMajor, WORD(best));
    std::string path;
    if (!ReadClassesRootValue(libKey + "\\" + version + "\\0\\linux", nullptr, &path) || path.empty())
        return TYPE_E_LIBNOTREGISTERED;
    Server server;
    if (FAILED(LoadServer(path, &server)) || !server.getTypeLibrary) return TYPE_E_CANTLOADLIBRARY;
    const HRESULT hr = server.getTypeLibrary(rguid, pptlib);
    return FAILED(hr) ? TYPE_E_CANTLOADLIBRARY : hr;
}

void CoFreeUnusedLibraries() {
    std::vector<HMODULE> unload;
    {
        std::lock_guard g(gServerLock);
        for (auto it = Servers().begin(); it != Servers().end();) {
            if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
                unload.push_back(it->second.module);
                it = Servers().erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HMODULE m : unload) FreeLibrary(m);
}

// ---------------------------------------------------------------------------
// Marshalling

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal) return E_POINTER;
    auto* ftm = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
    if (!ftm) return E_OUTOFMEMORY;
    *ppunkMarshal = &ftm->inner_;
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, IStream** ppStm) {
    if (!ppStm) return E_INVALIDARG;
    *ppStm = nullptr;
    if (!pUnk) return E_INVALIDARG;
    if (NeedsApartment()) return CO_E_NOTINITIALIZED;
    ComPtr<IUnknown> object;
    if (HRESULT hr = pUnk->QueryInterface(riid, object.put_void()); FAILED(hr)) return hr;
    MarshalEntry entry;
    ComPtr<IUnknown> proxyUnk;
    const ThreadApartment& ta = tApartment;
    if (SUCCEEDED(object->QueryInterface(kIidProxy, proxyUnk.put_void())) && proxyUnk) {
        // A proxy passes on: the new one names the same owner.
        auto* proxy = static_cast<DispatchProxy*>(static_cast<IDispatch*>(proxyUnk.get()));
        if (!proxy->Owner()->AddProxyRef(proxy->Stub())) return RPC_E_DISCONNECTED;
        entry.owner = proxy->Owner();
        entry.stub = proxy->Stub();
    } else if (ta.kind == zl::ApartmentKind::SingleThreaded && !IsFreeThreaded(object.get())) {
        entry.owner = ta.sta;
        entry.stub = ta.sta->AddStub(object.get());
    } else {
        entry.raw = object;
    }
    ULONGLONG token;
    {
        std::lock_guard g(gMarshalLock);
        token = gNextToken++;
        MarshalTable().emplace(token, std::move(entry));
    }
    // The stream holds the token; a token never read is dropped with it.
    std::vector<BYTE> bytes(sizeof token);
    std::memcpy(bytes.data(), &token, sizeof token);
    auto stream = zl::MemoryStream::MakeObject(std::move(bytes), true);
    stream->WhenReleased([token] {
        MarshalEntry e;
        if (TakeEntry(token, &e)) DropEntry(e);
    });
    *ppStm = static_cast<IStream*>(stream.Detach());
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* pStm, REFIID iid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (!pStm) return E_INVALIDARG;
    ComPtr<IStream> stream = ComPtr<IStream>::Attach(pStm);
    if (NeedsApartment()) return CO_E_NOTINITIALIZED;
    ULONGLONG token = 0;
    ULONG read = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(stream->Read(&token, sizeof token, &read)) || read != sizeof token) return E_INVALIDARG;
    MarshalEntry entry;
    if (!TakeEntry(token, &entry)) return CO_E_OBJNOTCONNECTED;
    if (entry.raw) return entry.raw->QueryInterface(iid, ppv);
    if (entry.owner->tid == GetCurrentThreadId()) {
        // Unmarshalled at home: the object itself.
        ComPtr<IUnknown> object = entry.owner->Find(entry.stub);
        const HRESULT hr = object ? object->QueryInterface(iid, ppv) : RPC_E_DISCONNECTED;
        DropEntry(entry);
        return hr;
    }
    if (!entry.owner->alive) {
        DropEntry(entry);
        return RPC_E_DISCONNECTED;
    }
    auto* proxy = new DispatchProxy(entry.owner, entry.stub);  // takes the entry's proxy reference
    const HRESULT hr = proxy->Serve(iid);
    if (FAILED(hr)) {
        proxy->Release();
        return hr;
    }
    *ppv = static_cast<IDispatch*>(proxy);
    return S_OK;
}
