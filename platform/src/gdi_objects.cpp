// The GDI object table, surfaces, stock objects and device-context state.
//
// GDI ids are 1 mod 4 and handed out increasing, so they never collide with
// window ids (2 mod 4) or kernel handles, and a stale id does not silently
// reach a new object.  An object stays alive while a DC has it selected, even
// after DeleteObject removed its id; stock objects ignore DeleteObject.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "handle_ids_internal.h"
#include "gdi_internal.h"
#include "platform/faults.h"
#include "platform/lasterror.h"

namespace zl::gdi {

// Recursive because many entry points lock it and then call helpers that lock again, such as
// CreateSurfaceDC calling Insert, SelectObject calling Lookup, and CreateCompatibleBitmap calling
// CreateBitmap.
std::recursive_mutex& GdiMutex() {
    static auto* m = new std::recursive_mutex;  // never destroyed: used during exit
    return *m;
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------
std::shared_ptr<Surface> Surface::Make(int width, int height, int bpp, int strideAlign, bool bottomUp) {
    // Row length is rounded up to a multiple of strideAlign bytes. For width 10, 24 bpp and
    // alignment 4: (240 + 31) / 32 = 8 units, times 4 gives 32 bytes. For width 3, 1 bpp and
    // alignment 2: (3 + 15) / 16 = 1, giving 2 bytes. Negative sizes are clamped to 0. The four
    // spare bytes keep storage non-empty, so bits is a real pointer even for a 0x0 surface.
    auto s = std::make_shared<Surface>();
    s->width = std::max(width, 0);
    s->height = std::max(height, 0);
    s->bpp = bpp;
    int alignBits = strideAlign * 8;
    s->stride = int((std::int64_t(s->width) * bpp + alignBits - 1) / alignBits * strideAlign);
    s->bottomUp = bottomUp;
    s->storage.assign(std::size_t(s->stride) * s->height + 4, 0);
    s->bits = s->storage.data();
    // Monochrome surfaces get a two-entry palette, so raw 0 reads back as black and raw 1 as
    // white.
    if (bpp == 1) s->palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    return s;
}

// Returns the raw stored value: RGB bits for 32, 24 and 16 bpp, and a palette index below 8 bpp.
// For 32 bpp the top byte is dropped. For 16 bpp each 5-bit channel is widened by repeating its
// top 3 bits: 31 becomes 248|7 = 255, and 16 becomes 128|4 = 132. For 4 bpp an even x sits in the
// high nibble; for 1 bpp x = 0 is the most significant bit. An unknown depth reads as 0.
std::uint32_t Surface::Get(int x, int y) const {
    const std::uint8_t* r = Row(y);
    switch (bpp) {
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, r + x * 4, 4);
        return v & 0xFFFFFF;
    }
    case 24: return r[x * 3] | (r[x * 3 + 1] << 8) | (r[x * 3 + 2] << 16);
    case 16: {
        unsigned v = r[x * 2] | (r[x * 2 + 1] << 8);  // 5-5-5
        unsigned b = v & 31, g = (v >> 5) & 31, rr = (v >> 10) & 31;
        return ((rr << 3 | rr >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
    }
    case 8: return r[x];
    case 4: return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return 0;
}

// Inverse of Get. At 16 bpp the low 3 bits of each channel are lost, so 0xFF stores as 31 and
// reads back as 255, while 0x0F stores as 1 and reads back as 8. Sub-byte depths read, mask and
// write back so the neighbouring pixels in the same byte survive.
void Surface::Put(int x, int y, std::uint32_t v) {
    std::uint8_t* r = Row(y);
    switch (bpp) {
    case 32: v &= 0xFFFFFF; std::memcpy(r + x * 4, &v, 4); break;
    case 24: r[x * 3] = std::uint8_t(v); r[x * 3 + 1] = std::uint8_t(v >> 8); r[x * 3 + 2] = std::uint8_t(v >> 16); break;
    case 16: {
        unsigned p = ((v >> 19) & 31) << 10 | ((v >> 11) & 31) << 5 | ((v >> 3) & 31);
        r[x * 2] = std::uint8_t(p);
        r[x * 2 + 1] = std::uint8_t(p >> 8);
        break;
    }
    case 8: r[x] = std::uint8_t(v); break;
    case 4: {
        int sh = (x & 1) ? 0 : 4;
        r[x >> 1] = std::uint8_t((r[x >> 1] & ~(15 << sh)) | ((v & 15) << sh));
        break;
    }
    case 1: {
        int sh = 7 - (x & 7);
        r[x >> 3] = std::uint8_t((r[x >> 3] & ~(1 << sh)) | ((v & 1) << sh));
        break;
    }
    }
}

// Resolves palette-index colours first. Direct-colour surfaces then take the packed value as is.
// Indexed ones take the palette entry with the smallest squared RGB distance. A strict comparison
// keeps the first entry on ties, and an exact match ends the scan. Example on the mono palette:
// RGB(100,100,100) is 30000 from black and 72075 from white, so it maps to 0. An empty palette
// yields 0.
std::uint32_t Surface::ToRaw(COLORREF c) const {
    c = ResolveColor(c);
    if (!Indexed()) return ColorToRgbRaw(c);
    int best = 0;
    long bestD = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const RGBQUAD& q = palette[i];
        long dr = long(q.rgbRed) - GetRValue(c), dg = long(q.rgbGreen) - GetGValue(c), db = long(q.rgbBlue) - GetBValue(c);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) { bestD = d; best = int(i); }
        if (d == 0) break;
    }
    return std::uint32_t(best);
}

COLORREF Surface::ToColor(std::uint32_t raw) const {
    if (!Indexed()) return RgbRawToColor(raw);
    // An index past the palette reads as black rather than failing.
    if (raw >= palette.size()) return 0;
    const RGBQUAD& q = palette[raw];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------
namespace {
// The default 20-colour palette (static colours of an 8-bit display).
const COLORREF kDefaultPalette[20] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
    RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
    RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
    RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
}  // namespace

// A colour with top byte 1 names an entry of the 20-colour default palette by its low 16 bits. For
// example, 0x01000005 gives RGB(128,0,128), and an index of 20 or more falls back to entry 0
// (black). Any other top byte is simply stripped.
COLORREF ResolveColor(COLORREF c) {
    switch (c >> 24) {
    case 1: return kDefaultPalette[(c & 0xFFFF) < 20 ? (c & 0xFFFF) : 0];
    default: return c & 0xFFFFFF;
    }
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------
namespace {

// The objects map owns one reference per live id. The stock array is indexed by the stock-object
// constants, and slots never filled below stay 0. defaultBitmap lives outside that array, so
// GetStockObject cannot return it.
struct Table {
    std::unordered_map<HGDIOBJ, std::shared_ptr<GdiObject>> objects;
    HandleIds ids{0x100001};
    HGDIOBJ stock[20] = {};
    HBITMAP defaultBitmap = 0;
};

// The caller must already hold GdiMutex, or be building the table. HandleIds gets a test for ids
// already present in the map, so an id still in use is not handed out again.
HGDIOBJ InsertLocked(Table& t, std::shared_ptr<GdiObject> obj) {
    const HGDIOBJ h = t.ids.Take([&](HGDIOBJ id) { return t.objects.count(id) != 0; });
    t.objects.emplace(h, std::move(obj));
    return h;
}

std::shared_ptr<PenObj> MakePen(UINT style, int width, COLORREF c) {
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->width = width;
    p->color = c;
    return p;
}

std::shared_ptr<BrushObj> MakeSolid(COLORREF c) {
    auto b = std::make_shared<BrushObj>();
    b->color = c;
    return b;
}

std::shared_ptr<FontObj> MakeFont(LONG height, LONG weight, const char* face) {
    auto f = std::make_shared<FontObj>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters of the face name.
    std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    return f;
}

// Built once on first use; static initialisation makes that step thread-safe, and the table is
// never freed. Construction calls InsertLocked directly, because no lock is held yet. Every object
// here gets the stock flag, so DeleteObject leaves it in place and CountObjects skips it. DC_BRUSH
// and DC_PEN are also tagged with dcBrush and dcPen. The 1x1 monochrome default bitmap is flagged
// stock by hand, since it bypasses the stock helper.
Table& TheTable() {
    static Table* table = [] {
        auto* t = new Table;
        auto stock = [&](int index, std::shared_ptr<GdiObject> o) {
            o->stock = true;
            t->stock[index] = InsertLocked(*t, std::move(o));
        };
        stock(WHITE_BRUSH, MakeSolid(RGB(255, 255, 255)));
        stock(LTGRAY_BRUSH, MakeSolid(RGB(192, 192, 192)));
        stock(GRAY_BRUSH, MakeSolid(RGB(128, 128, 128)));
        stock(DKGRAY_BRUSH, MakeSolid(RGB(64, 64, 64)));
        stock(BLACK_BRUSH, MakeSolid(RGB(0, 0, 0)));
        auto nullBrush = MakeSolid(0);
        nullBrush->style = BS_NULL;
        stock(NULL_BRUSH, nullBrush);
        stock(WHITE_PEN, MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
        stock(BLACK_PEN, MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
        stock(NULL_PEN, MakePen(PS_NULL, 1, 0));
        stock(OEM_FIXED_FONT, MakeFont(12, FW_NORMAL, "Terminal"));
        stock(ANSI_FIXED_FONT, MakeFont(12, FW_NORMAL, "Courier"));
        stock(ANSI_VAR_FONT, MakeFont(12, FW_NORMAL, "MS Sans Serif"));
        stock(SYSTEM_FONT, MakeFont(16, FW_BOLD, "System"));
        stock(DEVICE_DEFAULT_FONT, MakeFont(16, FW_BOLD, "System"));
        auto pal = std::make_shared<PaletteObj>();
        for (COLORREF c : kDefaultPalette) pal->entries.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
        stock(DEFAULT_PALETTE, pal);
        stock(SYSTEM_FIXED_FONT, MakeFont(16, FW_NORMAL, "Fixedsys"));
        stock(DEFAULT_GUI_FONT, MakeFont(-11, FW_NORMAL, "MS Shell Dlg"));
        auto dcBrush = MakeSolid(RGB(255, 255, 255));
        dcBrush->dcBrush = true;
        stock(DC_BRUSH, dcBrush);
        auto dcPen = MakePen(PS_SOLID, 1, 0);
        dcPen->dcPen = true;
        stock(DC_PEN, dcPen);
        auto bmp = std::make_shared<BitmapObj>();
        bmp->surface = Surface::Make(1, 1, 1, 2, false);
        bmp->stock = true;
        t->defaultBitmap = InsertLocked(*t, bmp);
        return t;
    }();
    return *table;
}

}  // namespace

// Takes the lock and inserts; this is the entry point for every object created outside this file.
HGDIOBJ Insert(std::shared_ptr<GdiObject> obj) {
    GdiLock lock(GdiMutex());
    return InsertLocked(TheTable(), std::move(obj));
}

// Returns a shared reference, or null for an unknown id. The caller keeps the object alive even if
// its id is removed afterwards.
std::shared_ptr<GdiObject> Lookup(HGDIOBJ h) {
    GdiLock lock(GdiMutex());
    Table& t = TheTable();
    auto it = t.objects.find(h);
    return it == t.objects.end() ? nullptr : it->second;
}

// Only drops the table's reference. DCs that cached the object in their state keep using it until
// they select something else or are destroyed.
bool Remove(HGDIOBJ h) {
    GdiLock lock(GdiMutex());
    return TheTable().objects.erase(h) > 0;
}

// Sets ERROR_INVALID_HANDLE whenever the id does not yield a DC, so callers can simply return
// their failure value.
std::shared_ptr<DCObj> LookupDC(HDC h) {
    auto dc = LookupAs<DCObj>(h);
    if (!dc) SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

namespace {

// New DCs start with the black pen, white brush, system font and default palette. Each id is
// paired with its cached object pointer, so drawing needs no lookup and keeps working after a
// selected object is deleted. The bitmap is left for the caller. Both callers hold GdiMutex around
// this.
void InitState(DCObj& dc) {
    Table& t = TheTable();
    dc.st.pen = t.stock[BLACK_PEN];
    dc.st.penObj = LookupAs<PenObj>(dc.st.pen);
    dc.st.brush = t.stock[WHITE_BRUSH];
    dc.st.brushObj = LookupAs<BrushObj>(dc.st.brush);
    dc.st.font = t.stock[SYSTEM_FONT];
    dc.st.fontObj = LookupAs<FontObj>(dc.st.font);
    dc.st.palette = t.stock[DEFAULT_PALETTE];
}

}  // namespace

// The lock is held across setup and Insert, so the DC becomes visible in the table only once it is
// complete.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, std::optional<Region> vis, HWND window) {
    GdiLock lock(GdiMutex());
    auto dc = std::make_shared<DCObj>();
    InitState(*dc);
    dc->surface = std::move(surface);
    dc->origin = origin;
    dc->vis = std::move(vis);
    dc->window = window;
    return Insert(dc);
}

// Clip is computed in DC coordinates: the surface rectangle is shifted by -origin, then cut by the
// visible region and by the selected clip region. Example: origin (10,20) and a 100x50 surface
// give {-10,-20,90,30} before intersection. The result is cached until clipValid_ is cleared,
// which SelectObject and RestoreDC trigger through Invalidate after changing the surface.
const Region& DCObj::Clip() {
    if (clipValid_) return clipCache_;
    RECT bounds{-origin.x, -origin.y, surface ? surface->width - origin.x : 0, surface ? surface->height - origin.y : 0};
    Region r(bounds);
    if (vis) r = r.Intersect(*vis);
    if (st.clip) r = r.Intersect(*st.clip);
    clipCache_ = std::move(r);
    clipValid_ = true;
    return clipCache_;
}

}  // namespace zl::gdi

using namespace zl::gdi;


// ---------------------------------------------------------------------------
// Device contexts
// ---------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC hdc) {
    // A null hdc is accepted, but a non-null id that is not a DC fails. The memory DC draws
    // straight into the default 1x1 monochrome bitmap, because it shares that bitmap's surface.
    GdiLock lock(GdiMutex());
    if (hdc && !LookupDC(hdc)) return 0;
    auto dc = std::make_shared<DCObj>();
    InitState(*dc);
    dc->memory = true;
    Table& t = TheTable();
    dc->st.bitmap = t.defaultBitmap;
    dc->st.bitmapObj = LookupAs<BitmapObj>(t.defaultBitmap);
    dc->surface = dc->st.bitmapObj->surface;
    return Insert(dc);
}

// Only ids that resolve to a DC are removed; DeleteObject refuses DCs, so this is the only way to
// remove one.
BOOL DeleteDC(HDC hdc) {
    GdiLock lock(GdiMutex());
    if (!LookupDC(hdc)) return FALSE;
    Remove(hdc);
    return TRUE;
}

// Pushes a copy of the whole state and returns the new depth, so the first save returns 1. The
// second argument to WithDC is the result used when the DC cannot be found.
int SaveDC(HDC hdc) {
    return WithDC(hdc, 0, [](DCObj& dc) {
        dc.saved.push_back(dc.st);
        return int(dc.saved.size());
    });
}

// A negative level counts back from the top. With 3 saved states, -1 targets 3, restores it and
// leaves 2 on the stack; 1 restores the oldest and empties the stack. Zero or anything outside
// 1..level fails without change. Memory DCs re-point their surface, because the restored state may
// select a different bitmap.
BOOL RestoreDC(HDC hdc, int savedDC) {
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        int level = int(dc.saved.size());
        int target = savedDC < 0 ? level + savedDC + 1 : savedDC;
        if (target < 1 || target > level) return FALSE;
        dc.st = dc.saved[std::size_t(target - 1)];
        dc.saved.resize(std::size_t(target - 1));
        if (dc.memory && dc.st.bitmapObj) dc.surface = dc.st.bitmapObj->surface;
        dc.Invalidate();
        return TRUE;
    });
}

// Returns the id previously selected in that slot, which may already have been deleted. Bitmaps go
// only into memory DCs, and selecting one swaps the drawing surface and drops the cached clip.
// Regions are handed to SelectClipRgn, whose result is returned as the handle value. Palettes, DCs
// and other types return 0; palettes use SelectPalette.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    auto obj = Lookup(h);
    if (!dc || !obj) return 0;
    DCState& st = dc->st;
    switch (obj->type) {
    case OBJ_PEN: {
        HGDIOBJ old = st.pen;
        st.pen = h;
        st.penObj = std::static_pointer_cast<PenObj>(obj);
        return old;
    }
    case OBJ_BRUSH: {
        HGDIOBJ old = st.brush;
        st.brush = h;
        st.brushObj = std::static_pointer_cast<BrushObj>(obj);
        return old;
    }
    case OBJ_FONT: {
        HGDIOBJ old = st.font;
        st.font = h;
        st.fontObj = std::static_pointer_cast<FontObj>(obj);
        return old;
    }
    case OBJ_BITMAP: {
        if (!dc->memory) return 0;
        HGDIOBJ old = st.bitmap;
        st.bitmap = h;
        st.bitmapObj = std::static_pointer_cast<BitmapObj>(obj);
        dc->surface = st.bitmapObj->surface;
        dc->Invalidate();
        return old;
    }
    case OBJ_REGION: return HGDIOBJ(SelectClipRgn(hdc, h));
    default: return 0;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    return WithDC(hdc, HGDIOBJ(0), [&](DCObj& dc) -> HGDIOBJ {
        switch (type) {
        case OBJ_PEN: return dc.st.pen;
        case OBJ_BRUSH: return dc.st.brush;
        case OBJ_FONT: return dc.st.font;
        case OBJ_BITMAP: return dc.st.bitmap;
        case OBJ_PAL: return dc.st.palette;
        default: return 0;
        }
    });
}

// Memory DCs report their surface size. A window DC reports a fixed 1280x1024, unless it has no
// window but has a surface, in which case it reports the surface size. Without a surface, depth
// reads as 32. Sizes in millimetres assume 96 dpi: 1280 px times 25.4 / 96 is about 339 mm. At 8
// bpp NUMCOLORS and SIZEPALETTE are 256; deeper surfaces report -1 and 0.
int GetDeviceCaps(HDC hdc, int index) {
    return WithDC(hdc, 0, [&](DCObj& dc) {
        int bpp = dc.surface ? dc.surface->bpp : 32;
        int w = dc.memory ? (dc.surface ? dc.surface->width : 0) : 1280;
        int h = dc.memory ? (dc.surface ? dc.surface->height : 0) : 1024;
        if (!dc.memory && dc.window == 0 && dc.surface) { w = dc.surface->width; h = dc.surface->height; }
        switch (index) {
        case DRIVERVERSION: return 0x4000;
        case TECHNOLOGY: return DT_RASDISPLAY;
        case HORZSIZE: return MulDiv(w, 254, 960);  // millimetres at 96 dots per inch
        case VERTSIZE: return MulDiv(h, 254, 960);
        case HORZRES: return w;
        case VERTRES: return h;
        case BITSPIXEL: return bpp;
        case PLANES: return 1;
        case NUMBRUSHES:
        case NUMPENS: return -1;
        case NUMFONTS: return 0;
        case NUMCOLORS: return bpp <= 8 ? (1 << bpp) : -1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB | RC_DI_BITMAP;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case SIZEPALETTE: return bpp <= 8 ? (1 << bpp) : 0;
        case NUMRESERVED: return 20;
        case COLORRES: return 24;
        default: return 0;
        }
    });
}

// Generates a setter that returns the old value and a getter, both returning the given failure
// value when hdc is not a DC.
#define ZL_DC_VALUE(Type, SetName, GetName, field, fail)                          \
    Type SetName(HDC hdc, Type value) {                                          \
        return WithDC(hdc, Type(fail), [&](DCObj& dc) {                          \
            Type old = dc.st.field;                                              \
            dc.st.field = value;                                                 \
            return old;                                                          \
        });                                                                      \
    }                                                                            \
    Type GetName(HDC hdc) { return WithDC(hdc, Type(fail), [](DCObj& dc) { return Type(dc.st.field); }); }

ZL_DC_VALUE(COLORREF, SetBkColor, GetBkColor, bkColor, CLR_INVALID)
ZL_DC_VALUE(COLORREF, SetTextColor, GetTextColor, textColor, CLR_INVALID)
ZL_DC_VALUE(UINT, SetTextAlign, GetTextAlign, textAlign, GDI_ERROR)
#undef ZL_DC_VALUE

namespace {
// Setters of enumerated modes refuse values outside [lo, hi] with 0.
template <class F>
int SetMode(HDC hdc, int value, int lo, int hi, F field) {
    // The range check runs before the DC lookup, so a bad value fails with ERROR_INVALID_PARAMETER
    // even when hdc is also invalid. On success the old mode is returned.
    if (value < lo || value > hi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDC(hdc, 0, [&](DCObj& dc) {
        int& f = field(dc.st);
        int old = f;
        f = value;
        return old;
    });
}
}  // namespace

// The accessor lambda returns a reference into DCState, so one helper serves every mode field.
int SetBkMode(HDC hdc, int mode) { return SetMode(hdc, mode, TRANSPARENT, OPAQUE, [](DCState& s) -> int& { return s.bkMode; }); }
int GetBkMode(HDC hdc) { return WithDC(hdc, 0, [](DCObj& dc) { return dc.st.bkMode; }); }
int SetROP2(HDC hdc, int rop2) { return SetMode(hdc, rop2, R2_BLACK, R2_WHITE, [](DCState& s) -> int& { return s.rop2; }); }
int GetROP2(HDC hdc) { return WithDC(hdc, 0, [](DCObj& dc) { return dc.st.rop2; }); }
int SetPolyFillMode(HDC hdc, int mode) {
    return SetMode(hdc, mode, ALTERNATE, WINDING, [](DCState& s) -> int& { return s.polyFillMode; });
}
int GetPolyFillMode(HDC hdc) { return WithDC(hdc, 0, [](DCObj& dc) { return dc.st.polyFillMode; }); }
int SetStretchBltMode(HDC hdc, int mode) {
    return SetMode(hdc, mode, BLACKONWHITE, HALFTONE, [](DCState& s) -> int& { return s.stretchMode; });
}
int GetStretchBltMode(HDC hdc) { return WithDC(hdc, 0, [](DCObj& dc) { return dc.st.stretchMode; }); }
int SetArcDirection(HDC hdc, int dir) {
    return SetMode(hdc, dir, AD_COUNTERCLOCKWISE, AD_CLOCKWISE, [](DCState& s) -> int& { return s.arcDirection; });
}
int GetArcDirection(HDC hdc) { return WithDC(hdc, 0, [](DCObj& dc) { return dc.st.arcDirection; }); }
int SetTextCharacterExtra(HDC hdc, int extra) {
    // The failure value is 0x80000000 rather than 0, because 0 is an ordinary previous spacing.
    // The new value itself is not checked.
    return WithDC(hdc, int(0x80000000), [&](DCObj& dc) {
        int old = dc.st.charExtra;
        dc.st.charExtra = extra;
        return old;
    });
}
// Only MM_TEXT is accepted. The mode is never stored, so the previous mode reported is always
// MM_TEXT.
int SetMapMode(HDC hdc, int mode) {
    if (mode != MM_TEXT) return 0;
    return WithDC(hdc, 0, [](DCObj&) { return MM_TEXT; });
}
int GetMapMode(HDC hdc) { return WithDC(hdc, 0, [](DCObj&) { return MM_TEXT; }); }
COLORREF SetDCBrushColor(HDC hdc, COLORREF c) {
    // std::exchange stores the new colour and returns the one it replaced.
    return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) { return std::exchange(dc.st.dcBrushColor, c); });
}
COLORREF SetDCPenColor(HDC hdc, COLORREF c) {
    return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) { return std::exchange(dc.st.dcPenColor, c); });
}

