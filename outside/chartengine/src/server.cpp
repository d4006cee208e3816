// The chart engine stand-in's in-process server: one registered class, the
// database object.
#include "chartengine/chartengine.h"
#include "objects.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_GeoDatabase, &chartengine::CreateGeoDatabase, "Chart engine database (stand-in)", kProgIdGeoDatabase,
     "ChartEngine.GeoDatabase", "Both", nullptr},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kClasses)
