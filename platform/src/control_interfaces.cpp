// The standard interfaces of a full ActiveX control (see control_frame.h).
// Each part is a small object inside the control whose IUnknown is the
// control's: they live and die with it.
#include <cstring>

#include "platform/control_frame.h"
#include "platform/gdi.h"

namespace zl {
namespace {

constexpr LONG kHimetricPerInch = 2540;
constexpr LONG kPixelsPerInch = 96;
// kExtentBytes is also the exact size GetSizeMax reports.
constexpr ULONG kExtentBytes = 8;  // cx, cy: 32-bit little-endian each
// The stream inside an IStorage that holds the same 8 extent bytes as IPersistStreamInit.
const OLECHAR kContentsStream[] = u"Contents";

// Rounded to the nearest pixel, as MulDiv does.
LONG HimetricToPixels(LONG himetric) {
    // Adding half an inch of himetric before dividing rounds the result. 1000 himetric gives
    // (96000 + 1270) / 2540 = 38 pixels, and 2540 gives 96; the 64-bit product keeps large extents
    // from overflowing.
    return LONG((LONGLONG(himetric) * kPixelsPerInch + kHimetricPerInch / 2) / kHimetricPerInch);
}

// A part of the control: its IUnknown is the control's.
template <class I>
struct Part : I {
    explicit Part(StandardControlOwner& o) : owner(o) {}
    // All IUnknown calls go to the owner's identity, so QueryInterface from any part reaches the
    // same object, and a reference to a part keeps the whole control alive.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner.Identity()->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return owner.Identity()->AddRef(); }
    ULONG Release() override { return owner.Identity()->Release(); }
    StandardControlOwner& owner;
};

HRESULT WriteExtent(IStream* stream, const SIZE& extent) {
    BYTE bytes[kExtentBytes];
    const uint32_t values[2] = {uint32_t(extent.cx), uint32_t(extent.cy)};
    // Each value is stored low byte first: i / 4 picks cx or cy, and i % 4 picks the byte. cx
    // 0x0102 writes 02 01 00 00 before cy's four bytes, and negative values keep their bits
    // through uint32_t.
    for (int i = 0; i < 8; ++i) bytes[i] = BYTE(values[i / 4] >> (8 * (i % 4)));
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, kExtentBytes, &written);
    if (FAILED(hr)) return hr;
    // A short write without an error becomes STG_E_WRITEFAULT, so success means all 8 bytes went
    // out.
    return written == kExtentBytes ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadExtent(IStream* stream, SIZE* extent) {
    BYTE bytes[kExtentBytes] = {};
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, kExtentBytes, &read);
    if (FAILED(hr)) return hr;
    // Fewer than 8 bytes, an empty stream included, gives STG_E_READFAULT and leaves *extent
    // untouched.
    if (read != kExtentBytes) return STG_E_READFAULT;
    uint32_t values[2] = {0, 0};
    // Rebuilds the two values in the same low-byte-first order WriteExtent uses.
    for (int i = 0; i < 8; ++i) values[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    extent->cx = LONG(values[0]);
    extent->cy = LONG(values[1]);
    return S_OK;
}

}  // namespace

// Holds every interface part in one block owned by the control. Parts that reach siblings take the
// Parts itself, and the rest take only the owner. Members are built in declaration order, so owner
// is set before any part's constructor reads it.
struct ControlInterfaces::Parts {
    explicit Parts(StandardControlOwner& o)
        : owner(o), view(*this), windowless(o), active(o), control(o), stream(*this), storage(*this), pages(o),
          quick(*this), data(*this), classInfo(o) {}

