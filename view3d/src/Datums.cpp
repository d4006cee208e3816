// Datum and ellipsoid tables and the scene projection (see Datums.h).
#include "Datums.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace view3d {

// Datum rows name their ellipsoid by its index in this table, so inserting or reordering entries
// here silently changes every datum after the change; the entry count must stay at
// kEllipsoidCount.
const Ellipsoid kEllipsoidTable[kEllipsoidCount] = {
    {6378245.0, 298.3, "KA"},           {6378135.0, 298.26, "WD"},         {6378137.0, 298.25722356311, "WE"},
    {6378388.0, 297.0, "IN"},           {6377397.155, 299.1528128, "BR"},  {6378206.4, 294.9786982, "CC"},
    {6378160.0, 298.25, "AN"},          {6378249.145, 293.465, "CD"},      {6377276.345, 300.8017, "EA"},
    {6377340.189, 299.3249646, "AM"},   {6377304.063, 300.8017, "EE"},     {6377563.396, 299.3249646, "AA"},
    {6377483.865, 299.1528128, "BN"},   {6377298.556, 300.8017, "EB"},     {6377301.243, 300.8017, "EC"},
    {6377309.613, 300.8017, "EF"},      {6377295.664, 300.817, "ED"},      {6378137.0, 298.257222101, "RF"},
    {6378200.0, 298.3, "HE"},           {6378270.0, 297.0, "HO"},          {6378160.0, 298.247, "ID"},
    {6378155.0, 298.3, "FA"},           {6378160.0, 298.25, "SA"},
};

