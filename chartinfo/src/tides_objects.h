// The COM classes TidesDatabase and TidesPort: thin shells that check
// arguments and state, call the tide files, engine and port logic, and turn
// the outcome into HRESULTs.  Apartment-threaded: the tide files and engine
// behind them are shared by every object of the process without a lock, so
// all calls come from the host's user-interface thread.
#pragma once

#include "almanac_library.h"
#include "interfaces/almanac_tides.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "tide_port.h"

namespace chartinfo {

class TidesPort : public zl::ComObject<TidesPort, zl::DispatchImpl<TidesPort, ITidesPort>,
                                       zl::ConnectionPointContainerImpl> {
public:
    static const zl::TypeLibrary& TypeLib() { return AlmanacLibrary(); }
    TidesPort() { AddConnectionPoint(&events_); }
    static zl::DispTable DispatchTable();

    // Makes the object a port of the open files (objects made by the host
    // directly never are, and refuse every call).
    void SetPort(std::string name, std::int16_t latitude, std::int16_t longitude) {
        port_.Set(std::move(name), latitude, longitude);
    }

    HRESULT get_PortName(BSTR* pVal) override;
    HRESULT GetPortPos(double* Lat, double* Lon) override;
    HRESULT Calculate(double Step, double PredictDate) override;
    HRESULT get_PredictionDate(double* pVal) override;
    HRESULT get_NumPoints(LONG* pVal) override;
    HRESULT get_WavePoint(LONG Index, double* pVal) override;
    HRESULT get_MaxValueIndex(LONG* pVal) override;
    HRESULT get_MinValueIndex(LONG* pVal) override;
    HRESULT get_MaxValue(double* pVal) override;
    HRESULT get_MinValue(double* pVal) override;
    HRESULT get_Step(double* pVal) override;
    HRESULT get_SunRise(double* pVal) override;
    HRESULT get_SunSet(double* pVal) override;
    HRESULT get_BeginTwilight(double* pVal) override;
    HRESULT get_EndTwilight(double* pVal) override;
    HRESULT get_TimeZone(LONG* pVal) override;

    static HRESULT GetPortPosThunk(void* self, zl::DispCall& call);

private:
    // E_ACCESSDENIED without the port (or, for readers of results, without points).
    HRESULT Check(bool needPoints, const void* out) const;
    HRESULT ReadDouble(double* out, double value) const;
    HRESULT ReadSun(double* out, double value) const;

    TidePort port_;
    zl::ConnectionPoint events_{this, DIID__ITidesPortEvents};
};

class TidesDatabase : public zl::ComObject<TidesDatabase, zl::DispatchImpl<TidesDatabase, ITidesDatabase>,
                                           zl::ConnectionPointContainerImpl> {
public:
    static const zl::TypeLibrary& TypeLib() { return AlmanacLibrary(); }
    TidesDatabase() { AddConnectionPoint(&events_); }
    static zl::DispTable DispatchTable();
    static HRESULT GetPortThunk(void* self, zl::DispCall& call);
    static HRESULT GetPortsThunk(void* self, zl::DispCall& call);
    static HRESULT GetPortInfoThunk(void* self, zl::DispCall& call);

    HRESULT Initialize(BSTR DataFilePath) override;
    HRESULT get_NumPorts(LONG* pVal) override;
    HRESULT GetPortInfo(LONG PortIndex, double* Lat, double* Lon, BSTR* Name) override;
    HRESULT GetPort(LONG PortIndex, IUnknown** pITidesPort) override;
    HRESULT GetPorts(double LatMin, double LonMin, double LatMax, double LonMax, VARIANT* PortList) override;

private:
    // The port of an index of "td_num.ntx"; false when the index is outside.
    bool PortRecord(LONG index, TideIndexRecord* record) const;
    std::string PortName(const TideIndexRecord& record) const;
    HRESULT MakePort(const TideIndexRecord& record, ComPtr<TidesPort>* port) const;

    bool initialized_ = false;
    zl::ConnectionPoint events_{this, DIID__ITidesDatabaseEvents};
};

}  // namespace chartinfo
