// MarlinEventFirer: hands the events a route administrator reports on to the
// _IXMarlinEvents connection point of its COM class, synchronously, to every
// sink (Action: action code, route name; RouteInfoChanged: old name, new
// name).  What the sinks answer is ignored.
#pragma once

#include <string>

#include "routes/RouteAdmin.h"
#include "platform/connpoint.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace routes {

class MarlinEventFirer final : public RouteAdminEvents {
public:
    explicit MarlinEventFirer(zl::ConnectionPoint* point) : point_(point) {}

    void Action(LONG action, const std::u16string& name) override {
        fire(DISPID_XMarlinAction, zl::Variant(zl::Bstr(name)), zl::Variant(action));
    }
    void RouteInfoChanged(const std::u16string& oldName, const std::u16string& newName) override {
        fire(DISPID_XMarlinRouteInfoChanged, zl::Variant(zl::Bstr(newName)), zl::Variant(zl::Bstr(oldName)));
    }

private:
    // The arguments go the last parameter first; they stay owned here.
    void fire(DISPID id, zl::Variant last, zl::Variant first) {
        VARIANT args[2] = {*last.ptr(), *first.ptr()};
        point_->FireInvoke(id, args, 2);
    }

    zl::ConnectionPoint* point_;
};

}  // namespace routes
