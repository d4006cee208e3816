// Datums, ellipsoids and the scene's own Mercator projection.
//
// Angles are radians (latitude positive north, longitude positive east).
// The projection is a Mercator on an ellipsoid, true to scale at the main
// latitude phi1; its plane units are chart millimetres at scale 1:S
// multiplied by the plane factor R.  Plane points are (x east, y south) from
// the reference point (the scene's north-west corner).
//
// Singular places:
// - The reference latitude must lie strictly inside +-85 degrees
//   (kMaxReferenceLatitude); 85 degrees itself is refused.
// - ProjectForward refuses latitudes at or beyond the poles and non-finite
//   input (the isometric northing is infinite there).
// - ProjectInverse clamps northings beyond the 85-degree northing to 85
//   degrees; longitudes come back in (-pi, pi].
#pragma once

#include <cstdint>

#include "interfaces/bathyscope_records.h"

namespace view3d {

// 85 degrees in radians: the reference latitude limit and the clamp of inverse northings.
inline constexpr double kMaxReferenceLatitude = 1.4835298641951802;

struct Ellipsoid {
    double a;          // semi-major axis, metres
    double invF;       // inverse flattening
    const char* code;  // two-letter code
};
inline constexpr int kEllipsoidCount = 23;
extern const Ellipsoid kEllipsoidTable[kEllipsoidCount];

struct DatumRow {
    const char* code;   // up to 8 characters
    int32_t ellipsoid;  // index into kEllipsoidTable, -1 = none
};
// Each datum code once; the published table repeated nine codes, always with
// the same ellipsoid, so a lookup depends on the code alone either way.
extern const DatumRow kDatumTable[];
extern const int kDatumCount;

// 'R' * 256 + 'm': the kind of every record made by InitProjection.
inline constexpr int32_t kProjectionKindRm = 21101;

// The projection of one scene.  Plain data, copied whole with the scene.
struct ProjectionRecord {
    int32_t kind;
    char datum[6];   // first 5 characters of the datum code, zero-terminated
    double phi0;     // reference latitude
    double lambda0;  // reference longitude
    double X0;       // lambda0 * k
    double Q0;       // Q(phi0)
    double Qmax;     // Q(85 degrees)
    double phi1;     // main latitude
    double k;        // plane units per radian of longitude (before R)
    double a;        // semi-major axis, metres
    double e;        // first eccentricity
    double S;        // scale denominator
    double R;        // plane factor
    // Second copies kept with the record.
    int32_t kind2;
    double phi0_2;
    double lambda0_2;
    double S2;
    double phi1_2;
    char datum2[6];
};

struct PlanePoint {
    double x;  // east
    double y;  // south
};

// 0: found and valid, a and invF set; 1: unknown code or values outside
// 6,300,000 <= a <= 6,400,000, 250 <= 1/f <= 320.  Codes compare whole and
// case-sensitively.  A null code checks the a and invF passed in.
int FindDatum(const char* code, double& a, double& invF);
// 0 or 1: a and the first eccentricity of the datum's ellipsoid (or of a, invF).
int DatumEllipsoid(const char* code, double a, double invF, double& outA, double& outE);
// 0 set up, 1 no valid ellipsoid, 2 |phi0| >= 85 degrees.
int InitProjection(double phi0, double lambda0, double phi1, double S, double R, const char* datum, double a,
                   double invF, ProjectionRecord& record);
// Isometric northing of a latitude (plane units before R).
double IsometricNorthing(double phi, const ProjectionRecord& record);
// 0; 1 when the point cannot be projected (|lat| >= pi/2, non-finite input).
int ProjectForward(const Gpoint_t& geo, PlanePoint& plane, const ProjectionRecord& record);
// Of x, x + W and x - W (W = one turn of longitude in plane units) keeps the
// one nearest to the plane point (400, 300); ties keep the earlier.  Gives 0.
int NearestWrap(PlanePoint& plane, const ProjectionRecord& record);
// 0.  Latitude by iteration (at most 30 steps), clamped at 85 degrees.
int ProjectInverse(const PlanePoint& plane, Gpoint_t& geo, const ProjectionRecord& record);
// Point at a distance (nautical miles) and course (radians) by plane sailing.
// 0, or 1 (nothing written) when the distance is over 21,000 miles.
int PlaneSailingStep(const Gpoint_t& from, Gpoint_t& to, double course, double distanceNm);

}  // namespace view3d
