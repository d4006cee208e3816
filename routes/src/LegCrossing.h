// The test whether a route leg crosses a rectangle, on nrm coordinates:
// the leg runs the shorter way round in longitude (so a leg may cross the
// 180-degree meridian), its bounding band is checked through Geokit's
// covers, and the leg itself is clipped against the rectangle in the manner
// of Cohen and Sutherland, its x values taken relative to the middle of the
// band so that no longitude wraps during the clipping.  Used by the route
// administrator's search for routes in a region and described with the
// waypoint list's value formats.
#pragma once

#include "interfaces/geo.h"

namespace routes {

// True when the leg from (x1, y1) to (x2, y2) (longitude, latitude in nrm)
// has a point inside `rect` or on its border.
bool legCrossesRect(LONG x1, LONG y1, LONG x2, LONG y2, const GeoRect& rect);

}  // namespace routes
