// The mask projection.
#include "dib_projection.h"

#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/com_call.h"
#include "platform/oleauto.h"

namespace safety {
namespace {

// Toward zero, saturating at the 32-bit limits (NaN gives 0).
LONG TruncSaturated(double v) {
    // NaN is handled first because every comparison with it is false; out-of-range values are
    // clamped before the conversion, since converting a double outside the LONG range is
    // undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<LONG>::max();
    if (v <= -2147483648.0) return std::numeric_limits<LONG>::min();
    return LONG(v);  // the conversion truncates
}

// The arithmetic is done in unsigned 32 bits so that it wraps modulo 2^32 across the seam at
// 0x80000000 instead of overflowing; for example, WrapDiff(LONG(0x80000000u), 1) gives 0x7FFFFFFF.
LONG WrapDiff(LONG a, LONG b) { return LONG(std::uint32_t(a) - std::uint32_t(b)); }
LONG WrapAdd(LONG a, LONG b) { return LONG(std::uint32_t(a) + std::uint32_t(b)); }

}  // namespace

DibProjection::DibProjection(GeoPoint centre, DWORD width, DWORD height, LONG xMax, LONG yMax) : centre_(centre) {
    LONG west, east, south, north;
    double w = width, h = height;
    // A zero width takes the whole circle of longitude, 0xFFFFFFFE units centred on the centre.
    // Otherwise the box starts half a width west; with width 1001 and centre.La 5000, west is 4500
    // and east is 5501.
    if (width == 0) {
        west = WrapDiff(centre.La, 0x7FFFFFFF);
        east = WrapAdd(centre.La, 0x7FFFFFFF);
        w = 4294967294.0;  // 0xFFFFFFFE
    } else {
        west = WrapDiff(centre.La, LONG(width / 2));
        east = WrapAdd(west, LONG(width));
    }
    // A zero height spans latitudes from -0x40000000 to 0x40000000, which is 2^31 units.
    if (height == 0) {
        south = LONG(0xC0000000u);
        north = 0x40000000;
        h = 2147483648.0;
    } else {
        south = WrapDiff(centre.Fi, LONG(height / 2));
        north = WrapAdd(south, LONG(height));
    }
    region_ = {{west, south}, {east, north}};
    origin_ = {west, south};
    // Extents that are not positive fall back to 1024 pixels, the same as kMaskSize. The scales
    // are pixels per geo unit: width 2048 over 1024 pixels gives sx_ 0.5.
    xMax_ = xMax > 0 ? xMax : 1024;
    yMax_ = yMax > 0 ? yMax : 1024;
    sx_ = xMax_ / w;
    sy_ = yMax_ / h;
}

HRESULT DibProjection::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == IGeoProjection::iid) {
        *ppv = static_cast<IGeoProjection*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Apart from the centre, every field reported here is fixed.
HRESULT DibProjection::get_GeoProjectionInit(TGeoProjectionInit* p) {
    return zl::ComCall([&]() -> HRESULT {
        if (!p) return E_POINTER;
        p->m_dwScale = 1;
        p->m_gpCentre = centre_;
        p->m_xSizeMM = -2;
        p->m_ySizeMM = LONG(0x80000000u);
        p->m_xResolutionDPM = 1000;
        p->m_yResolutionDPM = 1000;
        return S_OK;
    });
}

HRESULT DibProjection::putref_GeoProjectionInit(const TGeoProjectionInit* p) {
    return zl::ComCall([&]() -> HRESULT {
        if (!p) return E_POINTER;
        // Only the centre is replaced; region_, origin_ and the scales keep the values the
        // constructor worked out, so ToMap and ToGeo are unchanged by this call.
        centre_ = p->m_gpCentre;
        return S_OK;
    });
}

HRESULT DibProjection::get_Centre(GeoPoint* p) {
    return zl::ComCall([&]() -> HRESULT {
        if (!p) return E_POINTER;
        *p = centre_;
        return S_OK;
    });
}

HRESULT DibProjection::get_MapRegion(GeoRect* p) {
    return zl::ComCall([&]() -> HRESULT {
        if (!p) return E_POINTER;
        *p = region_;
        return S_OK;
    });
}

HRESULT DibProjection::get_MapRegionInDots(RECT* p) {
    return zl::ComCall([&]() -> HRESULT {
        if (!p) return E_POINTER;
        *p = {0, 0, xMax_, yMax_};
        return S_OK;
    });
}

// With sx_ 0.5, a longitude 1001 units east of the origin gives 500.5, which truncates to x 500.
// Points west or south of the origin come out negative.
POINT DibProjection::ToMap(const GeoPoint& g) const {
    return {TruncSaturated(sx_ * WrapDiff(g.La, origin_.La)), TruncSaturated(sy_ * WrapDiff(g.Fi, origin_.Fi))};
}

// The inverse is not exact: pixel 500 at sx_ 0.5 returns origin plus 1000, not the original 1001.
GeoPoint DibProjection::ToGeo(const POINT& p) const {
    return {WrapAdd(TruncSaturated(p.x / sx_), origin_.La), WrapAdd(TruncSaturated(p.y / sy_), origin_.Fi)};
}

HRESULT DibProjection::Geo2MapPoints(const GeoPoint* pgp, POINT* ppt, ULONG n) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pgp || !ppt) return E_POINTER;
        ULONG i = 0;
