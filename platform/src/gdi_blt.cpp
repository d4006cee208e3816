// Block transfers: PatBlt, BitBlt, StretchBlt, the DIB calls and DIB
// sections.
//
// Every transfer runs one loop: for each destination pixel inside the DC's
// clip, the source pixel (nearest, or the AND/OR/average of the shrunk block
// as SetStretchBltMode asks), the brush pattern and the destination pixel
// are combined by the ternary raster operation on device values.  Colour
// conversion follows GDI: a monochrome device bitmap as source maps 0 to the
// destination's text colour and 1 to its background colour; a colour source
// into a monochrome device bitmap gives 1 where it equals the source DC's
// background colour.  DIBs from callers are checked (dimensions, depth,
// colour-table size) before use; a DIB's source y counts from its bottom row
// when it is stored bottom-up, as on Windows.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "gdi_internal.h"
#include "platform/lasterror.h"

using namespace zl::gdi;

namespace {

bool UsesSource(DWORD rop) {
    unsigned c = (rop >> 16) & 0xFF;
    return ((c >> 2) & 0x33) != (c & 0x33);
}
bool UsesPattern(DWORD rop) {
    unsigned c = (rop >> 16) & 0xFF;
    return ((c >> 4) & 0x0F) != (c & 0x0F);
}

// Converts source device values to destination device values.
class Converter {
public:
    Converter(const Surface& src, const Surface& dst, COLORREF dstText, COLORREF dstBk, COLORREF srcBk)
        : src_(src), dst_(dst) {
        same_ = src.bpp == dst.bpp &&
                (!src.Indexed() || (src.palette.size() == dst.palette.size() &&
                                    std::memcmp(src.palette.data(), dst.palette.data(),
                                                src.palette.size() * sizeof(RGBQUAD)) == 0));
        monoSrc_ = src.bpp == 1 && src.ddb && !(dst.bpp == 1 && dst.ddb);
        monoDst_ = dst.bpp == 1 && dst.ddb && !(src.bpp == 1 && src.ddb);
        text_ = dst.ToRaw(dstText);
        bk_ = dst.ToRaw(dstBk);
        srcBk_ = ResolveColor(srcBk);
        if (src.Indexed() && !same_ && !monoSrc_) {
            lut_.resize(std::size_t(1) << src.bpp);
            for (std::size_t i = 0; i < lut_.size(); ++i) lut_[i] = Plain(std::uint32_t(i));
        }
    }

    std::uint32_t operator()(std::uint32_t raw) {
        if (same_) return raw;
        if (monoSrc_) return raw ? bk_ : text_;
        if (!lut_.empty()) return raw < lut_.size() ? lut_[raw] : 0;
        if (dst_.Indexed()) {
            auto it = cache_.find(raw);
            if (it != cache_.end()) return it->second;
            std::uint32_t v = Plain(raw);
            cache_.emplace(raw, v);
            return v;
        }
        return Plain(raw);
    }

