// The COM classes TidesDatabase and TidesPort.  See tides_objects.h.
#include "tides_objects.h"

#include <cmath>

#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace chartinfo {

// ---------------------------------------------------------------------------
// TidesPort

zl::DispTable TidesPort::DispatchTable() {
    // Scripts bind to these names and DISPIDs, so renumbering or renaming an entry changes the
    // interface callers see. GetPortPos alone goes through a hand-written thunk, because its two
    // by-reference doubles are written back into the script's variables.
    static const zl::DispEntry table[] = {
        {"PortName", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_PortName>()},
        {"GetPortPos", 2, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF>(&GetPortPosThunk), "Lat,Lon"},
        {"Calculate", 3, DISPATCH_METHOD, zl::DispMethod<&TidesPort::Calculate>(), "Step,PredictDate"},
        {"PredictionDate", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_PredictionDate>()},
        {"NumPoints", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_NumPoints>()},
        {"WavePoint", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_WavePoint>(), "Index"},
        {"MaxValueIndex", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_MaxValueIndex>()},
        {"MinValueIndex", 8, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_MinValueIndex>()},
        {"MaxValue", 9, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_MaxValue>()},
        {"MinValue", 10, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_MinValue>()},
        {"Step", 11, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_Step>()},
        {"SunRise", 12, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_SunRise>()},
        {"SunSet", 13, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_SunSet>()},
        {"BeginTwilight", 14, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_BeginTwilight>()},
        {"EndTwilight", 15, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_EndTwilight>()},
        {"TimeZone", 16, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesPort::get_TimeZone>()},
    };
    return table;
}

// GetPortPos writes both values through the script's variables, which it
// must pass.  Every [out] variable is checked before a member runs: a call
// refused for one (named in puArgErr) writes none.
HRESULT TidesPort::GetPortPosThunk(void* self, zl::DispCall& call) {
    // The count and both variable types are checked first; a failure here returns before
    // GetPortPos runs.
    HRESULT hr = call.Expect(2);
    if (SUCCEEDED(hr)) hr = call.CheckOut(0, VT_R8);
    if (SUCCEEDED(hr)) hr = call.CheckOut(1, VT_R8);
    if (FAILED(hr)) return hr;
    double lat = 0, lon = 0;
    hr = static_cast<TidesPort*>(self)->GetPortPos(&lat, &lon);
    if (FAILED(hr)) return hr;
    // Lat is written before Lon, so when the second write fails the first variable has already
    // changed.
    if (FAILED(hr = call.PutOut(0, lat)) || FAILED(hr = call.PutOut(1, lon))) return hr;
    return S_OK;
}

// The checks run in a fixed order: an unset port gives E_ACCESSDENIED even for a null pointer,
// then a null pointer gives E_POINTER, and only then does a missing day's result give
// E_ACCESSDENIED.
HRESULT TidesPort::Check(bool needPoints, const void* out) const {
    if (!port_.IsSet()) return E_ACCESSDENIED;
    if (!out) return E_POINTER;
    if (needPoints && !port_.HasPoints()) return E_ACCESSDENIED;
    return S_OK;
}

// Every value read through this helper needs a successful Calculate, so PredictionDate and Step
// are refused until one has run and again after one fails.
HRESULT TidesPort::ReadDouble(double* out, double value) const {
    if (HRESULT hr = Check(true, out); FAILED(hr)) return hr;
    *out = value;
    return S_OK;
}

// A sun time needs the port's position as its header gives it: without one
// the heights are there but the sun times cannot be had.
HRESULT TidesPort::ReadSun(double* out, double value) const {
    if (HRESULT hr = Check(true, out); FAILED(hr)) return hr;
    // E_FAIL is reached only once Check has passed, so it means the heights exist but the header's
    // position gave no sun times.
    if (!port_.SunKnown()) return E_FAIL;
    *out = value;
    return S_OK;
}

