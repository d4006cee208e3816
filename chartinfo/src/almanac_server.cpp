// Deliverable Almanac: the in-process server of the tide and chart
// information classes, with its class list, registration and exports.
#include "contours_view.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "picture_view.h"
#include "platform/comobject.h"
#include "platform/typelib.h"
#include "chart_legend.h"
#include "object_inspector.h"
#include "tides_objects.h"
#include "tides_port_list.h"
#include "tides_window.h"

namespace {

constexpr GUID kAlmanacTypeLib{0x98779DC3, 0x53B6, 0x11D3, {0xB1, 0xCF, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};

const zl::ServerClass kAlmanacClasses[] = {
    {&CLSID_TidesDatabase, &chartinfo::TidesDatabase::CreateObject<>, "TidesDatabase Class",
     "Almanac.TidesDatabase.1", "Almanac.TidesDatabase", "Apartment", &kAlmanacTypeLib},
    {&CLSID_TidesPort, &chartinfo::TidesPort::CreateObject<>, "TidesPort Class", "Almanac.TidesPort.1",
     "Almanac.TidesPort", "Apartment", &kAlmanacTypeLib},
    {&CLSID_XChartLegend, &chartinfo::ChartLegend::CreateObject<>, "XChartLegend Class", "Almanac.XChartLegend.1",
     "Almanac.XChartLegend", "Apartment", &kAlmanacTypeLib},
    {&CLSID_XObjectInspector, &chartinfo::ObjectInspector::CreateObject<>, "XObjectInspector Class",
     "Almanac.XObjectInspector.1", "Almanac.XObjectInspector", "Apartment", &kAlmanacTypeLib},
    {&CLSID_TidesPortList, &chartinfo::TidesPortList::CreateObject<>, "TidesPortList Class",
     "Almanac.TidesPortList.1", "Almanac.TidesPortList", "Apartment", &kAlmanacTypeLib},
    {&CLSID_TidesWindow, &chartinfo::TidesWindow::CreateObject<>, "TidesWindow Class", "Almanac.TidesWindow.1",
     "Almanac.TidesWindow", "Apartment", &kAlmanacTypeLib},
    {&CLSID_XContoursView, &chartinfo::XContoursView::CreateObject<>, "XContoursView Class",
     "Almanac.XContoursView.1", "Almanac.XContoursView", "Apartment", &kAlmanacTypeLib},
    {&CLSID_XPICREPView, &chartinfo::XPICREPView::CreateObject<>, "XPICREPView Class", "Almanac.XPICREPView.1",
     "Almanac.XPICREPView", "Apartment", &kAlmanacTypeLib},
};

// The visible classes are registered as controls.
const zl::ControlClass kAlmanacControls[] = {
    {&CLSID_TidesPortList, "Almanac.TidesPortList.1", 0, zl::kControlMiscStatus, true, false, false, "1.0"},
    {&CLSID_TidesWindow, "Almanac.TidesWindow.1", 101, zl::kControlMiscStatus, true, true, false, "1.0"},
    {&CLSID_XContoursView, "Almanac.XContoursView.1", 0, zl::kControlMiscStatus, true, false, false, "1.0"},
    {&CLSID_XPICREPView, "Almanac.XPICREPView.1", 0, zl::kControlMiscStatus, true, false, false, "1.0"},
    {&CLSID_XObjectInspector, "Almanac.XObjectInspector.1", 103, zl::kControlMiscStatus, true, true, false, "1.0"},
};

const zl::TypeLibInterface kAlmanacInterfaces[] = {
    {&ITidesDatabase::iid, "ITidesDatabase", nullptr, zl::InterfaceKind::Dual, &chartinfo::TidesDatabase::DispatchTable},
    {&DIID__ITidesDatabaseEvents, "_ITidesDatabaseEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    {&ITidesPort::iid, "ITidesPort", nullptr, zl::InterfaceKind::Dual, &chartinfo::TidesPort::DispatchTable},
    {&DIID__ITidesPortEvents, "_ITidesPortEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    {&IXChartLegend::iid, "IXChartLegend", nullptr, zl::InterfaceKind::Dual, &chartinfo::ChartLegend::DispatchTable},
    {&DIID__IXChartLegendEvents, "_IXChartLegendEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    {&IXObjectInspector::iid, "IXObjectInspector", nullptr, zl::InterfaceKind::Dual, &chartinfo::ObjectInspector::DispatchTable},
    {&DIID__IXObjectInspectorEvents, "_IXObjectInspectorEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    {&ITidesPortList::iid, "ITidesPortList", nullptr, zl::InterfaceKind::Dual, &chartinfo::TidesPortList::DispatchTable},
    {&DIID__ITidesPortListEvents, "_ITidesPortListEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    {&ITidesWindow::iid, "ITidesWindow", nullptr, zl::InterfaceKind::Dual, &chartinfo::TidesWindow::DispatchTable},
    {&DIID__ITidesWindowEvents, "_ITidesWindowEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    {&IXContoursView::iid, "IXContoursView", nullptr, zl::InterfaceKind::Dual, &chartinfo::XContoursView::DispatchTable},
    {&IXPICREPView::iid, "IXPICREPView", nullptr, zl::InterfaceKind::Dual, &chartinfo::XPICREPView::DispatchTable},
    {&DIID__IXPICREPViewEvents, "_IXPICREPViewEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
};
const zl::TypeLibCoClass kAlmanacCoClasses[] = {
    {&CLSID_TidesDatabase, "TidesDatabase", "TidesDatabase Class", &ITidesDatabase::iid, &DIID__ITidesDatabaseEvents,
     false},
    {&CLSID_TidesPort, "TidesPort", "TidesPort Class", &ITidesPort::iid, &DIID__ITidesPortEvents, false},
    {&CLSID_XChartLegend, "XChartLegend", "XChartLegend Class", &IXChartLegend::iid, &DIID__IXChartLegendEvents,
     false},
    {&CLSID_XObjectInspector, "XObjectInspector", "XObjectInspector Class", &IXObjectInspector::iid,
     &DIID__IXObjectInspectorEvents, true},
    {&CLSID_TidesPortList, "TidesPortList", "TidesPortList Class", &ITidesPortList::iid, &DIID__ITidesPortListEvents,
     true},
    {&CLSID_TidesWindow, "TidesWindow", "TidesWindow Class", &ITidesWindow::iid, &DIID__ITidesWindowEvents, true},
    {&CLSID_XContoursView, "XContoursView", "XContoursView Class", &IXContoursView::iid, nullptr, true},
    {&CLSID_XPICREPView, "XPICREPView", "XPICREPView Class", &IXPICREPView::iid, &DIID__IXPICREPViewEvents, true},
};
const zl::TypeLibrary kAlmanacLibrary{&kAlmanacTypeLib,    "ALMANACLib", 1, 0, nullptr, kAlmanacInterfaces,
                                      kAlmanacCoClasses};

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kAlmanacClasses, kAlmanacControls, kAlmanacLibrary)
