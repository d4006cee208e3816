// MarlinEventFirer: hands the events a route administrator reports on to the
// _IXMarlinEvents connection point of its COM class, synchronously, to every
// sink (Action: action code, route name; RouteInfoChanged: old name, new
// name).  What the sinks answer is ignored.
#pragma once

#include <string>

#include "routes/RouteAdmin.h"
#include "platform/connpoint.h"
#include "platform/oleauto.h"

namespace routes {

class MarlinEventFirer final : public RouteAdminEvents {
public:
    explicit MarlinEventFirer(zl::ConnectionPoint* point) : point_(point) {}

    void Action(LONG action, const std::u16string& name) override {
        VARIANT args[2];
        args[0] = MakeBstr(name);  // the last parameter first
        args[1] = MakeI4(action);
        point_->FireInvoke(DISPID_XMarlinAction, args, 2);
        VariantClear(&args[0]);
    }
    void RouteInfoChanged(const std::u16string& oldName, const std::u16string& newName) override {
        VARIANT args[2];
        args[0] = MakeBstr(newName);
        args[1] = MakeBstr(oldName);
        point_->FireInvoke(DISPID_XMarlinRouteInfoChanged, args, 2);
        VariantClear(&args[0]);
        VariantClear(&args[1]);
    }

private:
    zl::ConnectionPoint* point_;
};

}  // namespace routes