HRESULT TidesPort::get_PortName(BSTR* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (HRESULT hr = Check(false, pVal); FAILED(hr)) return hr;
        *pVal = zl::Bstr::FromAnsi(port_.Name()).Detach();
        return *pVal ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TidesPort::GetPortPos(double* Lat, double* Lon) {
    return zl::ComCall([&]() -> HRESULT {
        // Lat is checked by Check and Lon just after, so neither is written unless both pointers
        // are present. The degrees are the index record's minutes divided by 60, e.g. 3030 minutes
        // gives 50.5.
        if (HRESULT hr = Check(false, Lat); FAILED(hr)) return hr;
        if (!Lon) return E_POINTER;
        *Lat = port_.LatitudeDeg();
        *Lon = port_.LongitudeDeg();
        return S_OK;
    });
}

HRESULT TidesPort::Calculate(double Step, double PredictDate) {
    return zl::ComCall([&]() -> HRESULT {
        // An unset port is refused before any calculation, and the Calculated event is not fired.
        if (!port_.IsSet()) return E_ACCESSDENIED;
        // TidePort::Calculate clears the previous heights first, so a failed day leaves NumPoints
        // at 0 and every getter that needs points returning E_ACCESSDENIED.
        port_.Calculate(ProcessTideEngine(), Step, PredictDate);
        // Success or not, the host learns it from NumPoints after the event.
        events_.FireInvoke(DISPID_TidesPortCalculated, nullptr, 0);
        return S_OK;
    });
}

HRESULT TidesPort::get_PredictionDate(double* pVal) {
    return zl::ComCall([&] { return ReadDouble(pVal, port_.PredictionDate()); });
}

HRESULT TidesPort::get_NumPoints(LONG* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        // This getter needs no points, so it is the one that reports 0 after a failed Calculate.
        if (HRESULT hr = Check(false, pVal); FAILED(hr)) return hr;
        *pVal = port_.PointCount();
        return S_OK;
    });
}

HRESULT TidesPort::get_WavePoint(LONG Index, double* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (HRESULT hr = Check(true, pVal); FAILED(hr)) return hr;
        // The range check follows Check, so an empty port gives E_ACCESSDENIED rather than
        // E_INVALIDARG. Heights are held in centimetres, so 345 becomes 3.45 metres.
        if (Index < 0 || Index >= port_.PointCount()) return E_INVALIDARG;
        *pVal = port_.HeightMetres(Index);
        return S_OK;
    });
}

HRESULT TidesPort::get_MaxValueIndex(LONG* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (HRESULT hr = Check(true, pVal); FAILED(hr)) return hr;
        *pVal = port_.MaxIndex();
        return S_OK;
    });
}

HRESULT TidesPort::get_MinValueIndex(LONG* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (HRESULT hr = Check(true, pVal); FAILED(hr)) return hr;
        *pVal = port_.MinIndex();
        return S_OK;
    });
}

HRESULT TidesPort::get_MaxValue(double* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        // The value is worked out before ReadDouble checks for points, so the HasPoints guard
        // keeps HeightMetres off an empty list. With no points the 0 is never written, because
        // ReadDouble refuses the call.
        return ReadDouble(pVal, port_.HasPoints() ? port_.HeightMetres(port_.MaxIndex()) : 0);
    });
}

HRESULT TidesPort::get_MinValue(double* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        return ReadDouble(pVal, port_.HasPoints() ? port_.HeightMetres(port_.MinIndex()) : 0);
    });
}

HRESULT TidesPort::get_Step(double* pVal) { return zl::ComCall([&] { return ReadDouble(pVal, port_.Step()); }); }
// Sun and twilight times are OLE dates in the port's zone time, checked through ReadSun.
HRESULT TidesPort::get_SunRise(double* pVal) { return zl::ComCall([&] { return ReadSun(pVal, port_.Sunrise()); }); }
HRESULT TidesPort::get_SunSet(double* pVal) { return zl::ComCall([&] { return ReadSun(pVal, port_.Sunset()); }); }
HRESULT TidesPort::get_BeginTwilight(double* pVal) {
    return zl::ComCall([&] { return ReadSun(pVal, port_.TwilightBegin()); });
}
HRESULT TidesPort::get_EndTwilight(double* pVal) {
    return zl::ComCall([&] { return ReadSun(pVal, port_.TwilightEnd()); });
}

