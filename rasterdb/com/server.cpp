// The Tessel in-process server: its registered classes and the four exports.
#include "TesselStorage.h"

namespace {

const zl::ServerClass kClasses[] = {
    {&CLSID_TesselStorage, &tessel::TesselStorage::CreateObject, "TesselStorage Class", "Tessel.TesselStorage.1",
     "Tessel.TesselStorage", "Apartment", &LIBID_TesselLib},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kClasses)
