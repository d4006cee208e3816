// Fonts and text: face lookup through fontconfig, aliased glyphs from
// FreeType, Windows-style metrics, TextOut/ExtTextOut and DrawText.
//
// Metrics follow the Windows rules for TrueType faces: the cell is the
// face's usWinAscent + usWinDescent scaled to the requested size; a negative
// lfHeight asks for that character (em) height, a positive one for that cell
// height.  Glyph advances are the hinted advances of FreeType's monochrome
// rendering.  Text is Windows-1251 and converted through the code page table.
// "ZL Fixed Test" is built in: every cell is |lfHeight| / 2 wide and
// |lfHeight| high (16 when lfHeight is 0), the ascent is 3/4 of the height,
// and every character except the blank is a solid box from the cell's top
// to the baseline, one pixel narrower than the cell.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "gdi_internal.h"
#include "platform/codepage.h"

namespace zl::gdi {

namespace {

// Compared case-insensitively in FontFace::Make, so any casing of this name selects the built-in
// box face and never reaches fontconfig.
constexpr const char* kTestFace = "ZL Fixed Test";

// Faces the system names, mapped to installed metric-compatible faces.
std::string SubstituteFamily(const std::string& face) {
    static const std::map<std::string, std::string> map = {
        {"arial", "Liberation Sans"},          {"arial narrow", "Liberation Sans Narrow"},
        {"courier new", "Liberation Mono"},    {"times new roman", "Liberation Serif"},
        {"helvetica", "Liberation Sans"},      {"courier", "Liberation Mono"},
    };
    // Keys are lower-case and the lookup folds the request, so "ARIAL" and "Arial" both become
    // "Liberation Sans". Names not in the table pass through unchanged, and an empty name asks
    // fontconfig for its generic sans-serif.
    auto it = map.find(zl::AnsiFold(face));
    if (it != map.end()) return it->second;
    return face.empty() ? std::string("sans-serif") : face;
}

// Result of one fontconfig match: the file to open, the face index inside it, and the family
// fontconfig actually chose, which Make reports as the face name when the request named none.
struct FaceFile {
    std::string path;
    int index = 0;
    std::string family;
};

FaceFile FindFace(const std::string& family, bool bold, bool italic) {
    // Results are cached per family, weight and slant, empty results included, so each combination
    // queries fontconfig at most once. For example, bold italic is keyed "Liberation Sans|bi" and
    // plain is "Liberation Sans|".
    static std::map<std::string, FaceFile> cache;
    std::string key = family + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    FaceFile out;
    // fontconfig keeps caches for the life of the process; give them back at exit
    // (only file names outlive a lookup here, so nothing refers to them then).
    static bool inited = [] {
        bool ok = FcInit();
        if (ok) std::atexit([] { FcFini(); });
        return ok;
    }();
    // If FcInit failed, out stays empty and Make falls back to the box face.
    if (inited) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Only scalable faces are accepted, since Make sizes the face to an arbitrary pixel height
        // through FT_Set_Char_Size.
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        // Configuration substitution and default filling both run before matching, so FcFontMatch
        // compares a complete pattern.
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        if (match) {
            FcChar8* file = nullptr;
            FcChar8* fam = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) out.path = reinterpret_cast<char*>(file);
            if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) out.family = reinterpret_cast<char*>(fam);
            // When FC_INDEX is absent, index stays 0, the first face in the file.
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            out.index = index;
            // The strings read above point into match, so they are copied into std::string before
            // match is destroyed.
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    cache[key] = out;
    return out;
}

FT_Library Library() {
    // Initialised once, on first use. On failure it stays null and every later Make takes the
    // fallback path.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

LONG Round(double v) { return LONG(std::lround(v)); }

}  // namespace

// A face realised at one size.
class FontFace {
public:
    struct Glyph {
        int advance = 0;
        int left = 0, top = 0;  // bitmap offset from the pen position / baseline
        int width = 0, rows = 0, pitch = 0;
        // Each row is pitch bytes, with pitch = ceil(width / 8). Pixel (x, y) is bit 0x80 >> (x %
        // 8) of byte y * pitch + x / 8.
        std::vector<std::uint8_t> bits;  // 1 bit per pixel, MSB first
    };

