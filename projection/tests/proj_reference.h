// PROJ as the independent reference of the Mercator projection: a forward
// and inverse ellipsoidal Mercator on WGS 84 with a true-scale latitude and
// a central meridian, in degrees and metres.
#pragma once

#include <proj.h>

#include <stdexcept>
#include <string>

class ProjMercator {
public:
    ProjMercator(double latTsDeg, double lon0Deg) {
        ctx_ = proj_context_create();
        const std::string def = "+proj=merc +ellps=WGS84 +lat_ts=" + std::to_string(latTsDeg) +
                                " +lon_0=" + std::to_string(lon0Deg);
        pj_ = proj_create(ctx_, def.c_str());
        if (!pj_) throw std::runtime_error("PROJ cannot create " + def);
    }
    ~ProjMercator() {
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    ProjMercator(const ProjMercator&) = delete;
    ProjMercator& operator=(const ProjMercator&) = delete;

    // Easting and northing in metres.
    void Forward(double latDeg, double lonDeg, double* e, double* n) const {
        PJ_COORD c = proj_coord(proj_torad(lonDeg), proj_torad(latDeg), 0, 0);
        c = proj_trans(pj_, PJ_FWD, c);
        *e = c.xy.x;
        *n = c.xy.y;
    }
    void Inverse(double e, double n, double* latDeg, double* lonDeg) const {
        PJ_COORD c = proj_coord(e, n, 0, 0);
        c = proj_trans(pj_, PJ_INV, c);
        *lonDeg = proj_todeg(c.lp.lam);
        *latDeg = proj_todeg(c.lp.phi);
    }

private:
    PJ_CONTEXT* ctx_ = nullptr;
    PJ* pj_ = nullptr;
};
