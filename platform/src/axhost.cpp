// The OLE font object and the "AtlAxWin7" control host window.
//
// The font object keeps its attributes and makes its GDI font on demand; a
// change of any attribute drops the GDI font so the next get_hFont makes a
// new one (the old handle is deleted: callers must ask again after a change,
// as with OLE's own font object).  The host window owns one reference to its
// control from WM_CREATE to WM_DESTROY.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/oleauto.h"
#include "platform/olectl.h"
#include "unknown_internal.h"
#include "win_internal.h"

namespace {

constexpr LONGLONG kCyUnit = 10000;  // CY holds points x 10000

// An IFont whose attribute setters all discard the cached GDI font, so get_hFont afterwards builds
// a fresh one from the current values.
class OleFont final : public zl::SimpleUnknown<OleFont, IFont> {
public:
    // A null face name keeps the default name_ below.
    explicit OleFont(const FONTDESC& d) {
        if (d.lpstrName) name_ = d.lpstrName;
        size_ = d.cySize;
        weight_ = d.sWeight;
        charset_ = d.sCharset;
        italic_ = d.fItalic != 0;
        underline_ = d.fUnderline != 0;
        strike_ = d.fStrikethrough != 0;
    }
    // Only the attributes are copied; the copy starts with no GDI font and its own mutex, so it
    // never shares or deletes the source's handle.
    OleFont(const OleFont& o)
        : zl::SimpleUnknown<OleFont, IFont>(),
          name_(o.name_), size_(o.size_), weight_(o.weight_), charset_(o.charset_), italic_(o.italic_),
          underline_(o.underline_), strike_(o.strike_) {}
    ~OleFont() { Drop(); }