    TEXTMETRICA tm{};
    std::string faceName;
    int underlinePos = 1;    // pixels below the baseline
    int underlineThick = 1;
    // Set for the built-in face and for the fallback when no face file opens; Get then builds
    // boxes instead of asking FreeType.
    bool test = false;

    static std::shared_ptr<FontFace> Make(const LOGFONTA& lf) {
        auto f = std::make_shared<FontFace>();
        std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
        // FW_SEMIBOLD is 600, so 600 and heavier request a bold face and lighter weights a regular
        // one. A weight of 0 is reported as FW_NORMAL.
        bool bold = lf.lfWeight >= FW_SEMIBOLD;
        bool italic = lf.lfItalic != 0;
        f->tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
        f->tm.tmItalic = italic ? 1 : 0;
        f->tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
        f->tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
        f->tm.tmCharSet = lf.lfCharSet;
        f->tm.tmFirstChar = 0x1E;
        f->tm.tmLastChar = 0xFF;
        f->tm.tmDefaultChar = 0x1F;
        f->tm.tmBreakChar = 0x20;
        f->tm.tmDigitizedAspectX = f->tm.tmDigitizedAspectY = 96;
        if (zl::AnsiFold(face) == zl::AnsiFold(kTestFace)) {
            f->test = true;
            f->faceName = kTestFace;
            // For example, lfHeight -20 or 20 gives height 20, ascent 15, descent 5 and cells 10
            // wide. Heights below 2 are raised to 2, which keeps the ascent at least 1.
            LONG h = lf.lfHeight ? std::abs(lf.lfHeight) : 16;
            h = std::max<LONG>(h, 2);
            f->tm.tmHeight = h;
            f->tm.tmAscent = h - h / 4;
            f->tm.tmDescent = h / 4;
            f->tm.tmAveCharWidth = f->tm.tmMaxCharWidth = std::max<LONG>(h / 2, 1);
            f->tm.tmPitchAndFamily = FF_MODERN;
            return f;
        }
        FaceFile file = FindFace(SubstituteFamily(face), bold, italic);
        f->faceName = face.empty() ? file.family : face;
        // FT_New_Face is tried only when a library and a path exist. On this path f->ft_ is reset
        // so the destructor never calls FT_Done_Face on a face that did not open.
        if (!Library() || file.path.empty() || FT_New_Face(Library(), file.path.c_str(), file.index, &f->ft_) != 0) {
            f->ft_ = nullptr;
            f->test = true;  // no face at all: fall back to boxes rather than failing every text call
            LONG h = lf.lfHeight ? std::abs(lf.lfHeight) : 16;
            f->tm.tmHeight = h;
            f->tm.tmAscent = h - h / 4;
            f->tm.tmDescent = h / 4;
            f->tm.tmAveCharWidth = f->tm.tmMaxCharWidth = std::max<LONG>(h / 2, 1);
            return f;
        }
        FT_Face ft = f->ft_;
        // A zero units-per-em is replaced by 2048 so the scale never divides by zero.
        double upem = ft->units_per_EM ? ft->units_per_EM : 2048;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
        // Without an OS/2 table, FreeType's ascender and descender are used instead. FreeType's
        // descender is negative, hence the negation.
        double winAsc = os2 ? os2->usWinAscent : ft->ascender;
        double winDesc = os2 ? os2->usWinDescent : -ft->descender;
        // Worked example with upem 1000, winAsc 900 and winDesc 200: lfHeight -10 gives em 10, and
        // lfHeight 11 gives 11*1000/1100 = 10 too. Both yield ascent 9, descent 2, height 11 and
        // internal leading 1.
        double em;
        if (lf.lfHeight < 0) em = -lf.lfHeight;
        else if (lf.lfHeight > 0) em = lf.lfHeight * upem / (winAsc + winDesc);
        else em = 12;  // a default size when none is asked for
        double scale = em / upem;
        // At 72 dpi one point is one pixel, so this requests em pixels, expressed in 26.6 fixed
        // point (em * 64).
        FT_Set_Char_Size(ft, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
        f->tm.tmAscent = Round(winAsc * scale);
        f->tm.tmDescent = Round(winDesc * scale);
        // The cell height is the sum of the separately rounded ascent and descent, so it can
        // differ by one from the rounded unrounded sum.
        f->tm.tmHeight = f->tm.tmAscent + f->tm.tmDescent;
        f->tm.tmInternalLeading = std::max<LONG>(0, f->tm.tmHeight - Round(em));
        if (hhea) {
            // The hhea Descender is negative, so Ascender - Descender + Line_Gap is the hhea line
            // spacing. External leading is how far that spacing exceeds the Windows cell, clamped
            // at zero.
            double gap = hhea->Line_Gap + hhea->Ascender - hhea->Descender - (winAsc + winDesc);
            f->tm.tmExternalLeading = std::max<LONG>(0, Round(gap * scale));
        }
        f->tm.tmAveCharWidth = os2 && os2->xAvgCharWidth ? Round(os2->xAvgCharWidth * scale) : Round(em / 2);
        f->tm.tmMaxCharWidth = Round((ft->bbox.xMax - ft->bbox.xMin) * scale);
        bool fixed = FT_IS_FIXED_WIDTH(ft);
        // In TEXTMETRIC, a set TMPF_FIXED_PITCH bit means variable pitch. It is therefore set only
        // for faces FreeType does not report as fixed width.
        f->tm.tmPitchAndFamily = BYTE((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                      (fixed ? FF_MODERN : FF_SWISS));
        // FreeType gives the underline position as a negative offset from the baseline in font
        // units; negating it counts downward. A zero value falls back to a tenth of the em, and
        // both the offset and the thickness end up at least one pixel.
        double ulPos = ft->underline_position ? -ft->underline_position : upem / 10;
        f->underlinePos = std::max<int>(1, int(Round(ulPos * scale)));
        f->underlineThick = std::max<int>(1, int(Round(ft->underline_thickness * scale)));
        return f;
    }

    ~FontFace() {
        if (ft_) FT_Done_Face(ft_);
    }

    // Glyphs are built on first request and kept for the face's lifetime; a character that fails
    // to load is cached as an empty, zero-advance glyph. glyphs_ is an unordered_map, so a
    // returned reference stays valid while later calls insert, which DrawRun relies on while
    // calling Advance.
    const Glyph& Get(char16_t c) {
        auto it = glyphs_.find(c);
        if (it != glyphs_.end()) return it->second;
        Glyph g;
        if (test) {
            g.advance = tm.tmAveCharWidth;
            if (c != u' ') {
                // The box is one pixel narrower than the cell, leaving a blank column between
                // neighbours. It reaches from the baseline up to the ascent, leaving the descent
                // empty.
                g.width = std::max<int>(int(tm.tmAveCharWidth) - 1, 1);
                g.rows = int(tm.tmAscent);
                g.top = int(tm.tmAscent);
                g.left = 0;
                g.pitch = (g.width + 7) / 8;
                g.bits.assign(std::size_t(g.pitch) * g.rows, 0);
                for (int y = 0; y < g.rows; ++y)
                    for (int x = 0; x < g.width; ++x) g.bits[std::size_t(y * g.pitch + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
            }
        } else if (FT_Load_Char(ft_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
            FT_GlyphSlot slot = ft_->glyph;
            // advance.x is in 26.6 fixed point. Adding 32 before shifting by 6 rounds to the
            // nearest pixel, e.g. 420 (6.56 px) becomes 7.
            g.advance = int((slot->advance.x + 32) >> 6);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            const FT_Bitmap& bm = slot->bitmap;
            g.width = int(bm.width);
            g.rows = int(bm.rows);
            // Only pitch bytes per row are copied, since FreeType's own row pitch may be wider. A
            // bitmap in any other pixel mode leaves bits zeroed, so the glyph advances but draws
            // nothing.
            g.pitch = (g.width + 7) / 8;
            g.bits.assign(std::size_t(g.pitch) * g.rows, 0);
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                for (int y = 0; y < g.rows; ++y)
                    std::memcpy(&g.bits[std::size_t(y * g.pitch)], bm.buffer + std::ptrdiff_t(y) * bm.pitch,
                                std::size_t(g.pitch));
            }
        }
        return glyphs_.emplace(c, std::move(g)).first->second;
    }

private:
    FT_Face ft_ = nullptr;
    std::unordered_map<char16_t, Glyph> glyphs_;
};

std::shared_ptr<FontFace> RealiseFont(FontObj& font) {
    if (font.face) return font.face;
    // Faces are shared between font objects with the same description.
    static std::map<std::string, std::weak_ptr<FontFace>> cache;
    LOGFONTA lf = font.lf;
    // The key is the raw bytes of every field before the face name, plus the case-folded face
    // name. Descriptions that differ only in the case of the face name therefore share one face,
    // and bytes after the name's terminator are ignored.
    std::string key(reinterpret_cast<const char*>(&lf), offsetof(LOGFONTA, lfFaceName));
    key += zl::AnsiFold(std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)));
    auto it = cache.find(key);
    // The result is stored on the font object, so later calls for the same font return at the top
    // without touching the cache.
    if (it != cache.end()) font.face = it->second.lock();
    if (!font.face) {
        font.face = FontFace::Make(lf);
        cache[key] = font.face;
    }
    return font.face;
}

}  // namespace zl::gdi

using namespace zl::gdi;

namespace {

FontFace& FaceOf(DCObj& dc) {
    // A DC with no font selected gets the stock SYSTEM_FONT, which stays selected afterwards.
    if (!dc.st.fontObj) {
        dc.st.font = GetStockObject(SYSTEM_FONT);
        dc.st.fontObj = LookupAs<FontObj>(dc.st.font);
    }
    return *RealiseFont(*dc.st.fontObj);
}

std::u16string Decode(const char* text, int count) {
    // Null text or a non-positive count yields an empty string; otherwise each byte is converted
    // through the code page table.
    if (!text || count <= 0) return {};
    return zl::AnsiToUtf16(std::string_view(text, std::size_t(count)));
}

// Character extra is added to every character here. GetCharWidth32A reads Get directly, so its
// widths exclude it.
int Advance(DCObj& dc, FontFace& f, char16_t c) { return f.Get(c).advance + dc.st.charExtra; }

int Width(DCObj& dc, FontFace& f, const std::u16string& s) {
    int w = 0;
    for (char16_t c : s) w += Advance(dc, f, c);
    return w;
}

// Draws glyphs with their cell's top-left at (x, top) in device coordinates.
// dx: optional per-character advances.  Returns the width drawn.
int DrawRun(DCObj& dc, FontFace& f, int x, int top, const std::u16string& s, const INT* dx,
            const std::optional<Region>& extraClip, bool opaque) {
    // The run width is the sum of the dx entries when given, otherwise the advances plus character
    // extra. It sizes both the opaque background and the underline and strikeout.
    int width = 0;
    for (std::size_t i = 0; i < s.size(); ++i) width += dx ? dx[i] : Advance(dc, f, s[i]);
    if (opaque) {
        // The background covers the full cell height from top, whatever the glyphs' own extents.
        Region bg(RECT{x, top, x + width, top + LONG(f.tm.tmHeight)});
        if (extraClip) bg = bg.Intersect(*extraClip);
        FillRegion(dc, bg, SolidInk(dc, dc.st.bkColor), R2_COPYPEN);
    }
    std::uint32_t raw = dc.surface->ToRaw(dc.st.textColor);
    Plotter plot(dc, raw, R2_COPYPEN);
    // Bitmaps are placed against the baseline: row gy of a glyph whose bitmap top is t lands at
    // baseline - t + gy, and column gx at pen + left + gx.
    int baseline = top + int(f.tm.tmAscent);
    int pen = x;
    // put applies the optional rectangle clip before handing pixels to the plotter.
    auto put = [&](LONG px, LONG py) {
        if (extraClip && !extraClip->Contains(px, py)) return;
        plot.Plot(px, py);
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const FontFace::Glyph& g = f.Get(s[i]);
        for (int gy = 0; gy < g.rows; ++gy)
            for (int gx = 0; gx < g.width; ++gx)
                if (g.bits[std::size_t(gy * g.pitch + gx / 8)] & (0x80 >> (gx % 8)))
                    put(pen + g.left + gx, baseline - g.top + gy);
        // The pen steps exactly as the width above was summed, so the background, lines and glyphs
        // line up.
        pen += dx ? dx[i] : Advance(dc, f, s[i]);
    }
    auto line = [&](int y, int thick) {
        for (int t = 0; t < thick; ++t)
            for (int px = x; px < x + width; ++px) put(px, y + t);
    };
    // The underline starts underlinePos pixels below the baseline, and the strikeout sits a third
    // of the ascent above it (ascent 15 puts it at baseline - 5). Both are underlineThick rows
    // spanning the whole run.
    if (f.tm.tmUnderlined) line(baseline + f.underlinePos, f.underlineThick);
    if (f.tm.tmStruckOut) line(baseline - int(f.tm.tmAscent) / 3, f.underlineThick);
    return width;
}


BOOL TextAt(DCObj& dc, int x, int y, UINT options, const RECT* rc, const char* text, int count, const INT* dx) {
    // A negative count fails, and so does a missing text with a positive count. A count of 0 still
    // fills the opaque rectangle.
    if (count < 0 || (count > 0 && !text)) return FALSE;
    if (!dc.surface) return FALSE;
    FontFace& f = FaceOf(dc);
    std::u16string s = Decode(text, count);
    std::optional<Region> clip;
    if (rc) {
        POINT a = dc.ToDevice({rc->left, rc->top}), b = dc.ToDevice({rc->right, rc->bottom});
        // The mapping may flip axes, so the corners are reordered to keep left <= right and top <=
        // bottom.
        RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        // The rectangle is filled before the text whether or not clipping is requested, so the
        // glyphs land on top of it.
        if (options & ETO_OPAQUE) FillDeviceRect(dc, r, SolidInk(dc, dc.st.bkColor), R2_COPYPEN);
        if (options & ETO_CLIPPED) clip = Region(r);
    }
    UINT align = dc.st.textAlign;
    // With TA_UPDATECP, the x and y arguments are ignored and the current position is used
    // instead.
    POINT ref = (align & TA_UPDATECP) ? dc.st.pos : POINT{x, y};
    POINT d = dc.ToDevice(ref);
    int width = 0;
    for (std::size_t i = 0; i < s.size(); ++i) width += dx ? dx[i] : Advance(dc, f, s[i]);
    int left = d.x;
    // TA_LEFT (0), TA_RIGHT (2) and TA_CENTER (6) share bits, so masking with TA_CENTER extracts
    // the horizontal alignment. With width 40 at x 100, left becomes 100, 60 or 80.
    switch (align & TA_CENTER) {
    case TA_RIGHT: left = d.x - width; break;
    case TA_CENTER: left = d.x - width / 2; break;
    default: break;
    }
    int top = d.y;
    // TA_BASELINE contains the TA_BOTTOM bit, so the whole value is tested first; otherwise
    // baseline alignment would be read as bottom. TA_TOP (0) keeps y as the cell top.
    if ((align & TA_BASELINE) == TA_BASELINE) top = d.y - int(f.tm.tmAscent);
    else if (align & TA_BOTTOM) top = d.y - int(f.tm.tmHeight);
    DrawRun(dc, f, left, top, s, dx, clip, dc.st.bkMode == OPAQUE);
    if (align & TA_UPDATECP) {
        // The current position moves past the text for left alignment and back for right
        // alignment, and stays put when centred.
        if ((align & TA_CENTER) == TA_LEFT) dc.st.pos.x += width;
        else if ((align & TA_CENTER) == TA_RIGHT) dc.st.pos.x -= width;
    }
    return TRUE;
}

}  // namespace

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    if (!tm) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        *tm = FaceOf(dc).tm;
        return TRUE;
    });
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
    if (!size || count < 0 || (count > 0 && !text)) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        FontFace& f = FaceOf(dc);
        // cx is the sum of the advances including character extra. cy is always the cell height,
        // even for empty text.
        size->cx = Width(dc, f, Decode(text, count));
        size->cy = f.tm.tmHeight;
        return TRUE;
    });
}

BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size) {
    if (!size || count < 0 || (count > 0 && !text)) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        FontFace& f = FaceOf(dc);
        std::u16string s = Decode(text, count);
        // Example: advances 5, 5, 5 with maxExtent 12 give dx 5, 10, 15, fit 2 and cx 15.
        int x = 0, n = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            x += Advance(dc, f, s[i]);
            if (dx) dx[i] = x;
            // A negative maxExtent counts every character as fitting.
            if (maxExtent < 0 || x <= maxExtent) n = int(i) + 1;
        }
        if (fit) *fit = n;
        size->cx = x;
        size->cy = f.tm.tmHeight;
        return TRUE;
    });
}

BOOL GetCharWidth32A(HDC hdc, UINT first, UINT last, INT* widths) {
    // Only single-byte codes 0..0xFF are accepted, and widths receives last - first + 1 entries.
    if (!widths || last < first || last > 0xFF) return FALSE;
    return WithDC(hdc, FALSE, [&](DCObj& dc) {
        FontFace& f = FaceOf(dc);
        for (UINT c = first; c <= last; ++c) {
            char ch = char(c);
            std::u16string s = Decode(&ch, 1);
            // A byte the code page maps to nothing gets width 0.
            widths[c - first] = s.empty() ? 0 : f.Get(s[0]).advance;
        }
        return TRUE;
    });
}