    // IViewObjectEx and the two it extends.
    struct View : Part<IViewObjectEx> {
        explicit View(Parts& p) : Part(p.owner), parts(p) {}
        HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                     BOOL (*)(ULONG_PTR), ULONG_PTR) override {
            // Only the content aspect is drawn, by the owner's DrawContent into the given DC; a
            // false result maps to VIEW_E_DRAW.
            if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
            if (!dc || !bounds) return E_INVALIDARG;
            return owner.DrawContent(dc, *bounds) ? S_OK : VIEW_E_DRAW;
        }
        HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** set) override {
            if (set) *set = nullptr;
            return E_NOTIMPL;
        }
        HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
        HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
        // Keeps one advise sink: each call replaces the last, and QuickActivate also sets it.
        HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* s) override {
            sink = ComPtr<IAdviseSink>(s);
            sinkAspects = aspects;
            sinkFlags = advf;
            return S_OK;
        }
        HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** s) override {
            if (aspects) *aspects = sinkAspects;
            if (advf) *advf = sinkFlags;
            // The copy into a temporary ComPtr is detached, which gives the caller its own
            // reference while the view keeps one.
            if (s) *s = ComPtr<IAdviseSink>(sink).Detach();
            return S_OK;
        }
        HRESULT GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) override {
            if (!size) return E_POINTER;
            if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
            *size = owner.State().extent;
            return S_OK;
        }
        HRESULT GetRect(DWORD, RECT*) override { return E_NOTIMPL; }
        HRESULT GetViewStatus(DWORD* status) override {
            if (!status) return E_POINTER;
            *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
            return S_OK;
        }
        HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT loc, LONG, DWORD* hit) override {
            if (!bounds || !hit) return E_POINTER;
            if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
            *hit = PtInRect(bounds, loc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
            return S_OK;
        }
        HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* loc, LONG, DWORD* hit) override {
            if (!bounds || !loc || !hit) return E_POINTER;
            if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
            RECT meet;
            *hit = IntersectRect(&meet, bounds, loc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
            return S_OK;
        }
        HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, SIZEL*) override {
            return E_NOTIMPL;
        }
        Parts& parts;
        ComPtr<IAdviseSink> sink;
        DWORD sinkAspects = 0, sinkFlags = 0;
    };

    // Answered for hosts that ask; the control always has its own window.
    struct Windowless : Part<IOleInPlaceObjectWindowless> {
        using Part::Part;
        // Every IOleInPlaceObject method forwards to the owner's in-place object.
        HRESULT GetWindow(HWND* hwnd) override { return owner.InPlaceObject()->GetWindow(hwnd); }
        HRESULT ContextSensitiveHelp(BOOL enter) override { return owner.InPlaceObject()->ContextSensitiveHelp(enter); }
        HRESULT InPlaceDeactivate() override { return owner.InPlaceObject()->InPlaceDeactivate(); }
        HRESULT UIDeactivate() override { return owner.InPlaceObject()->UIDeactivate(); }
        HRESULT SetObjectRects(const RECT* pos, const RECT* clip) override {
            return owner.InPlaceObject()->SetObjectRects(pos, clip);
        }
        HRESULT ReactivateAndUndo() override { return owner.InPlaceObject()->ReactivateAndUndo(); }
        // S_FALSE says the message was not processed, leaving it to the host.
        HRESULT OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
        HRESULT GetDropTarget(IDropTarget** target) override {
            if (target) *target = nullptr;
            return E_NOTIMPL;
        }
    };

    struct ActiveObject : Part<IOleInPlaceActiveObject> {
        using Part::Part;
        HRESULT GetWindow(HWND* hwnd) override { return owner.InPlaceObject()->GetWindow(hwnd); }
        HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        // Accelerator handling is left to the owner; a null MSG gives S_FALSE, meaning not
        // handled.
        HRESULT TranslateAccelerator(MSG* msg) override { return msg ? owner.Accelerator(msg) : S_FALSE; }
        HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
        HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
        HRESULT ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
        HRESULT EnableModeless(BOOL) override { return S_OK; }
    };

    struct Control : Part<IOleControl> {
        using Part::Part;
        HRESULT GetControlInfo(CONTROLINFO* info) override {
            if (!info) return E_POINTER;
            *info = CONTROLINFO{sizeof(CONTROLINFO), nullptr, 0, 0};  // no mnemonics
            return S_OK;
        }
        HRESULT OnMnemonic(MSG*) override { return E_NOTIMPL; }
        HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
        HRESULT FreezeEvents(BOOL) override { return S_OK; }
    };

    // What is persisted: the extent.
    HRESULT SaveTo(IStream* s, bool clearDirty) {
        if (!s) return E_POINTER;
        const SIZE extent = owner.State().extent;
        const HRESULT hr = WriteExtent(s, extent);
        // saved changes only on a successful write with clearDirty, so Save with FALSE leaves
        // IsDirty reporting the change.
        if (SUCCEEDED(hr) && clearDirty) saved = extent;
        return hr;
    }
    HRESULT LoadFrom(IStream* s) {
        if (!s) return E_POINTER;
        SIZE extent{};
        const HRESULT hr = ReadExtent(s, &extent);
        if (FAILED(hr)) return hr;
        // An extent that fails IsSaneExtent is refused before it touches the owner's state or
        // saved.
        if (!IsSaneExtent(extent)) return E_INVALIDARG;
        owner.State().extent = extent;
        // A load counts as clean because saved now matches what was read.
        saved = extent;
        return S_OK;
    }
    HRESULT Dirty() const {
        const SIZE now = owner.State().extent;
        // Compares the live extent with the last saved or loaded one, so changing it and changing
        // it back reads as clean. S_OK means dirty and S_FALSE clean.
        return now.cx != saved.cx || now.cy != saved.cy ? S_OK : S_FALSE;
    }

    struct Stream : Part<IPersistStreamInit> {
        explicit Stream(Parts& p) : Part(p.owner), parts(p) {}
        HRESULT GetClassID(CLSID* clsid) override {
            if (!clsid) return E_POINTER;
            *clsid = owner.ClassId();
            return S_OK;
        }
        HRESULT IsDirty() override { return parts.Dirty(); }
        HRESULT Load(IStream* s) override { return parts.LoadFrom(s); }
        HRESULT Save(IStream* s, BOOL clearDirty) override { return parts.SaveTo(s, clearDirty != FALSE); }
        HRESULT GetSizeMax(ULONGLONG* size) override {
            if (!size) return E_POINTER;
            *size = kExtentBytes;
            return S_OK;
        }
        // There is nothing to set up. saved keeps its value, zero until a save or load, so a
        // non-zero extent reads as dirty.
        HRESULT InitNew() override { return S_OK; }
        Parts& parts;
    };

    struct Storage : Part<IPersistStorage> {
        explicit Storage(Parts& p) : Part(p.owner), parts(p) {}
        HRESULT GetClassID(CLSID* clsid) override { return parts.stream.GetClassID(clsid); }
        HRESULT IsDirty() override { return parts.Dirty(); }
        HRESULT InitNew(IStorage* storage) override { return storage ? S_OK : E_POINTER; }
        HRESULT Load(IStorage* storage) override {
            if (!storage) return E_POINTER;
            ComPtr<IStream> s;
            const HRESULT hr =
                storage->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put());
            // A missing Contents stream returns the OpenStream error without touching the extent.
            return FAILED(hr) ? hr : parts.LoadFrom(s.get());
        }
        HRESULT Save(IStorage* storage, BOOL) override {
            if (!storage) return E_POINTER;
            ComPtr<IStream> s;
            const HRESULT hr =
                storage->CreateStream(kContentsStream, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.put());
            return FAILED(hr) ? hr : parts.SaveTo(s.get(), true);
        }
        // No storage pointer is kept between calls, so there is nothing to let go of or take back.
        HRESULT SaveCompleted(IStorage*) override { return S_OK; }
        HRESULT HandsOffStorage() override { return S_OK; }
        Parts& parts;
    };

    struct Pages : Part<ISpecifyPropertyPages> {
        using Part::Part;
        HRESULT GetPages(CAUUID* pages) override {
            if (!pages) return E_POINTER;
            // No pages are listed and the array is null, so the caller has nothing to free.
            pages->cElems = 0;
            pages->pElems = nullptr;
            return S_OK;
        }
    };

    struct Quick : Part<IQuickActivate> {
        explicit Quick(Parts& p) : Part(p.owner), parts(p) {}
        // Does in one call what a host would otherwise do in several steps: set the client site,
        // hook the view sink, advise the event sink, and report misc and view status. A failure at
        // the site or advise step returns at once, and the steps before it stay done.
        HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override {
            if (!container || !control) return E_POINTER;
            // Structs smaller than the sizes this code fills are refused before anything is
            // written to them.
            if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
            if (HRESULT hr = owner.OleObject()->SetClientSite(container->pClientSite); FAILED(hr)) return hr;
            if (container->pAdviseSink) parts.view.SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
            control->dwEventCookie = 0;
            if (container->pUnkEventSink)
                if (HRESULT hr = AdviseEvents(container->pUnkEventSink, &control->dwEventCookie); FAILED(hr)) return hr;
            owner.OleObject()->GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
            parts.view.GetViewStatus(&control->dwViewStatus);
            // No property-notify connection is made here, so that cookie is reported as 0.
            control->dwPropNotifyCookie = 0;
            control->dwPointerActivationPolicy = 0;
            return S_OK;
        }
        HRESULT SetContentExtent(SIZEL* size) override {
            if (!size) return E_POINTER;
            // An extent that fails IsSaneExtent is refused and the old one kept. A new extent is
            // not copied to saved, so it shows as dirty.
            if (!IsSaneExtent(*size)) return E_INVALIDARG;
            owner.State().extent = *size;
            return S_OK;
        }
        HRESULT GetContentExtent(SIZEL* size) override {
            if (!size) return E_POINTER;
            *size = owner.State().extent;
            return S_OK;
        }
        // Advises the sink on the connection point of the default source interface.
        HRESULT AdviseEvents(IUnknown* sink, DWORD* cookie) {
            GUID source{};
            // The default source IID comes from the coclass type info through classInfo, so a
            // class without one fails here before any connection point is looked up.
            if (HRESULT hr = parts.classInfo.GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source); FAILED(hr)) return hr;
            ComPtr<IConnectionPointContainer> container;
            if (HRESULT hr = owner.Identity()->QueryInterface(IConnectionPointContainer::iid, container.put_void());
                FAILED(hr))
                return hr;
            ComPtr<IConnectionPoint> point;
            if (HRESULT hr = container->FindConnectionPoint(source, point.put()); FAILED(hr)) return hr;
            return point->Advise(sink, cookie);
        }
        Parts& parts;
    };

    struct Data : Part<IDataObject> {
        explicit Data(Parts& p) : Part(p.owner), parts(p) {}
        // Renders the content into a new bitmap matching the screen, sized by Pixels, and returns
        // it as TYMED_GDI. The caller owns that bitmap, which ReleaseStgMedium below deletes.
        HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
            if (!medium) return E_POINTER;
            *medium = STGMEDIUM{};
            // Any result other than S_OK is returned as is, so only CF_BITMAP content with lindex
            // -1 and a GDI medium gets past here.
            if (HRESULT hr = QueryGetData(format); hr != S_OK) return hr;
            SIZE size = Pixels();
            // With no extent and no window the size is 0 by 0, which is refused before any GDI
            // object is made.
            if (size.cx <= 0 || size.cy <= 0) return E_FAIL;
            HDC screen = GetDC(0);
            HDC dc = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
            // The screen DC serves only to make the memory DC and bitmap match the display, so it
            // is released at once.
            ReleaseDC(0, screen);
            if (!dc || !bitmap) {
                // Drawing into the DC's default bitmap would hand back nothing.
                if (bitmap) DeleteObject(bitmap);
                if (dc) DeleteDC(dc);
                return E_OUTOFMEMORY;
            }
            const HGDIOBJ old = SelectObject(dc, bitmap);
            const RECT bounds{0, 0, size.cx, size.cy};
            const bool drawn = owner.DrawContent(dc, bounds);
            // The bitmap is deselected before DeleteDC, so it is no longer selected in any DC when
            // it is returned or deleted.
            SelectObject(dc, old);
            DeleteDC(dc);
            if (!drawn) {
                DeleteObject(bitmap);
                return VIEW_E_DRAW;
            }
            medium->tymed = TYMED_GDI;
            medium->hBitmap = bitmap;
            return S_OK;
        }
        HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
        HRESULT QueryGetData(FORMATETC* format) override {
            if (!format) return E_POINTER;
            if (format->cfFormat != CF_BITMAP) return DV_E_FORMATETC;
            if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
            if (format->lindex != -1) return DV_E_LINDEX;
            if (!(format->tymed & TYMED_GDI)) return DV_E_TYMED;
            return S_OK;
        }
        HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
            if (!in || !out) return E_POINTER;
            *out = *in;
            out->ptd = nullptr;
            // Reports the same format with the target device cleared, together with
            // DATA_S_SAMEFORMATETC.
            return DATA_S_SAMEFORMATETC;
        }
        HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
        HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override {
            if (formats) *formats = nullptr;
            return E_NOTIMPL;
        }
        HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
        HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
        HRESULT EnumDAdvise(IEnumSTATDATA** e) override {
            if (e) *e = nullptr;
            return OLE_E_ADVISENOTSUPPORTED;
        }
        SIZE Pixels() {
            const SIZE extent = owner.State().extent;
            // The himetric extent wins when both sides are positive, so 2540 by 1270 gives 96 by
            // 48 pixels. Otherwise the control window's client size is used, and 0 by 0 when there
            // is no window.
            if (extent.cx > 0 && extent.cy > 0) return SIZE{HimetricToPixels(extent.cx), HimetricToPixels(extent.cy)};
            RECT client{};
            if (owner.State().window) GetClientRect(owner.State().window, &client);
            return SIZE{client.right - client.left, client.bottom - client.top};
        }
        Parts& parts;
    };

    struct ClassInfo : Part<IProvideClassInfo2> {
        using Part::Part;
        HRESULT GetClassInfo(ITypeInfo** info) override {
            if (!info) return E_POINTER;
            *info = nullptr;
            // The owner supplies the coclass type info, and *info is cleared first so a failing
            // owner leaves it null.
            return owner.ClassTypeInfo(info);
        }
        HRESULT GetGUID(DWORD kind, GUID* guid) override {
            if (!guid) return E_POINTER;
            *guid = GUID_NULL;
            // Only the default source dispatch IID is served. Any other kind gives E_INVALIDARG
            // with *guid left as GUID_NULL.
            if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
            ComPtr<ITypeInfo> coclass;
            if (HRESULT hr = owner.ClassTypeInfo(coclass.put()); FAILED(hr)) return hr;
            return DefaultSource(coclass.get(), guid);
        }
        // Scans the coclass's implemented types for the first one flagged both default and source,
        // and returns that type's GUID. A coclass with no such entry, or a failed lookup on the
        // entry found, gives E_FAIL.
        static HRESULT DefaultSource(ITypeInfo* coclass, GUID* guid) {
            TYPEATTR* attr = nullptr;
            if (HRESULT hr = coclass->GetTypeAttr(&attr); FAILED(hr)) return hr;
            const UINT count = attr->cImplTypes;
            // Only the count is needed, so the coclass attributes are released before the loop and
            // attr is reused for the source's attributes.
            coclass->ReleaseTypeAttr(attr);
            constexpr INT kDefaultSource = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
            for (UINT i = 0; i < count; ++i) {
                INT flags = 0;
                HREFTYPE ref = 0;
                ComPtr<ITypeInfo> source;
                if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || (flags & kDefaultSource) != kDefaultSource)
                    continue;
                if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) || FAILED(coclass->GetRefTypeInfo(ref, source.put())) ||
                    FAILED(source->GetTypeAttr(&attr)))
                    return E_FAIL;
                *guid = attr->guid;
                source->ReleaseTypeAttr(attr);
                return S_OK;
            }
            return E_FAIL;
        }
    };

    StandardControlOwner& owner;
    SIZE saved{};
    View view;
    Windowless windowless;
    ActiveObject active;
    Control control;
    Stream stream;
    Storage storage;
    Pages pages;
    Quick quick;
    Data data;
    ClassInfo classInfo;
};

