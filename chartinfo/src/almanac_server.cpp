// Deliverable Almanac: the in-process server of the tide and chart
// information classes, with its class list, registration and exports.
#include "contours_view.h"
#include "interfaces/almanac_controls.h"
#include "interfaces/almanac_tides.h"
#include "picture_view.h"
#include "platform/comobject.h"
#include "platform/typelib.h"
#include "almanac_library.h"
#include "chart_legend.h"
#include "object_inspector.h"
#include "tides_objects.h"
#include "tides_port_list.h"
#include "tides_window.h"

namespace {

// Each entry ties a CLSID to its creation function, description text, versioned and
// version-independent ProgIDs, the Apartment threading model and the library GUID. The description
// texts are the same strings as the coclass help texts in AlmanacLibrary, and the order of the
// entries matches the coclass table there.
const zl::ServerClass kAlmanacClasses[] = {
    {&CLSID_TidesDatabase, &chartinfo::TidesDatabase::CreateObject<>, "TidesDatabase Class",
     "Almanac.TidesDatabase.1", "Almanac.TidesDatabase", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_TidesPort, &chartinfo::TidesPort::CreateObject<>, "TidesPort Class", "Almanac.TidesPort.1",
     "Almanac.TidesPort", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_XChartLegend, &chartinfo::ChartLegend::CreateObject<>, "XChartLegend Class", "Almanac.XChartLegend.1",
     "Almanac.XChartLegend", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_XObjectInspector, &chartinfo::ObjectInspector::CreateObject<>, "XObjectInspector Class",
     "Almanac.XObjectInspector.1", "Almanac.XObjectInspector", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_TidesPortList, &chartinfo::TidesPortList::CreateObject<>, "TidesPortList Class",
     "Almanac.TidesPortList.1", "Almanac.TidesPortList", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_TidesWindow, &chartinfo::TidesWindow::CreateObject<>, "TidesWindow Class", "Almanac.TidesWindow.1",
     "Almanac.TidesWindow", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_XContoursView, &chartinfo::XContoursView::CreateObject<>, "XContoursView Class",
     "Almanac.XContoursView.1", "Almanac.XContoursView", "Apartment", &chartinfo::kAlmanacTypeLib},
    {&CLSID_XPICREPView, &chartinfo::XPICREPView::CreateObject<>, "XPICREPView Class", "Almanac.XPICREPView.1",
     "Almanac.XPICREPView", "Apartment", &chartinfo::kAlmanacTypeLib},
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

// The exports are built from the three inputs: the class list, the control list and the library.
// Every control entry above reuses a CLSID and versioned ProgID that also appear in
// kAlmanacClasses. The library reference is obtained by calling AlmanacLibrary, which returns its
// single static instance.
ZL_COM_CONTROL_SERVER_EXPORTS(kAlmanacClasses, kAlmanacControls, chartinfo::AlmanacLibrary())