int GetTextFaceA(HDC hdc, int count, LPSTR face) {
    return WithDC(hdc, 0, [&](DCObj& dc) {
        const std::string& name = FaceOf(dc).faceName;
        // With no buffer, the return value is the size needed, including the terminator.
        if (!face) return int(name.size() + 1);
        if (count <= 0) return 0;
        // At most count - 1 characters are copied, the result is always terminated, and the count
        // copied is returned. A 15-character name with count 8 copies 7 characters plus NUL and
        // returns 7.
        std::size_t n = std::min<std::size_t>(name.size(), std::size_t(count - 1));
        std::memcpy(face, name.data(), n);
        face[n] = 0;
        return int(n);
    });
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
    return WithDC(hdc, FALSE, [&](DCObj& dc) { return TextAt(dc, x, y, 0, nullptr, text, count, nullptr); });
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const INT* dx) {
    // The count is converted to int, so values above INT_MAX turn negative and TextAt rejects
    // them.
    return WithDC(hdc, FALSE, [&](DCObj& dc) { return TextAt(dc, x, y, options, rc, text, int(count), dx); });
}

// ---------------------------------------------------------------------------
// DrawText
// ---------------------------------------------------------------------------
namespace {

struct TextLine {
    std::u16string text;
    // -1 means no underline; otherwise this indexes into the stripped text.
    int underline = -1;  // index of the prefixed character
};

// "&x" underlines x, "&&" is a literal "&".
TextLine StripPrefix(const std::u16string& s, UINT format) {
    TextLine out;
    if (format & DT_NOPREFIX) {
        out.text = s;
        return out;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&') {
                out.text += u'&';
                ++i;
                continue;
            }
            // A lone trailing '&' is dropped with no underline, and when several prefixes appear
            // the last one wins. "&File" becomes "File" with underline 0; "a&&b" becomes "a&b".
            if (i + 1 < s.size()) out.underline = int(out.text.size());
            continue;
        }
        out.text += s[i];
    }
    // DT_HIDEPREFIX still removes the ampersands but underlines nothing.
    if (format & DT_HIDEPREFIX) out.underline = -1;
    return out;
}