namespace {
// The pointer-to-member picks which point of DCState to change. The old value is copied out before
// the update. When relative is true the value is added as an offset, so OffsetViewportOrgEx(hdc,
// 5, -2) moves (10,10) to (15,8).
BOOL SetPoint(HDC hdc, POINT DCState::*field, POINT value, bool relative, POINT* old) {
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        POINT& p = dc.st.*field;
        if (old) *old = p;
        if (relative) { p.x += value.x; p.y += value.y; }
        else p = value;
        return TRUE;
    });
}
BOOL GetPoint(HDC hdc, POINT DCState::*field, POINT* out) {
    // A null output fails before the DC is looked up, so no last error is set in that case.
    if (!out) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        *out = dc.st.*field;
        return TRUE;
    });
}
}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) { return SetPoint(hdc, &DCState::viewportOrg, {x, y}, false, old); }
BOOL GetViewportOrgEx(HDC hdc, POINT* org) { return GetPoint(hdc, &DCState::viewportOrg, org); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) { return SetPoint(hdc, &DCState::windowOrg, {x, y}, false, old); }
BOOL GetWindowOrgEx(HDC hdc, POINT* org) { return GetPoint(hdc, &DCState::windowOrg, org); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
    return SetPoint(hdc, &DCState::viewportOrg, {dx, dy}, true, old);
}
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) {
    return SetPoint(hdc, &DCState::windowOrg, {dx, dy}, true, old);
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) { return SetPoint(hdc, &DCState::brushOrg, {x, y}, false, old); }
BOOL GetBrushOrgEx(HDC hdc, POINT* org) { return GetPoint(hdc, &DCState::brushOrg, org); }
BOOL GetCurrentPositionEx(HDC hdc, POINT* pt) { return GetPoint(hdc, &DCState::pos, pt); }

