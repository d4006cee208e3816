// The Warden in-process server: the one class SafetyNavigation.
#include "safety_navigation.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_SafetyNavigation, &safety::SafetyNavigation::CreateObject, "Zelmar ECS SafetyNavigation Component",
     kProgIdSafetyNavigation, kVersionIndependentProgIdSafetyNavigation, "Both", &LIBID_WARDENLib},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kClasses)
