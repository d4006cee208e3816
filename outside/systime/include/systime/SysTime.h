// Stand-in of the outside time source (ISysTime): it answers the UTC and
// local time that were last set through SetTime (both 0 until then).
// Deterministic: it never reads a clock.
#pragma once

#include "interfaces/systime.h"

namespace outside {

// A new time source object (one reference) answering ISysTime.
HRESULT CreateSysTime(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace outside