#if defined(__SSE2__)
        // The chart engine puts every point of every object through here:
        // two points at a time, each lane as ToMap computes it (the wrapping
        // difference, the product, the limits and the truncation; the
        // product of a 32-bit difference and a finite scale is never NaN).
        // Both points are read before either is written, so the arrays may
        // be one.
        const __m128i origin = _mm_set_epi32(origin_.Fi, origin_.La, origin_.Fi, origin_.La);
        // _mm_set_pd lists lanes from high to low, so sx_ lands in the low lane, matching La,
        // which is the first LONG of each point.
        const __m128d scale = _mm_set_pd(sy_, sx_);
        const __m128d lowest = _mm_set1_pd(-2147483648.0), highest = _mm_set1_pd(2147483647.0);
        const auto convert = [&](__m128d v) {
            return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(v, scale), lowest), highest));
        };
        // Since i never exceeds n, the unsigned n - i cannot underflow. Each pass loads 16 bytes,
        // which is two points.
        for (; n - i >= 2; i += 2) {
            const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pgp + i)), origin);
            // _mm_cvtepi32_pd widens only the low two lanes, so the 8-byte shift brings the second
            // point's La and Fi there. The two truncated pairs sit in the low halves of a and b,
            // and unpacklo joins them into two POINTs.
            const __m128i a = convert(_mm_cvtepi32_pd(d)), b = convert(_mm_cvtepi32_pd(_mm_srli_si128(d, 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ppt + i), _mm_unpacklo_epi64(a, b));
        }
#endif
        // This handles the odd last point, or every point when SSE2 is absent.
        for (; i < n; ++i) ppt[i] = ToMap(pgp[i]);
        return S_OK;
    });
}

HRESULT DibProjection::Map2GeoPoints(const POINT* ppt, GeoPoint* pgp, ULONG n) {
    return zl::ComCall([&]() -> HRESULT {
        // A null source is accepted here when n is zero, unlike Geo2MapPoints.
        if (!pgp || (!ppt && n)) return E_POINTER;
        for (ULONG i = 0; i < n; ++i) pgp[i] = ToGeo(ppt[i]);
        return S_OK;
    });
}

HRESULT DibProjection::Geo2MapRects(const GeoRect* pgr, RECT* prc, ULONG n) {
    return zl::ComCall([&]() -> HRESULT {
        if (!pgr || !prc) return E_POINTER;
        for (ULONG i = 0; i < n; ++i) {
            const GeoRect g = pgr[i];
            // SW goes to left/top and NE to right/bottom; because y grows with latitude, top holds
            // the smaller y.
            const POINT a = ToMap(g.SW), b = ToMap(g.NE);
            prc[i] = {a.x, a.y, b.x, b.y};
        }
        return S_OK;
    });
}

HRESULT DibProjection::Map2GeoRects(const RECT* prc, GeoRect* pgr, ULONG n) {
    return zl::ComCall([&]() -> HRESULT {
        if (!prc || !pgr) return E_POINTER;
        for (ULONG i = 0; i < n; ++i) {
            const RECT r = prc[i];
            pgr[i] = {ToGeo({r.left, r.top}), ToGeo({r.right, r.bottom})};
        }
        return S_OK;
    });
}

HRESULT DibProjection::get_Ellipsoid(double* a, double* f, VARIANT* addition) {
    return zl::ComCall([&]() -> HRESULT {
        if (!a || !f) return E_POINTER;
        // The variant is initialised so the caller can release it, but a and f are left unwritten.
        if (addition) VariantInit(addition);
        return E_NOTIMPL;
    });
}

}  // namespace safety