// A count of 0 succeeds on a valid DC without touching pts.
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
    if (!pts || count < 0) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        for (int i = 0; i < count; ++i) pts[i] = dc.ToDevice(pts[i]);
        return TRUE;
    });
}

BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
    if (!pts || count < 0) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        for (int i = 0; i < count; ++i) pts[i] = dc.ToLogical(pts[i]);
        return TRUE;
    });
}

// Reports the offset given when the DC was created, not any viewport or window origin.
BOOL GetDCOrgEx(HDC hdc, POINT* org) {
    if (!org) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        *org = dc.origin;
        return TRUE;
    });
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------
namespace zl::gdi {
// DCs are counted too, since they live in the same table. Stock objects and the default bitmap are
// excluded.
size_t CountObjects() {
    GdiLock lock(GdiMutex());
    size_t n = 0;
    for (const auto& [h, obj] : TheTable().objects) n += !obj->stock;
    return n;
}
}  // namespace zl::gdi

HGDIOBJ GetStockObject(int index) {
    GdiLock lock(GdiMutex());
    // Indices outside 0..19, and slots never filled, both give 0.
    if (index < 0 || index >= 20) return 0;
    return TheTable().stock[index];
}

BOOL DeleteObject(HGDIOBJ h) {
    GdiLock lock(GdiMutex());
    auto obj = Lookup(h);
    // DCs cannot be deleted here. Stock objects report success but stay in the table, so their ids
    // keep working.
    if (!obj || obj->type == OBJ_DC) return FALSE;
    if (obj->stock) return TRUE;
    Remove(h);
    return TRUE;
}

