// XChartLegend: the legend of one vector chart data set at a probe point
// (units, datums, edition and update, source, quality, scale, magnetic
// variation), read from the chart engine and handed out through getters.
// It has no window and keeps no interface pointer between calls.
#pragma once

#include <string>

#include "almanac_library.h"
#include "interfaces/almanac_info.h"
#include "interfaces/chartengine.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"

namespace chartinfo {

// The legend record; texts in the system code page.
struct LegendRecord {
    std::string depthUnits = "Meters";
    std::string heightUnits = "Meters";
    std::string soundingDatum = "Not defined";
    std::string verticalDatum = "Not defined";
    std::string horizontalDatum = "WGS-84";
    SYSTEMTIME editionDate{};
    SYSTEMTIME updateDate{};
    LONG editionNumber = 0;
    LONG updateNumber = 0;
    std::string sourceIdCode;
    std::string sourceProducingAgency;
    std::string bathymetricQuality;
    double nonBathymetricQuality = 0.0;
    LONG defaultScale = 0;
    std::string projection = "MERCATOR";
    double magneticVariation = 1.7976931348623157e308;  // DBL_MAX: not known
};

// Fills the record from the data set at the point (nrm); steps that fail
// leave their entries at the defaults.
void FillLegend(IGeoDataSet* dataSet, IGeoProjection* projection, LONG la, LONG fi, LegendRecord* record);

class ChartLegend : public zl::ComObject<ChartLegend, zl::DispatchImpl<ChartLegend, IXChartLegend>,
                                         zl::ConnectionPointContainerImpl> {
public:
    static const zl::TypeLibrary& TypeLib() { return AlmanacLibrary(); }
    ChartLegend() { AddConnectionPoint(&events_); }
    static zl::DispTable DispatchTable();

    HRESULT SetLegendData(IUnknown* pIGeoDataSet, IUnknown* pIGeoProjection, LONG nGeoPointLa,
                          LONG nGeoPointFi) override;
    HRESULT get_DepthUnits(BSTR* pVal) override;
    HRESULT get_HeightUnits(BSTR* pVal) override;
    HRESULT get_SoundingDatum(BSTR* pVal) override;
    HRESULT get_VerticalDatum(BSTR* pVal) override;
    HRESULT get_HorizontalDatum(BSTR* pVal) override;
    HRESULT get_EditionDate(double* pVal) override;
    HRESULT get_UpdateDate(double* pVal) override;
    HRESULT get_EditionNumber(LONG* pVal) override;
    HRESULT get_UpdateNumber(LONG* pVal) override;
    HRESULT get_SourceIDCode(BSTR* pVal) override;
    HRESULT get_BathymetricQuality(BSTR* pVal) override;
    HRESULT get_NonBathymetricQuality(double* pVal) override;
    HRESULT get_DefaultScale(LONG* pVal) override;
    HRESULT get_Projection(BSTR* pVal) override;
    HRESULT get_MagneticVariation(double* pVal) override;
    HRESULT get_SourceProducingAgency(BSTR* pVal) override;

private:
    LegendRecord record_;
    // The event interface has no members; nothing is fired.
    zl::ConnectionPoint events_{this, DIID__IXChartLegendEvents};
};

}  // namespace chartinfo
