// The Warden in-process server: the one class SafetyNavigation.
#include "platform/typelib.h"
#include "safety_navigation.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_SafetyNavigation, &safety::SafetyNavigation::CreateObject, "Zelmar ECS SafetyNavigation Component",
     kProgIdSafetyNavigation, kVersionIndependentProgIdSafetyNavigation, "Both", &LIBID_WARDENLib},
};

// Marked Programmable (it is no control).
const zl::ControlClass kMarks[] = {
    {&CLSID_SafetyNavigation, nullptr, 0, 0, false, false, true, nullptr},
};

const zl::TypeLibInterface kInterfaces[] = {
    {&DISafetyNavigation::iid, "DISafetyNavigation", nullptr, zl::InterfaceKind::Dispatch, &safety::SafetyNavigation::DispatchTable},
    {&DIID__ISafetyNavigationEvents, "_ISafetyNavigationEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
};
const zl::TypeLibCoClass kCoClasses[] = {
    {&CLSID_SafetyNavigation, "SafetyNavigation", "Zelmar ECS SafetyNavigation Component", &DISafetyNavigation::iid,
     &DIID__ISafetyNavigationEvents, false},
};
const zl::TypeLibrary kLibrary{&LIBID_WARDENLib, "WARDENLib", 1, 0, "Warden 1.0 Type Library", kInterfaces, kCoClasses};

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kClasses, kMarks, kLibrary)