int MeasureTabs(DCObj& dc, FontFace& f, const std::u16string& s, UINT format) {
    if (!(format & DT_EXPANDTABS)) return Width(dc, f, s);
    // Stops fall every eight average widths, and a tab always moves to the next stop, even from
    // one. With average 7 the stop width is 56, so x 10 goes to 56 and x 56 to 112; a zero stop
    // width leaves x unchanged.
    int tab = 8 * int(f.tm.tmAveCharWidth);
    int x = 0;
    for (char16_t c : s) {
        if (c == u'\t') x = tab > 0 ? (x / tab + 1) * tab : x;
        else x += Advance(dc, f, c);
    }
    return x;
}

std::vector<TextLine> Wrap(DCObj& dc, FontFace& f, const TextLine& line, int limit, UINT format) {
    // Only word-broken, multi-line text is split; otherwise the line is returned whole with its
    // prefix index unchanged.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) return {line};
    std::vector<TextLine> out;
    const std::u16string& s = line.text;
    std::size_t start = 0;
    // Characters accumulate until a non-space would overflow the limit after at least one space.
    // The line is then cut at the last space, trailing spaces are dropped and following spaces
    // skipped. A word with no earlier space stays whole even if too wide. "ab cd" at 10 px per
    // character with limit 30 gives "ab" and "cd".
    while (start <= s.size()) {
        std::size_t end = start, lastBreak = std::u16string::npos;
        int w = 0;
        while (end < s.size()) {
            // A tab counts as one full tab-stop width here, rather than reaching the next stop as
            // in MeasureTabs.
            int a = s[end] == u'\t' && (format & DT_EXPANDTABS) ? 8 * int(f.tm.tmAveCharWidth) : Advance(dc, f, s[end]);
            if (s[end] == u' ') lastBreak = end;
            if (w + a > limit && s[end] != u' ' && lastBreak != std::u16string::npos) break;
            w += a;
            ++end;
        }
        std::size_t cut = end;
        std::size_t next = end;
        if (end < s.size()) {
            cut = lastBreak;
            next = lastBreak;
            while (next < s.size() && s[next] == u' ') ++next;
        }
        while (cut > start && s[cut - 1] == u' ' && end < s.size()) --cut;
        TextLine part;
        part.text = s.substr(start, cut - start);
        // The prefix index moves to the piece containing it, rebased to that piece's start.
        if (line.underline >= int(start) && line.underline < int(cut)) part.underline = line.underline - int(start);
        out.push_back(part);
        if (next >= s.size()) break;
        start = next;
    }
    // An empty input yields one empty line.
    if (out.empty()) out.push_back({});
    return out;
}

