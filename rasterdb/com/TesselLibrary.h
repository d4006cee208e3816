// The type library every class of the Tessel server names as its own.
#pragma once

#include "platform/dispatch.h"

namespace rasterdb {
const zl::TypeLibrary& TesselLibrary();
}  // namespace rasterdb