// Grouped by ellipsoid.
const DatumRow kDatumTable[] = {
    {"PUK", 0}, {"AFG", 0}, {"SPK", 0}, {"E90", 0},
    {"W72", 1},
    {"W84", 2}, {"EST", 2},
    {"BES", 4}, {"SER", 4}, {"MAS", 4}, {"BAT", 4}, {"TOY", 4}, {"TOY-M", 4}, {"TOY-A", 4}, {"TOY-B", 4},
    {"TOY-C", 4}, {"AUG", 4}, {"CCD", 4}, {"BUR", 4}, {"GSE", 4},
    {"NAM", 5}, {"SAM", 5}, {"MAU", 5}, {"CAC", 5}, {"NAS", 5}, {"NAS-C", 5}, {"NAS-B", 5}, {"NAS-A", 5},
    {"NAS-D", 5}, {"NAS-V", 5}, {"NAS-W", 5}, {"NAS-Q", 5}, {"NAS-R", 5}, {"NAS-E", 5}, {"NAS-F", 5},
    {"NAS-G", 5}, {"NAS-H", 5}, {"NAS-I", 5}, {"NAS-J", 5}, {"NAS-O", 5}, {"NAS-P", 5}, {"NAS-N", 5},
    {"NAS-T", 5}, {"NAS-U", 5}, {"NAS-L", 5}, {"BER", 5}, {"LCF", 5}, {"PUR", 5}, {"AMA", 5}, {"GUA", 5},
    {"LUZ", 5}, {"LUZ-A", 5}, {"LUZ-B", 5}, {"OHA", 5}, {"OHA-M", 5}, {"OHA-A", 5}, {"OHA-B", 5},
    {"OHA-C", 5}, {"OHA-D", 5}, {"WAK", 5},
    {"AUS", 6}, {"AUA", 6}, {"ANO", 6},
    {"GBR", 11}, {"OGB-M", 11}, {"OGB-A", 11}, {"OGB-B", 11}, {"OGB-C", 11}, {"OGB-D", 11},
    {"GNA", 7}, {"MOL", 7}, {"SLE", 7}, {"ADI", 7}, {"ADI-M", 7}, {"ADI-E", 7}, {"ADI-F", 7}, {"ADI-A", 7},
    {"ADI-C", 7}, {"ADI-D", 7}, {"ADI-B", 7}, {"ARF", 7}, {"ARF-M", 7}, {"ARF-A", 7}, {"ARF-H", 7},
    {"ARF-B", 7}, {"ARF-C", 7}, {"ARF-D", 7}, {"ARF-E", 7}, {"ARF-F", 7}, {"ARF-G", 7}, {"ARS", 7},
    {"PHA", 7}, {"CAP", 7}, {"CGE", 7}, {"DAL", 7}, {"LEH", 7}, {"LIB", 7}, {"MER", 7}, {"MIN-A", 7},
    {"MIN-B", 7}, {"MPO", 7}, {"NSD", 7}, {"PTB", 7}, {"PTN", 7}, {"VOR", 7}, {"NAH", 7}, {"NAH-A", 7},
    {"NAH-B", 7}, {"NAH-C", 7}, {"FAH", 7}, {"AIA", 7}, {"DID", 7}, {"FOT", 7}, {"ASM", 7}, {"MIK", 7},
    {"MVS", 7},
    {"LOS", 3}, {"OAH", 3}, {"KAU", 3}, {"BID", 3}, {"EUR-F", 3}, {"EUR-T", 3}, {"AIN", 3}, {"AIN-A", 3},
    {"AIN-B", 3}, {"EUR-H", 3}, {"HKD", 3}, {"HTN", 3}, {"QAT", 3}, {"EUR", 3}, {"EUR-M", 3}, {"EUR-A", 3},
    {"EUR-E", 3}, {"EUR-G", 3}, {"EUR-K", 3}, {"EUR-B", 3}, {"EUR-I", 3}, {"EUR-J", 3}, {"EUR-L", 3},
    {"EUR-C", 3}, {"EUR-D", 3}, {"EUS", 3}, {"HJO", 3}, {"MOD", 3}, {"BOO", 3}, {"CAI", 3}, {"CHU", 3},
    {"COA", 3}, {"PRP", 3}, {"PRP-M", 3}, {"PRP-A", 3}, {"PRP-B", 3}, {"PRP-C", 3}, {"PRP-D", 3},
    {"PRP-E", 3}, {"PRP-F", 3}, {"PRP-G", 3}, {"PRP-H", 3}, {"HIT", 3}, {"ZAN", 3}, {"ASC", 3}, {"SHB", 3},
    {"GRA", 3}, {"ISG", 3}, {"NAP", 3}, {"FLO", 3}, {"PLN", 3}, {"POS", 3}, {"QUO", 3}, {"SAO", 3},
    {"SAP", 3}, {"SGM", 3}, {"TDC", 3}, {"GAA", 3}, {"IST", 3}, {"KEG", 3}, {"REU", 3}, {"ATF", 3},
    {"TRN", 3}, {"ASQ", 3}, {"IBE", 3}, {"CAO", 3}, {"CHI", 3}, {"GIZ", 3}, {"EAS", 3}, {"GEO", 3},
    {"DOB", 3}, {"JOH", 3}, {"KUS", 3}, {"MID", 3}, {"PIT", 3}, {"SAE", 3}, {"CAZ", 3}, {"EUR-S", 3},
    {"HEN", 3}, {"TAN", 3}, {"YAC", 3}, {"KKJ", 3}, {"RT90", 3}, {"KKJ-2", 3},
    {"OEG", 18},
    {"SCK", 12},
    {"IND-I", 14},
    {"IDN", 20},
    {"KEA", 10},
    {"SOA", 21},
    {"TIL", 13},
    {"IRL", 9},
    {"ENW", 19},
    {"IND-P", 15},
    {"IND-B", 8}, {"INF", 8}, {"INF-A", 8}, {"ING", 8}, {"ING-A", 8}, {"ING-B", 8}, {"INH", 8}, {"INH-A", 8},
    {"KAN", 8},
    {"NAR-A", 17}, {"NAR", 17}, {"NAR-E", 17}, {"NAR-B", 17}, {"NAR-C", 17}, {"NAR-H", 17}, {"NAR-D", 17},
    {"EST92", 17},
    {"SAN-M", 22}, {"SAN", 22}, {"SAN-A", 22}, {"SAN-B", 22}, {"SAN-C", 22}, {"SAN-D", 22}, {"SAN-E", 22},
    {"SAN-F", 22}, {"SAN-J", 22}, {"SAN-G", 22}, {"SAN-H", 22}, {"SAN-I", 22}, {"SAN-K", 22}, {"SAN-L", 22},
    {"Inp", -1},
};
// Derived from the array size, so rows can be added without touching a count; a row with ellipsoid
// -1, such as "Inp", is found by FindDatum but then refused with 1.
const int kDatumCount = int(sizeof(kDatumTable) / sizeof(kDatumTable[0]));

