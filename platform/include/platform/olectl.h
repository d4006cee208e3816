// OLE control hosting as the toolkit uses it: the OLE font object (IFont,
// OleCreateFontIndirect), the in-place interfaces through which a host
// window gives a control its place, and the "AtlAxWin7" host window class.
//
// An "AtlAxWin7" window reads its window text at creation as a CLSID text
// ("{…}") or a ProgID, creates that class with CoCreateInstance (the thread
// must have joined an apartment) and keeps the control until WM_DESTROY.
// When the control answers IOleObject it gets a client site and is activated
// in place inside the host window (DoVerb OLEIVERB_INPLACEACTIVATE with the
// host's client rectangle); later sizes of the host reach it through
// IOleInPlaceObject::SetObjectRects and showing or hiding through DoVerb
// OLEIVERB_SHOW / OLEIVERB_HIDE.  WM_DESTROY closes it (IOleObject::Close,
// SetClientSite(null)) and releases it.  A creation failure leaves the host
// window without a control (AtlAxGetControl then answers E_FAIL).
#pragma once

#include "platform/com.h"
#include "platform/windows.h"

struct IMoniker;
struct IDataObject;
struct IEnumOLEVERB;
struct IAdviseSink;
struct IEnumSTATDATA;
struct IOleContainer;
struct LOGPALETTE;
struct TEXTMETRICW;
using TEXTMETRICOLE = TEXTMETRICW;

inline constexpr LONG OLEIVERB_PRIMARY = 0, OLEIVERB_SHOW = -1, OLEIVERB_OPEN = -2, OLEIVERB_HIDE = -3,
                      OLEIVERB_UIACTIVATE = -4, OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1, OLECLOSE_PROMPTSAVE = 2;

struct IOleClientSite : IUnknown {
    ZL_IID(0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};

struct IOleObject : IUnknown {
    ZL_IID(0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR obj) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
    virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, const RECT* pos) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* type) = 0;
    virtual HRESULT SetExtent(DWORD aspect, SIZE* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZE* size) = 0;
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** e) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* pal) = 0;
};

struct IOleWindow : IUnknown {
    ZL_IID(0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT GetWindow(HWND* hwnd) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};

struct IOleInPlaceObject : IOleWindow {
    ZL_IID(0x00000113, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(const RECT* pos, const RECT* clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};

struct IOleInPlaceUIWindow;

// The active control's side of keyboard handling: the host hands it each
// key message before its own accelerator processing (S_OK: the control
// took the message; S_FALSE: the host goes on).
struct IOleInPlaceActiveObject : IOleWindow {
    ZL_IID(0x00000117, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};

// The OLE font object.  Sizes are points in CY (x 10000).
struct IFont : IUnknown {
    ZL_IID(0xBEF6E002, 0xA874, 0x101A, 0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Size(CY* size) = 0;
    virtual HRESULT put_Size(CY size) = 0;
    virtual HRESULT get_Bold(BOOL* bold) = 0;
    virtual HRESULT put_Bold(BOOL bold) = 0;
    virtual HRESULT get_Italic(BOOL* italic) = 0;
    virtual HRESULT put_Italic(BOOL italic) = 0;
    virtual HRESULT get_Underline(BOOL* underline) = 0;
    virtual HRESULT put_Underline(BOOL underline) = 0;
    virtual HRESULT get_Strikethrough(BOOL* strike) = 0;
    virtual HRESULT put_Strikethrough(BOOL strike) = 0;
    virtual HRESULT get_Weight(SHORT* weight) = 0;
    virtual HRESULT put_Weight(SHORT weight) = 0;
    virtual HRESULT get_Charset(SHORT* charset) = 0;
    virtual HRESULT put_Charset(SHORT charset) = 0;
    // The font's GDI font, owned by the font object (valid while it lives and keeps its attributes).
    virtual HRESULT get_hFont(HFONT* font) = 0;
    virtual HRESULT Clone(IFont** clone) = 0;
    virtual HRESULT IsEqual(IFont* other) = 0;
    virtual HRESULT SetRatio(LONG logical, LONG himetric) = 0;
    virtual HRESULT QueryTextMetrics(TEXTMETRICOLE* tm) = 0;
    virtual HRESULT AddRefHfont(HFONT font) = 0;
    virtual HRESULT ReleaseHfont(HFONT font) = 0;
    virtual HRESULT SetHdc(HDC hdc) = 0;
};

// In-memory record: the name pointer is pointer-sized.
struct FONTDESC {
    UINT cbSizeofstruct;
    LPOLESTR lpstrName;
    CY cySize;
    SHORT sWeight;
    SHORT sCharset;
    BOOL fItalic;
    BOOL fUnderline;
    BOOL fStrikethrough;
};

// A new font object (IFont only) from the description; null description:
// 8 points of the default GUI face.
HRESULT OleCreateFontIndirect(FONTDESC* desc, REFIID riid, void** ppv);

// Registers the "AtlAxWin7" host class (done on first use anyway).
BOOL AtlAxWinInit();
// The control hosted by an "AtlAxWin7" window, AddRef'd.  E_FAIL without one.
HRESULT AtlAxGetControl(HWND host, IUnknown** control);
// A host's message loop calls this for each message before it translates and
// dispatches it: a keyboard message addressed to a window inside an
// "AtlAxWin7" window (the nearest such ancestor, the window itself included)
// is offered to that control's IOleInPlaceActiveObject::TranslateAccelerator.
// TRUE when the control took it (S_OK): the loop then leaves it undispatched.
BOOL AtlAxPreTranslateMessage(MSG* msg);