    HRESULT get_Name(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(name_.data(), UINT(name_.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Name(BSTR name) override {
        if (!name) return E_INVALIDARG;
        name_ = name;
        Drop();
        return S_OK;
    }
    HRESULT get_Size(CY* size) override { return Get(size, size_); }
    HRESULT put_Size(CY size) override {
        // A zero or negative size is rejected and the current font stays as it was.
        if (size.int64 <= 0) return E_INVALIDARG;
        size_ = size;
        Drop();
        return S_OK;
    }
    // Bold is read from the weight, so a weight of 600 reads as not bold.
    HRESULT get_Bold(BOOL* bold) override { return Get(bold, BOOL(weight_ >= FW_BOLD)); }
    // Setting bold replaces any other weight; for example 900 becomes FW_BOLD and clearing bold
    // then gives FW_NORMAL.
    HRESULT put_Bold(BOOL bold) override { return Set(weight_, SHORT(bold ? FW_BOLD : FW_NORMAL)); }
    HRESULT get_Italic(BOOL* v) override { return Get(v, BOOL(italic_)); }
    HRESULT put_Italic(BOOL v) override { return Set(italic_, v != 0); }
    HRESULT get_Underline(BOOL* v) override { return Get(v, BOOL(underline_)); }
    HRESULT put_Underline(BOOL v) override { return Set(underline_, v != 0); }
    HRESULT get_Strikethrough(BOOL* v) override { return Get(v, BOOL(strike_)); }
    HRESULT put_Strikethrough(BOOL v) override { return Set(strike_, v != 0); }
    HRESULT get_Weight(SHORT* v) override { return Get(v, weight_); }
    HRESULT put_Weight(SHORT v) override { return Set(weight_, v); }
    HRESULT get_Charset(SHORT* v) override { return Get(v, charset_); }
    HRESULT put_Charset(SHORT v) override { return Set(charset_, v); }
    HRESULT get_hFont(HFONT* font) override {
        if (!font) return E_POINTER;
        std::lock_guard g(lock_);
        if (!hfont_) {
            LOGFONTA lf{};
            // points -> pixels at 96 dots per inch, as a character height
            lf.lfHeight = -LONG((size_.int64 * 96 + 72 * kCyUnit / 2) / (72 * kCyUnit));
            lf.lfWeight = weight_;
            lf.lfItalic = italic_;
            lf.lfUnderline = underline_;
            lf.lfStrikeOut = strike_;
            lf.lfCharSet = BYTE(charset_);
            std::string face = zl::Utf16ToAnsi(name_);
            // lf was zero-filled and at most LF_FACESIZE - 1 bytes are copied, so the face name
            // stays terminated and longer names are cut short.
            std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
            hfont_ = CreateFontIndirectA(&lf);
        }
        *font = hfont_;
        // When creation fails hfont_ stays 0, so E_FAIL is returned and the next call tries again.
        return hfont_ ? S_OK : E_FAIL;
    }
    HRESULT Clone(IFont** clone) override {
        if (!clone) return E_POINTER;
        *clone = new OleFont(*this);
        return S_OK;
    }
    HRESULT IsEqual(IFont* other) override {
        if (!other) return E_POINTER;
        auto* o = static_cast<OleFont*>(other);  // every IFont of this process is an OleFont
        bool same = name_ == o->name_ && size_.int64 == o->size_.int64 && weight_ == o->weight_ &&
                    charset_ == o->charset_ && italic_ == o->italic_ && underline_ == o->underline_ &&
                    strike_ == o->strike_;
        return same ? S_OK : S_FALSE;
    }
    // Only zero arguments are refused; the ratio is not stored and the font's pixel height does
    // not change.
    HRESULT SetRatio(LONG logical, LONG himetric) override { return logical && himetric ? S_OK : E_FAIL; }
    HRESULT QueryTextMetrics(TEXTMETRICOLE*) override { return E_NOTIMPL; }
    // No count is kept; these calls only report whether the handle is the current one, and a
    // handle made before a change has already been deleted.
    HRESULT AddRefHfont(HFONT font) override { return font == hfont_ ? S_OK : S_FALSE; }
    HRESULT ReleaseHfont(HFONT font) override { return font == hfont_ ? S_OK : S_FALSE; }
    HRESULT SetHdc(HDC) override { return S_OK; }

private:
    template <class T, class U>
    HRESULT Get(T* out, U value) {
        if (!out) return E_POINTER;
        *out = T(value);
        return S_OK;
    }
    template <class T, class U>
    HRESULT Set(T& field, U value) {
        field = T(value);
        Drop();
        return S_OK;
    }
    void Drop() {
        // The same lock is held by get_hFont, so deleting the handle and creating a new one do not
        // interleave.
        std::lock_guard g(lock_);
        if (hfont_) DeleteObject(hfont_);
        hfont_ = 0;
    }

    std::u16string name_ = u"MS Shell Dlg";
    CY size_{8 * kCyUnit};
    SHORT weight_ = FW_NORMAL;
    SHORT charset_ = DEFAULT_CHARSET;
    bool italic_ = false, underline_ = false, strike_ = false;
    std::mutex lock_;
    HFONT hfont_ = 0;
};

// The client site the host gives its control: it answers little, as the
// hosted controls of this system ask little of it.
class HostSite final : public zl::SimpleUnknown<HostSite, IOleClientSite> {
public:
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** m) override {
        // The out-pointer is cleared even though the call fails, so callers never read an
        // uninitialized value.
        if (m) *m = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainer(IOleContainer** c) override {
        if (c) *c = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// Each pointer holds one reference owned by the map entry: the control from CoCreateInstance, ole
// from QueryInterface, and site from new; ReleaseControl gives all three back.
struct Hosted {
    IUnknown* control = nullptr;
    IOleObject* ole = nullptr;
    HostSite* site = nullptr;
};

// The mutex and map are created on first use and never destroyed, so they have no destruction
// order at process exit.
std::mutex& HostLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<HWND, Hosted>& Hosts() {
    static auto* m = new std::map<HWND, Hosted>;
    return *m;
}

// The copied pointers take no reference of their own; they stay usable because the WM_DESTROY
// handler that releases them runs in the same window procedure.
Hosted Lookup(HWND hwnd) {
    std::lock_guard g(HostLock());
    auto it = Hosts().find(hwnd);
    return it == Hosts().end() ? Hosted{} : it->second;
}

HRESULT ClassFromText(const std::string& text, CLSID* clsid) {
    std::u16string wide = zl::AnsiToUtf16(text);
    // Text starting with a brace is read as a CLSID string, any other text as a ProgID.
    if (!wide.empty() && wide[0] == u'{') return CLSIDFromString(wide.c_str(), clsid);
    return CLSIDFromProgID(wide.c_str(), clsid);
}

void CreateControl(HWND hwnd) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    CLSID clsid;
    // When the class cannot be resolved or created, no entry is stored; the window still gets
    // created, and the other messages find nothing to forward.
    if (FAILED(ClassFromText(text, &clsid))) return;
    Hosted h;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                                reinterpret_cast<void**>(&h.control))) ||
        !h.control)
        return;
    // A control without IOleObject is still recorded and reachable through AtlAxGetControl, but it
    // gets no site and is never activated.
    if (SUCCEEDED(h.control->QueryInterface(IOleObject::iid, reinterpret_cast<void**>(&h.ole))) && h.ole) {
        h.site = new HostSite;
        h.ole->SetClientSite(h.site);
    }
    {
        std::lock_guard g(HostLock());
        // The entry is stored before activation so that lookups made while DoVerb runs already
        // find the control.
        Hosts()[hwnd] = h;
    }
    if (h.ole) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        h.ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, h.site, 0, hwnd, &rc);
    }
}