HRESULT TidesPort::get_TimeZone(LONG* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        // The zone comes from the port header of the last successful day: local time = UT - zone.
        if (HRESULT hr = Check(true, pVal); FAILED(hr)) return hr;
        *pVal = port_.Zone();
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// TidesDatabase

// GetPort and GetPorts give their result as the call's value, or, when the
// caller passes one more argument (a script's variable by reference),
// through that argument.
HRESULT TidesDatabase::GetPortThunk(void* self, zl::DispCall& call) {
    // One argument returns the port as the call's value, and two write it into the script's
    // variable instead.
    if (call.Count() < 1 || call.Count() > 2) return DISP_E_BADPARAMCOUNT;
    LONG index = 0;
    if (HRESULT hr = call.GetLong(0, &index); FAILED(hr)) return hr;
    if (call.Count() == 2)
        if (HRESULT hr = call.CheckOut(1, VT_UNKNOWN); FAILED(hr)) return hr;
    ComPtr<IUnknown> port;
    // An index outside the table still succeeds here, with a null port (see GetPort).
    const HRESULT hr = static_cast<TidesDatabase*>(self)->GetPort(index, port.put());
    if (FAILED(hr)) return hr;
    if (call.Count() == 2) {
        if (HRESULT put = call.PutOut(1, port.get()); FAILED(put)) return put;
    } else if (VARIANT* result = call.Result()) {
        result->vt = VT_UNKNOWN;
        // Detach moves the port's reference into the result. When the caller asked for no result,
        // the ComPtr releases it at return.
        result->punkVal = port.Detach();
    }
    return hr;
}

HRESULT TidesDatabase::GetPortsThunk(void* self, zl::DispCall& call) {
    // Four bounds are required, plus an optional fifth argument that receives the list.
    if (call.Count() < 4 || call.Count() > 5) return DISP_E_BADPARAMCOUNT;
    double box[4] = {};
    for (UINT i = 0; i < 4; ++i)
        if (HRESULT hr = call.GetDouble(i, &box[i]); FAILED(hr)) return hr;
    // The list goes into a script's variable (a VARIANT by reference).
    if (call.Count() == 5)
        if (HRESULT hr = call.CheckOut(4, VT_VARIANT); FAILED(hr)) return hr;
    // The list goes either to the by-reference argument or to the call's result. Both may be
    // absent, and then the list is simply dropped.
    VARIANT* out = call.Count() == 5 ? call.Raw(4) : call.Result();
    zl::Variant list;
    const HRESULT hr = static_cast<TidesDatabase*>(self)->GetPorts(box[0], box[1], box[2], box[3], list.put());
    if (FAILED(hr) || !out) return hr;
    // Arg 4 holds a reference to the script's VARIANT. VariantClear releases that variable's old
    // contents before the list overwrites it.
    if (call.Count() == 5) out = out->pvarVal;
    VariantClear(out);
    *out = list.Detach();
    return hr;
}

// GetPortInfo(PortIndex, Lat, Lon [, Name]): Lat and Lon are the script's
// variables; the name is looked up unless the argument is left out (an unset
// variable passed for it still receives the name).
HRESULT TidesDatabase::GetPortInfoThunk(void* self, zl::DispCall& call) {
    if (call.Count() < 3 || call.Count() > 4) return DISP_E_BADPARAMCOUNT;
    LONG index = 0;
    if (HRESULT hr = call.GetLong(0, &index); FAILED(hr)) return hr;
    // The fourth argument counts as left out when it is absent, VT_ERROR (an omitted optional) or
    // VT_EMPTY.
    const VARIANT* nameArg = call.Raw(3);
    const bool wantName = nameArg && nameArg->vt != VT_ERROR && nameArg->vt != VT_EMPTY;
    HRESULT hr = call.CheckOut(1, VT_R8);
    if (SUCCEEDED(hr)) hr = call.CheckOut(2, VT_R8);
    if (SUCCEEDED(hr) && wantName) hr = call.CheckOut(3, VT_BSTR);
    if (FAILED(hr)) return hr;
    double lat = 0, lon = 0;
    zl::Bstr name;
    // Passing null for the name skips PortName, and with it the read of the port's data.
    hr = static_cast<TidesDatabase*>(self)->GetPortInfo(index, &lat, &lon, wantName ? name.put() : nullptr);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = call.PutOut(1, lat)) || FAILED(hr = call.PutOut(2, lon))) return hr;
    return wantName ? call.PutOut(3, std::move(name)) : S_OK;
}

