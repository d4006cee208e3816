// The Tessel in-process server: its six registered classes and the four
// exports.  Chart, plan, palette, enumerator and error objects have no
// class of their own; the database and charts make them.
#include "TesselDatabase.h"
#include "TesselLibrary.h"
#include "TesselMapViewport.h"
#include "TesselObjects.h"
#include "TesselPresentation.h"
#include "TesselProjection.h"
#include "TesselStorage.h"
#include "platform/typelib.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_TesselStorage, &rasterdb::TesselStorage::CreateObject, "TesselStorage Class", "Tessel.TesselStorage.1",
     "Tessel.TesselStorage", "Apartment", &LIBID_TesselLib},
    {&CLSID_TesselDatabase, &rasterdb::TesselDatabase::CreateObject, "TesselDatabase Class", "Tessel.TesselDatabase.1",
     "Tessel.TesselDatabase", "Apartment", &LIBID_TesselLib},
    {&CLSID_TesselVolume, &rasterdb::CreateTesselVolumeClass, "TesselVolume Class", "Tessel.TesselVolume.1",
     "Tessel.TesselVolume", "Apartment", &LIBID_TesselLib},
    {&CLSID_TesselPresentation, &rasterdb::TesselPresentation::CreateObject, "TesselPresentation Class",
     "Tessel.TesselPresentation.1", "Tessel.TesselPresentation", "Apartment", &LIBID_TesselLib},
    {&CLSID_TesselProjection, &rasterdb::TesselProjection::CreateObject, "TesselProjection Class",
     "Tessel.TesselProjection.1", "Tessel.TesselProjection", "Apartment", &LIBID_TesselLib},
    {&CLSID_TesselMapViewport, &rasterdb::TesselMapViewport::CreateObject, "TesselMapViewport Class",
     "Tessel.TesselMapViewport.1", "Tessel.TesselMapViewport", "Apartment", &LIBID_TesselLib},
};

// The classes a script host may create and drive are flagged Programmable.
const zl::ControlClass kProgrammable[] = {
    {&CLSID_TesselVolume, nullptr, 0, 0, false, false, true, nullptr},
    {&CLSID_TesselPresentation, nullptr, 0, 0, false, false, true, nullptr},
    {&CLSID_TesselProjection, nullptr, 0, 0, false, false, true, nullptr},
    {&CLSID_TesselMapViewport, nullptr, 0, 0, false, false, true, nullptr},
};

}  // namespace

ZL_COM_CONTROL_SERVER_EXPORTS(kClasses, kProgrammable, rasterdb::TesselLibrary())
