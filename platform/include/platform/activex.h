// The standard interfaces of a full ActiveX control, as hosts call them:
// views (IViewObject, IViewObject2, IViewObjectEx), windowless in-place
// activation (answered, never taken: the controls always have a window),
// IOleControl, persistence (IPersist, IPersistStreamInit, IPersistStorage),
// property pages, quick activation, data transfer (IDataObject) and class
// information (typelib.h). Declared in Windows' vtable order; records that
// hold pointers keep them pointer-sized. control_frame.h builds them once
// for every control (zl::StandardControlInterfaces).
#pragma once

#include "platform/com.h"
#include "platform/globalmem.h"
#include "platform/olectl.h"
#include "platform/typelib.h"
#include "platform/windows.h"

// Declared only so the interfaces below can take pointers to them.
struct IStorage;
struct IEnumFORMATETC;
struct IEnumSTATDATA;
struct IDropTarget;
struct IPropertyNotifySink;
struct IOleControlSite;
struct LOGPALETTE;

using CLIPFORMAT = WORD;
using SIZEL = SIZE;
using LPCRECTL = const RECT*;

// Bit flags, so aspects can be combined in masks such as the aspects argument of SetAdvise.
inline constexpr DWORD DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8;
// Bit flags naming storage media: a FORMATETC can accept several at once, while a STGMEDIUM holds
// one. TYMED_NULL means no medium.
inline constexpr DWORD TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8, TYMED_GDI = 16,
                       TYMED_MFPICT = 32, TYMED_ENHMF = 64, TYMED_NULL = 0;
inline constexpr DWORD VIEWSTATUS_OPAQUE = 1, VIEWSTATUS_SOLIDBKGND = 2;
inline constexpr DWORD HITRESULT_OUTSIDE = 0, HITRESULT_HIT = 3;
// The error codes have the high bit set; DATA_S_SAMEFORMATETC has it clear and is a success code.
inline constexpr HRESULT DV_E_FORMATETC = HRESULT(0x80040064u), DV_E_TYMED = HRESULT(0x80040069u),
                         DV_E_DVASPECT = HRESULT(0x8004006Bu), DV_E_LINDEX = HRESULT(0x80040068u),
                         OLE_E_ADVISENOTSUPPORTED = HRESULT(0x80040003u), VIEW_E_DRAW = HRESULT(0x80040140u),
                         DATA_S_SAMEFORMATETC = HRESULT(0x00040130u);

struct DVTARGETDEVICE;
// cb carries the size of the record.
struct DVEXTENTINFO {
    ULONG cb;
    DWORD dwExtentMode;
    SIZEL sizelProposed;
};

// Describes data asked for or offered: the clipboard format, the target device (null for none),
// the aspect, lindex, and the acceptable media in tymed.
struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

// tymed tells which member of the union is valid.
struct STGMEDIUM {
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        void* hMetaFilePict;
        void* hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    // When non-null, ReleaseStgMedium releases this interface instead of freeing the medium's
    // contents itself.
    IUnknown* pUnkForRelease;
};
// Frees what the medium holds (a GDI bitmap, a global block, an interface).
void ReleaseStgMedium(STGMEDIUM* medium);

// A counted array; GetPages fills pElems with memory that the caller frees with CoTaskMemFree.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

// cAccel counts the entries in the hAccel table.
struct CONTROLINFO {
    ULONG cb;
    void* hAccel;
    USHORT cAccel;
    DWORD dwFlags;
};

// The host's side of quick activation: its sites, sinks and ambient values handed over in one
// call. cbSize tells the control how much of the record the host filled in.
struct QACONTAINER {
    ULONG cbSize;
    IOleClientSite* pClientSite;
    IAdviseSink* pAdviseSink;
    IPropertyNotifySink* pPropertyNotifySink;
    IUnknown* pUnkEventSink;
    DWORD dwAmbientFlags;
    COLORREF colorFore;
    COLORREF colorBack;
    IFont* pFont;
    IUnknown* pUndoMgr;
    DWORD dwAppearance;
    LONG lcid;
    void* hpal;
    IUnknown* pBindHost;
    IOleControlSite* pOleControlSite;
    IUnknown* pServiceProvider;
};

