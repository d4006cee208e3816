// Makers of the objects the raster chart database hands out (volumes,
// charts, plans, palettes).  Each gives the new object's IUnknown with one
// reference; the object holds its own references on what it is given.
#pragma once

#include "interfaces/tessel.h"

namespace rasterdb {

class ChartDatabaseEngine;
class ErrorsCollection;
class VolumeAccess;

// owner may be null (a volume the host opens itself); volume and errors may be null.
HRESULT CreateVolumeObject(IUnknown* owner, VolumeAccess* volume, ErrorsCollection* errors, IUnknown** out);
HRESULT CreateChartObject(const char* chartId, ITesselDatabase* owner, ChartDatabaseEngine* engine,
                          ErrorsCollection* errors, IUnknown** out);
HRESULT CreatePlanObject(const char* chartId, LONG planIndex, ITesselChart* owner, ChartDatabaseEngine* engine,
                         ErrorsCollection* errors, IUnknown** out);
HRESULT CreatePaletteObject(const char* chartId, LONG paletteIndex, ITesselChart* owner, ChartDatabaseEngine* engine,
                            ErrorsCollection* errors, IUnknown** out);

}  // namespace rasterdb

namespace rasterdb {
// The class-factory creation function of TesselVolume.
HRESULT CreateTesselVolumeClass(IUnknown* outer, REFIID riid, void** ppv);
// The members of ITesselVolume, for the type library.
zl::DispTable TesselVolumeDispatchTable();
}  // namespace rasterdb