// The parts live in one heap block owned by ControlInterfaces, so their addresses stay fixed for
// its lifetime.
ControlInterfaces::ControlInterfaces(StandardControlOwner& owner) : parts_(std::make_unique<Parts>(owner)) {}
ControlInterfaces::~ControlInterfaces() = default;

// Returns the part pointer for riid with no reference added here, or nullptr. IOleWindow maps to
// the owner's in-place object, not to a part, and IPersist maps to the stream part.
void* ControlInterfaces::Query(REFIID riid) {
    Parts& p = *parts_;
    struct Entry {
        const IID* iid;
        void* pointer;
    };
    const Entry table[] = {
        {&IViewObjectEx::iid, static_cast<IViewObjectEx*>(&p.view)},
        {&IViewObject2::iid, static_cast<IViewObject2*>(&p.view)},
        {&IViewObject::iid, static_cast<IViewObject*>(&p.view)},
        {&IOleInPlaceObjectWindowless::iid, static_cast<IOleInPlaceObjectWindowless*>(&p.windowless)},
        {&IOleWindow::iid, static_cast<IOleWindow*>(p.owner.InPlaceObject())},
        {&IOleInPlaceActiveObject::iid, static_cast<IOleInPlaceActiveObject*>(&p.active)},
        {&IOleControl::iid, static_cast<IOleControl*>(&p.control)},
        {&IPersistStreamInit::iid, static_cast<IPersistStreamInit*>(&p.stream)},
        {&IPersist::iid, static_cast<IPersist*>(&p.stream)},
        {&ISpecifyPropertyPages::iid, static_cast<ISpecifyPropertyPages*>(&p.pages)},
        {&IQuickActivate::iid, static_cast<IQuickActivate*>(&p.quick)},
        {&IPersistStorage::iid, static_cast<IPersistStorage*>(&p.storage)},
        {&IDataObject::iid, static_cast<IDataObject*>(&p.data)},
        {&IProvideClassInfo::iid, static_cast<IProvideClassInfo*>(&p.classInfo)},
        {&IProvideClassInfo2::iid, static_cast<IProvideClassInfo2*>(&p.classInfo)},
    };
    for (const Entry& e : table)
        if (*e.iid == riid) return e.pointer;
    return nullptr;
}

