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

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kClasses, kMarks, safety::WardenLibrary())
