// The creation function of the COM class XMarlin, for the class list of the
// server libMarl.
#pragma once

#include "interfaces/routes.h"
#include "platform/dispatch.h"

namespace routes {
HRESULT CreateXMarlin(IUnknown* outer, REFIID riid, void** ppv);
// The members of IXMarlin, for the type library.
zl::DispTable XMarlinDispatchTable();
}  // namespace routes
