// The type library MarlLib: both route administrators and the three route
// controls, with their event interfaces.
#include "MarlLibrary.h"

#include "RouteControls.h"
#include "XMarlin.h"
#include "XMarlinEx.h"
#include "interfaces/routes.h"
#include "platform/typelib.h"

namespace routes {
namespace {

using zl::InterfaceKind;
// Dual interfaces carry the dispatch table that answers their IDispatch calls; the dispatch-only
// event interfaces carry none.
const zl::TypeLibInterface kInterfaces[] = {
    {&IXMarlin::iid, "IXMarlin", nullptr, InterfaceKind::Dual, &XMarlinDispatchTable},
    {&DIID__IXMarlinEvents, "_IXMarlinEvents", nullptr, InterfaceKind::Dispatch, nullptr},
    {&IXMarlinEx::iid, "IXMarlinEx", nullptr, InterfaceKind::Dual, &XMarlinExDispatchTable},
    {&IZelmarRoutesList::iid, "IZelmarRoutesList", nullptr, InterfaceKind::Dual, &ZelmarRoutesListDispatchTable},
    {&DIID__IZelmarRoutesListEvents, "_IZelmarRoutesListEvents", nullptr, InterfaceKind::Dispatch, nullptr},
    {&IZelmarWPList::iid, "IZelmarWPList", nullptr, InterfaceKind::Dual, &ZelmarWPListDispatchTable},
    {&DIID__IZelmarWPListEvents, "_IZelmarWPListEvents", nullptr, InterfaceKind::Dispatch, nullptr},
    {&IZLSchedule::iid, "IZLSchedule", nullptr, InterfaceKind::Dual, &ZLScheduleDispatchTable},
    {&DIID__IZLScheduleEvents, "_IZLScheduleEvents", nullptr, InterfaceKind::Dispatch, nullptr},
};
// Each class names its default interface and its event interface, and XMarlin and XMarlinEx share
// _IXMarlinEvents. The last field is true only for ZelmarRoutesList, ZelmarWPList and ZLSchedule.
const zl::TypeLibCoClass kCoClasses[] = {
    {&CLSID_XMarlin, "XMarlin", "XMarlin Class", &IXMarlin::iid, &DIID__IXMarlinEvents, false},
    {&CLSID_XMarlinEx, "XMarlinEx", "XMarlinEx Class", &IXMarlinEx::iid, &DIID__IXMarlinEvents, false},
    {&CLSID_ZelmarRoutesList, "ZelmarRoutesList", "ZelmarRoutesList Class", &IZelmarRoutesList::iid,
     &DIID__IZelmarRoutesListEvents, true},
    {&CLSID_ZelmarWPList, "ZelmarWPList", "ZelmarWPList Class", &IZelmarWPList::iid, &DIID__IZelmarWPListEvents, true},
    {&CLSID_ZLSchedule, "ZLSchedule", "ZLSchedule Class", &IZLSchedule::iid, &DIID__IZLScheduleEvents, true},
};
}  // namespace

// Version 1.1: a caller asking for 1.0 is answered by it too.
const zl::TypeLibrary& MarlLibrary() {
    // A function-local static is built on the first call and the same object is returned to every
    // later caller; C++ runs that construction only once, even when several threads call at the
    // same time.
    static const zl::TypeLibrary library{&LIBID_MarlLib, "MarlLib", 1, 1, nullptr, kInterfaces, kCoClasses};
    return library;
}

}  // namespace routes
