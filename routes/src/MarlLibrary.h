// The type library every class of the server libMarl names as its own.
#pragma once

#include "platform/dispatch.h"

namespace routes {
const zl::TypeLibrary& MarlLibrary();
}  // namespace routes