// Needs no lock of its own, because Lookup locks and the returned reference keeps the object
// alive. Memory DCs report OBJ_MEMDC and extended pens report OBJ_EXTPEN.
DWORD GetObjectType(HGDIOBJ h) {
    auto obj = Lookup(h);
    if (!obj) return 0;
    if (obj->type == OBJ_DC) return std::static_pointer_cast<DCObj>(obj)->memory ? OBJ_MEMDC : OBJ_DC;
    if (obj->type == OBJ_PEN && std::static_pointer_cast<PenObj>(obj)->extended) return OBJ_EXTPEN;
    return obj->type;
}

namespace {
// A null out returns the full size needed. A buffer too small receives only its first size bytes
// and gets size back, and a negative size copies nothing.
template <class T>
int CopyOut(const T& value, int size, void* out) {
    if (!out) return int(sizeof(T));
    if (size < int(sizeof(T))) {
        std::memcpy(out, &value, std::size_t(std::max(size, 0)));
        return size;
    }
    std::memcpy(out, &value, sizeof(T));
    return int(sizeof(T));
}
}  // namespace

// Extended pens are reported as EXTLOGPEN with a solid brush style. Brushes put the hatch index or
// the pattern bitmap id in lbHatch. Bitmaps expose bmBits only for DIB sections. A DIBSECTION is
// filled only when the buffer can hold it; otherwise a plain BITMAP is copied. Palettes report
// just their entry count as a WORD.
int GetObjectA(HGDIOBJ h, int size, void* out) {
    GdiLock lock(GdiMutex());
    auto obj = Lookup(h);
    if (!obj) return 0;
    switch (obj->type) {
    case OBJ_PEN: {
        auto& p = static_cast<PenObj&>(*obj);
        if (p.extended) {
            EXTLOGPEN e{};
            e.elpPenStyle = p.style;
            e.elpWidth = DWORD(p.width);
            e.elpBrushStyle = BS_SOLID;
            e.elpColor = p.color;
            return CopyOut(e, size, out);
        }
        LOGPEN lp{p.style, {p.width, 0}, p.color};
        return CopyOut(lp, size, out);
    }
    case OBJ_BRUSH: {
        auto& b = static_cast<BrushObj&>(*obj);
        LOGBRUSH lb{b.style, b.color, b.style == BS_HATCHED ? ULONG_PTR(b.hatch) : ULONG_PTR(b.patternBitmap)};
        return CopyOut(lb, size, out);
    }
    case OBJ_FONT: return CopyOut(static_cast<FontObj&>(*obj).lf, size, out);
    case OBJ_BITMAP: {
        auto& b = static_cast<BitmapObj&>(*obj);
        BITMAP bm{0, b.surface->width, b.surface->height, b.surface->stride, 1, WORD(b.surface->bpp),
                  b.dibSection ? b.surface->bits : nullptr};
        if (b.dibSection && out && size >= int(sizeof(DIBSECTION))) {
            DIBSECTION ds{};
            ds.dsBm = bm;
            ds.dsBmih = b.header;
            return CopyOut(ds, size, out);
        }
        return CopyOut(bm, size, out);
    }
    case OBJ_PAL: {
        WORD n = WORD(static_cast<PaletteObj&>(*obj).entries.size());
        return CopyOut(n, size, out);
    }
    default: return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // Unknown styles become solid and negative widths become 0. For example, CreatePen(PS_DASH, 3,
    // c) ends up as a solid 3-pixel pen.
    if (style < 0 || UINT(style) > PS_INSIDEFRAME) style = PS_SOLID;
    auto p = std::make_shared<PenObj>();
    p->style = UINT(style);
    p->width = std::max(width, 0);
    p->color = color;
    // Windows: wide pens draw only solid, dashes need width <= 1.
    if (p->width > 1 && (p->Dash() >= PS_DASH && p->Dash() <= PS_DASHDOTDOT)) p->style = PS_SOLID;
    return Insert(p);
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return 0;
    // Only lopnWidth.x sets the width; the y member is ignored.
    return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    // Non-geometric (cosmetic) pens must be exactly 1 wide. Only the brush colour is kept; a
    // BS_NULL brush turns the pen style into PS_NULL while keeping the type and end-cap bits. User
    // dash arrays are stored only with PS_USERSTYLE and a non-null array, capped at 16 entries.
    if (!brush || (style & PS_STYLE_MASK) > PS_ALTERNATE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    if (!geometric && width != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->width = int(width);
    p->color = brush->lbStyle == BS_NULL ? 0 : brush->lbColor;
    if (brush->lbStyle == BS_NULL) p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
    p->extended = true;
    if ((style & PS_STYLE_MASK) == PS_USERSTYLE && styles) p->userStyle.assign(styles, styles + std::min<DWORD>(styleCount, 16));
    return Insert(p);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    b->color = color;
    return Insert(b);
}

// Builds an 8x8 mask with lines on row 7, column 7 or the diagonals. HS_CROSS sets 15 cells, since
// row and column share (7,7). HS_DIAGCROSS sets 16, because x == y and x == 7 - y never meet on
// integers.
HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            case HS_HORIZONTAL: on = y == 7; break;
            case HS_VERTICAL: on = x == 7; break;
            case HS_FDIAGONAL: on = x == y; break;
            case HS_BDIAGONAL: on = x == 7 - y; break;
            case HS_CROSS: on = x == 7 || y == 7; break;
            case HS_DIAGCROSS: on = x == y || x == 7 - y; break;
            }
            b->patternBits[std::size_t(y * 8 + x)] = on ? 1 : 0;
        }
    return Insert(b);
}

