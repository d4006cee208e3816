// The type library ALMANACLib: the eight classes, their dual interfaces and
// their event interfaces.
#include "almanac_library.h"

#include "chart_legend.h"
#include "contours_view.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "object_inspector.h"
#include "picture_view.h"
#include "platform/typelib.h"
#include "tides_objects.h"
#include "tides_port_list.h"
#include "tides_window.h"

namespace {

// Each dual interface is paired with the dispatch table of the class that implements it and is
// followed by that class's event interface, which is listed as dispatch-only with no table.
// IXContoursView is the one interface with no event entry, matching its coclass below, which names
// no event source.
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
// Each coclass names its default interface and its event source from the table above. The final
// flag is set on exactly the five classes that the server also registers as controls (the
// inspector, port list, tide window, contours view and picture view) and clear on the database,
// port and legend.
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

}  // namespace

namespace chartinfo {

// Every class of the server names this library through kAlmanacTypeLib, so the GUID passed here is
// the one both tables above are reached by.
const zl::TypeLibrary& AlmanacLibrary() {
    // The function-local static is built on the first call, which C++ makes thread-safe. It
    // describes version 1.0 from the two tables above, which must stay alive as long as it does;
    // being namespace-scope constants, they do.
    static const zl::TypeLibrary library{&kAlmanacTypeLib, "ALMANACLib", 1, 0, nullptr, kAlmanacInterfaces,
                                         kAlmanacCoClasses};
    // Callers get a reference to the one static instance, including the server exports, so they
    // all see the same library object.
    return library;
}

}  // namespace chartinfo
