// Steward: the installation wizard control, an ActiveX control that a host
// places in one of its windows; it has no methods of its own.
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_ZLOrderWizard{0xBE952BF8, 0x9DA2, 0x45D5, {0x94, 0x5A, 0x8D, 0x3D, 0xE1, 0x88, 0xB2, 0x1B}};
inline constexpr GUID LIBID_STEWARDLib{0x07970E52, 0xCF2A, 0x4568, {0xA4, 0xA9, 0x1F, 0x7A, 0xDF, 0x89, 0x71, 0x6F}};
inline constexpr const char* kProgIdZLOrderWizard = "ZLCL.ZLOrderWizard.1";
inline constexpr const char* kVersionIndependentProgIdZLOrderWizard = "ZLCL.ZLOrderWizard";