namespace {

constexpr double kPi = std::numbers::pi;
// Accepted ellipsoids: anything near the Earth's.
constexpr double kMinA = 6300000.0, kMaxA = 6400000.0;
// FindDatum applies this range and the one for a to table values and caller-supplied values alike.
constexpr double kMinInvF = 250.0, kMaxInvF = 320.0;
// PlaneSailingStep refuses any distance above this, writing nothing.
constexpr double kMaxSailingNm = 21000.0;
// The fixed plane point NearestWrap measures to.
constexpr PlanePoint kWrapAnchor = {400.0, 300.0};
// Caps the iterations of LatitudeFromNorthing; the estimate from the last step is returned even
// when it never came within tolerance.
constexpr int kInverseSteps = 30;

// Zero-filling first and copying at most 5 characters keeps out[5] zero, so the code is always
// terminated; a null code leaves all six bytes zero.
void CopyDatumCode(char (&out)[6], const char* code) {
    std::memset(out, 0, sizeof out);
    if (code) std::strncpy(out, code, 5);
}

// Inverts IsometricNorthing for |Qm| by fixed-point steps from a guess midway between the
// spherical latitude phis and the estimate phie. With e = 0 both guesses equal the exact answer, F
// matches T on the first step, and no iteration happens.
double LatitudeFromNorthing(double Qm, const ProjectionRecord& r) {
    const double q = std::fabs(Qm);
    const double phis = 2.0 * std::atan(std::exp(q / r.k)) - kPi / 2;
    const double phie = 2.0 * std::atan(std::exp(q / (r.k * std::sqrt(1.0 - r.e)))) - kPi / 2;
    const double T = std::exp(q / r.k);
    const double tolerance = 0.1 / (r.R * r.k);
    double phi = (phis + phie) / 2;
    double start = phis;
    double result = phi;
    for (int step = 1;; ++step) {
        const double s = std::sin(phi);
        const double F = std::tan(kPi / 4 + phi / 2) * std::pow((1 - r.e * s) / (1 + r.e * s), r.e / 2);
        if (std::fabs(F - T) < tolerance) {
            result = phi;
            break;
        }
        // Both phi and start move to the new estimate, so each step corrects from the latest value
        // rather than from the first guess.
        const double next = start - (F - T) * (1 - s);
        if (step == kInverseSteps) {
            result = next;
            break;
        }
        phi = start = next;
    }
    // IsometricNorthing is odd in latitude, because both the tan factor and the pow factor invert
    // when phi changes sign, so solving for |Qm| and restoring the sign is exact.
    return Qm < 0 ? -result : result;
}

}  // namespace

// A linear scan takes the first match; a known code overwrites a and invF before the range test,
// while an unknown code returns 1 and leaves them unchanged.
int FindDatum(const char* code, double& a, double& invF) {
    if (code) {
        const DatumRow* row = nullptr;
        for (int i = 0; i < kDatumCount && !row; ++i)
            if (std::strcmp(kDatumTable[i].code, code) == 0) row = &kDatumTable[i];
        if (!row || row->ellipsoid < 0 || row->ellipsoid >= kEllipsoidCount) return 1;
        a = kEllipsoidTable[row->ellipsoid].a;
        invF = kEllipsoidTable[row->ellipsoid].invF;
    }
    // Written as a negated conjunction, so NaN values also fail.
    if (!(a >= kMinA && a <= kMaxA && invF >= kMinInvF && invF <= kMaxInvF)) return 1;
    return 0;
}

// b = a(1 - 1/f) and e = sqrt(1 - b²/a²); for a = 6378137 and 1/f ≈ 298.257 this gives e ≈ 0.0818.
// The outputs are written only on success.
int DatumEllipsoid(const char* code, double a, double invF, double& outA, double& outE) {
    if (FindDatum(code, a, invF) != 0) return 1;
    const double b = a * (1.0 - 1.0 / invF);
    outA = a;
    outE = std::sqrt((a * a - b * b) / (a * a));
    return 0;
}

// With e = 0 this reduces to the spherical k·ln tan(pi/4 + phi/2); it is 0 at the equator and
// grows northward.
double IsometricNorthing(double phi, const ProjectionRecord& r) {
    const double s = std::sin(phi);
    return r.k * std::log(std::tan(kPi / 4 + phi / 2) * std::pow((1 - r.e * s) / (1 + r.e * s), r.e / 2));
}

