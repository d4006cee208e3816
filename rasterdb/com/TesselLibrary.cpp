// The type library TesselLib: every class and interface of the server, and
// the chart event interface with the coclass that carries it.
#include "TesselLibrary.h"

#include "TesselDatabase.h"
#include "TesselMapViewport.h"
#include "TesselObjects.h"
#include "TesselPresentation.h"
#include "TesselProjection.h"
#include "TesselStorage.h"
#include "platform/typelib.h"

namespace {

// The chart event interface and the coclass that names it as its source; no
// chart object fires it and the coclass is not creatable.
constexpr IID DIID__ITesselChartEvents{0x84427CEE, 0xB9B1, 0x4132, {0x84, 0x41, 0x5A, 0xE1, 0x8F, 0x96, 0x1D, 0x9C}};
constexpr CLSID CLSID_Tessel_EventsTrick{0xEB9E4D37, 0x8D7B, 0x4F47, {0x9B, 0x88, 0xD7, 0x34, 0x9C, 0x75, 0xBC, 0xF7}};

// Every member of both event tables is bound to this one thunk, and a call through it returns
// E_NOTIMPL. The tables are there only to give the library each member's name, DISPID and
// parameter types.
HRESULT NobodyFires(void*, zl::DispCall&) { return E_NOTIMPL; }
zl::DispTable ChartEventMembers() {
    // A function-local static, built once, so the table returned below refers to storage that
    // outlives the call.
    static const zl::DispEntry table[] = {
        {"Action", 1, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY>(&NobodyFires)},
    };
    return table;
}

// The database's events as the library describes them, for a host that binds
// its sink's members by name; the host's sink implements them.
zl::DispTable DatabaseEventMembers() {
    // Error, Changed and Progress take DISPIDs 1, 2 and 3. Their argument lists mirror
    // TesselDatabase's FireError(LONG), FireChanged() and FireProgress(LONG, LONG), so a host's
    // sink bound by these names and types receives the same values the database passes.
    static const zl::DispEntry table[] = {
        {"Error", 1, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, VT_I4>(&NobodyFires), "Index"},
        {"Changed", 2, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY>(&NobodyFires)},
        {"Progress", 3, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, VT_I4, VT_I4>(&NobodyFires),
         "Requested,Processed"},
    };
    return table;
}

using zl::InterfaceKind;
// For Dual entries, the class's DispatchTable function is stored, so late-bound calls on those
// interfaces are resolved through it. The three Custom interfaces (errors, catalogue, dictionary)
// carry no table and appear only by IID and name. The two Dispatch entries are the event
// interfaces, described by the tables above.
const zl::TypeLibInterface kInterfaces[] = {
    {&ITesselStorage::iid, "ITesselStorage", nullptr, InterfaceKind::Dual, &rasterdb::TesselStorage::DispatchTable},
    {&ITesselDatabase::iid, "ITesselDatabase", nullptr, InterfaceKind::Dual, &rasterdb::TesselDatabase::DispatchTable},
    {&DIID__ITesselDatabaseEvents, "_ITesselDatabaseEvents", nullptr, InterfaceKind::Dispatch,
     &DatabaseEventMembers},
    {&ITesselErrorsCollection::iid, "ITesselErrorsCollection", nullptr, InterfaceKind::Custom, nullptr},
    {&ITesselCatalogue::iid, "ITesselCatalogue", nullptr, InterfaceKind::Custom, nullptr},
    {&ITesselDictionary::iid, "ITesselDictionary", nullptr, InterfaceKind::Custom, nullptr},
    {&ITesselVolume::iid, "ITesselVolume", nullptr, InterfaceKind::Dual, &rasterdb::TesselVolumeDispatchTable},
    {&ITesselPresentation::iid, "ITesselPresentation", "ITesselPresentation Interface", InterfaceKind::Dual,
     &rasterdb::TesselPresentation::DispatchTable},
    {&ITesselProjection::iid, "ITesselProjection", "ITesselProjection Interface", InterfaceKind::Dual,
     &rasterdb::TesselProjection::DispatchTable},
    {&ITesselMapViewport::iid, "ITesselMapViewport", "ITesselMapViewport Interface", InterfaceKind::Dual,
     &rasterdb::TesselMapViewport::DispatchTable},
    {&DIID__ITesselChartEvents, "_ITesselChartEvents", nullptr, InterfaceKind::Dispatch, &ChartEventMembers},
};
// Each row gives the CLSID, name, help string, default interface and source interface. Only
// TesselDatabase and Tessel_EventsTrick name a source. Tessel_EventsTrick has no default
// interface; its row exists so that _ITesselChartEvents is listed as some coclass's source.
const zl::TypeLibCoClass kCoClasses[] = {
    {&CLSID_TesselStorage, "TesselStorage", "TesselStorage Class", &ITesselStorage::iid, nullptr, false},
    {&CLSID_TesselDatabase, "TesselDatabase", "TesselDatabase Class", &ITesselDatabase::iid,
     &DIID__ITesselDatabaseEvents, false},
    {&CLSID_TesselVolume, "TesselVolume", "TesselVolume Class", &ITesselVolume::iid, nullptr, false},
    {&CLSID_TesselPresentation, "TesselPresentation", "TesselPresentation Class", &ITesselPresentation::iid, nullptr,
     false},
    {&CLSID_TesselProjection, "TesselProjection", "TesselProjection Class", &ITesselProjection::iid, nullptr, false},
    {&CLSID_TesselMapViewport, "TesselMapViewport", "TesselMapViewport Class", &ITesselMapViewport::iid, nullptr,
     false},
    {&CLSID_Tessel_EventsTrick, "Tessel_EventsTrick", nullptr, nullptr, &DIID__ITesselChartEvents, false},
};
}  // namespace

namespace rasterdb {

// Every class's TypeLib() returns this single instance. The function-local static is built on the
// first call, and the language makes that first-call construction thread-safe.
const zl::TypeLibrary& TesselLibrary() {
    // Version 1.0, with no help string.
    static const zl::TypeLibrary library{&LIBID_TesselLib, "TesselLib", 1, 0, nullptr, kInterfaces, kCoClasses};
    return library;
}

}  // namespace rasterdb
