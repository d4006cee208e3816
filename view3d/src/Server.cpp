// The exports of libBathyscope.so: one class, threading model "Both".
#include "BathyscopeManager.h"
#include "platform/typelib.h"

namespace {

// Registers the single class: its class id with CreateObject as the factory, its descriptive and
// program names, the threading model and the type library it belongs to.
const zl::ServerClass kClasses[] = {
    {&CLSID_BathyscopeManager, &view3d::BathyscopeManager::CreateObject, "BathyscopeManager Class",
     "BATHYSCOPE.BathyscopeManager.1", "BATHYSCOPE.BathyscopeManager", "Both", &LIBID_BATHYSCOPELib},
};

// The manager is called through its vtable: the library names its six
// custom interfaces only.
const zl::TypeLibInterface kInterfaces[] = {
    {&IBathyscopeManager::iid, "IBathyscopeManager", nullptr, zl::InterfaceKind::Custom, nullptr},
    {&IBathyscopeColor::iid, "IBathyscopeColor", nullptr, zl::InterfaceKind::Custom, nullptr},
    {&IBathyscopeShip::iid, "IBathyscopeShip", nullptr, zl::InterfaceKind::Custom, nullptr},
    {&IBathyscopeMarker::iid, "IBathyscopeMarker", nullptr, zl::InterfaceKind::Custom, nullptr},
    {&IBathyscopePointSet::iid, "IBathyscopePointSet", nullptr, zl::InterfaceKind::Custom, nullptr},
    {&IBathyscopeDrawStatus::iid, "IBathyscopeDrawStatus", nullptr, zl::InterfaceKind::Custom, nullptr},
};
// The coclass entry pairs the class id with IBathyscopeManager.
const zl::TypeLibCoClass kCoClasses[] = {
    {&CLSID_BathyscopeManager, "BathyscopeManager", "BathyscopeManager Class", &IBathyscopeManager::iid, nullptr,
     false},
};
// Type library version 1.0, listing the six interfaces and the one coclass.
const zl::TypeLibrary kLibrary{&LIBID_BATHYSCOPELib, "BATHYSCOPELib", 1, 0, nullptr, kInterfaces, kCoClasses};

}  // namespace

// The macro builds the library's exports from the class table and the library record.
ZL_COM_LIBRARY_SERVER_EXPORTS(kClasses, kLibrary)