zl::DispTable TidesDatabase::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"Initialize", 1, DISPATCH_METHOD, zl::DispMethod<&TidesDatabase::Initialize>(), "DataFilePath"},
        {"NumPorts", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesDatabase::get_NumPorts>()},
        {"GetPortInfo", 3, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF, VT_BSTR | VT_BYREF>(
             &GetPortInfoThunk),
         "PortIndex,Lat,Lon,Name"},
        {"GetPort", 4, DISPATCH_METHOD, zl::DispThunkWith<VT_UNKNOWN, VT_I4>(&GetPortThunk), "PortIndex"},
        {"GetPorts", 5, DISPATCH_METHOD,
         zl::DispThunkWith<VT_VARIANT, VT_R8, VT_R8, VT_R8, VT_R8>(&GetPortsThunk), "LatMin,LonMin,LatMax,LonMax"},
    };
    return table;
}

// The flag is cleared first, so a failed call leaves the object refusing every other member even
// after an earlier success.
HRESULT TidesDatabase::Initialize(BSTR DataFilePath) {
    return zl::ComCall([&]() -> HRESULT {
        initialized_ = false;
        const std::u16string_view wide = zl::BstrView(DataFilePath);
        bool unreachable = false;
        // A path that cannot be expressed in the single-byte code page is refused before any file
        // is touched.
        const std::string folder = zl::Utf16PathToAnsi(wide, &unreachable);
        if (unreachable) return E_INVALIDARG;
        // The files open once per process: after one success, a later call with any folder
        // succeeds and keeps the first folder's data.
        initialized_ = OpenProcessTideFilesOnce(folder);
        return initialized_ ? S_OK : E_INVALIDARG;
    });
}

HRESULT TidesDatabase::get_NumPorts(LONG* pVal) {
    return zl::ComCall([&]() -> HRESULT {
        if (!initialized_) return E_ACCESSDENIED;
        if (!pVal) return E_POINTER;
        *pVal = ProcessTideEngine().PortCount();
        return S_OK;
    });
}

bool TidesDatabase::PortRecord(LONG index, TideIndexRecord* record) const {
    // A negative or too-large index gives false.
    return ProcessTideEngine().PortIndexRecord(int(index), record);
}

// Only the position is copied, because LoadPortConstants searches by latitude and longitude alone.
std::string TidesDatabase::PortName(const TideIndexRecord& record) const {
    TideIndexRecord key{};
    key.latitude = record.latitude;
    key.longitude = record.longitude;
    TidePortHeader header{};
    std::vector<PortConstituent> list;
    // A port that is not found or is damaged gives an empty name, so callers still get a port with
    // its position.
    if (!ProcessTideFiles().LoadPortConstants(key, &header, &list)) return {};
    return header.name;  // the reader checked the terminating zero
}

