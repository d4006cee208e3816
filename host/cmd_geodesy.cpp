// chart-host geodesy inverse|rhumb|direct: the geodetic problems of Geokit
// on WGS 84, one per standard-input line.
//   inverse: "lat1 lon1 lat2 lon2" -> "distance_nm course_deg" along the geodesic
//   rhumb:   "lat1 lon1 lat2 lon2" -> "distance_nm course_deg" along the rhumb line
//   direct:  "lat lon course_deg distance_nm" -> "lat lon" at the end of the geodesic
// Degrees are decimal; results carry 9 decimals.  Positions pass through
// Geokit's nrm (about 1 cm).  A line that cannot be read is reported on
// standard error with its number and skipped (the first few said, the
// others counted); the exit status is then 1.  An input that is no text
// (a NUL byte) is refused at that byte.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "host.h"
#include "host_support.h"
#include "interfaces/geo.h"

namespace {
namespace geodesy_road {

int RunGeodesy(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "inverse" && args[0] != "rhumb" && args[0] != "direct")) {
        host::Failure("name one of inverse, rhumb, direct");
        return 2;
    }
    const std::string mode = args[0];
    int status = 0;
    // Lines are read as they come (a terminal, a pipe) and the wait for the
    // next one ends at a stop.
    host::InputLines input(mode == "direct" ? "lines LAT LON COURSE_DEG DISTANCE_NM" : "lines LAT1 LON1 LAT2 LON2");
    std::string text;
    long number = 0, answered = 0;
    host::RefusedLines refused;
    while (input.Next(&text)) {
        ++number;
        const char* line = text.c_str();
        double v[4];
        char extra;
        const int n = std::sscanf(line, "%lf %lf %lf %lf %c", &v[0], &v[1], &v[2], &v[3], &extra);
        if (n == EOF) continue;
        bool ok = n == 4;
        for (double x : v) ok = ok && std::isfinite(x);
        ok = ok && std::fabs(v[0]) <= 90 && (mode == "direct" || std::fabs(v[2]) <= 90);
        if (!ok) {
            refused.Add(number, std::string("expected ") +
                                    (mode == "direct" ? "\"lat lon course_deg distance_nm\"" : "\"lat1 lon1 lat2 lon2\""));
            status = 1;
            continue;
        }
        const GeoPoint from{deg2nrm(v[1]), deg2nrm(v[0])};
        if (mode == "direct") {
            GeoPoint to;
            if (DirPosComputation(&from, &to, v[2], v[3], 0) != 0) {
                refused.Add(number, "no end point");
                status = 1;
                continue;
            }
            std::printf("%.9f %.9f\n", nrm2deg(to.Fi), nrm2deg(to.La));
            ++answered;
            continue;
        }
        const GeoPoint to{deg2nrm(v[3]), deg2nrm(v[2])};
        double distance = 0, course = 0;
        const int rc = mode == "inverse" ? InvPosComputation(&from, &to, &distance, &course, 0)
                                         : RL_InvPosComputation(&from, &to, &distance, &course);
        if (rc != 0) {
            refused.Add(number, "no solution");
            status = 1;
            continue;
        }
        std::printf("%.9f %.9f\n", distance, course * kDegreesPerRadian);
        ++answered;
    }
    refused.SayCount(input.NoText() ? "" : answered ? "the other lines are answered above" : "no line is answered");
    if (input.NoText())
        return host::Failure(input.NoTextSaid("standard input") + "; " + host::AnsweredUpTo(answered, number));
    if (host::Interrupted() && !input.AtEnd())
        return host::Stopped(number == 0 ? "no line had come; nothing is answered"
                                         : "the lines up to line " + std::to_string(number) + " are answered above, " +
                                               host::UnreadAfter(number));
    return status;
}

}  // namespace geodesy_road
}  // namespace

CHART_HOST_COMMAND(geodesy, "geodesy", "inverse|rhumb|direct < LINES",
                   "distances, courses and end points on WGS 84", geodesy_road::RunGeodesy);