    COLORREF Color(std::uint32_t raw) const { return src_.ToColor(raw); }
    // The whole table of an 8-bit indexed source onto another format; null
    // when the conversion is not a plain table lookup.
    const std::uint32_t* Table8() const {
        return !same_ && !monoSrc_ && src_.bpp == 8 && lut_.size() == 256 ? lut_.data() : nullptr;
    }

private:
    std::uint32_t Plain(std::uint32_t raw) const {
        COLORREF c = src_.ToColor(raw);
        if (monoDst_) return c == srcBk_ ? 1u : 0u;
        return dst_.ToRaw(c);
    }
    const Surface& src_;
    const Surface& dst_;
    bool same_ = false, monoSrc_ = false, monoDst_ = false;
    std::uint32_t text_ = 0, bk_ = 0;
    COLORREF srcBk_ = 0;
    std::vector<std::uint32_t> lut_;
    std::unordered_map<std::uint32_t, std::uint32_t> cache_;
};

struct SrcRect {
    const Surface* s = nullptr;  // null: no source
    int x = 0, y = 0, w = 0, h = 0;  // surface coordinates, top-down; w/h may be negative (mirror)
    COLORREF bk = RGB(255, 255, 255);
};

// The general transfer.  (x, y, w, h): destination in device coordinates of dc.
BOOL Transfer(DCObj& dc, int x, int y, int w, int h, const SrcRect& src, DWORD rop) {
    if (!dc.surface) return FALSE;
    Surface& d = *dc.surface;
    bool mirrorX = false, mirrorY = false;
    // The most negative extent has no positive counterpart; one unit less is
    // the same stretch for every pixel a surface can hold.
    w = std::max(w, -INT_MAX);
    h = std::max(h, -INT_MAX);
    if (w < 0) { x += w + 1; w = -w; mirrorX = true; }
    if (h < 0) { y += h + 1; h = -h; mirrorY = true; }
    if (w == 0 || h == 0) return TRUE;
    int sx = src.x, sy = src.y, sw = std::max(src.w, -INT_MAX), sh = std::max(src.h, -INT_MAX);
    if (src.s) {
        if (sw < 0) { sx += sw + 1; sw = -sw; mirrorX = !mirrorX; }
        if (sh < 0) { sy += sh + 1; sh = -sh; mirrorY = !mirrorY; }
        if (sw == 0 || sh == 0) return TRUE;
    }
    // A transfer within one surface reads a copy of the source first.
    std::shared_ptr<Surface> copy;
    const Surface* s = src.s;
    if (s == &d) {
        copy = std::make_shared<Surface>(*s);
        copy->bits = copy->storage.data();
        s = copy.get();
    }
    // The far edges may lie beyond the 32-bit range; the clip ends well before.
    const LONG right = LONG(std::min<std::int64_t>(std::int64_t(x) + w, INT_MAX));
    const LONG bottom = LONG(std::min<std::int64_t>(std::int64_t(y) + h, INT_MAX));
    Region area = Region(RECT{x, y, right, bottom}).Intersect(dc.Clip());
    if (area.Empty()) return TRUE;
    // Everything below is sized by the clipped destination, not by the whole
    // stretch: a picture zoomed a million times costs what the window shows.
    const RECT box = area.Box();
    bool usesS = s && UsesSource(rop), usesP = UsesPattern(rop);
    Ink pat;
    if (usesP && dc.st.brushObj && dc.st.brushObj->style != BS_NULL) pat = BrushInk(dc, *dc.st.brushObj);
    std::uint32_t mask = d.RawMask();
    std::unique_ptr<Converter> conv;
    if (usesS) conv = std::make_unique<Converter>(*s, d, dc.st.textColor, dc.st.bkColor, src.bk);
    int mode = dc.st.stretchMode;
    bool shrinking = usesS && (sw > w || sh > h) && mode != COLORONCOLOR;
    // First source column of destination column i (0-based) when shrinking.
    auto colStart = [&](int i) { return int(std::int64_t(i) * sw / w); };
    auto srcCol = [&](int i) {  // nearest source column for destination column i (0-based)
        int c = int((std::int64_t(2 * i + 1) * sw) / (2 * std::int64_t(w)));
        return mirrorX ? sw - 1 - c : c;
    };
    auto srcRow = [&](int j) {
        int r = int((std::int64_t(2 * j + 1) * sh) / (2 * std::int64_t(h)));
        return mirrorY ? sh - 1 - r : r;
    };
    // The common copy onto a 32-bit surface (raster charts, double buffers): whole rows at a time.
    if (rop == SRCCOPY && usesS && !shrinking && d.bpp == 32) {
        // Source column of each destination column the clip lets through.
        std::vector<int> cols(static_cast<std::size_t>(box.right - box.left));
        for (LONG xx = box.left; xx < box.right; ++xx) cols[std::size_t(xx - box.left)] = sx + srcCol(int(xx - x));
        // An 8-bit source through its colour table, the raster chart's case:
        // a plain table lookup per pixel, contiguous at one to one.
        if (const std::uint32_t* table = conv->Table8()) {
            const bool oneToOne = sw == w && !mirrorX;
            for (const Band& b : area.Bands()) {
                for (LONG yy = b.top; yy < b.bottom; ++yy) {
                    int gy = sy + srcRow(int(yy - y));
                    if (gy < 0 || gy >= s->height) continue;
                    const std::uint8_t* srow = s->Row(gy);
                    auto* drow = reinterpret_cast<std::uint32_t*>(d.Row(int(yy + dc.origin.y))) + dc.origin.x;
                    for (std::size_t k = 0; k < b.xs.size(); k += 2) {
                        LONG x0 = b.xs[k], x1 = b.xs[k + 1];
                        if (oneToOne) {
                            // Source column sx + (xx - x) must lie in [0, width).
                            x0 = std::max<LONG>(x0, LONG(x - sx));
                            x1 = std::min<LONG>(x1, LONG(x - sx + s->width));
                            const std::uint8_t* sp = srow + (sx + (x0 - x));
                            std::uint32_t* dp = drow + x0;
                            LONG i = 0;
                            for (const LONG n = x1 - x0; i + 4 <= n; i += 4) {
                                std::uint32_t four;
                                std::memcpy(&four, sp + i, 4);
                                dp[i] = table[four & 0xFF];
                                dp[i + 1] = table[(four >> 8) & 0xFF];
                                dp[i + 2] = table[(four >> 16) & 0xFF];
                                dp[i + 3] = table[four >> 24];
                            }
                            for (; i < x1 - x0; ++i) dp[i] = table[sp[i]];
                            continue;
                        }
                        for (LONG xx = x0; xx < x1; ++xx) {
                            const int gx = cols[std::size_t(xx - box.left)];
                            if (unsigned(gx) < unsigned(s->width)) drow[xx] = table[srow[gx]];
                        }
                    }
                }
            }
            return TRUE;
        }
        for (const Band& b : area.Bands()) {
            for (LONG yy = b.top; yy < b.bottom; ++yy) {
                int gy = sy + srcRow(int(yy - y));
                if (gy < 0 || gy >= s->height) continue;
                const std::uint8_t* srow = s->Row(gy);
                auto* drow = reinterpret_cast<std::uint32_t*>(d.Row(int(yy + dc.origin.y)));
                for (std::size_t k = 0; k < b.xs.size(); k += 2) {
                    for (LONG xx = b.xs[k]; xx < b.xs[k + 1]; ++xx) {
                        int gx = cols[std::size_t(xx - box.left)];
                        if (gx < 0 || gx >= s->width) continue;
                        std::uint32_t raw;
                        if (s->bpp == 8) raw = srow[gx];
                        else if (s->bpp == 32) std::memcpy(&raw, srow + gx * 4, 4), raw &= 0xFFFFFF;
                        else raw = s->Get(gx, gy);
                        drow[xx + dc.origin.x] = (*conv)(raw);
                    }
                }
            }
        }
        return TRUE;
    }
    for (const Band& b : area.Bands()) {
        for (LONG yy = b.top; yy < b.bottom; ++yy) {
            int j = int(yy - y);
            int rowS = usesS ? srcRow(j) : 0;
            int ty = int(yy + dc.origin.y);
            int py = usesP ? ((int(yy) - pat.org.y) % 8 + 8) % 8 : 0;
            for (std::size_t k = 0; k < b.xs.size(); k += 2) {
                for (LONG xx = b.xs[k]; xx < b.xs[k + 1]; ++xx) {
                    int i = int(xx - x);
                    std::uint32_t sv = 0;
                    if (usesS) {
                        int colS = srcCol(i);
                        int gx = sx + colS, gy = sy + rowS;
                        if (gx < 0 || gy < 0 || gx >= s->width || gy >= s->height) continue;
                        if (!shrinking) {
                            sv = (*conv)(s->Get(gx, gy));
                        } else {
                            // the block of source pixels that map onto this one
                            int c0 = colStart(mirrorX ? w - 1 - i : i);
                            int c1 = std::max(colStart(mirrorX ? w - i : i + 1), c0 + 1);
                            int r0 = int(std::int64_t(mirrorY ? h - 1 - j : j) * sh / h);
                            int r1 = std::max(int(std::int64_t(mirrorY ? h - j : j + 1) * sh / h), r0 + 1);
                            std::uint32_t acc = mode == BLACKONWHITE ? 0xFFFFFFFFu : 0;
                            unsigned long rs = 0, gs = 0, bs = 0, n = 0;
                            for (int ry = r0; ry < r1; ++ry)
                                for (int rx = c0; rx < c1; ++rx) {
                                    int qx = sx + rx, qy = sy + ry;
                                    if (qx < 0 || qy < 0 || qx >= s->width || qy >= s->height) continue;
                                    std::uint32_t raw = s->Get(qx, qy);
                                    if (mode == HALFTONE) {
                                        COLORREF c = conv->Color(raw);
                                        rs += GetRValue(c); gs += GetGValue(c); bs += GetBValue(c); ++n;
                                    } else if (mode == BLACKONWHITE) {
                                        acc &= (*conv)(raw);
                                    } else {
                                        acc |= (*conv)(raw);
                                    }
                                }
                            if (mode == HALFTONE) {
                                if (!n) continue;
                                sv = d.ToRaw(RGB(BYTE(rs / n), BYTE(gs / n), BYTE(bs / n)));
                            } else {
                                sv = acc & mask;
                            }
                        }
                    }
                    std::uint32_t pv = 0;
                    if (usesP) {
                        if (pat.pattern) {
                            int px = ((int(xx) - pat.org.x) % 8 + 8) % 8;
                            pv = pat.pat[std::size_t(py * 8 + px)];
                        } else {
                            pv = pat.raw;
                        }
                    }
                    int tx = int(xx + dc.origin.x);
                    std::uint32_t dv = d.Get(tx, ty);
                    d.Put(tx, ty, Rop3(rop, pv, sv, dv) & mask);
                }
            }
        }
    }
    return TRUE;
}

// A validated view of a caller's DIB.
struct DibView {
    std::shared_ptr<Surface> surface;  // bits not owned (points into the caller's buffer)
    bool ok = false;
};

// Reads the colour table of a BITMAPINFO (DIB_PAL_COLORS: indices into the default palette).
bool ReadColorTable(const BITMAPINFO* bmi, UINT usage, int bpp, std::vector<RGBQUAD>* out) {
    if (bpp > 8) return true;
    DWORD max = 1u << bpp;
    DWORD n = bmi->bmiHeader.biClrUsed ? bmi->bmiHeader.biClrUsed : max;
    if (n > max) return false;
    const auto* base = reinterpret_cast<const std::uint8_t*>(bmi) + bmi->bmiHeader.biSize;
    out->assign(max, RGBQUAD{0, 0, 0, 0});
    for (DWORD i = 0; i < n; ++i) {
        if (usage == DIB_PAL_COLORS) {
            WORD idx;
            std::memcpy(&idx, base + i * 2, 2);
            COLORREF c = ResolveColor(PALETTEINDEX(idx));
            (*out)[i] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
        } else {
            std::memcpy(&(*out)[i], base + i * 4, 4);
            (*out)[i].rgbReserved = 0;
        }
    }
    return true;
}

bool ValidHeader(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return false;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 65536 || h.biHeight > 65536 || h.biHeight < -65536)
        return false;
    switch (h.biBitCount) {
    case 1: case 4: case 8: case 24:
        return h.biCompression == BI_RGB;
    case 16: case 32:
        return h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS;
    default: return false;
    }
}

