// The server libMarl: its five classes, the control keys of four of them, the
// route controls' text table and the four exports.
#include "MarlLibrary.h"
#include "RouteControls.h"
#include "XMarlin.h"
#include "XMarlinEx.h"
#include "interfaces/routes.h"
#include "platform/comobject.h"
#include "platform/module.h"
#include "platform/typelib.h"
#include "toolkit/base/TextLookup.h"

namespace routes {
namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_XMarlin, &CreateXMarlin, "XMarlin Class", "Marl.XMarlin.1", "Marl.XMarlin", "Apartment", &LIBID_MarlLib},
    {&CLSID_XMarlinEx, &CreateXMarlinEx, "XMarlinEx Class", "ZLCL.XMarlinEx.1", "ZLCL.XMarlinEx", "Apartment",
     &LIBID_MarlLib},
    {&CLSID_ZelmarRoutesList, &CreateZelmarRoutesList, "ZelmarRoutesList Class", "Marl.ZelmarRoutesList.1",
     "Marl.ZelmarRoutesList", "Apartment", &LIBID_MarlLib},
    {&CLSID_ZelmarWPList, &CreateZelmarWPList, "ZelmarWPList Class", "Marl.ZelmarWPList.1", "Marl.ZelmarWPList",
     "Apartment", &LIBID_MarlLib},
    {&CLSID_ZLSchedule, &CreateZLSchedule, "ZLSchedule Class", "ZLCL.ZLSchedule.1", "ZLCL.ZLSchedule", "Apartment",
     &LIBID_MarlLib},
};

// The three controls and the name-addressed administrator: Control,
// Insertable and Programmable, their toolbox bitmaps and MiscStatus.  The
// administrator is a control a form holds without showing it.
const zl::ControlClass kControls[] = {
    {&CLSID_XMarlinEx, "ZLCL.XMarlinEx.1", 111, zl::kControlMiscStatus | zl::kOleMiscInvisibleAtRunTime, true, true, true,
     nullptr},
    {&CLSID_ZelmarRoutesList, "Marl.ZelmarRoutesList.1", 103, zl::kControlMiscStatus, true, true, true, "1.0"},
    {&CLSID_ZelmarWPList, "Marl.ZelmarWPList.1", 103, zl::kControlMiscStatus, true, true, true, "1.0"},
    {&CLSID_ZLSchedule, "ZLCL.ZLSchedule.1", 107, zl::kControlMiscStatus, true, true, true, "1.0"},
};

}  // namespace
}  // namespace routes

namespace routes {
namespace {
// The route controls' texts come from the table "Marlin.csv" of the module
// "Marlin", named when the library is loaded.
struct TextTable {
    TextTable() { toolkit::base::SetTextTable("Marlin.csv", "Marlin"); }
} g_textTable;
}  // namespace
}  // namespace routes

// The four exports, with the control keys registered beside the classes.  The
// cached text server goes whenever the library is found unlocked (so before it
// is unloaded); the next lookup opens a new one.
extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return zl::GetServerClassObject(routes::kClasses, &zl::ThisModule(), clsid, riid, ppv);
}
extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {
    const HRESULT hr = zl::ThisModule().CanUnloadNow();
    if (hr == S_OK) toolkit::base::ReleaseTextServer();
    return hr;
}
extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    return zl::RegisterLibraryServer(routes::kClasses, routes::kControls, routes::MarlLibrary(),
                                     reinterpret_cast<const void*>(&DllRegisterServer));
}
extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    return zl::UnregisterLibraryServer(routes::kClasses, routes::MarlLibrary());
}
ZL_TYPE_LIBRARY_EXPORT(routes::MarlLibrary())
