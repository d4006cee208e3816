// The creation function of the COM class XMarlinEx, for the class list of
// the server libMarl.
#pragma once

#include "interfaces/marlinex.h"
#include "platform/dispatch.h"

namespace routes {
HRESULT CreateXMarlinEx(IUnknown* outer, REFIID riid, void** ppv);
// The members of IXMarlinEx, for the type library.
zl::DispTable XMarlinExDispatchTable();
}  // namespace routes