HRESULT TidesDatabase::GetPortInfo(LONG PortIndex, double* Lat, double* Lon, BSTR* Name) {
    return zl::ComCall([&]() -> HRESULT {
        if (!initialized_) return E_ACCESSDENIED;
        if (!Lat || !Lon) return E_POINTER;
        TideIndexRecord record{};
        // Unlike GetPort, an index outside the table is an error here.
        if (!PortRecord(PortIndex, &record)) return E_INVALIDARG;
        *Lat = record.latitude / 60.0;
        *Lon = record.longitude / 60.0;
        if (Name) {
            *Name = zl::Bstr::FromAnsi(PortName(record)).Detach();
            if (!*Name) return E_OUTOFMEMORY;
        }
        return S_OK;
    });
}

// Each port made loads its data once through PortName, only to read its name.
HRESULT TidesDatabase::MakePort(const TideIndexRecord& record, ComPtr<TidesPort>* port) const {
    *port = TidesPort::MakeObject();
    if (!*port) return E_OUTOFMEMORY;
    (*port)->SetPort(PortName(record), record.latitude, record.longitude);
    return S_OK;
}

HRESULT TidesDatabase::GetPort(LONG PortIndex, IUnknown** pITidesPort) {
    return zl::ComCall([&]() -> HRESULT {
        if (!initialized_) return E_ACCESSDENIED;
        if (!pITidesPort) return E_POINTER;
        *pITidesPort = nullptr;
        TideIndexRecord record{};
        if (!PortRecord(PortIndex, &record)) return S_OK;
        ComPtr<TidesPort> port;
        if (HRESULT hr = MakePort(record, &port); FAILED(hr)) return hr;
        // QueryInterface adds the reference the caller owns, and the local ComPtr drops its own at
        // return.
        return port->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(pITidesPort));
    });
}

HRESULT TidesDatabase::GetPorts(double LatMin, double LonMin, double LatMax, double LonMax, VARIANT* PortList) {
    return zl::ComCall([&]() -> HRESULT {
        if (!initialized_) return E_ACCESSDENIED;
        if (!PortList) return E_POINTER;
        // The output is VT_EMPTY from the start, so every early return leaves it empty.
        VariantInit(PortList);
        // The corners may come in either order: (51, 2, 50, 1) gives the same box as (50, 1, 51,
        // 2).
        if (LatMin > LatMax) std::swap(LatMin, LatMax);
        if (LonMin > LonMax) std::swap(LonMin, LonMax);

        std::vector<ComPtr<TidesPort>> inside;
        const int count = ProcessTideEngine().PortCount();
        for (int i = 0; i < count; ++i) {
            TideIndexRecord record{};
            if (!PortRecord(i, &record)) continue;
            const double lat = record.latitude / 60.0, lon = record.longitude / 60.0;
            // The bounds are exclusive, so a port exactly on an edge is left out: latitude 3000
            // minutes (50.0) is outside a box starting at 50. A NaN bound makes every test false,
            // so no port matches.
            if (!(LatMin < lat && lat < LatMax && LonMin < lon && lon < LonMax)) continue;
            ComPtr<TidesPort> port;
            // One failed port abandons the whole list, and the ports made so far are released.
            if (HRESULT hr = MakePort(record, &port); FAILED(hr)) return hr;
            inside.push_back(std::move(port));
        }
        // No port inside gives S_OK with VT_EMPTY, not an empty array.
        if (inside.empty()) return S_OK;

        zl::SafeArray array = zl::SafeArray::Attach(SafeArrayCreateVector(VT_UNKNOWN, 0, ULONG(inside.size())));
        if (!array.get()) return E_OUTOFMEMORY;
        for (LONG i = 0; i < LONG(inside.size()); ++i) {
            // SafeArrayPutElement adds its own reference for a VT_UNKNOWN element, so the array
            // keeps the ports alive after `inside` releases them.
            IUnknown* unknown = inside[std::size_t(i)]->ControllingUnknown();
            if (HRESULT hr = SafeArrayPutElement(array.get(), &i, unknown); FAILED(hr)) return hr;
        }
        PortList->vt = VT_ARRAY | VT_UNKNOWN;
        // Detach hands the array to the caller's VARIANT, and PortList owns it from here.
        PortList->parray = array.Detach();
        return S_OK;
    });
}

}  // namespace chartinfo
