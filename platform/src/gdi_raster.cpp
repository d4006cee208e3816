// The span and pixel writers under every GDI drawing call: raster-operation
// evaluation (all 16 binary and all 256 ternary codes, bitwise on device
// values as GDI does), brush inks (solid, hatched, 8x8 patterns aligned to
// the brush origin) and clipped span filling with fast paths for the common
// solid copy on 32-bit surfaces.
#include <algorithm>
#include <cstring>

#include "gdi_internal.h"

namespace zl::gdi {

// Each of the four low bits of code = rop2 - 1 adds one pen/destination term to the result,
// bitwise across the value. R2_COPYPEN (13) gives code 12, bits 2 and 3: p&~d | p&d = p. R2_XORPEN
// (7) gives code 6: ~p&d | p&~d = p^d. The mask drops the high bits that the negations set beyond
// the surface depth.
std::uint32_t Rop2(int rop2, std::uint32_t p, std::uint32_t d, std::uint32_t mask) {
    unsigned code = unsigned(rop2 - 1) & 15;
    std::uint32_t r = 0;
    if (code & 1) r |= ~p & ~d;
    if (code & 2) r |= ~p & d;
    if (code & 4) r |= p & ~d;
    if (code & 8) r |= p & d;
    return r & mask;
}

// Bit i of the code in bits 16-23 of rop selects one term, in which p, s and d are taken plain or
// negated by bits 2, 1 and 0 of i. 0xCC sets bits 2, 3, 6 and 7, whose terms all take s plain and
// together cover every p and d, so the loop gives s. The cases below return the same values the
// loop would.
std::uint32_t Rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    unsigned code = (rop >> 16) & 0xFF;
    switch (code) {  // the frequent ones directly
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    }
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(code >> i & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

Ink SolidInk(DCObj& dc, COLORREF c) {
    Ink ink;
    ink.raw = dc.surface->ToRaw(c);
    return ink;
}

// Hatched brushes paint their set pattern bits in the brush colour and the rest in the background
// colour; fg marks the set bits so a transparent background mode can skip the others. Monochrome
// pattern brushes paint set bits in the background colour and clear bits in the text colour, and
// fg is 1 everywhere, so no cell is skipped. Every other style is a single raw value.
Ink BrushInk(DCObj& dc, const BrushObj& b) {
    Surface& s = *dc.surface;
    Ink ink;
    ink.org = dc.st.brushOrg;
    switch (b.style) {
    case BS_HATCHED: {
        ink.pattern = true;
        ink.transparentBg = dc.st.bkMode == TRANSPARENT;
        std::uint32_t fg = s.ToRaw(b.color), bg = s.ToRaw(dc.st.bkColor);
        for (int i = 0; i < 64; ++i) {
            ink.fg[std::size_t(i)] = b.patternBits[std::size_t(i)];
            ink.pat[std::size_t(i)] = b.patternBits[std::size_t(i)] ? fg : bg;
        }
        break;
    }
    case BS_PATTERN: {
        ink.pattern = true;
        std::uint32_t t = s.ToRaw(dc.st.textColor), bk = s.ToRaw(dc.st.bkColor);
        for (int i = 0; i < 64; ++i) {
            ink.fg[std::size_t(i)] = 1;
            ink.pat[std::size_t(i)] = b.monoPattern ? (b.patternBits[std::size_t(i)] ? bk : t)
                                                    : s.ToRaw(b.pattern[std::size_t(i)]);
        }
        break;
    }
    default: ink.raw = s.ToRaw(b.dcBrush ? dc.st.dcBrushColor : b.color); break;
    }
    return ink;
}

namespace {

// One span on the surface: [x0, x1) on row y, all in surface coordinates.
// (dx, dy) converts surface to device coordinates for the pattern phase.
void FillSpan(Surface& s, int y, int x0, int x1, const Ink& ink, int rop2, int dx, int dy) {
    std::uint32_t mask = s.RawMask();
    // A solid ink on a 32-bit surface is written straight into the row's memory, and a copy fills
    // without masking.
    if (!ink.pattern && s.bpp == 32) {
        auto* row = reinterpret_cast<std::uint32_t*>(s.Row(y));
        std::uint32_t v = ink.raw;
        switch (rop2) {
        case R2_COPYPEN: std::fill(row + x0, row + x1, v); return;
        case R2_NOP: return;
        case R2_XORPEN: for (int x = x0; x < x1; ++x) row[x] = (row[x] ^ v) & mask; return;
        case R2_NOT: for (int x = x0; x < x1; ++x) row[x] = ~row[x] & mask; return;
        default: for (int x = x0; x < x1; ++x) row[x] = Rop2(rop2, v, row[x], mask); return;
        }
    }
    // Pixel 0 is the top bit of each byte. For x0 = 3, x1 = 13: b0 = 0, b1 = 1, head = 0x1F covers
    // pixels 3-7 and tail = 0xF8 covers pixels 8-12. With both ends in one byte, as for [2, 5),
    // head & tail = 0x38. The x0 < x1 test guards the x1 - 1.
    if (!ink.pattern && s.bpp == 1 && rop2 == R2_COPYPEN && x0 < x1) {
        // One-bit masks: whole bytes at once, the partial bytes at the ends under a bit mask.
        std::uint8_t* row = s.Row(y);
        const bool set = ink.raw & 1;
        const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
        const auto head = std::uint8_t(0xFFu >> (x0 & 7));
        const auto tail = std::uint8_t(0xFFu << (7 - ((x1 - 1) & 7)));
        auto apply = [&](int b, std::uint8_t m) { row[b] = set ? std::uint8_t(row[b] | m) : std::uint8_t(row[b] & ~m); };
        if (b0 == b1) {
            apply(b0, std::uint8_t(head & tail));
        } else {
            apply(b0, head);
            if (b1 - b0 > 1) std::memset(row + b0 + 1, set ? 0xFF : 0x00, std::size_t(b1 - b0 - 1));
            apply(b1, tail);
        }
        return;
    }
    if (!ink.pattern) {
        for (int x = x0; x < x1; ++x)
            s.Put(x, y, rop2 == R2_COPYPEN ? ink.raw : Rop2(rop2, ink.raw, s.Get(x, y), mask));
        return;
    }
    // The pattern cell comes from the device coordinate less the brush origin, taken modulo 8
    // twice so that negatives land in 0..7: -3 % 8 is -3, and (-3 + 8) % 8 is 5.
    int py = ((y + dy - ink.org.y) % 8 + 8) % 8;
    for (int x = x0; x < x1; ++x) {
        int px = ((x + dx - ink.org.x) % 8 + 8) % 8;
        std::size_t i = std::size_t(py * 8 + px);
        if (ink.transparentBg && !ink.fg[i]) continue;
        std::uint32_t p = ink.pat[i];
        s.Put(x, y, rop2 == R2_COPYPEN ? p : Rop2(rop2, p, s.Get(x, y), mask));
    }
}

}  // namespace

// The region is in device coordinates. Adding dc.origin moves each span onto the surface, and the
// negated origin lets FillSpan recover device coordinates for the pattern phase.
void FillRegion(DCObj& dc, const Region& rgn, const Ink& ink, int rop2) {
    if (!dc.surface || rop2 == R2_NOP) return;
    const Region& clip = dc.Clip();
    if (clip.Kind() == NULLREGION) return;
    Surface& s = *dc.surface;
    auto fill = [&](LONG y, LONG x0, LONG x1) {
        FillSpan(s, y + dc.origin.y, x0 + dc.origin.x, x1 + dc.origin.x, ink, rop2, -dc.origin.x, -dc.origin.y);
    };
    if (clip.Kind() == SIMPLEREGION) {
        // A rectangular clip cuts the spans where they lie; no intersection region is built.
        const RECT c = clip.Box();
        for (const Band& b : rgn.Bands())
            for (LONG y = std::max(b.top, c.top); y < std::min(b.bottom, c.bottom); ++y)
                for (std::size_t i = 0; i < b.xs.size(); i += 2) {
                    const LONG x0 = std::max(b.xs[i], c.left), x1 = std::min(b.xs[i + 1], c.right);
                    if (x0 < x1) fill(y, x0, x1);
                }
        return;
    }
    const Region r = rgn.Intersect(clip);
    for (const Band& b : r.Bands())
        for (LONG y = b.top; y < b.bottom; ++y)
            for (std::size_t i = 0; i < b.xs.size(); i += 2) fill(y, b.xs[i], b.xs[i + 1]);
}

void FillDeviceRect(DCObj& dc, RECT rc, const Ink& ink, int rop2) {
    if (rc.left >= rc.right || rc.top >= rc.bottom) return;
    FillRegion(dc, Region(rc), ink, rop2);
}

// The span is written with no clip applied.
void FillDeviceSpan(DCObj& dc, LONG y, LONG x0, LONG x1, const Ink& ink, int rop2) {
    if (!dc.surface || rop2 == R2_NOP || x0 >= x1) return;
    FillSpan(*dc.surface, y + dc.origin.y, x0 + dc.origin.x, x1 + dc.origin.x, ink, rop2, -dc.origin.x, -dc.origin.y);
}

Plotter::Plotter(DCObj& dc, std::uint32_t raw, int rop2)
    : dc_(dc), clip_(dc.Clip()), s_(*dc.surface), raw_(raw), rop2_(rop2) {
    if (clip_.Kind() == SIMPLEREGION) {
        isSingle_ = true;
        single_ = clip_.Box();
    }
}

}  // namespace zl::gdi
