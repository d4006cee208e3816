// The creation function of the COM class XMarlinEx, for the class list of
// the server libMarl.
#pragma once

#include "interfaces/marlinex.h"

namespace routes {
HRESULT CreateXMarlinEx(IUnknown* outer, REFIID riid, void** ppv);
}  // namespace routes