// Bit fields other than the standard 5-5-5 / 8-8-8 layouts are not supported.
bool StandardMasks(const BITMAPINFO* bmi) {
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biCompression != BI_BITFIELDS) return true;
    DWORD m[3];
    std::memcpy(m, reinterpret_cast<const std::uint8_t*>(bmi) + h.biSize, sizeof m);
    if (h.biBitCount == 32) return m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF;
    return m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F;
}

// rows: the number of scan lines the buffer holds (0 = all).
DibView ViewDib(const BITMAPINFO* bmi, const void* bits, UINT usage, int rows) {
    DibView v;
    if (!bmi || !bits || !ValidHeader(bmi->bmiHeader) || !StandardMasks(bmi)) return v;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    auto s = std::make_shared<Surface>();
    s->width = h.biWidth;
    s->height = rows > 0 ? rows : std::abs(h.biHeight);
    s->bpp = h.biBitCount;
    s->stride = int((std::int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4);
    s->bottomUp = h.biHeight > 0;
    s->ddb = false;
    s->bits = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(bits));
    if (!ReadColorTable(bmi, usage, s->bpp, &s->palette)) return v;
    v.surface = s;
    v.ok = true;
    return v;
}


}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    if (UsesSource(rop)) return FALSE;
    return WithSurfaceDC(hdc, FALSE, [&](DCObj& dc) {
        POINT a = dc.ToDevice({x, y});
        return Transfer(dc, a.x, a.y, w, h, SrcRect{}, rop);
    });
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    GdiLock lock(GdiMutex());
    auto d = LookupDC(dst);
    if (!d || !d->surface) return FALSE;
    SrcRect sr;
    if (UsesSource(rop)) {
        auto s = LookupDC(src);
        if (!s || !s->surface) return FALSE;
        POINT sp = s->ToDevice({xSrc, ySrc});
        sr.s = s->surface.get();
        sr.x = sp.x + s->origin.x;
        sr.y = sp.y + s->origin.y;
        sr.w = wSrc;
        sr.h = hSrc;
        sr.bk = s->st.bkColor;
    }
    POINT a = d->ToDevice({x, y});
    return Transfer(*d, a.x, a.y, w, h, sr, rop);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop) {
    return StretchBlt(dst, x, y, w, h, src, xSrc, ySrc, w, h, rop);
}