// Copies the top-left 8x8 pixels at creation, tiling smaller bitmaps by modulo. For a 3x2 bitmap,
// cell (5,4) reads pixel (2,0). Later edits to the bitmap do not change the brush. The low bit of
// each raw value is also kept for monochrome patterns, and monoPattern is set only for 1-bpp
// device-dependent bitmaps.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    GdiLock lock(GdiMutex());
    auto bmp = LookupAs<BitmapObj>(bitmap);
    if (!bmp || bmp->surface->width < 1 || bmp->surface->height < 1) return 0;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    b->patternBitmap = bitmap;
    const Surface& s = *bmp->surface;
    b->monoPattern = s.bpp == 1 && s.ddb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint32_t raw = s.Get(x % s.width, y % s.height);
            b->pattern[std::size_t(y * 8 + x)] = s.ToColor(raw);
            b->patternBits[std::size_t(y * 8 + x)] = std::uint8_t(raw & 1);
        }
    return Insert(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return 0;
    switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    // A null brush request returns the stock null brush instead of a new object, so deleting it
    // later is harmless.
    case BS_NULL: return GetStockObject(NULL_BRUSH);
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    // For pattern brushes the bitmap id travels in lbHatch.
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(lb->lbHatch));
    default: return 0;
    }
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return 0;
    auto f = std::make_shared<FontObj>();
    f->lf = *lf;
    // Forces a terminator, in case the caller filled every face-name byte.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return Insert(f);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    // lf is zeroed first, so a null or short face leaves a terminated name. The DWORD arguments
    // are truncated to bytes.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
    // Only 1, 8, 16, 24 and 32 bpp with a single plane are accepted, up to 1 << 28 pixels.
    if (width < 0 || height < 0 || planes != 1 || (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
        std::int64_t(width) * height > (1 << 28)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A zero width or height returns the shared default bitmap. It is stock, so DeleteObject on it
    // does nothing.
    if (width == 0 || height == 0) {
        GdiLock lock(GdiMutex());
        return TheTable().defaultBitmap;
    }
    // The allocation a test can make fail.
    if (zl::faults::Check("gdi.bitmap")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto b = std::make_shared<BitmapObj>();
    // Rows are padded to 2-byte multiples: a 10-pixel monochrome row takes 2 bytes. When bits is
    // given, the caller must supply stride times height bytes in that layout.
    b->surface = Surface::Make(width, height, int(bpp), 2, false);
    if (bpp == 8) {  // a device-dependent 8-bit bitmap shows the default palette, rest black
        b->surface->palette.assign(256, RGBQUAD{0, 0, 0, 0});
        for (int i = 0; i < 20; ++i) {
            COLORREF c = kDefaultPalette[i];
            // The first ten defaults fill indices 0..9 and the last ten fill 246..255; entries are
            // stored in blue-green-red order.
            b->surface->palette[std::size_t(i < 10 ? i : 236 + i)] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
        }
    }
    if (bits) std::memcpy(b->surface->bits, bits, std::size_t(b->surface->stride) * height);
    return Insert(b);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    if (!dc) return 0;
    int bpp = dc->surface ? dc->surface->bpp : 32;
    // An indexed DC other than monochrome gets 32-bit bitmaps, as do 16- and 24-bit DCs, so
    // compatible bitmaps are only 1 or 32 bpp.
    if (dc->surface && dc->surface->Indexed() && bpp != 1) bpp = 32;  // keep indexed DIB sections out of DDBs
    if (bpp == 24 || bpp == 16) bpp = 32;
    return CreateBitmap(width, height, 1, UINT(bpp), nullptr);
}

LONG GetBitmapBits(HBITMAP bmp, LONG size, void* bits) {
    GdiLock lock(GdiMutex());
    auto b = LookupAs<BitmapObj>(bmp);
    if (!b || size < 0) return 0;
    // Copies at most the bitmap's stride times height bytes. A null buffer just reports how many
    // bytes would be copied.
    LONG n = std::min<LONG>(size, LONG(b->surface->stride * b->surface->height));
    if (bits) std::memcpy(bits, b->surface->bits, std::size_t(n));
    return n;
}

LONG SetBitmapBits(HBITMAP bmp, DWORD size, const void* bits) {
    GdiLock lock(GdiMutex());
    auto b = LookupAs<BitmapObj>(bmp);
    if (!b || !bits) return 0;
    // Clamped the same way, so an oversized source writes only the bitmap's own bytes.
    LONG n = std::min<LONG>(LONG(size), LONG(b->surface->stride * b->surface->height));
    std::memcpy(b->surface->bits, bits, std::size_t(n));
    return n;
}

// Nothing is batched, so there is never anything to flush.
BOOL GdiFlush() { return TRUE; }

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    // The background flag is ignored. Non-palette ids fail, and the previous palette id is
    // returned.
    if (!dc || !LookupAs<PaletteObj>(pal)) return 0;
    return std::exchange(dc->st.palette, pal);
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (!lp || lp->palNumEntries == 0) return 0;
    auto pal = std::make_shared<PaletteObj>();
    // Copies exactly palNumEntries entries from the caller's trailing array.
    pal->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return Insert(pal);
}

// Holds 20 defaults, then a 6x6x6 cube with channel levels 0, 51, ..., 255, for 236 entries in
// total, padded to 256 with black.
HPALETTE CreateHalftonePalette(HDC) {
    auto pal = std::make_shared<PaletteObj>();
    for (COLORREF c : kDefaultPalette) pal->entries.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) pal->entries.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
    pal->entries.resize(256, PALETTEENTRY{0, 0, 0, 0});
    return Insert(pal);
}

// Reports that no entries were mapped; GDI_ERROR is returned only for a bad DC.
UINT RealizePalette(HDC hdc) { return WithDC(hdc, UINT(GDI_ERROR), [](DCObj&) { return UINT(0); }); }

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiLock lock(GdiMutex());
    auto p = LookupAs<PaletteObj>(pal);
    if (!p) return 0;
    // A null buffer returns the palette size. Otherwise up to count entries are copied from start,
    // so a start past the end yields 0.
    if (!entries) return UINT(p->entries.size());
    UINT n = 0;
    for (UINT i = start; i < p->entries.size() && n < count; ++i, ++n) entries[n] = p->entries[i];
    return n;
}

// Round-trips the colour through the surface's raw format. On a monochrome surface,
// RGB(200,200,200) lies 9075 from white and 120000 from black, so white comes back. Without a
// surface, only palette indices are resolved.
COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) {
        return dc.surface ? dc.surface->ToColor(dc.surface->ToRaw(color)) : ResolveColor(color);
    });
}
