// Helpers shared by the OLE Automation sources; not part of the platform API.
#pragma once

#include "platform/automation.h"

namespace zl::oleauto {
// Bytes one value of a scalar type (or VT_VARIANT) takes in memory; 0 for a
// type that cannot be stored in an array or reached through a reference.
ULONG ValueSize(VARTYPE vt);
}  // namespace zl::oleauto
