// The COM runtime: apartments, class lookup, ProgIDs, library unloading and
// marshalling of interface pointers between threads.
//
// Apartments.  A thread joins a single-threaded apartment (STA, the thread
// itself) or the one multithreaded apartment (MTA) with CoInitializeEx.
// Calls that need an apartment answer CO_E_NOTINITIALIZED on a thread that
// has none.
//
// Classes are found first in the process-local table (RegisterClassObject;
// tests install fakes there), then through HKCR\CLSID\{…}\InprocServer32:
// its default value names the library, which is loaded once, kept, and asked
// through DllGetClassObject.  The library is loaded only when no user but
// this one and root can replace it (zl::LoadOwnLibrary, module.h); another
// is not, and the class answers E_ACCESSDENIED.  Objects are always created on the calling
// thread, whatever their "ThreadingModel" value: the system's classes are
// "Apartment" or "Both" and are created by the thread that uses them; a
// thread that hands an object to another thread marshals it (below).
//
// Marshalling.  A pointer marshalled on an STA thread and unmarshalled on
// another thread becomes a proxy: every call on it runs on the owner thread
// (through zl::SendToThreadAndWait), while the calling thread keeps running
// calls sent to it, so the owner may call back during the call.  Proxies
// serve IDispatch: IUnknown, IDispatch and any IID the object answers, with
// only the IUnknown and IDispatch methods callable (a dispinterface or a dual
// interface used through Invoke).  VT_DISPATCH and VT_UNKNOWN arguments and
// results of Invoke are marshalled the same way.  Once the owner apartment
// ends (CoUninitialize or the thread's end), calls answer RPC_E_DISCONNECTED.
// Pointers marshalled in the MTA, or of objects that aggregate the
// free-threaded marshaler, pass unchanged; so do pointers unmarshalled in
// their own apartment.
#pragma once

#include "platform/com.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER;

inline constexpr HRESULT CO_E_OBJNOTCONNECTED = HRESULT(0x800401FDu);

// The marker interface of marshalling; only its identity is used here.
struct IMarshal : IUnknown {
    ZL_IID(0x00000003, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
};

// S_OK; S_FALSE when the thread already has that model; RPC_E_CHANGED_MODE
// when it has the other one.  Each success needs one CoUninitialize.
HRESULT CoInitialize(void* pvReserved);
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
// The last call ends the thread's apartment: objects it exported are
// released and their proxies disconnected.
void CoUninitialize();

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pServerInfo, REFIID riid, void** ppv);
// REGDB_E_CLASSNOTREG, CO_E_DLLNOTFOUND, CO_E_ERRORINDLL (no
// DllGetClassObject), CLASS_E_CLASSNOTAVAILABLE, or the factory's result.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);

// HKCR\<ProgID>\CLSID, following HKCR\<ProgID>\CurVer for a version-
// independent ProgID without a CLSID of its own.  CO_E_CLASSSTRING when the
// ProgID is unknown.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
// HKCR\CLSID\{…}\ProgID into task memory; REGDB_E_CLASSNOTREG without one.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// An inner unknown to aggregate: the object answers IMarshal with it, which
// marks it usable from any thread (marshalling then passes the pointer).
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

// Marshals on the owner's thread; the stream is handed to another thread,
// which unmarshals it once.  Releasing an unused stream frees its reference.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, IStream** ppStm);
HRESULT CoGetInterfaceAndReleaseStream(IStream* pStm, REFIID iid, void** ppv);

namespace zl {

// The process-local class table, searched before the registry.  The table
// holds a reference to the factory until it is revoked.
HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory);
HRESULT RevokeClassObject(REFCLSID clsid);

// The apartment of the calling thread.
enum class ApartmentKind { None, SingleThreaded, MultiThreaded };
ApartmentKind CurrentApartment();

}  // namespace zl
