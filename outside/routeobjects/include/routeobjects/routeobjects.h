// Stand-ins of the host's route object family: the route object (XRoute),
// the critical-points object (XObjects), a recording chart canvas and the
// route-list notifier.
//
// They hold their points and properties in memory, fire their change events
// synchronously to every connected sink, and the canvas records what it is
// asked to do (objects attached and detached, invalidations, updates), so a
// test or the host can see what route planning drew.  Classes are made
// creatable by RegisterRouteObjectClasses, which puts their factories in the
// process-local class table under the family's CLSIDs.  Failures can be
// injected per operation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interfaces/routes.h"

namespace routeobjects {

// Registers XRoute, XObjects and RouteListNotifier in the process-local class
// table (idempotent); Revoke takes them out again.
HRESULT RegisterRouteObjectClasses();
void RevokeRouteObjectClasses();

// A new recording canvas (answers IXCanvas).
HRESULT CreateRecordingCanvas(IXCanvas** out);
// What the canvas was asked so far: "attach <name>", "detach <name>",
// "invalidate l t r b", "update" lines, in order.
std::vector<std::string> CanvasLog(IXCanvas* canvas);
// Names of the objects standing on the canvas now, in attach order.
std::vector<std::string> CanvasObjects(IXCanvas* canvas);
void ClearCanvasLog(IXCanvas* canvas);

// An event sink as a host connects one: an IDispatch that hands every
// Invoke (DISPID and arguments, last first) to the handler and answers
// what the handler answers.
using EventHandler = std::function<HRESULT(DISPID id, DISPPARAMS* params)>;
HRESULT CreateEventSink(EventHandler handler, IDispatch** out);

// Counters of calls a route object received that leave no other trace.
struct RouteProbe {
    int updates = 0;      // IXRoute::Update
    int refreshes = 0;    // IXRoute::Refresh
    int resetViews = 0;   // IXRoute::ResetView
    LONG lastHitX = 0, lastHitY = 0;
    std::vector<std::pair<LONG, double>> propertyWrites;  // every PutProperty, in order
};
// False when the object is not one of these stand-ins.
bool ProbeRoute(IUnknown* route, RouteProbe* out);

// Failure points (platform/faults.h): "routeobjects.createroute" and
// "routeobjects.createobjects" (creating an XRoute / XObjects),
// "routeobjects.attach", "routeobjects.getpoint", "routeobjects.insertpoint",
// "routeobjects.addobject" and "routeobjects.getobject".

// The leg from point index to index + 1 as the route object computes it
// for its leg lengths (IXRoute::GetPoint) and total length (property 0):
// on WGS 84 through Geokit, a rhumb line when point `index` carries the
// rhumb-line flag, else a great circle; nautical miles of 1852 m and the
// initial course in degrees clockwise from north [0, 360).  False for an
// index without a following point or an object that is not a stand-in.
struct RouteLeg {
    double distanceNm = 0.0;
    double courseDeg = 0.0;
};
bool RouteLegAt(IUnknown* route, LONG index, RouteLeg* out);

}  // namespace routeobjects
