// The creation functions of the three route controls (the classes of the
// server libMarl beside the route administrators), and what tests may see
// of a control made in their own process.
#pragma once

#include "interfaces/routecontrols.h"
#include "platform/dispatch.h"

namespace toolkit {
class cXGrid;
}

namespace routes {

class ScheduleModel;

HRESULT CreateZelmarRoutesList(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateZelmarWPList(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateZLSchedule(IUnknown* outer, REFIID riid, void** ppv);
// The controls' dispatch members, for the type library.
zl::DispTable ZelmarRoutesListDispatchTable();
zl::DispTable ZelmarWPListDispatchTable();
zl::DispTable ZLScheduleDispatchTable();

// The schedule of a ZLSchedule made in this process (null for anything else).
ScheduleModel* ScheduleModelOf(IUnknown* control);
// The grid of one of the three controls made in this process (null before
// its window exists and for anything else).
toolkit::cXGrid* ControlGridOf(IUnknown* control);

}  // namespace routes