bool CopyWindowContent(HWND window, HDC dc, const RECT& bounds) {
    if (!window || !IsWindow(window)) return false;
    // UpdateWindow flushes pending painting first, so the copy shows the window's current content.
    UpdateWindow(window);
    RECT client{};
    GetClientRect(window, &client);
    HDC source = GetDC(window);
    // The whole client area is stretched into bounds: a 200 by 100 client drawn into a 100 by 50
    // rectangle is halved both ways.
    const BOOL ok = StretchBlt(dc, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                               source, 0, 0, client.right, client.bottom, SRCCOPY);
    ReleaseDC(window, source);
    return ok != FALSE;
}

}  // namespace zl

// Frees what the medium's tymed says it holds, then releases pUnkForRelease and zeroes the struct,
// so a second call does nothing. A bitmap from Data::GetData is deleted through the TYMED_GDI
// branch.
void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->tymed == TYMED_GDI && medium->hBitmap) DeleteObject(medium->hBitmap);
    if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) GlobalFree(medium->hGlobal);
    if (medium->tymed == TYMED_ISTREAM && medium->pstm) medium->pstm->Release();
    if (medium->tymed == TYMED_ISTORAGE && medium->pstg) medium->pstg->Release();
    if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
    *medium = STGMEDIUM{};
}