int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    return WithSurfaceDC(hdc, 0, [&](DCObj& dc) {
        DibView v = ViewDib(bmi, bits, usage, 0);
        if (!v.ok) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const Surface& s = *v.surface;
        SrcRect sr;
        sr.s = &s;
        sr.x = xSrc;
        // bottom-up: ySrc counts from the bottom row
        sr.y = s.bottomUp ? s.height - ySrc - hSrc : ySrc;
        sr.w = wSrc;
        sr.h = hSrc;
        if (s.bottomUp && hSrc < 0) sr.y = s.height - ySrc;
        POINT a = dc.ToDevice({xDst, yDst});
        Transfer(dc, a.x, a.y, wDst, hDst, sr, rop);
        return std::abs(hSrc);
    });
}

int SetDIBitsToDevice(HDC hdc, int xDst, int yDst, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
    return WithSurfaceDC(hdc, 0, [&](DCObj& dc) {
        if (!bmi || scanLines == 0 || scanLines > 65536 || startScan > 65536 || w > 65536 || h > 65536) return 0;
        DibView v = ViewDib(bmi, bits, usage, int(scanLines));
        if (!v.ok) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const Surface& s = *v.surface;
        SrcRect sr;
        sr.s = &s;
        sr.x = xSrc;
        sr.w = int(w);
        sr.h = int(h);
        // The buffer holds scan lines startScan .. startScan + scanLines - 1.
        sr.y = s.bottomUp ? int(scanLines) - ySrc - int(h) + int(startScan) : ySrc - int(startScan);
        POINT a = dc.ToDevice({xDst, yDst});
        Transfer(dc, a.x, a.y, int(w), int(h), sr, SRCCOPY);
        return int(scanLines);
    });
}

