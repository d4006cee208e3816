// Deliverable Almanac: the in-process server of the tide and chart
// information classes, with its class list, registration and exports.
#include "interfaces/almanac_tides.h"
#include "platform/comobject.h"
#include "chart_legend.h"
#include "object_inspector.h"
#include "tides_objects.h"

namespace {

constexpr GUID kAlmanacTypeLib{0x98779DC3, 0x53B6, 0x11D3, {0xB1, 0xCF, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};

const zl::ServerClass kAlmanacClasses[] = {
    {&CLSID_TidesDatabase, &chartinfo::TidesDatabase::CreateObject<>, "TidesDatabase Class",
     "Almanac.TidesDatabase.1", "Almanac.TidesDatabase", "Apartment", nullptr},
    {&CLSID_TidesPort, &chartinfo::TidesPort::CreateObject<>, "TidesPort Class", "Almanac.TidesPort.1",
     "Almanac.TidesPort", "Apartment", nullptr},
    {&CLSID_XChartLegend, &chartinfo::ChartLegend::CreateObject<>, "XChartLegend Class", "Almanac.XChartLegend.1",
     "Almanac.XChartLegend", "Apartment", &kAlmanacTypeLib},
    {&CLSID_XObjectInspector, &chartinfo::ObjectInspector::CreateObject<>, "XObjectInspector Class",
     "Almanac.XObjectInspector.1", "Almanac.XObjectInspector", "Apartment", &kAlmanacTypeLib},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kAlmanacClasses)
