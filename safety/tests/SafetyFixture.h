// Helpers of the safety check's tests: a safety check object over a chart
// engine database, zones in degrees, and reading the dangers back.
#pragma once

#include <string>
#include <vector>

#include "enginetest/EngineFixture.h"
#include "danger_search.h"
#include "geokit/geokit.h"
#include "safety_navigation.h"

namespace safetytest {

// Degrees with latitude first, the reverse of GeoPoint's order; Nrm does the swap.
struct Deg {
    double lat, lon;
};

// Gives longitude in the first member and latitude in the second, each converted by deg2nrm.
inline GeoPoint Nrm(Deg d) { return {deg2nrm(d.lon), deg2nrm(d.lat)}; }

// Keeps the corners in the order given and adds no closing point. Callers that want a closed ring
// repeat the first corner, as most tests do; Square does not.
inline std::vector<GeoPoint> Zone(std::initializer_list<Deg> corners) {
    std::vector<GeoPoint> out;
    for (Deg d : corners) out.push_back(Nrm(d));
    return out;
}

// One danger read back as plain values, so lists can be compared as text.
struct Found {
    std::string lnam;
    LONG classCode = 0;
    // True only when get_DistanceAndCourse returns S_OK; otherwise distance and course stay 0.
    bool measured = false;
    double distance = 0, course = 0;
    std::vector<LONG> sectors;  // first, last pairs (nrm)
    std::vector<ULONG> indices;
};

inline Found Read(IDangerObject* d) {
    Found f;
    ComPtr<IGeoObject> o;
    d->get_pIGeoObject(o.put());
    // A danger without a geo object leaves lnam empty and classCode 0.
    if (o) {
        o->get_ClassCode(&f.classCode);
        zl::Variant v;
        o->get_Property(GDB_OBJPROP_LNAM, v.put());
        if (v.vt() == VT_BSTR) f.lnam = zl::BstrToUtf8(v.ptr()->bstrVal);
    }
    f.measured = d->get_DistanceAndCourse(&f.distance, &f.course) == S_OK;
    zl::Variant s;
    // Takes the variant's array as one dimension of LONG values, cElements long.
    if (d->get_varSectors(s.put()) == S_OK) {
        const SAFEARRAY* sa = s.ptr()->parray;
        const auto* v = static_cast<const LONG*>(sa->pvData);
        f.sectors.assign(v, v + sa->rgsabound[0].cElements);
    }
    zl::Variant p;
    // Property 1 is read the same way, as ULONG values, into indices.
    if (d->get_Property(1, p.put()) == S_OK) {
        const SAFEARRAY* sa = p.ptr()->parray;
        const auto* v = static_cast<const ULONG*>(sa->pvData);
        f.indices.assign(v, v + sa->rgsabound[0].cElements);
    }
    return f;
}

// A safety check object set up with a database, position and zone.
inline ComPtr<ISafetyNavigation> MakeSafety(IGeoDatabase* db, const GeoPoint* position,
                                            const std::vector<GeoPoint>& zone) {
    ComPtr<ISafetyNavigation> s;
    safety::SafetyNavigation::CreateObject(nullptr, IID_ISafetyNavigation, s.put_void());
    s->put_pIGeoDatabase(db);
    if (position) {
        GeoPoint p = *position;
        s->put_gptPosition(&p);
    }
    // The ring is cleared right after put_gpgZone, so it is not used past that call.
    TGeoPolygone ring{};
    for (const GeoPoint& p : zone) TGeoPolygone__add_GeoPoint(&ring, &p);
    s->put_gpgZone(&ring);
    TGeoPolygone__clear(&ring);
    return s;
}

// Any result but S_OK, S_FALSE included, gives an empty list; result lets the caller tell these
// cases apart.
inline std::vector<Found> Dangers(ISafetyNavigation* s, HRESULT* result = nullptr) {
    std::vector<Found> out;
    ComPtr<IEnumDangerObjects> e;
    const HRESULT hr = s->EnumDangerObjects(e.put());
    if (result) *result = hr;
    if (hr != S_OK) return out;
    ComPtr<IDangerObject> d;
    while (e->Next(1, d.put(), nullptr) == S_OK) out.push_back(Read(d.get()));
    return out;
}

}  // namespace safetytest