namespace {

void FillHeader(const Surface& s, BITMAPINFOHEADER* h) {
    h->biWidth = s.width;
    h->biHeight = s.height;
    h->biPlanes = 1;
    h->biBitCount = WORD(s.bpp);
    h->biCompression = BI_RGB;
    h->biSizeImage = DWORD((std::int64_t(s.width) * s.bpp + 31) / 32 * 4 * s.height);
    h->biClrUsed = 0;
    h->biClrImportant = 0;
}

std::vector<RGBQUAD> TableFor(const Surface& bmp, int bpp) {
    if (bmp.Indexed() && bmp.bpp == bpp) return bmp.palette;
    std::vector<RGBQUAD> t(std::size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
    if (bpp == 1) {
        t[1] = {255, 255, 255, 0};
    } else {
        for (std::size_t i = 0; i < t.size(); ++i) {  // a grey ramp: monotone and easy to reason about
            BYTE v = BYTE(i * 255 / (t.size() - 1));
            t[i] = {v, v, v, 0};
        }
    }
    return t;
}

// Copies whole rows between a bitmap and a DIB buffer, converting colours.
// toDib: bitmap -> buffer.  Rows are scan lines counted from the DIB's first stored row.
int CopyRows(Surface& bmp, Surface& dib, UINT startScan, UINT lines, bool toDib, bool topDown) {
    int H = bmp.height;
    int copied = 0;
    for (UINT k = 0; k < lines; ++k) {
        int scan = int(startScan + k);
        if (scan >= H) break;
        int bmpRow = topDown ? scan : H - 1 - scan;
        int dibRow = int(k);  // buffers are addressed in memory order: row k holds scan startScan + k
        if (dibRow < 0 || dibRow >= dib.height) break;
        for (int x = 0; x < std::min(bmp.width, dib.width); ++x) {
            if (toDib) dib.Put(x, dibRow, dib.ToRaw(bmp.ToColor(bmp.Get(x, bmpRow))));
            else bmp.Put(x, bmpRow, bmp.ToRaw(dib.ToColor(dib.Get(x, dibRow))));
        }
        ++copied;
    }
    return copied;
}

}  // namespace

int GetDIBits(HDC hdc, HBITMAP bmp, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* bmi, UINT usage) {
    GdiLock lock(GdiMutex());
    auto dc = LookupDC(hdc);
    auto b = LookupAs<BitmapObj>(bmp);
    if (!dc || !b || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    Surface& s = *b->surface;
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (!bits && h.biBitCount == 0) {
        FillHeader(s, &h);
        return 1;
    }
    if (h.biBitCount == 0) return 0;
    if (h.biWidth == 0) h.biWidth = s.width;
    if (h.biHeight == 0) h.biHeight = s.height;
    if (!ValidHeader(h) || !StandardMasks(bmi) || h.biWidth != s.width) return 0;
    if (h.biBitCount <= 8 && usage == DIB_RGB_COLORS) {
        std::vector<RGBQUAD> t = TableFor(s, h.biBitCount);
        std::memcpy(reinterpret_cast<std::uint8_t*>(bmi) + h.biSize, t.data(), t.size() * sizeof(RGBQUAD));
        h.biClrUsed = 0;
    }
    h.biSizeImage = DWORD((std::int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4 * std::abs(h.biHeight));
    if (!bits) return int(std::abs(h.biHeight));
    bool topDown = h.biHeight < 0;
    DibView v = ViewDib(bmi, bits, usage, int(scanLines));
    if (!v.ok) return 0;
    v.surface->bottomUp = false;  // addressed by CopyRows' own row mapping
    return CopyRows(s, *v.surface, startScan, scanLines, true, topDown);
}

int SetDIBits(HDC hdc, HBITMAP bmp, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* bmi,
              UINT usage) {
    GdiLock lock(GdiMutex());
    (void)hdc;
    auto b = LookupAs<BitmapObj>(bmp);
    if (!b || !bmi || !bits || scanLines > 65536) return 0;
    DibView v = ViewDib(bmi, bits, usage, int(scanLines));
    if (!v.ok) return 0;
    v.surface->bottomUp = false;
    bool topDown = bmi->bmiHeader.biHeight < 0;
    return CopyRows(*b->surface, *v.surface, startScan, scanLines, false, topDown);
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bitsOut, HANDLE section, DWORD) {
    (void)hdc;
    if (bitsOut) *bitsOut = nullptr;
    if (!bmi || section || !ValidHeader(bmi->bmiHeader) || !StandardMasks(bmi) ||
        std::int64_t(bmi->bmiHeader.biWidth) * std::abs(bmi->bmiHeader.biHeight) > (1 << 28)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    GdiLock lock(GdiMutex());
    auto b = std::make_shared<BitmapObj>();
    b->surface = Surface::Make(h.biWidth, std::abs(h.biHeight), h.biBitCount, 4, h.biHeight > 0);
    b->surface->ddb = false;
    if (!ReadColorTable(bmi, usage, h.biBitCount, &b->surface->palette)) return 0;
    b->dibSection = true;
    b->header = h;
    b->header.biSize = sizeof(BITMAPINFOHEADER);
    b->header.biSizeImage = DWORD(b->surface->stride * b->surface->height);
    if (bitsOut) *bitsOut = b->surface->bits;
    return Insert(b);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* bmi,
                       UINT usage) {
    if (!header || header->biWidth <= 0 || header->biHeight == 0) return 0;
    HBITMAP bmp;
    if (hdc) bmp = CreateCompatibleBitmap(hdc, header->biWidth, std::abs(header->biHeight));
    else bmp = CreateBitmap(header->biWidth, std::abs(header->biHeight), 1, 32, nullptr);
    if (bmp && (init & CBM_INIT) && bits && bmi) {
        SetDIBits(hdc, bmp, 0, UINT(std::abs(header->biHeight)), bits, bmi, usage);
    }
    return bmp;
}
