// TesselProjection: conversions for one plan of a raster chart and its
// sibling plans.  Attach fills a table with one row per sub-plan; each
// conversion takes the first row whose border region holds the point (the
// WGS 84 pass before the local pass, then the same with a tolerance
// square), and falls back to the first row's sets.  Coefficient sets and
// regions are fetched once per row and kept until the next Attach.
#pragma once

#include <array>
#include <vector>

#include "TesselLibrary.h"
#include "interfaces/tessel.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"

namespace rasterdb {

class TesselProjection
    : public zl::ComObject<TesselProjection, zl::DispatchImpl<TesselProjection, ITesselProjection>> {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    ~TesselProjection() override;
    static zl::DispTable DispatchTable();
    HRESULT Attach(IUnknown* pITesselPlan, LONG bWGS, LONG bLocal) override;
    HRESULT ModifyTransformation(LONG bWGS, LONG bLocal) override;
    HRESULT Geo2Map(double Lon, double Lat, LONG* pX, LONG* pY) override;
    HRESULT Map2Geo(LONG X, LONG Y, double* pLon, double* pLat) override;

    // Column numbers of the four sets: 0 geo->map local, 1 map->geo local, 2 geo->map WGS, 3 map->geo WGS.
    HRESULT RowCoefficients(int row, int set, const double** coefficients);
    HRESULT RowGeo2Map(int row, bool wgs, double lon, double lat, LONG* x, LONG* y);
    HRESULT RowMap2Geo(int row, bool wgs, LONG x, LONG y, double* lon, double* lat);
    HRESULT RowRegion(int row, HRGN* region);
    int RowCount() const { return int(rows_.size()); }

private:
    struct Row {
        ComPtr<ITesselPlan> plan;
        LONG sub;
        std::array<std::vector<double>, 4> sets;
        HRGN region;
        double shiftNS, shiftEW;
    };
    void ClearTable();
    HRESULT AttachImpl(IUnknown* plan, LONG wgs, LONG local);
    // Whether row takes pixel (x, y): the point in its region, or with tolerance the square touching it.
    bool RowHolds(int row, LONG x, LONG y, bool tolerant);

    std::vector<Row> rows_;
    LONG wgs_ = 0, local_ = 0, tolerance_ = 0;
};

}  // namespace rasterdb
