// Type libraries built in memory from a deliverable's declarations: the
// library (LIBID, name, version, help string), its dual and dispatch
// interfaces (their members are the dispatch tables the classes already
// answer Invoke from, dispatch.h) and its coclasses with their default and
// source interfaces. ITypeLib and ITypeInfo read these declarations; nothing
// is compiled or written to a file.
//
// What the descriptions say:
// - a library: its attributes (SYS_WIN64, LCID 0), the type infos of its
//   interfaces first and then of its coclasses, in declaration order;
// - a dual interface or dispinterface: TKIND_DISPATCH (dual ones flagged
//   dual and dispatchable); a custom interface: TKIND_INTERFACE; one FUNCDESC per table entry (FUNC_DISPATCH, the entry's
//   kind, the [out, retval] type as the function's type, the other parameters
//   with their types and names, optional ones flagged PARAMFLAG_FOPT and those
//   with a default also PARAMFLAG_FHASDEFAULT with the value (of the
//   parameter's type) in pparamdescex; an entry with no signature takes any
//   arguments: cParamsOpt -1, VARIANT result);
// - a coclass: creatable (a control where declared so), its default
//   interface and, when it has one, its default source interface.
// GetIDsOfNames and Invoke of an interface's type info answer as the table's
// IDispatch does (Invoke calls the instance's IDispatch::Invoke).
//
// Registration (RegisterTypeLibrary) writes below HKCR
//   TypeLib\{libid}\<major>.<minor> = help string, with \0\linux = the
//   library's path, \FLAGS = "0" and \HELPDIR = its folder;
// UnregisterTypeLibrary removes that version's key (and the LIBID's key when
// no other version is left). LoadRegTypeLib (comrt.h's server table) loads
// the registered library and asks its DllGetTypeLibrary export.
#pragma once

#include <span>

#include "platform/com.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"

using HREFTYPE = DWORD;

enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS,
                TKIND_UNION, TKIND_MAX };
enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum CALLCONV { CC_FASTCALL, CC_CDECL, CC_MSCPASCAL, CC_PASCAL = CC_MSCPASCAL, CC_MACPASCAL, CC_STDCALL };
enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum DESCKIND { DESCKIND_NONE, DESCKIND_FUNCDESC, DESCKIND_VARDESC, DESCKIND_TYPECOMP, DESCKIND_IMPLICITAPPOBJ };

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1, TYPEFLAG_FCANCREATE = 0x2, TYPEFLAG_FCONTROL = 0x20,
                      TYPEFLAG_FDUAL = 0x40, TYPEFLAG_FDISPATCHABLE = 0x1000;
inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1, IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr USHORT PARAMFLAG_NONE = 0, PARAMFLAG_FIN = 0x1, PARAMFLAG_FOUT = 0x2, PARAMFLAG_FRETVAL = 0x8,
                        PARAMFLAG_FOPT = 0x10, PARAMFLAG_FHASDEFAULT = 0x20;
inline constexpr MEMBERID MEMBERID_NIL = -1;
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HRESULT(0x8002801Du);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = HRESULT(0x80029C4Au);

struct ARRAYDESC;
// The default value of a parameter flagged PARAMFLAG_FHASDEFAULT.
struct PARAMDESCEX {
    ULONG cBytes;
    VARIANT varDefaultValue;
};
struct VARDESC;
struct ITypeComp;
struct ITypeLib;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        ARRAYDESC* lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};
struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};
struct PARAMDESC {
    PARAMDESCEX* pparamdescex;
    USHORT wParamFlags;
};
struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};
struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};
struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeInfo : IUnknown {
    ZL_IID(0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                                WORD* pwOrdinal) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) = 0;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
    virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};

struct ITypeLib : IUnknown {
    ZL_IID(0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                     BSTR* pBstrHelpFile) = 0;
    virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
    virtual HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                             USHORT* pcFound) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
};