// The entry is removed under the lock and the control is released outside it; it is closed without
// saving and its site is detached before the last references are dropped.
void ReleaseControl(HWND hwnd) {
    Hosted h;
    {
        std::lock_guard g(HostLock());
        auto it = Hosts().find(hwnd);
        if (it == Hosts().end()) return;
        h = it->second;
        Hosts().erase(it);
    }
    if (h.ole) {
        h.ole->Close(OLECLOSE_NOSAVE);
        h.ole->SetClientSite(nullptr);
        h.ole->Release();
    }
    if (h.site) h.site->Release();
    if (h.control) h.control->Release();
}

}  // namespace

namespace zl::win {

LRESULT AxHostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        CreateControl(hwnd);
        return 0;
    case WM_SIZE: {
        Hosted h = Lookup(hwnd);
        if (!h.control) break;
        IOleInPlaceObject* ip = nullptr;
        if (SUCCEEDED(h.control->QueryInterface(IOleInPlaceObject::iid, reinterpret_cast<void**>(&ip))) && ip) {
            // For WM_SIZE the low and high words of lParam are the new client width and height, so
            // the rectangle starts at the origin and serves as both position and clip area.
            RECT rc{0, 0, LOWORD(lParam), HIWORD(lParam)};
            ip->SetObjectRects(&rc, &rc);
            ip->Release();
        }
        break;
    }
    case WM_SHOWWINDOW: {
        Hosted h = Lookup(hwnd);
        if (h.ole) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            // A nonzero wParam means the window is being shown, so it selects the show verb; zero
            // selects hide.
            h.ole->DoVerb(wParam ? OLEIVERB_SHOW : OLEIVERB_HIDE, nullptr, h.site, 0, hwnd, &rc);
        }
        break;
    }
    case WM_DESTROY: ReleaseControl(hwnd); return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace zl::win

HRESULT OleCreateFontIndirect(FONTDESC* desc, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // With a null desc the font gets 8 points, normal weight and the default charset, and it keeps
    // the OleFont default face name because lpstrName is null.
    FONTDESC d{sizeof(FONTDESC), nullptr, CY{8 * kCyUnit}, FW_NORMAL, DEFAULT_CHARSET, FALSE, FALSE, FALSE};
    if (desc) d = *desc;
    auto* font = new OleFont(d);
    HRESULT hr = font->QueryInterface(riid, ppv);
    font->Release();
    return hr;
}

BOOL AtlAxWinInit() {
    // The call only makes sure the window classes are registered and always reports success.
    zl::win::EnsureSystemClasses();
    return TRUE;
}

HRESULT AtlAxGetControl(HWND host, IUnknown** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    std::lock_guard g(HostLock());
    auto it = Hosts().find(host);
    if (it == Hosts().end() || !it->second.control) return E_FAIL;
    // The caller receives its own reference and must release it.
    it->second.control->AddRef();
    *control = it->second.control;
    return S_OK;
}

BOOL AtlAxPreTranslateMessage(MSG* msg) {
    // Only keyboard messages are offered to hosted controls.
    if (!msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    // The walk goes from the target window up through its parents; the first window hosting a
    // control decides, and the message counts as handled only if that control's
    // TranslateAccelerator returns S_OK.
    for (HWND w = msg->hwnd; w && IsWindow(w); w = GetParent(w)) {
        ComPtr<IUnknown> control;
        if (FAILED(AtlAxGetControl(w, control.put()))) continue;
        ComPtr<IOleInPlaceActiveObject> active = control.as<IOleInPlaceActiveObject>();
        return active && active->TranslateAccelerator(msg) == S_OK;
    }
    return FALSE;
}