void Ellipsize(DCObj& dc, FontFace& f, TextLine& line, int limit, UINT format) {
    // Text that fits is left alone. Otherwise characters are removed from the end until the text
    // plus "..." fits, for either ellipsis flag; if even the dots overflow, only "..." remains.
    // The underline is cleared if its character was removed.
    if (MeasureTabs(dc, f, line.text, format) <= limit) return;
    std::u16string dots = u"...";
    int dotsW = Width(dc, f, dots);
    std::u16string s = line.text;
    while (!s.empty() && MeasureTabs(dc, f, s, format) + dotsW > limit) s.pop_back();
    if (line.underline >= int(s.size())) line.underline = -1;
    line.text = s + dots;
}

}  // namespace

int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rc, UINT format) {
    if (!rc || !text) return 0;
    return WithDC(hdc, 0, [&](DCObj& dc) {
        if (!dc.surface) return 0;
        FontFace& f = FaceOf(dc);
        // A negative count means the text is NUL-terminated.
        int n = count < 0 ? int(std::strlen(text)) : count;
        std::u16string all = Decode(text, n);
        int limit = rc->right - rc->left;
        std::vector<TextLine> lines;
        auto addLogical = [&](const std::u16string& logical) {
            TextLine l = StripPrefix(logical, format);
            for (TextLine& w : Wrap(dc, f, l, limit, format)) lines.push_back(std::move(w));
        };
        if (format & DT_SINGLELINE) {
            addLogical(all);
        } else {
            std::size_t start = 0;
            for (std::size_t i = 0; i <= all.size(); ++i) {
                // CR, LF and CRLF each end a line. "a\r\nb" gives "a" and "b", while "a\n" gives
                // "a" followed by an empty line.
                if (i == all.size() || all[i] == u'\r' || all[i] == u'\n') {
                    addLogical(all.substr(start, i - start));
                    if (i + 1 < all.size() && all[i] == u'\r' && all[i + 1] == u'\n') ++i;
                    start = i + 1;
                }
            }
        }
        // Empty text produces no lines, so DT_CALCRECT gives zero height and nothing is drawn.
        if (all.empty()) lines.clear();
        if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
            for (TextLine& l : lines) Ellipsize(dc, f, l, limit, format);
        int lineH = int(f.tm.tmHeight) + ((format & DT_EXTERNALLEADING) ? int(f.tm.tmExternalLeading) : 0);
        int total = lineH * int(lines.size());
        int maxW = 0;
        for (const TextLine& l : lines) maxW = std::max(maxW, MeasureTabs(dc, f, l.text, format));
        if (format & DT_CALCRECT) {
            // DT_CALCRECT uses the widest line after wrapping and ellipsis and the height of all
            // lines, and returns that height without drawing.
            rc->right = rc->left + maxW;
            rc->bottom = rc->top + total;
            return total;
        }
        int y = rc->top;
        if (format & DT_SINGLELINE) {
            // Vertical centring and bottom alignment apply only to single-line text; multi-line
            // text starts at the top.
            if (format & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - total) / 2;
            else if (format & DT_BOTTOM) y = rc->bottom - total;
        }
        std::optional<Region> clip;
        if (!(format & DT_NOCLIP)) {
            POINT a = dc.ToDevice({rc->left, rc->top}), b = dc.ToDevice({rc->right, rc->bottom});
            clip = Region(RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
        }
        int lineY = y;
        for (const TextLine& l : lines) {
            int w = MeasureTabs(dc, f, l.text, format);
            int x = rc->left;
            // Centring is relative to the rectangle's width, so text wider than it starts left of
            // rc->left.
            if (format & DT_CENTER) x = rc->left + (limit - w) / 2;
            else if (format & DT_RIGHT) x = rc->right - w;
            POINT d = dc.ToDevice({x, lineY});
            if (!(format & DT_PREFIXONLY)) {
                if (format & DT_EXPANDTABS) {
                    // draw tab-separated pieces at their stops
                    int tab = 8 * int(f.tm.tmAveCharWidth);
                    int px = 0;
                    std::u16string piece;
                    auto flush = [&]() {
                        // Each piece is drawn at its offset px, counted in device pixels from the
                        // line's start.
                        if (!piece.empty()) DrawRun(dc, f, d.x + px, d.y, piece, nullptr, clip, dc.st.bkMode == OPAQUE);
                        px += Width(dc, f, piece);
                        piece.clear();
                    };
                    for (char16_t c : l.text) {
                        if (c == u'\t') {
                            flush();
                            // This uses the same stop rule as MeasureTabs, so the drawn positions
                            // match the measured width.
                            px = tab > 0 ? (px / tab + 1) * tab : px;
                        } else {
                            piece += c;
                        }
                    }
                    flush();
                } else {
                    DrawRun(dc, f, d.x, d.y, l.text, nullptr, clip, dc.st.bkMode == OPAQUE);
                }
            }
            // The prefix underline is one pixel row at the underline offset, as wide as the
            // character's advance, and respects the clip. DT_PREFIXONLY suppresses only the text,
            // not this underline.
            if (l.underline >= 0 && l.underline < int(l.text.size())) {
                int ux = d.x + Width(dc, f, l.text.substr(0, std::size_t(l.underline)));
                int uw = f.Get(l.text[std::size_t(l.underline)]).advance;
                Plotter plot(dc, dc.surface->ToRaw(dc.st.textColor), R2_COPYPEN);
                int uy = d.y + int(f.tm.tmAscent) + f.underlinePos;
                for (int px = ux; px < ux + uw; ++px)
                    if (!clip || clip->Contains(px, uy)) plot.Plot(px, uy);
            }
            lineY += lineH;
        }
        // For vertically placed single lines, this returns the text's bottom measured from
        // rc->top: rect height 100 with total 16 and DT_VCENTER gives y offset 42 and returns 58.
        return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rc->top + total : total;
    });
}
