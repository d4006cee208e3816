// The chart engine stand-in's COM objects over the in-memory model.
//
// The database owns its data sets (shared, immutable models); every other
// object is a small view made on request that holds a reference on its
// owner (object -> data set -> database), so the model outlives each view.
// The database is registered "Both": after Initialize nothing is written
// except the priority indexes, which take the database's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "model.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"

namespace chartengine {

struct PriorityIndex {
    std::vector<_TObjectPriorityIndexEntry> entries;  // pszFormula not kept
    // The priority of an object, or -1 when no entry names it.
    LONG PriorityOf(LONG classCode, LONG metricsType) const;
};

struct DatabaseState {
    std::string name;
    GUID topic = GUID_PelagonTopic;
    std::vector<DataSetPtr> dataSets;  // in query order: smallest compilation scale first
    std::string loadErrors;
    std::mutex lock;
    std::map<ULONG, PriorityIndex> priorityIndexes;
    ULONG nextCookie = 1;

    // The data set with that GUID (first eight bytes ignored), or null.
    DataSetPtr Find(const GUID& anyGuidOfIt) const;
    PriorityIndex Index(ULONG cookie);
    void Add(DataSetPtr ds);  // keeps the query order
};

class GeoDatabase : public zl::ComObject<GeoDatabase, IGeoDatabase, IGeoDatabaseDictionary, IGeoPictureSource,
                                         IGeoDatabaseLoadLog> {
public:
    GeoDatabase();
    std::shared_ptr<DatabaseState> State() const { return state_; }
    // Opens the given cells and fixtures ("|"-separated paths or folders).
    HRESULT OpenPaths(const std::string& paths);

    // IGeoDatabase
    HRESULT put_TopicID(GUID* pguid) override;
    HRESULT get_TopicID(GUID* pguid) override;
    HRESULT Initialize(BSTR bstrLabel) override;
    HRESULT GetDataSetByName(BSTR bstrName, IGeoDataSet** pp) override;
    HRESULT GetDataSetByGUID(GUID* pguid, IGeoDataSet** pp) override;
    HRESULT GetDataSetDescription(GUID* pguid, SAFEARRAY** ppsa) override;
    HRESULT GetObjectByGUID(GUID* pguid, IGeoObject** pp) override;
    HRESULT CreateQuery(IGeoDatabaseQuery** pp) override;
    HRESULT GetCoverage(GeoCover* requested, ULONG scaleMin, ULONG scaleMax, GeoCover* fetched) override;
    HRESULT CreateObjectPriorityIndex(ULONG n, _TObjectPriorityIndexEntry* entries, ULONG* pdwCookie) override;
    HRESULT DeleteObjectPriorityIndex(ULONG dwCookie) override;
    HRESULT CreateDataSetIterator(IGeoDataSetIterator** pp) override;
    HRESULT GetLevelsNumber(ULONG* pc) override;
    HRESULT GetLevelsDescription(ULONG requested, ULONG* fetched, _GDB_LEVEL_DESCRIPTION* levels) override;
    HRESULT get_Name(BSTR* pbstrName) override;

    // IGeoDatabaseDictionary
    HRESULT GetClassesCount(ULONG* pc) override;
    HRESULT GetClassCodeByIndex(ULONG index, LONG* code) override;
    HRESULT GetClassCode(LPSTR acronym, LONG* code) override;
    HRESULT GetClassGeometryMask(LONG code, ULONG* mask) override;
    HRESULT GetClassAttributesCount(LONG code, ULONG* pc) override;
    HRESULT GetClassAttributeCode(LONG code, ULONG index, LONG* attribute) override;
    HRESULT GetClassAcronymLength(LONG code, ULONG* len) override;
    HRESULT GetClassAcronym(LONG code, ULONG size, LPSTR buffer) override;
    HRESULT GetClassNameLength(LONG code, ULONG* len) override;
    HRESULT GetClassName(LONG code, ULONG size, LPSTR buffer) override;
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT Reserved20() override { return E_NOTIMPL; }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT GetAttributesCount(ULONG* pc) override;
    HRESULT GetAttributeCodeByIndex(ULONG index, LONG* code) override;
    HRESULT GetAttributeCode(LPSTR acronym, LONG* code) override;
    HRESULT GetAttributeAcronymLength(LONG code, ULONG* len) override;
    HRESULT GetAttributeAcronym(LONG code, ULONG size, LPSTR buffer) override;
    HRESULT Reserved27() override { return E_NOTIMPL; }
    HRESULT GetAttributeNameLength(LONG code, ULONG* len) override;
    HRESULT GetAttributeName(LONG code, ULONG size, LPSTR buffer) override;
    HRESULT GetAttributeType(LONG code, LONG* type) override;
    HRESULT GetValueNameLength(LONG code, LONG value, ULONG* len) override;
    HRESULT GetValueName(LONG code, LONG value, ULONG size, LPSTR buffer) override;

    // IGeoPictureSource
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetPictureStorage(IGeoPictureStorage** pp) override;

    // IGeoDatabaseLoadLog
    HRESULT get_LoadErrors(BSTR* pbstr) override;

private:
    std::shared_ptr<DatabaseState> state_;
    bool initialized_ = false;
};

// Makes the COM view of one data set of `db`.
ComPtr<IGeoDataSet> MakeDataSet(IGeoDatabase* db, DataSetPtr ds);
// Makes the COM view of one feature (`index` into ds->features).
ComPtr<IGeoObject> MakeObject(IGeoDataSet* owner, DataSetPtr ds, size_t index);
// The model behind a data set view made by this engine (null for others).
DataSetPtr ModelOf(IGeoDataSet* ds);
// An iterator over given objects of one data set.
ComPtr<IGeoObjectIterator> MakeObjectIterator(IGeoDataSet* owner, DataSetPtr ds, std::vector<size_t> objects,
                                              std::shared_ptr<DatabaseState> state);
// An iterator over data sets.
ComPtr<IGeoDataSetIterator> MakeDataSetIterator(IGeoDatabase* db, std::shared_ptr<DatabaseState> state,
                                                std::vector<DataSetPtr> sets);
// The query.
ComPtr<IGeoDatabaseQuery> MakeQuery(IGeoDatabase* db, std::shared_ptr<DatabaseState> state);
// The picture store of a database.
ComPtr<IGeoPictureStorage> MakePictureStorage(std::shared_ptr<DatabaseState> state);

// The geometry of a feature in the projection's dots (IGeoObject::CreateProjection).
HRESULT ProjectFeature(const DataSetModel& ds, const Feature& f, IGeoProjection* projection, const RECT* rc,
                       TMapMetrics* mm);
// The same for a shared edge.
HRESULT ProjectEdge(const DataSetModel& ds, const Edge& e, IGeoProjection* projection, const RECT* rc,
                    TMapMetrics* mm);
// The geometry array of IGeoObject::get_Metrics.
SAFEARRAY* MetricsArray(const Feature& f);
SAFEARRAY* EdgeMetricsArray(const Edge& e);

// Nearest-level table: navigational purposes 1..6 and their scale ranges.
const std::vector<_GDB_LEVEL_DESCRIPTION>& Levels();

// Class codes of a filter text ("DEPARE, OBSTRN;86 …"); unknown names are ignored.
std::vector<LONG> ParseClassFilter(const std::string& text);

}  // namespace chartengine
