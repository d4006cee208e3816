// The HCRF chart media reader: reads a volume's descriptor, catalogue and
// code tables, and a chart's header, plan, notes, palette, tile index and
// tile files into the cells of a chart (or catalogue) table.  Everything
// read from a file is checked before use: sizes and offsets as 64-bit sums
// within the bytes read, counts within their fields' ranges, grids of 1 to
// 256 tiles a side, chart identifiers that become path components.  A
// failure adds one error to the errors collection (topic "Database
// Access", code class x 0x1000000 + reason) and returns its HRESULT; no
// file stays open between operations.
//
// Rows are table row indexes; the reader's cursor must have no row order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/base/RecordTable.h"
#include "platform/wintypes.h"
#include "rasterdb/ChartColumns.h"
#include "rasterdb/HcrfRecords.h"

namespace rasterdb {

using toolkit::base::LongArray;
using toolkit::base::RecordCursor;
using toolkit::base::RecordTable;
using toolkit::base::StringPoolArray;
using toolkit::base::TableObject;

class ErrorsCollection;

inline constexpr LONG kReasonMalformed = 3;
inline constexpr LONG kReasonTileCrc = 5;
inline constexpr LONG kReasonUpdate = 6;
inline constexpr const char* kTopicDatabaseAccess = "Database Access";

// Error code of a reason: class 0x01 for a base volume (flag non-zero), 0x02 otherwise.
inline LONG ErrorCode(LONG flag, LONG reason) { return LONG((flag ? 0x01000000u : 0x02000000u) | DWORD(reason)); }

// Dictionary topics 1 to 6 and their files below the volume root.
const char* CodeTableFile(int topic);

// Reads one file whole (Windows-form path).  Files over 1 GiB are refused.
class MediaFile {
public:
    MediaFile() = default;
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != 0; }
    std::int64_t Size() const;
    // Reads the whole file; the number of bytes read, 0 on failure.
    std::int64_t ReadAll();
    // Reads up to limit bytes from the start.
    std::int64_t ReadAtMost(std::int64_t limit);
    void Close();
    const char* data() const { return buffer_.data(); }

private:
    HANDLE handle_ = 0;
    std::vector<char> buffer_;
};

class HcrfReader {
public:
    HcrfReader();
    virtual ~HcrfReader();
    HcrfReader(const HcrfReader&) = delete;
    HcrfReader& operator=(const HcrfReader&) = delete;

    void AttachReader(RecordCursor* cursor, ErrorsCollection* errors);
    int Column(int column) const { return columns_[column]; }

    HRESULT ReadVolumeDescriptor(const char* root, VolumeDescriptorRecord* record);
    HRESULT ReadChartCatalogue(const char* root, LONG flag);
    // codes: 32-bit unsigned ascending; texts parallel to them.
    HRESULT ReadCodeTables(const char* root, int topic, LongArray* codes, StringPoolArray* texts, LONG flag);
    HRESULT LoadChartHeader(const char* root, const char* chartId, int row, LONG flag);
    HRESULT LoadPlan(int row, int plan);
    HRESULT LoadRaster(int row, bool low);
    HRESULT LoadPalettes(int row);

    // The chart base of a chart below a root; empty for an identifier that
    // cannot be a path component.
    static std::string ChartBasePath(const char* root, const char* chartId);

private:
    struct Frame;
    void Report(LONG code, const char* info);
    HRESULT Fail(LONG flag, LONG reason, const char* info, HRESULT hr);

    // Cell access by table row.
    TableObject* Object(int column, int row) const;
    template <class T>
    T* ObjectAs(int column, int row) const { return dynamic_cast<T*>(Object(column, row)); }
    bool SetObject(int column, int row, TableObject* object);
    LONG Long(int column, int row) const;
    bool SetLong(int column, int row, LONG value);
    std::string Text(int column, int row) const;
    bool SetText(int column, int row, const char* text);
    void InitRow(int row);

    HRESULT ParseCatalogueRecord(int row, const char* cat, std::int64_t catSize, std::int64_t off,
                                 const char* plan, std::int64_t planSize, LONG flag);
    HRESULT ReadChartHeader(const std::string& base, int row, LONG flag);
    HRESULT ReadPlanFile(const std::string& base, int row, int plan, LONG flag);
    HRESULT ReadNotesFile(const std::string& base, int row, int plan, LONG flag);
    HRESULT ReadTileIndex(int row, bool low, LONG flag, const char* id, bool* haveUpdates);
    HRESULT LoadTiles(int row, bool low, LONG flag, const char* id, bool haveUpdates);

    int columns_[ColumnCount];
    ErrorsCollection* errors_ = nullptr;
    RecordCursor* cursor_ = nullptr;
};

}  // namespace rasterdb