// A class's type information, for IProvideClassInfo.
struct IProvideClassInfo : IUnknown {
    ZL_IID(0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;
};
inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
struct IProvideClassInfo2 : IProvideClassInfo {
    ZL_IID(0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;
};

namespace zl {

enum class InterfaceKind {
    Dual,      // TKIND_DISPATCH, flagged dual: described by its dispatch table
    Dispatch,  // a dispinterface (event interfaces)
    Custom,    // TKIND_INTERFACE over IUnknown, called through its vtable: named, members not described
};

// One interface of a library. `members` is the dispatch table its class
// answers (null: no members described, such as an event interface nobody
// fires or a custom interface).
struct TypeLibInterface {
    const IID* iid;
    const char* name;
    const char* help;  // may be null
    InterfaceKind kind;
    DispTable (*members)();
};

// One coclass: its default interface and, when it fires events, its default
// source interface (both declared in the same library).
struct TypeLibCoClass {
    const CLSID* clsid;
    const char* name;
    const char* help;  // may be null
    const IID* defaultInterface;
    const IID* source;  // may be null
    bool control;       // flagged as a control
};

struct TypeLibrary {
    const GUID* libid;
    const char* name;
    WORD major;
    WORD minor;
    const char* help;  // may be null
    std::span<const TypeLibInterface> interfaces;
    std::span<const TypeLibCoClass> coclasses;
};

// An ITypeLib over the declaration; `module` (may be null) is held while it
// or any type info from it lives.
HRESULT CreateTypeLib(const TypeLibrary& library, ModuleLock* module, ITypeLib** lib);
// GetLibraryTypeInfo (dispatch.h) answers TYPE_E_ELEMENTNOTFOUND for a GUID
// the library does not declare.

// The registry entries of a library (see above); SELFREG_E_TYPELIB when they
// cannot be written.
inline constexpr HRESULT SELFREG_E_TYPELIB = HRESULT(0x80040200u);
HRESULT RegisterTypeLibrary(const TypeLibrary& library, const void* addressInLibrary);
HRESULT UnregisterTypeLibrary(const TypeLibrary& library);

}  // namespace zl

// The registered library of that LIBID whose version has this major number
// and at least this minor one (the highest such): TYPE_E_LIBNOTREGISTERED
// when none is registered, TYPE_E_CANTLOADLIBRARY when its library cannot
// be loaded or does not answer for it.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);

// The export a server with a type library answers LoadRegTypeLib through.
// The server's classes name the same library in their TypeLib().
using PFN_DllGetTypeLibrary = HRESULT (*)(REFGUID libid, ITypeLib** lib);

// The exports of a server and of its type library: DllRegisterServer also
// registers the library, DllUnregisterServer removes it, DllGetTypeLibrary
// hands it out.
#define ZL_TYPE_LIBRARY_EXPORT(library)                                                                   \
    extern "C" [[gnu::visibility("default")]] HRESULT DllGetTypeLibrary(REFGUID libid, ITypeLib** lib) { \
        if (!lib) return E_POINTER;                                                                       \
        *lib = nullptr;                                                                                   \
        if (libid != *(library).libid) return TYPE_E_ELEMENTNOTFOUND;                                     \
        return ::zl::CreateTypeLib(library, &::zl::ThisModule(), lib);                                    \
    }

namespace zl {
// DllRegisterServer of a server with a type library: the classes, the
// control keys of those that are controls, then the library, in one
// registry transaction (all there afterwards, or none).
HRESULT RegisterLibraryServer(std::span<const ServerClass> classes, std::span<const ControlClass> controls,
                              const TypeLibrary& library, const void* addressInLibrary);
// DllUnregisterServer of such a server: the library's keys and the classes',
// in one transaction; SELFREG_E_CLASS with nothing removed when it fails.
HRESULT UnregisterLibraryServer(std::span<const ServerClass> classes, const TypeLibrary& library);
}  // namespace zl

// The exports of a server some of whose classes are ActiveX controls, with
// its type library (controls: a zl::ControlClass array).
#define ZL_COM_CONTROL_SERVER_EXPORTS(classes, controls, library)                                              \
    ZL_COM_CLASS_OBJECT_EXPORTS(classes)                                                                       \
    extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {                                    \
        return ::zl::RegisterLibraryServer(classes, controls, library,                                         \
                                           reinterpret_cast<const void*>(&DllRegisterServer));                 \
    }                                                                                                          \
    extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {                                  \
        return ::zl::UnregisterLibraryServer(classes, library);                                                \
    }                                                                                                          \
    ZL_TYPE_LIBRARY_EXPORT(library)

// The exports of a server without controls, with its type library.
#define ZL_COM_LIBRARY_SERVER_EXPORTS(classes, library) \
    ZL_COM_CONTROL_SERVER_EXPORTS(classes, std::span<const ::zl::ControlClass>(), library)
