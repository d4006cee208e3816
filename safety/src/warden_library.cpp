// The type library WARDENLib.
#include "interfaces/chartengine.h"
#include "interfaces/geoprojection.h"
#include "platform/typelib.h"
#include "safety_navigation.h"

namespace {

// The safety check's own types, then the chart engine's interfaces and the
// projection, which this library is the one place to declare (all custom).
using zl::InterfaceKind;
// The interfaces the library declares, each row being iid, name, kind and dispatch table. Only
// DISafetyNavigation is Dual and carries a table, SafetyNavigation::DispatchTable, which
// late-bound callers such as scripts are answered from. The events interface is plain Dispatch.
// The rest are Custom and have no table, including the chart engine's interfaces and the
// projection.
const zl::TypeLibInterface kInterfaces[] = {
    {&DISafetyNavigation::iid, "DISafetyNavigation", nullptr, InterfaceKind::Dual, &safety::SafetyNavigation::DispatchTable},
    {&DIID__ISafetyNavigationEvents, "_ISafetyNavigationEvents", nullptr, InterfaceKind::Dispatch, nullptr},
    {&ISafetyNavigation::iid, "ISafetyNavigation", nullptr, InterfaceKind::Custom, nullptr},
    {&ISafetyNavigationFilter::iid, "ISafetyNavigationFilter", nullptr, InterfaceKind::Custom, nullptr},
    {&IDangerObject::iid, "IDangerObject", nullptr, InterfaceKind::Custom, nullptr},
    {&IEnumDangerObjects::iid, "IEnumDangerObjects", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoDatabase::iid, "IGeoDatabase", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoDataSet::iid, "IGeoDataSet", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoDataSetIterator::iid, "IGeoDataSetIterator", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoDatabaseQuery::iid, "IGeoDatabaseQuery", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoDatabaseQueryFilter::iid, "IGeoDatabaseQueryFilter", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoObjectIterator::iid, "IGeoObjectIterator", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoObject::iid, "IGeoObject", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoAttribute::iid, "IGeoAttribute", nullptr, InterfaceKind::Custom, nullptr},
    {&IEnumGeoAttribute::iid, "IEnumGeoAttribute", nullptr, InterfaceKind::Custom, nullptr},
    {&IEnumGeoObjectRelations::iid, "IEnumGeoObjectRelations", nullptr, InterfaceKind::Custom, nullptr},
    {&IGeoProjection::iid, "IGeoProjection", nullptr, InterfaceKind::Custom, nullptr},
};
// The one coclass, under the same CLSID that server.cpp registers, naming DISafetyNavigation and
// the events dispatch interface _ISafetyNavigationEvents.
const zl::TypeLibCoClass kCoClasses[] = {
    {&CLSID_SafetyNavigation, "SafetyNavigation", "Zelmar ECS SafetyNavigation Component", &DISafetyNavigation::iid,
     &DIID__ISafetyNavigationEvents, false},
};
}  // namespace

namespace safety {

// Both the server's exports in server.cpp and SafetyNavigation::TypeLib return this one object, so
// registration and dispatch describe the same library.
const zl::TypeLibrary& WardenLibrary() {
    // A function-local static: it is built once on the first call, thread-safe under C++11 rules,
    // and then shared by every caller. Its version is 1.0.
    static const zl::TypeLibrary library{&LIBID_WARDENLib, "WARDENLib", 1, 0, "Warden 1.0 Type Library",
                                         kInterfaces, kCoClasses};
    return library;
}

}  // namespace safety
