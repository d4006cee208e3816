// Deliverable Almanac: the in-process server of the tide and chart
// information classes, with its class list, registration and exports.
#include "contours_view.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "picture_view.h"
#include "platform/comobject.h"
#include "chart_legend.h"
#include "object_inspector.h"
#include "tides_objects.h"
#include "tides_port_list.h"
#include "tides_window.h"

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
    {&CLSID_TidesPortList, &chartinfo::TidesPortList::CreateObject<>, "TidesPortList Class",
     "Almanac.TidesPortList.1", "Almanac.TidesPortList", "Apartment", nullptr},
    {&CLSID_TidesWindow, &chartinfo::TidesWindow::CreateObject<>, "TidesWindow Class", "Almanac.TidesWindow.1",
     "Almanac.TidesWindow", "Apartment", nullptr},
    {&CLSID_XContoursView, &chartinfo::XContoursView::CreateObject<>, "XContoursView Class",
     "Almanac.XContoursView.1", "Almanac.XContoursView", "Apartment", nullptr},
    {&CLSID_XPICREPView, &chartinfo::XPICREPView::CreateObject<>, "XPICREPView Class", "Almanac.XPICREPView.1",
     "Almanac.XPICREPView", "Apartment", nullptr},
};

// The visible classes are registered as controls.
const zl::ControlClass kAlmanacControls[] = {
    {&CLSID_TidesPortList, "Almanac.TidesPortList.1", 0, zl::kControlMiscStatus, true, false, false, "1.0"},
    {&CLSID_TidesWindow, "Almanac.TidesWindow.1", 101, zl::kControlMiscStatus, true, true, false, "1.0"},
    {&CLSID_XContoursView, "Almanac.XContoursView.1", 0, zl::kControlMiscStatus, true, false, false, "1.0"},
    {&CLSID_XPICREPView, "Almanac.XPICREPView.1", 0, zl::kControlMiscStatus, true, false, false, "1.0"},
    {&CLSID_XObjectInspector, "Almanac.XObjectInspector.1", 103, zl::kControlMiscStatus, true, true, false, "1.0"},
};

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kAlmanacClasses, kAlmanacControls)
