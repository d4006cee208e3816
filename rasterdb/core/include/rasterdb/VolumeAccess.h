// The volume-access object: one attached HCRF volume.  Opening it reads the
// descriptor, the chart catalogue and the six code tables once, checks the
// volume against its registry entry name, and marks which catalogued
// charts have their data here.  Queries answer pointers into that data,
// which stay valid until the next SetEntry or OpenVolume.  Rows are
// positions in ChartID order (bytes compared as unsigned values); -1 means
// "find the row by the chart ID".
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "toolkit/base/RecordTable.h"
#include "platform/com.h"
#include "platform/comobject.h"
#include "rasterdb/HcrfReader.h"
#include "rasterdb/HcrfRecords.h"
#include "rasterdb/TesselArrays.h"

namespace rasterdb {

using toolkit::base::CriticalLock;
using toolkit::base::DoubleArray;

class ErrorsCollection;

inline constexpr const char* kTopicVolume = "Volume";

// The volume-access interface: QueryInterface for it finds the object behind
// a volume reference held in a table.
struct IVolumeAccess : IUnknown {
    ZL_IID(0xF585043F, 0x2655, 0x4B1B, 0x97, 0x33, 0x3A, 0x30, 0x0C, 0x75, 0x28, 0x00);
};

class VolumeAccess final : public zl::ComObject<VolumeAccess, IVolumeAccess> {
public:
    static constexpr bool kAggregatable = false;
    // A new object with one reference.
    static VolumeAccess* Create() { return MakeObject().Detach(); }
    // The object behind an interface reference (no reference added); null for another object.
    static VolumeAccess* From(IUnknown* unknown);

    VolumeAccess();
    ~VolumeAccess() override;

    void SetEntry(const char* entryName, ErrorsCollection* errors);
    std::string GetEntryName() const;
    std::string GetRootPath() const { return root_; }
    bool IsOpen() const { return opened_; }
    HRESULT OpenVolume(const char* root);
    const VolumeDescriptorRecord* GetDescriptor() const { return opened_ ? &descriptor_ : nullptr; }
    CriticalLock& GetVolumeLock() { return lock_; }
    // 1 on a base volume (product type 1), else 0.
    LONG VolumeKindFlag() const { return descriptor_.productType == 1 ? 1 : 0; }

    int FindCatalogueRow(const char* id) const;
    void ListCatalogueIDs(StringPoolArray* list) const;
    const CatChartDescription* GetCatChartDescription(const char* id, int row) const;
    const DoubleArray* GetCatChartVertices(const char* id) const;
    const RecordArray* GetCatNtoMNumbers(const char* id) const;
    const CatPlanDescription* GetCatPlanDescription(const char* id, int plan) const;
    const DoubleArray* GetCatPlanVertices(const char* id, int plan) const;
    LONG GetCatCRC32RDF(const char* id) const;
    LONG GetCatCRC32CIF(const char* id) const;
    const LongArray* GetTopicCodes(int topic) const;
    const StringPoolArray* GetTopicTexts(int topic) const;
    std::string GetTopicDisplayString(int topic, uint32_t code) const;
    std::string GetTopicShortcutString(int topic, uint32_t code) const;
    int IsChartUsable(const char* id, int row) const;
    int HasUpdateIndex(const char* id, int row);
    std::string GetChartDataPath(const char* id, int row);
    const ChartHeaderRecord* GetCatalogueHeader(const char* id, int row);

    // The owned object of a catalogue column (ColCatChDescr ... ColChDescr) of a chart; for copying.
    const TableObject* CatalogueObject(int column, const char* id, int row = -1) const;

private:
    int TableRow(const char* id, int row) const;
    // A 32-bit catalogue cell of a chart; -1 when absent.
    LONG CatalogueValue(int column, const char* id) const;
    HRESULT LoadCatalogueHeader(const char* id, int row);
    void Report(const char* topic, LONG code, const char* info);
    void ClearCatalogue();

    CriticalLock lock_;
    ErrorsCollection* errors_ = nullptr;
    RecordTable table_;
    RecordCursor cursor_;
    HcrfReader reader_;
    bool opened_ = false;
    std::string entry_;
    std::string root_;
    VolumeDescriptorRecord descriptor_{};
    std::vector<int> order_;  // position -> table row, ChartID ascending
    std::vector<bool> usable_;
    LongArray codes_[7];
    StringPoolArray texts_[7];
};

}  // namespace rasterdb
