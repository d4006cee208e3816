// The chart database engine behind one opened raster chart database: the
// chart table (one row per chart the attached volumes offer, in ChartID
// order), the attached volumes, the merged code tables, and the loaders
// that fill a chart's plans, palettes and rasters on first use.  Every
// operation but the reference counting, GetLock, GetChartCount and the
// reserved one holds the engine lock; pointers returned by the queries
// point into the table and stay valid while the caller holds the lock and
// the chart is referenced.  Lock order: engine lock, then volume locks.
// Rows are positions in ChartID order (bytes compared as unsigned values);
// -1 means "find the row by the chart ID".
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "toolkit/base/RecordTable.h"
#include "interfaces/geo.h"
#include "platform/com.h"
#include "platform/comobject.h"
#include "rasterdb/HcrfReader.h"
#include "rasterdb/HcrfRecords.h"
#include "rasterdb/TesselArrays.h"

namespace rasterdb {

using toolkit::base::BitSet;
using toolkit::base::CriticalLock;
using toolkit::base::DoubleArray;

class ErrorsCollection;
class VolumeAccess;

// The internal sink the database advises on the engine's connection point:
// its first method announces a change of the database, its second an error.
struct IEngineEventSink : IUnknown {
    ZL_IID(0x98EC3F26, 0x8E98, 0x424C, 0xA7, 0x5E, 0xE9, 0x78, 0x90, 0x4B, 0x9E, 0x80);
    virtual HRESULT OnDatabaseChanged(LONG value) = 0;
    virtual HRESULT OnError(LONG index) = 0;
};

// Receives the Progress event of EnumAvailableCharts (the database object).
struct ChartProgressSink {
    virtual void FireProgress(LONG requested, LONG processed) = 0;

protected:
    ~ChartProgressSink() = default;
};

// One plan's (or the chart's) geographic cover, built on first request.
class CoverageHolder : public TableObject {
public:
    ~CoverageHolder() override;
    GeoCover* cover = nullptr;
};

// The engine's interface identity; the operations are the members of ChartDatabaseEngine.
struct IChartDatabaseEngine : IUnknown {
    ZL_IID(0x8C5EAE9C, 0xD199, 0x43C8, 0x90, 0xB6, 0x52, 0x74, 0xD7, 0x7D, 0x09, 0x6C);
};

class ChartDatabaseEngine final : public zl::ComObject<ChartDatabaseEngine, IChartDatabaseEngine> {
public:
    static constexpr bool kAggregatable = false;
    // A new engine with one reference.
    static ChartDatabaseEngine* Create(ErrorsCollection* errors) { return MakeObject(errors).Detach(); }

    explicit ChartDatabaseEngine(ErrorsCollection* errors);
    ~ChartDatabaseEngine() override;

    // volumes: a cursor over a table with the columns "NAME" (text) and "VOLUME" (interface).
    HRESULT OpenVolumes(RecordCursor* volumes);
    void DetachVolumes();
    HRESULT Reserved(LONG) { return E_NOTIMPL; }
    CriticalLock& GetLock() { return lock_; }
    void EnumAvailableCharts(StringPoolArray* list, ChartProgressSink* database);
    LONG GetChartCount() const { return LONG(order_.size()); }
    LONG AddRefChart(const char* id);
    LONG ReleaseChart(const char* id);
    int PrepareChart(const char* id, int row);
    void ListChartIDs(StringPoolArray* list);
    HRESULT MergeVolumeCatalogue(VolumeAccess* volume);
    int FindChartRow(const char* id) const;
    bool IsOpened() const { return opened_; }
    int VolumeCount() const { return volumes_.rowCount(); }

    // Code tables.
    const LongArray* GetCodes(int topic);
    std::string GetDisplayString(int topic, uint32_t code);
    std::string GetShortcutString(int topic, uint32_t code);

