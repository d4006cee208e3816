// The geodetic problems on the WGS 84 ellipsoid, solved by GeographicLib:
// great circles are geodesics (Geodesic), rhumb lines are loxodromes
// (Rhumb).  Distances are nautical miles of 1852 m; courses are clockwise
// from north.  Positions enter and leave in nrm; a latitude at or beyond a
// pole is taken as the pole.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Rhumb.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geokit/geokit.h"

namespace {

constexpr double kMetresPerNm = 1852.0;
constexpr int kMaxDepth = 16;  // at most 2^16 links in a great circle

const GeographicLib::Geodesic& Wgs84Geodesic() { return GeographicLib::Geodesic::WGS84(); }
const GeographicLib::Rhumb& Wgs84Rhumb() { return GeographicLib::Rhumb::WGS84(); }

double LatDeg(LONG fi) { return std::clamp(nrm2deg(fi), -90.0, 90.0); }
double LonDeg(LONG la) { return nrm2deg(la); }

double CourseRad(double aziDeg) {
    double c = deg2rad(aziDeg);
    if (c < 0) c += 2 * std::numbers::pi;
    if (c >= 2 * std::numbers::pi) c = 0;
    return c;
}

GeoPoint ToNrm(double latDeg, double lonDeg) { return GeoPoint{deg2nrm(lonDeg), deg2nrm(latDeg)}; }

// Chain building: the link from a to b (distances along the geodesic s0 and
// s1 on `line`) is kept when the rhumb line between its ends passes within
// the tolerance of the geodesic's midpoint, else split in two.
struct ChainBuilder {
    const GeographicLib::GeodesicLine& line;
    double toleranceM;
    TGeoPolygone* poly;
    int failed = 0;

    void Add(double lat, double lon) {
        const GeoPoint p = ToNrm(lat, lon);
        if (!failed && TGeoPolygone__add_GeoPoint(poly, &p) != 0) failed = 1;
    }

    // Adds the points after s0 up to and including s1.
    void Link(double s0, double lat0, double lon0, double s1, double lat1, double lon1, int depth) {
        if (failed) return;
        const double sm = 0.5 * (s0 + s1);
        double latm, lonm;
        line.Position(sm, latm, lonm);
        if (depth < kMaxDepth && Strays(lat0, lon0, lat1, lon1, latm, lonm)) {
            Link(s0, lat0, lon0, sm, latm, lonm, depth + 1);
            Link(sm, latm, lonm, s1, lat1, lon1, depth + 1);
            return;
        }
        Add(lat1, lon1);
    }

    bool Strays(double lat0, double lon0, double lat1, double lon1, double latm, double lonm) const {
        double s12, azi;
        Wgs84Rhumb().Inverse(lat0, lon0, lat1, lon1, s12, azi);
        if (!std::isfinite(s12)) return true;
        double latr, lonr;
        Wgs84Rhumb().Direct(lat0, lon0, azi, 0.5 * s12, latr, lonr);
        double d;
        Wgs84Geodesic().Inverse(latm, lonm, latr, lonr, d);
        return !(d <= toleranceM);
    }
};

}  // namespace

extern "C" {

int DirPosComputation(const GeoPoint* from, GeoPoint* to, double courseDeg, double distanceNm, int flags) {
    if (!from || !to || !std::isfinite(courseDeg) || !std::isfinite(distanceNm)) return 1;
    const double s = distanceNm * kMetresPerNm;
    double lat, lon;
    if (flags & 1) {
        Wgs84Rhumb().Direct(LatDeg(from->Fi), LonDeg(from->La), courseDeg, s, lat, lon);
    } else {
        Wgs84Geodesic().Direct(LatDeg(from->Fi), LonDeg(from->La), courseDeg, s, lat, lon);
    }
    if (!std::isfinite(lat) || !std::isfinite(lon)) return 1;
    *to = ToNrm(lat, lon);
    return 0;
}

int InvPosComputation(const GeoPoint* from, const GeoPoint* to, double* distanceNm, double* courseRad, int) {
    if (!from || !to) return 1;
    double s12, azi1, azi2;
    Wgs84Geodesic().Inverse(LatDeg(from->Fi), LonDeg(from->La), LatDeg(to->Fi), LonDeg(to->La), s12, azi1, azi2);
    if (!std::isfinite(s12) || !std::isfinite(azi1)) return 1;
    if (distanceNm) *distanceNm = s12 / kMetresPerNm;
    if (courseRad) *courseRad = s12 == 0 ? 0.0 : CourseRad(azi1);
    return 0;
}

int RL_InvPosComputation(const GeoPoint* from, const GeoPoint* to, double* distanceNm, double* courseRad) {
    if (!from || !to) return 1;
    double s12, azi;
    Wgs84Rhumb().Inverse(LatDeg(from->Fi), LonDeg(from->La), LatDeg(to->Fi), LonDeg(to->La), s12, azi);
    if (!std::isfinite(s12) || !std::isfinite(azi)) return 1;
    if (distanceNm) *distanceNm = s12 / kMetresPerNm;
    if (courseRad) *courseRad = s12 == 0 ? 0.0 : CourseRad(azi);
    return 0;
}

int getOrtodromia_GeoPoint_GeoPoint(const GeoPoint* p1, const GeoPoint* p2, double toleranceNm, TGeoPolygone* poly) {
    if (!p1 || !p2 || !poly) return 1;
    TGeoPolygone__clear(poly);
    if (!(toleranceNm > 0) || !std::isfinite(toleranceNm)) return 1;
    const double lat1 = LatDeg(p1->Fi), lon1 = LonDeg(p1->La);
    const double lat2 = LatDeg(p2->Fi), lon2 = LonDeg(p2->La);
    const GeographicLib::GeodesicLine line = Wgs84Geodesic().InverseLine(lat1, lon1, lat2, lon2);
    ChainBuilder chain{line, toleranceNm * kMetresPerNm, poly};
    // The ends are the given points exactly, not their round trip through degrees.
    if (TGeoPolygone__add_GeoPoint(poly, p1) != 0) return 1;
    const double distance = line.Distance();
    if (distance > 0) {
        chain.Link(0, lat1, lon1, distance, lat2, lon2, 0);
        if (!chain.failed) poly->pLast->La = p2->La, poly->pLast->Fi = p2->Fi;
    }
    if (chain.failed) {
        TGeoPolygone__clear(poly);
        return 1;
    }
    return 0;
}

}  // extern "C"
