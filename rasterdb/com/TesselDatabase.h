// TesselDatabase: one opened raster chart database.  Initialize opens the
// registered volumes of a storage's database and hands them to the chart
// database engine; volumes can be attached and detached while it runs.  It
// answers the catalogue, dictionary and errors interfaces over all its
// volumes, finds charts by ID and by position, and fires Error, Changed
// and Progress to its sinks.  Every member takes the object lock (before
// the engine lock where both are needed) and follows the method wrapper
// convention with the topic "Database".
#pragma once

#include <string>
#include <vector>

#include "TesselLibrary.h"
#include "toolkit/base/RecordTable.h"
#include "interfaces/tessel.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "PlanSearch.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/ErrorsCollection.h"

namespace rasterdb {

class TesselDatabase : public zl::ComObject<TesselDatabase, zl::DispatchImpl<TesselDatabase, ITesselDatabase>,
                                            zl::ConnectionPointContainerImpl, ITesselErrorsCollection,
                                            ITesselCatalogue, ITesselDictionary>,
                       public ChartProgressSink {
public:
    static const zl::TypeLibrary& TypeLib() { return TesselLibrary(); }
    TesselDatabase();
    ~TesselDatabase() override;
    static zl::DispTable DispatchTable();

    // ITesselDatabase
    HRESULT Initialize(BSTR StorageName, BSTR DbName, BSTR Reserved) override;
    HRESULT get_Name(BSTR* pDbName) override;
    HRESULT get_StorageName(BSTR* pStgName) override;
    HRESULT EnumVolumes(IUnknown** ppIEnumTesselObjects) override;
    HRESULT GetVolumeByName(BSTR VolumeName, IUnknown** ppITesselVolume) override;
    HRESULT AttachVolumeByPath(BSTR CDPath, LONG bForce, BSTR* pVolumeName) override;
    HRESULT DetachVolume(BSTR VolumeName) override;
    HRESULT InstallVolumeEntry(IUnknown*, BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT UpdateVolumeEntry(IUnknown*, BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT UninstallVolumeEntry(IUnknown*, BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT EnumCharts(IUnknown** ppIEnumString) override;
    HRESULT GetChartByID(BSTR ChartID, IUnknown** ppITesselChart) override;
    HRESULT GetChartByPosition(LONG Scale, LONG ScaleMin, LONG ScaleMax, double South, double West, double North,
                               double East, double VesselLat, double VesselLon, IUnknown** ppITesselPlan) override;
    HRESULT EnumChartsByPosition(LONG Scale, LONG ScaleMin, LONG ScaleMax, double South, double West, double North,
                                 double East, double VesselLat, double VesselLon,
                                 IUnknown** ppIEnumTesselCharts) override;

    // ITesselErrorsCollection
    HRESULT GetErrorsCount(LONG* pCount) override;
    HRESULT GetError(LONG Index, BSTR* pSender, LONG* pErrorCode, BSTR* pErrorInfo) override;
    HRESULT GetLastError(BSTR* pSender, LONG* pErrorCode, BSTR* pErrorInfo) override;
    HRESULT ClearErrors() override;

    // ITesselCatalogue
    HRESULT EnumCatalogueEntries(IUnknown** ppIEnumString) override;
    HRESULT get_CatChartDescription(BSTR ChartID, VARIANT* pChartDescr) override;
    HRESULT get_CatChartMetrics(BSTR ChartID, VARIANT* pVertexes) override;
    HRESULT get_CatNtoMNumbers(BSTR ChartID, VARIANT* pNMNumbers) override;
    HRESULT get_CatPlanDescription(BSTR ChartID, LONG PlanIndex, VARIANT* pPlanDescr) override;
    HRESULT get_CatPlanMetrics(BSTR ChartID, LONG PlanIndex, VARIANT* pPlanVertexes) override;
    HRESULT get_CatNtoMFileName(BSTR ChartID, LONG NtoM_Year, LONG NtoM_Number, BSTR* pFileName) override;

    // ITesselDictionary
    HRESULT get_Codes(LONG Topic, VARIANT* pVal) override;
    HRESULT get_DisplayString(LONG Topic, LONG Code, BSTR* pVal) override;
    HRESULT get_ShortcutString(LONG Topic, LONG Code, BSTR* pVal) override;

    // Events (also called by the engine's sink).
    void FireError(LONG index);
    void FireChanged();
    void FireProgress(LONG requested, LONG processed) override;


private:
    class EngineSink;
    void ResetDatabase();
    HRESULT InitializeImpl(BSTR StorageName, BSTR DbName);
    HRESULT AttachImpl(BSTR CDPath, LONG bForce, BSTR* pVolumeName);
    HRESULT DetachImpl(BSTR VolumeName);
    // Removes the row of a volume name (releasing its object); logs left-over references.
    void DropVolumeRow(const std::string& name);
    HRESULT ReopenVolumes();
    HRESULT MakeVolume(VolumeAccess* volume, IUnknown** out);
    // Opens a volume entry at path; null when it does not open.
    ComPtr<VolumeAccess> OpenVolumeEntry(const std::string& entry, const std::string& path, HRESULT* result);
    // Adds the row of an opened volume; the table takes over the reference.
    void AddVolumeRow(const std::string& name, const std::string& path, ComPtr<VolumeAccess> volume);
    ITesselDatabase* Self() { return static_cast<ITesselDatabase*>(this); }
    // Runs the position filter and the best-plan rule; list[0] is the best.
    void SearchPlans(LONG ScaleMin, LONG ScaleMax, double South, double West, double North, double East,
                     double VesselLat, double VesselLon, std::vector<PlanCandidate>* list, bool* found);
    template <class F>
    HRESULT Call(const char* interfaceName, const char* method, F&& f);

    CriticalLock lock_;
    bool initialised_ = false;
    std::string storageName_;
    std::string dbName_;
    ComPtr<ErrorsCollection> errors_;
    ComPtr<ITesselStorage> storage_;
    ComPtr<ChartDatabaseEngine> engine_;
    zl::AdviseGuard engineEvents_;  // our sink on the engine's events
    RecordTable volumes_;
    RecordCursor volumeCursor_;
    int nameCol_, pathCol_, volumeCol_;
    zl::ConnectionPoint events_{this, DIID__ITesselDatabaseEvents};
};

}  // namespace rasterdb