int InitProjection(double phi0, double lambda0, double phi1, double S, double R, const char* datum, double a,
                   double invF, ProjectionRecord& r) {
    // Resetting first means any failure return leaves a fully zeroed record, with k = 0.
    r = ProjectionRecord{};
    // The negated comparison also refuses a NaN phi0.
    if (!(std::fabs(phi0) < kMaxReferenceLatitude)) return 2;
    double ea = 0, e = 0;
    if (DatumEllipsoid(datum, a, invF, ea, e) != 0) return 1;
    r.kind = r.kind2 = kProjectionKindRm;
    CopyDatumCode(r.datum, datum);
    CopyDatumCode(r.datum2, datum);
    r.phi0 = r.phi0_2 = phi0;
    r.lambda0 = r.lambda0_2 = lambda0;
    r.phi1 = r.phi1_2 = phi1;
    r.S = r.S2 = S;
    r.R = R;
    r.a = ea;
    r.e = e;
    const double es = e * std::sin(phi1);
    // k is one radian of longitude at phi1 on the ellipsoid, in millimetres at scale 1:S; for
    // example, a = 6378137, phi1 = 0 and S = 1,000,000 give k = 6378.137.
    r.k = 1000.0 * ea * std::cos(phi1) / (S * std::sqrt(1 - es * es));
    // X0 and Q0 make ProjectForward give (0, 0) at (phi0, lambda0); because Q grows northward, Q0
    // - Q(lat) makes y grow southward.
    r.X0 = lambda0 * r.k;
    r.Q0 = IsometricNorthing(phi0, r);
    r.Qmax = IsometricNorthing(kMaxReferenceLatitude, r);
    return 0;
}

// No longitude wrapping is done here; callers needing it apply NearestWrap afterwards. The results
// are checked because a large k·R or a latitude near a pole can overflow.
int ProjectForward(const Gpoint_t& geo, PlanePoint& plane, const ProjectionRecord& r) {
    if (!std::isfinite(geo.lat) || !std::isfinite(geo.lon) || std::fabs(geo.lat) >= kPi / 2) return 1;
    const double x = (geo.lon * r.k - r.X0) * r.R;
    const double y = (r.Q0 - IsometricNorthing(geo.lat, r)) * r.R;
    if (!std::isfinite(x) || !std::isfinite(y)) return 1;
    plane = {x, y};
    return 0;
}

// W is one full turn of longitude. With k = 6378.137 and R = 1, W ≈ 40075, and x = 40000 becomes
// about -75, which is 475 from the anchor instead of about 39600. Only one shift is tried, and the
// strict < keeps the original x on a tie.
int NearestWrap(PlanePoint& plane, const ProjectionRecord& r) {
    const double W = 2 * kPi * r.k * r.R;
    const auto distance = [](double x, double y) { return std::hypot(x - kWrapAnchor.x, y - kWrapAnchor.y); };
    double best = plane.x;
    double bestDistance = distance(plane.x, plane.y);
    for (double candidate : {plane.x + W, plane.x - W}) {
        const double d = distance(candidate, plane.y);
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    plane.x = best;
    return 0;
}

int ProjectInverse(const PlanePoint& plane, Gpoint_t& geo, const ProjectionRecord& r) {
    const double X = plane.x / r.R + r.X0;
    double Qm = r.Q0 - plane.y / r.R;
    if (Qm > r.Qmax) Qm = r.Qmax;
    if (Qm < -r.Qmax) Qm = -r.Qmax;
    geo.lat = LatitudeFromNorthing(Qm, r);
    // Avoids dividing by zero for a zeroed record; the result is still 0, with this sentinel
    // longitude.
    if (r.k == 0) {
        geo.lon = -1e20;
        return 0;
    }
    // fmod keeps the sign of X/k, and the two folds bring it into (-pi, pi]; for example, 3.5pi
    // becomes 1.5pi and then -0.5pi.
    double lon = std::fmod(X / r.k, 2 * kPi);  // (-2pi, 2pi): no loop over huge values
    if (lon > kPi) lon -= 2 * kPi;
    if (lon <= -kPi) lon += 2 * kPi;
    geo.lon = lon;
    return 0;
}

int PlaneSailingStep(const Gpoint_t& from, Gpoint_t& to, double course, double distanceNm) {
    if (distanceNm > kMaxSailingNm) return 1;
    // A nautical mile is one minute of arc and pi spans 10800 minutes, so 60 miles gives pi/180,
    // one degree.
    const double d = distanceNm * kPi / 10800.0;
    double lat = from.lat + d * std::cos(course);
    // Fold into (-pi/2, pi/2]; the south pole itself stays where it is
    // rather than turning into the north pole.
    if (lat != -kPi / 2) {
        // This shifts lat into [0, pi), and the next line moves the upper half down; for example,
        // 1.7 (past the north pole) becomes 1.7 - pi ≈ -1.44.
        lat -= kPi * std::floor(lat / kPi);
        if (lat > kPi / 2) lat -= kPi;
    }
    to.lat = lat;
    // Departure is divided by the cosine of the mean latitude; the longitude is not wrapped into
    // any range.
    to.lon = from.lon + d * std::sin(course) / std::cos((from.lat + lat) / 2);
    return 0;
}

}  // namespace view3d
