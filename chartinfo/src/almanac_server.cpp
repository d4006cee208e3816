// Deliverable Almanac: the in-process server of the tide and chart
// information classes, with its class list, registration and exports.
#include "interfaces/almanac_tides.h"
#include "platform/comobject.h"
#include "tides_objects.h"

namespace {

const zl::ServerClass kAlmanacClasses[] = {
    {&CLSID_TidesDatabase, &chartinfo::TidesDatabase::CreateObject<>, "TidesDatabase Class",
     "Almanac.TidesDatabase.1", "Almanac.TidesDatabase", "Apartment", nullptr},
    {&CLSID_TidesPort, &chartinfo::TidesPort::CreateObject<>, "TidesPort Class", "Almanac.TidesPort.1",
     "Almanac.TidesPort", "Apartment", nullptr},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kAlmanacClasses)