    // Chart queries.
    const CatChartDescription* GetCatChartDescription(const char* id, int row);
    const DoubleArray* GetCatChartVertices(const char* id);
    const RecordArray* GetCatNtoMNumbers(const char* id);
    const CatPlanDescription* GetCatPlanDescription(const char* id, int plan, int row);
    const DoubleArray* GetCatPlanVertices(const char* id, int plan);
    const GeoCover* GetCoverage(const char* id, int index, int row);
    LONG GetVolumeKind(const char* id);
    const ChartHeaderRecord* GetChartHeader(const char* id);
    double GetUpdateIssue(const char* id);
    IUnknown* GetChartVolume(const char* id);
    IUnknown* GetUpdateVolume(const char* id);
    const PlanDescriptionRecord* GetPlanDescription(const char* id, int plan, int sub);
    const DoubleArray* GetPlanGeo2MapLocal(const char* id, int plan, int sub);
    const DoubleArray* GetPlanMap2GeoLocal(const char* id, int plan, int sub);
    const DoubleArray* GetPlanGeo2MapWGS(const char* id, int plan, int sub);
    const DoubleArray* GetPlanMap2GeoWGS(const char* id, int plan, int sub);
    const DoubleArray* GetPlanVertices(const char* id, int plan, int sub);
    const RecordArray* GetPlanTestPoints(const char* id, int plan, int sub);
    const FileDescriptionRecord* GetPlanNotesDescription(const char* id, int plan);
    const RecordArray* GetPlanNotes(const char* id, int plan);
    LONG GetPaletteCount(const char* id);
    const FileDescriptionRecord* GetPaletteDescription(const char* id, int index);
    LONG GetPaletteType(const char* id, int index);
    LONG GetPaletteID(const char* id, int index);
    const RecordArray* GetPaletteEntries(const char* id, int index);
    const BitSet* GetPaletteDefinedCodes(const char* id, int index);
    const RecordArray* GetRunLengthLookup(const char* id, bool low);
    const OwnedArray* GetTilesData(const char* id, bool low);
    const OwnedArray* GetUpdateTilesData(const char* id);
    const BitSet* GetUpdatedTiles(const char* id);

private:
    class Relay;
    class ConnectionPoint;
    // The notification relay (IEnumString) and the connection-point container.
    void* QueryExtraInterface(REFIID riid) override;

    void ClearEngine();
    void ResetChartRow(int tableRow);
    int TableRowOf(int position) const;
    // The table row of a prepared, available chart; -1 otherwise.
    int Ready(const char* id, int row = -1);
    bool Prepare(int position);
    TableObject* Object(int column, int tableRow) const;
    LONG Long(int column, int tableRow) const;
    void SetObject(int column, int tableRow, TableObject* object);
    void SetLong(int column, int tableRow, LONG value);
    void ReportLoad(int tableRow, LONG number);
    HRESULT EnsurePlan(int tableRow, int plan);
    HRESULT EnsurePalettes(int tableRow);
    HRESULT EnsureRaster(int tableRow, bool low);
    const DoubleArray* PlanCell(int column, const char* id, int plan, int sub);
    // The table row of an available chart with its palettes loaded and, for
    // raster 0 (full) or 1 (low), that raster; -1 when any of it fails.
    int ReadyLoaded(const char* id, int raster);
    template <class T>
    const T* PaletteElement(int column, const char* id, int index);
    LONG PaletteValue(int column, const char* id, int index);
    void BuildCoverage(int tableRow, int index, GeoCover* cover);

    CriticalLock lock_;
    bool opened_ = false;
    ErrorsCollection* errors_;
    RecordTable table_;
    RecordCursor cursor_;
    HcrfReader reader_;
    RecordTable volumes_;
    RecordCursor volumeCursor_;
    std::vector<int> order_;        // position -> table row, ChartID ascending
    std::vector<signed char> prepared_;  // per position: 0 not yet, 1 available, -1 not available
    LongArray codes_[7];
    StringPoolArray texts_[7];
    Relay* relay_;
    ConnectionPoint* point_;
};

}  // namespace rasterdb