// Filled in by the control; the cookies identify the connections it made to the host's event and
// property-notify sinks.
struct QACONTROL {
    ULONG cbSize;
    DWORD dwMiscStatus;
    DWORD dwViewStatus;
    DWORD dwEventCookie;
    DWORD dwPropNotifyCookie;
    DWORD dwPointerActivationPolicy;
};

// The notifications return nothing, so the sender cannot learn whether a sink handled them.
struct IAdviseSink : IUnknown {
    ZL_IID(0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG index) = 0;
    virtual void OnRename(IMoniker* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;
};

struct IViewObject : IUnknown {
    ZL_IID(0x0000010D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    // pfnContinue, when given, is called with dwContinue during a long draw, and a FALSE return
    // stops the drawing.
    virtual HRESULT Draw(DWORD aspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev, HDC hdcDraw,
                         LPCRECTL bounds, LPCRECTL wBounds, BOOL (*pfnContinue)(ULONG_PTR), ULONG_PTR dwContinue) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                                LOGPALETTE** colorSet) = 0;
    // Freeze hands back a cookie in freeze, which Unfreeze takes to end that freeze.
    virtual HRESULT Freeze(DWORD aspect, LONG lindex, void* pvAspect, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) = 0;
};

struct IViewObject2 : IViewObject {
    ZL_IID(0x00000127, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    // Extents are given in HIMETRIC units.
    virtual HRESULT GetExtent(DWORD aspect, LONG lindex, DVTARGETDEVICE* ptd, SIZEL* size) = 0;
};

struct IViewObjectEx : IViewObject2 {
    ZL_IID(0x3AF24292, 0x0C96, 0x11CE, 0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8);
    virtual HRESULT GetRect(DWORD aspect, RECT* rect) = 0;
    virtual HRESULT GetViewStatus(DWORD* status) = 0;
    // hit receives one of the HITRESULT values declared above.
    virtual HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT loc, LONG closeHint, DWORD* hit) = 0;
    virtual HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* loc, LONG closeHint, DWORD* hit) = 0;
    virtual HRESULT GetNaturalExtent(DWORD aspect, LONG lindex, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                                     DVEXTENTINFO* info, SIZEL* size) = 0;
};

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    ZL_IID(0x1C2056CC, 0x5EF4, 0x101B, 0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29);
    virtual HRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    virtual HRESULT GetDropTarget(IDropTarget** target) = 0;
};

struct IOleControl : IUnknown {
    ZL_IID(0xB196B288, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
    virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
    virtual HRESULT OnMnemonic(MSG* msg) = 0;
    virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
    virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};

struct IPersist : IUnknown {
    ZL_IID(0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

// The host calls either Load or InitNew once, before any other use of the object's state.
struct IPersistStreamInit : IPersist {
    ZL_IID(0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULONGLONG* size) = 0;
    virtual HRESULT InitNew() = 0;
};

// The parts of a compound file a control's storage persistence uses.
struct IStorage : IUnknown {
    ZL_IID(0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) = 0;
};
// STGM_READ is 0, so read access is the default when no access flag is given.
inline constexpr DWORD STGM_READ = 0x0, STGM_WRITE = 0x1, STGM_READWRITE = 0x2, STGM_SHARE_EXCLUSIVE = 0x10,
                       STGM_CREATE = 0x1000;

struct IPersistStorage : IPersist {
    ZL_IID(0x0000010A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    // Asks the object to let go of its storage until SaveCompleted hands one back.
    virtual HRESULT HandsOffStorage() = 0;
};

struct ISpecifyPropertyPages : IUnknown {
    ZL_IID(0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

struct IQuickActivate : IUnknown {
    ZL_IID(0xCF51ED10, 0x62FE, 0x11CF, 0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36);
    // One call that takes the place of the host's separate site, advise and ambient-property
    // calls.
    virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
    virtual HRESULT SetContentExtent(SIZEL* size) = 0;
    virtual HRESULT GetContentExtent(SIZEL* size) = 0;
};

struct IDataObject : IUnknown {
    ZL_IID(0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    // DAdvise returns a connection number, which DUnadvise takes to end that advise.
    virtual HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** e) = 0;
};
