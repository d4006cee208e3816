// HCRF chart media reader.  Every read follows one pattern: read the file
// whole, check the minimum size, check the tag, read fixed fields at
// offsets inside the checked size, then walk sections while whole entries
// remain.  Offsets from files are compared as 64-bit values against the
// bytes read before any pointer is formed.
#include "rasterdb/HcrfReader.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/files.h"
#include "platform/handles.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"
#include "rasterdb/TesselArrays.h"

using namespace toolkit::base;

namespace rasterdb {

namespace {

// The largest file read. ReadAtMost returns 0 for anything larger, so callers that compare the
// count with Size fail on such files.
constexpr std::int64_t kMaxFileBytes = 0x3FFFFFFF;

// The order follows the column enum. ChartColumnTableName wraps each name as "_col_<name>_", and
// AttachReader looks up a cursor column by that text.
const char* const kColumnNames[ColumnCount] = {
    "ChartID", "ChartNumber", "CatRecOff", "CatChDescr", "CatChVertex", "CatChNM", "CatPnDescr", "CatPnVertex",
    "CatCRC32RDF", "CatCRC32CIF", "ChDescr", "ChLocate", "ChDataPath", "ChUpdatePath", "UpdateCDIssue",
    "ChartVolume", "UpdateVolume", "ChartReference", "PnCreated", "PnLoaded", "PnDescr", "PnGeo2MapLoc",
    "PnMap2GeoLoc", "PnGeo2MapWGS", "PnMap2GeoWGS", "PnTestPoints", "PnVertex", "PnNtLoaded", "PnNtDescr",
    "PnNotes", "ChPalCount", "PalDescr", "PalType", "PalID", "PalEntry", "PalMult", "CHRLookup", "LORLookup",
    "RasterLoaded", "RChTilesInfo", "RUpTilesInfo", "RUpdatedTiles", "RChTilesData", "RUpTilesData",
    "LRasterLoaded", "LRChTilesInfo", "LRChTilesData", "ChHdrLoaded", "PnCoverage"};

// Slot 0 is empty so topics 1 to 6 index directly. Each path is appended to the media root.
const char* const kCodeTableFiles[7] = {nullptr, "\\MISC\\Country.tab", "\\MISC\\Unit.tab", "\\MISC\\ProjCode.tab",
                                        "\\MISC\\HorDat.tab", "\\MISC\\VerDat.tab", "\\MISC\\NoteType.tab"};

constexpr const char kNoRemarks[] = "No special remarks for this chart";

// Reads little-endian regardless of the host byte order and of alignment.
uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}
uint16_t Le16(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint16_t(u[0] | u[1] << 8);
}

// Keeps at most room - 1 bytes and always writes the terminator.
void CopyText(char* dst, std::size_t room, const std::string& s) {
    const std::size_t n = s.size() < room - 1 ? s.size() : room - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// An unparsable date yields kNoValue instead of failing the read.
double DateOrNone(const char* p) {
    double d;
    return ParseDateField(p, 8, &d) ? d : kNoValue;
}

double RealOrNone(const char* p, int width) {
    double d;
    return ParseRealField(p, width, &d) ? d : kNoValue;
}

// Reads the latitude (8) / longitude (9) pairs of an outline section at
// data[*q...], at most maxVertices (-1: no limit), then the separator.
// A fixed-width text field of a record: where it starts and how many characters it takes.
struct TextField {
    // Offset from the start of the record or block the field belongs to.
    int at;
    int width;
    constexpr int end() const { return at + width; }
};

// With the three-byte separator, 251 + 3 gives the 254 asserted below.
constexpr int kSeparatorBytes = int(sizeof kSeparator);

// The sub-plan block of a plan file (".Pnn"), one per sub-plan, back to back:
// these fields, then a stretch skipped up to and including the first section
// separator, the four coefficient sections, the outline and the test points.
struct PlanBlockFields {
    TextField index{0, 1};              // sub-plan index digit
    TextField count{1, 1};              // sub-plans of the plan (taken from the first block)
    TextField title{2, 100};            // read for plan 0
    TextField projection{102, 2};       // "MC", "TC", "PG" or other
    TextField text{104, 30};
    TextField real1{134, 13};
    TextField real2{147, 12};
    TextField scale{159, 8};            // read for plan 0
    TextField parameter1{167, 12};      // projection parameters, read by projection code
    TextField parameter2{179, 12};
    TextField parameter3{191, 12};
    TextField parameter4{203, 12};
    TextField code3{215, 3};
    TextField byte218{218, 1};          // kept as it stands
    TextField code2{219, 1};            // read for plan 0
    TextField code4{220, 2};
    TextField code5{222, 1};
    TextField code6{223, 2};
    TextField latitudeShift{225, 7};    // absent when it begins with '9'
    TextField longitudeShift{232, 7};   // absent when it begins with '9'
    TextField real3{239, 6};            // absent when it begins with a space
    TextField real4{245, 6};            // absent when it begins with a space
    // End of the fixed part. The stretch skipped up to the first separator starts here.
    int fixedEnd = 251;
    // A parameter read as a coordinate takes only its first characters.
    int parameter1Coordinate = 7;
    int parameter2Coordinate = 8;
    // The fixed part and the separator that ends the skipped stretch.
    constexpr int minimumBytes() const { return fixedEnd + kSeparatorBytes; }
};
// These are constexpr instances so that the layout asserts below run at compile time.
constexpr PlanBlockFields kPlanBlock;

// A coefficient section of a sub-plan block: absent when it begins with '9',
// else 26 reals of 23 characters; skipped from its end up to and including
// the first section separator.
struct CoefficientSectionFields {
    int count = 26;
    int width = 23;
    // 26 reals of 23 characters make 598 bytes, as asserted below.
    int fixedEnd = 598;
    constexpr int minimumBytes() const { return fixedEnd + kSeparatorBytes; }
};
constexpr CoefficientSectionFields kCoefficientSection;

// A test point of a sub-plan block.
struct TestPointFields {
    TextField latitude{0, 8};
    TextField longitude{8, 9};
    TextField first{17, 5};
    TextField second{22, 5};
    // 8 + 9 + 5 + 5 bytes.
    int size = 27;
};
constexpr TestPointFields kTestPoint;

// The two-digit frame number of a plan file, inside its file frame.
constexpr TextField kPlanFrameNumber{29, 2};

// The fixed part of a chart record of Chart.cat (at the offset Chart.ptr
// gives); the outline, plan pointers and NtoM numbers follow in sections.
struct CatalogueRecordFields {
    TextField code{0, 2};
    TextField chartId{2, 8};
    TextField date1{10, 8};
    TextField date2{18, 8};
    TextField date3{26, 8};
    TextField date4{34, 8};
    TextField shortText{42, 5};
    TextField title{47, 100};
    TextField ntom{147, 9};          // NtoM year and number
    TextField planCount{156, 2};     // plans besides the main plan, 0 to 99
    TextField dataVolume{158, 10};   // the volume that holds the chart's files, or "UPDATE"
    TextField scale{168, 8};
    TextField code2{176, 1};
    TextField tileDataCrc{177, 8};   // CRC-32 of the tile data, hexadecimal (CatCRC32RDF)
    TextField tileIndexCrc{185, 8};  // CRC-32 of the merged tile index, hexadecimal (CatCRC32CIF)
    // End of the fixed part. The outline follows after the first separator at or beyond this
    // offset.
    int fixedEnd = 193;
    // The fixed part and the separator that ends the stretch after it.
    constexpr int minimumBytes() const { return fixedEnd + kSeparatorBytes; }
};
constexpr CatalogueRecordFields kCatalogueRecord;

// The chart header file's data, from the data start of its file frame; the
// remarks and the trailing section follow in sections.
struct ChartHeaderFields {
    TextField ntom{0, 9};  // NtoM year and number
    TextField unread{9, 105};
    TextField code1{114, 2};
    TextField code2{116, 2};
    TextField int1{118, 3};
    TextField int2{121, 4};
    TextField tilesAcross{125, 3};  // full resolution
    TextField tilesDown{128, 3};
    TextField lowTilesAcross{131, 2};  // low resolution
    TextField lowTilesDown{133, 2};
    TextField int3{135, 5};
    TextField int4{140, 5};
    TextField real1{145, 5};
    int fixedEnd = 150;
    constexpr int minimumBytes() const { return fixedEnd + kSeparatorBytes; }
    // The trailing section: at least this long, its six digits at digitPair.
    int trailingMinimum = 20;
    TextField digitPair{9, 6};
};
constexpr ChartHeaderFields kChartHeader;

// True when the fields follow one another without gaps or overlaps, from 0 to end.
constexpr bool Contiguous(std::initializer_list<TextField> fields, int end) {
    // Walks the fields in list order, so each list below must be given in file order.
    int at = 0;
    for (const TextField& f : fields) {
        if (f.at != at || f.width <= 0) return false;
        at = f.end();
    }
    return at == end;
}
// Editing a width without shifting the fields after it breaks the build here. Widening title to
// 101 leaves projection at 102 where 103 is expected.
static_assert(Contiguous({kPlanBlock.index, kPlanBlock.count, kPlanBlock.title, kPlanBlock.projection, kPlanBlock.text,
                          kPlanBlock.real1, kPlanBlock.real2, kPlanBlock.scale, kPlanBlock.parameter1,
                          kPlanBlock.parameter2, kPlanBlock.parameter3, kPlanBlock.parameter4, kPlanBlock.code3,
                          kPlanBlock.byte218, kPlanBlock.code2, kPlanBlock.code4, kPlanBlock.code5, kPlanBlock.code6,
                          kPlanBlock.latitudeShift, kPlanBlock.longitudeShift, kPlanBlock.real3, kPlanBlock.real4},
                         kPlanBlock.fixedEnd));
static_assert(kPlanBlock.minimumBytes() == 254);
static_assert(Contiguous({kCatalogueRecord.code, kCatalogueRecord.chartId, kCatalogueRecord.date1,
                          kCatalogueRecord.date2, kCatalogueRecord.date3, kCatalogueRecord.date4,
                          kCatalogueRecord.shortText, kCatalogueRecord.title, kCatalogueRecord.ntom,
                          kCatalogueRecord.planCount, kCatalogueRecord.dataVolume, kCatalogueRecord.scale,
                          kCatalogueRecord.code2, kCatalogueRecord.tileDataCrc, kCatalogueRecord.tileIndexCrc},
                         kCatalogueRecord.fixedEnd));
static_assert(kCatalogueRecord.minimumBytes() == 196);
static_assert(Contiguous({kChartHeader.ntom, kChartHeader.unread, kChartHeader.code1, kChartHeader.code2,
                          kChartHeader.int1, kChartHeader.int2, kChartHeader.tilesAcross, kChartHeader.tilesDown,
                          kChartHeader.lowTilesAcross, kChartHeader.lowTilesDown, kChartHeader.int3,
                          kChartHeader.int4, kChartHeader.real1},
                         kChartHeader.fixedEnd));
static_assert(kChartHeader.minimumBytes() == 153);
static_assert(kChartHeader.digitPair.end() <= kChartHeader.trailingMinimum);
static_assert(kCoefficientSection.count * kCoefficientSection.width == kCoefficientSection.fixedEnd);
static_assert(Contiguous({kTestPoint.latitude, kTestPoint.longitude, kTestPoint.first, kTestPoint.second},
                         kTestPoint.size));

// Each vertex takes 17 bytes: an 8-character latitude and a 9-character longitude. Reading stops
// at a separator, at maxVertices, or when 17 or fewer bytes remain. A separator must then follow,
// and *q ends just past it. Example with maxVertices 30: a 31st vertex leaves *q on its latitude,
// which is not a separator, so the call fails.
bool ReadVertices(const char* data, std::int64_t size, std::int64_t* q, int maxVertices, DoubleArray* out) {
    int n = 0;
    while (size - *q > 17 && !IsSeparatorAt(data + *q, size - *q) && (maxVertices < 0 || n < maxVertices)) {
        double lat, lon;
        if (!ParseCoordField(data + *q, 8, &lat) || !ParseCoordField(data + *q + 8, 9, &lon)) return false;
        // Values go in as latitude, longitude pairs. Vertices read before a failure stay in out.
        if (out->add(&lat) < 0 || out->add(&lon) < 0) return false;
        *q += 17;
        ++n;
    }
    if (!IsSeparatorAt(data + *q, size - *q)) return false;
    *q += 3;
    return true;
}

}  // namespace

// Out-of-range columns give "", so ChartColumnTableName then yields "_col__".
const char* ChartColumnName(int column) {
    return column >= 0 && column < ColumnCount ? kColumnNames[column] : "";
}

std::string ChartColumnTableName(int column) { return std::string("_col_") + ChartColumnName(column) + "_"; }

// ReadCodeTables answers a null here with E_INVALIDARG.
const char* CodeTableFile(int topic) { return topic >= 1 && topic <= 6 ? kCodeTableFiles[topic] : nullptr; }

// --- MediaFile -------------------------------------------------------------

MediaFile::~MediaFile() { Close(); }

// Opens read-only while sharing read, closing any handle held first. Both INVALID_HANDLE_VALUE and
// 0 count as failure.
bool MediaFile::Open(const std::string& path) {
    Close();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE || h == 0) return false;
    handle_ = h;
    return true;
}

// Gives 0 when nothing is open or when the size query reports failure with a zero high part.
std::int64_t MediaFile::Size() const {
    if (!handle_) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && high == 0) return 0;
    return std::int64_t(high) << 32 | low;
}

// Reads min(Size, limit) bytes from the handle's current position into buffer_. The buffer grows
// but never shrinks, so bytes past the returned count may be left over from an earlier read.
// Returns 0 when nothing is open, the file is empty, the amount exceeds kMaxFileBytes, or ReadFile
// fails. Otherwise it returns the count read, which may be short.
std::int64_t MediaFile::ReadAtMost(std::int64_t limit) {
    const std::int64_t size = Size();
    std::int64_t want = size < limit ? size : limit;
    if (!handle_ || want <= 0 || want > kMaxFileBytes) return 0;
    if (std::int64_t(buffer_.size()) < want) buffer_.resize(size_t(want));
    DWORD got = 0;
    if (!ReadFile(handle_, buffer_.data(), DWORD(want), &got, nullptr)) return 0;
    return got;
}

std::int64_t MediaFile::ReadAll() { return ReadAtMost(kMaxFileBytes); }

// A second call does nothing, since handle_ is zeroed.
void MediaFile::Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = 0;
}

// --- reader ------------------------------------------------------------------

struct HcrfReader::Frame {
    uint32_t code = 0;
    std::string chartId;
    double date1 = kNoValue, date2 = kNoValue;
    char edition[6] = {};
    std::int64_t dataStart = 0;

    // False when the frame's separator is missing; size >= 48 is checked by the caller.
    bool Parse(const char* data, std::int64_t size) {
        // The common head of the media files: a three-byte tag, a packed code at 3, the chart id
        // at 5..12, dates at 13 and 21, a frame number at 29, and the edition at 31..35. A
        // separator is then searched for from 45.
        code = ParseCodeField(data + 3, 2);
        chartId = TrimField(data + 5, 8, true, true);
        date1 = DateOrNone(data + 13);
        date2 = DateOrNone(data + 21);
        std::memcpy(edition, data + 31, 5);
        edition[5] = 0;
        const int k = FindSectionEnd(data + 45, size - 45);
        if (k < 0) return false;
        // Data starts just past the separator. A separator found right at 45 gives 48, the
        // smallest size callers accept.
        dataStart = 45 + std::int64_t(k) + 3;
        return true;
    }
    // The edition is copied with its terminator. The chart id is cut to the size of the record's
    // field.
    void Describe(FileDescriptionRecord* r) const {
        r->code = code;
        CopyText(r->chartId, sizeof r->chartId, chartId);
        r->firstDate = date1;
        r->secondDate = date2;
        std::memcpy(r->edition, edition, 6);
    }
};

// -1 marks an unmapped column: getters then return empty values and setters fail.
HcrfReader::HcrfReader() {
    for (int& c : columns_) c = -1;
}

HcrfReader::~HcrfReader() {
    if (errors_) errors_->Release();
}

void HcrfReader::AttachReader(RecordCursor* cursor, ErrorsCollection* errors) {
    // The new collection is AddRef'd before the old one is released, so attaching the same
    // collection again cannot drop its last reference.
    if (errors) errors->AddRef();
    if (errors_) errors_->Release();
    errors_ = errors;
    cursor_ = cursor;
    // Each column is looked up by its table name. With no cursor, every column stays unmapped.
    for (int i = 0; i < ColumnCount; ++i)
        columns_[i] = cursor ? cursor->findColumn(ChartColumnTableName(i).c_str()) : -1;
}

void HcrfReader::Report(LONG code, const char* info) {
    if (errors_) errors_->AddError(kTopicDatabaseAccess, code, info);
}

// Reports the error, then returns hr unchanged so callers can write return Fail(...).
HRESULT HcrfReader::Fail(LONG flag, LONG reason, const char* info, HRESULT hr) {
    Report(ErrorCode(flag, reason), info);
    return hr;
}

// The cell holds a pointer, copied out with memcpy so the cell needs no alignment. An all-ones
// pointer reads as null, as do unmapped columns, negative rows and empty cells.
TableObject* HcrfReader::Object(int column, int row) const {
    const int c = columns_[column];
    if (c < 0 || !cursor_ || !cursor_->getTable() || row < 0) return nullptr;
    const void* v = cursor_->getTable()->getValue(c, row);
    if (!v) return nullptr;
    TableObject* o;
    std::memcpy(&o, v, sizeof o);
    return o == reinterpret_cast<TableObject*>(intptr_t(-1)) ? nullptr : o;
}

// Takes ownership of object in every case. When the column is unmapped or the cursor refuses,
// object is deleted and must not be used after a false return.
bool HcrfReader::SetObject(int column, int row, TableObject* object) {
    const int c = columns_[column];
    if (c < 0 || !cursor_ || !cursor_->setObjectAt(c, row, object)) {
        delete object;
        return false;
    }
    return true;
}

// Unmapped columns, negative rows and empty cells read as 0.
LONG HcrfReader::Long(int column, int row) const {
    const int c = columns_[column];
    if (c < 0 || !cursor_ || !cursor_->getTable() || row < 0) return 0;
    const void* v = cursor_->getTable()->getValue(c, row);
    if (!v) return 0;
    LONG l;
    std::memcpy(&l, v, sizeof l);
    return l;
}

bool HcrfReader::SetLong(int column, int row, LONG value) {
    const int c = columns_[column];
    return c >= 0 && cursor_ && cursor_->setLongAt(c, row, value);
}

// The cell holds zero-terminated text; the same cases as in Long give an empty string.
std::string HcrfReader::Text(int column, int row) const {
    const int c = columns_[column];
    if (c < 0 || !cursor_ || !cursor_->getTable() || row < 0) return {};
    const void* v = cursor_->getTable()->getValue(c, row);
    return v ? std::string(static_cast<const char*>(v)) : std::string();
}

bool HcrfReader::SetText(int column, int row, const char* text) {
    const int c = columns_[column];
    return c >= 0 && cursor_ && cursor_->setTextAt(c, row, text);
}

// Resets every column of the row to the empty value of its type: text, double, object-like,
// interface, or long for all other types.
void HcrfReader::InitRow(int row) {
    if (!cursor_) return;
    const int n = cursor_->columnCount();
    for (int c = 0; c < n; ++c) {
        // The chart id was just stored by the setText call that created the row.
        if (c == columns_[ColChartID]) continue;
        switch (cursor_->columnType(c)) {
        case TCT_TEXT: cursor_->setTextAt(c, row, ""); break;
        case TCT_DOUBLE: cursor_->setDoubleAt(c, row, 0.0); break;
        case TCT_OBJECT: case TCT_OWNED: case TCT_ARRAY: cursor_->setObjectAt(c, row, nullptr); break;
        case TCT_UNKNOWN: cursor_->setInterfaceAt(c, row, nullptr); break;
        default: cursor_->setLongAt(c, row, 0); break;
        }
    }
}

// Builds root\RASCHTS\<group>\<id>\<id> with no extension; id "AB123" falls in group "001". An id
// that is not a single path component yields an empty string, which every caller treats as
// failure.
std::string HcrfReader::ChartBasePath(const char* root, const char* chartId) {
    if (!IsSafeChartId(chartId)) return {};
    std::string r = root ? root : "";
    return r + "\\RASCHTS\\" + ChartFolderGroup(chartId) + "\\" + chartId + "\\" + chartId;
}

// --- volume descriptor -----------------------------------------------------

HRESULT HcrfReader::ReadVolumeDescriptor(const char* root, VolumeDescriptorRecord* record) {
    // Readme.cdv holds a country code at 0, a name at 2..11, an issue date at 12, a product type
    // at 20..29 and a short text at 30..34. Volume text then runs up to a separator.
    if (!record) return E_POINTER;
    MediaFile f;
    if (!f.Open(std::string(root ? root : "") + "\\Readme.cdv")) {
        Report(kReasonMalformed, nullptr);
        return E_ACCESSDENIED;
    }
    // 538 is 35 fixed bytes plus 500 of text plus 3 of separator. 38 is the fixed part followed by
    // a separator alone.
    const std::int64_t n = f.ReadAtMost(538);
    if (n < 38) {
        Report(kReasonMalformed, nullptr);
        return E_ACCESSDENIED;
    }
    const char* d = f.data();
    record->country = ParseCodeField(d, 2);
    CopyText(record->name, sizeof record->name, TrimField(d + 2, 10, true, true));
    record->issueDate = DateOrNone(d + 12);
    record->productType = ParseProductType(d + 20, 10);
    std::memcpy(record->shortText, d + 30, 5);
    record->shortText[5] = 0;
    const int k = FindSectionEnd(d + 35, n - 35);
    // Up to 500 characters of text are copied, then a terminator.
    if (k < 0 || k > 500) {
        Report(kReasonMalformed, nullptr);
        return E_INVALIDARG;
    }
    std::memcpy(record->volumeText, d + 35, size_t(k));
    record->volumeText[k] = 0;
    return S_OK;
}

// --- catalogue -------------------------------------------------------------

HRESULT HcrfReader::ReadChartCatalogue(const char* root, LONG flag) {
    // Chart.ptr and Chart.cat must open, and Chart.cat must be non-empty and read whole. Plan.cat
    // must open but may be empty. A short read of any of the three fails the whole catalogue.
    const std::string r = root ? root : "";
    MediaFile ptr, cat, plan;
    if (!ptr.Open(r + "\\CHARTCAT\\Chart.ptr")) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    if (!cat.Open(r + "\\CHARTCAT\\Chart.cat")) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    const std::int64_t catSize = cat.Size();
    if (catSize <= 0 || cat.ReadAll() != catSize) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    if (!plan.Open(r + "\\CHARTCAT\\Plan.cat")) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    const std::int64_t planSize = plan.Size();
    if (planSize > 0 && plan.ReadAll() != planSize) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    const std::int64_t ptrSize = ptr.Size();
    const std::int64_t got = ptrSize > 0 ? ptr.ReadAll() : 0;
    if (ptrSize > 0 && got != ptrSize) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    if (!cursor_ || columns_[ColChartID] < 0) return E_INVALIDARG;

    const char* p = ptr.data();
    // Chart.ptr holds 18-byte records: an 8-character id, a 7-digit offset into Chart.cat, and
    // three bytes not read. A partial record at the end is ignored.
    for (std::int64_t at = 0; got - at >= 18; at += 18) {
        const std::string id = TrimField(p + at, 8, true, true);
        const int32_t number = id.empty() ? -1 : ParseNumberInId(id.data(), int(id.size()));
        int32_t off = -1;
        if (!ParseIntField(p + at + 8, 7, &off)) off = -1;
        // The first record with no id, no digits in its id or a bad offset ends the list without
        // error.
        if (id.empty() || number == -1 || off == -1) break;
        // An identifier that cannot name a folder is a damaged record.
        if (!IsSafeChartId(id.c_str())) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
        // setText on the id column creates the row and returns its index.
        const int row = cursor_->setText(columns_[ColChartID], id.c_str());
        if (row < 0) return E_OUTOFMEMORY;
        // Every column gets its default before the record's values are stored.
        InitRow(row);
        SetLong(ColChartNumber, row, number);
        SetLong(ColCatRecOff, row, off);
        // A damaged record aborts the read; rows added before it stay in the table.
        if (FAILED(ParseCatalogueRecord(row, cat.data(), catSize, off, plan.data(), planSize, flag)))
            return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    }
    return S_OK;
}

HRESULT HcrfReader::ParseCatalogueRecord(int row, const char* cat, std::int64_t catSize, std::int64_t off,
                                         const char* plan, std::int64_t planSize, LONG flag) {
    // The containers are handed to the row first, so a failure midway leaves them owned by the
    // table, holding whatever was read.
    auto* descr = new RecordArray(sizeof(CatChartDescription));
    auto* vertices = new DoubleArray;
    auto* ntom = new RecordArray(8);
    auto* plans = new RecordArray(sizeof(CatPlanDescription));
    auto* planVertices = new OwnedArray;
    SetObject(ColCatChDescr, row, descr);
    SetObject(ColCatChVertex, row, vertices);
    SetObject(ColCatChNM, row, ntom);
    SetObject(ColCatPnDescr, row, plans);
    SetObject(ColCatPnVertex, row, planVertices);
    auto bad = [&] { return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED); };

    const CatalogueRecordFields& F = kCatalogueRecord;
    // The record needs its fixed part and a separator, 196 bytes, inside Chart.cat.
    if (off < 0 || off >= catSize || catSize - off < F.minimumBytes()) return bad();
    const char* d = cat + off;
    const std::int64_t size = catSize - off;
    // Right trimming always applies, left trimming only where asked, so the title keeps its
    // leading spaces.
    auto text = [d](TextField f, bool trimLeft) { return TrimField(d + f.at, f.width, trimLeft, true); };
    CatChartDescription c{};
    c.code = ParseCodeField(d + F.code.at, F.code.width);
    CopyText(c.chartId, sizeof c.chartId, text(F.chartId, true));
    c.date1 = DateOrNone(d + F.date1.at);
    c.date2 = DateOrNone(d + F.date2.at);
    c.date3 = DateOrNone(d + F.date3.at);
    c.date4 = DateOrNone(d + F.date4.at);
    CopyText(c.shortText, sizeof c.shortText, text(F.shortText, true));
    CopyText(c.title, sizeof c.title, text(F.title, false));
    // A bad NtoM field gives zeros instead of failing.
    if (!ParseNtoMField(d + F.ntom.at, F.ntom.width, &c.ntomYear, &c.ntomNumber)) c.ntomYear = c.ntomNumber = 0;
    // Plan counts index per-plan arrays: 0 to 99 fit the plan numbers' two digits.
    if (!ParseIntField(d + F.planCount.at, F.planCount.width, &c.planCount) || c.planCount < 0 || c.planCount > 99)
        return bad();
    CopyText(c.dataVolume, sizeof c.dataVolume, text(F.dataVolume, true));
    // The scale is required, unlike the dates and CRCs.
    if (!ParseIntField(d + F.scale.at, F.scale.width, &c.scale)) return bad();
    c.code2 = ParseCodeField(d + F.code2.at, F.code2.width);
    uint32_t rdf = 0, cif = 0;
    // Unreadable CRCs become 0.
    if (!ParseHexField(d + F.tileDataCrc.at, F.tileDataCrc.width, &rdf)) rdf = 0;
    if (!ParseHexField(d + F.tileIndexCrc.at, F.tileIndexCrc.width, &cif)) cif = 0;
    // descr holds exactly one element, which ReadChartHeader reads as item 0.
    if (descr->add(&c) < 0) return bad();
    SetLong(ColCatCRC32RDF, row, LONG(rdf));
    SetLong(ColCatCRC32CIF, row, LONG(cif));

    // Skips the stretch after the fixed part, up to and past the first separator.
    const int k = FindSectionEnd(d + F.fixedEnd, size - F.fixedEnd);
    if (k < 0) return bad();
    std::int64_t q = F.fixedEnd + std::int64_t(k) + kSeparatorBytes;
    // Outline: at most 30 vertices; a 31st leaves no separator where one must be.
    if (!ReadVertices(d, size, &q, 30, vertices)) return bad();

    struct PlanPointer {
        int32_t number, offset;
    };
    std::vector<PlanPointer> pointers;
    // Plan pointers are 9 bytes each: a 2-digit plan number and a 7-digit offset into Plan.cat. Up
    // to 100 are read before the separator. Number 0 fails, so the main plan has no pointer.
    while (size - q > 9 && !IsSeparatorAt(d + q, size - q) && pointers.size() < 100) {
        PlanPointer pp{};
        if (!ParseIntField(d + q, 2, &pp.number) || pp.number == 0) return bad();
        if (!ParseIntField(d + q + 2, 7, &pp.offset)) return bad();
        pointers.push_back(pp);
        q += 9;
    }
    if (!IsSeparatorAt(d + q, size - q)) return bad();
    q += 3;
    uint32_t nm[2];
    // NtoM entries run until a separator or the first unparsable entry. A separator must be there
    // either way.
    while (size - q > 9 && !IsSeparatorAt(d + q, size - q) && ParseNtoMField(d + q, 9, &nm[0], &nm[1])) {
        if (ntom->add(nm) < 0) return bad();
        q += 9;
    }
    if (!IsSeparatorAt(d + q, size - q)) return bad();

    // Plan i goes to slot i - 1 of plans and of planVertices.
    const int n = c.planCount;
    if (n == 0) return S_OK;
    if (!plans->setCount(n) || !planVertices->setSlots(n)) return bad();
    for (int i = 1; i <= n; ++i) {
        const PlanPointer* pp = nullptr;
        // The first pointer with the number wins. A plan without a pointer fails the record.
        for (const auto& x : pointers)
            if (x.number == i) {
                pp = &x;
                break;
            }
        // A Plan.cat record has a code at 0, a chart id at 2..9, a date at 10, the plan number at
        // 18, the scale at 20..27, a code at 28 and the title at 29..128. At least 3 bytes for a
        // separator follow, 132 bytes in all.
        if (!pp || pp->offset < 0 || pp->offset >= planSize || planSize - pp->offset < 132) return bad();
        const char* b = plan + pp->offset;
        const std::int64_t bsize = planSize - pp->offset;
        CatPlanDescription* r = plans->item<CatPlanDescription>(i - 1);
        r->code = ParseCodeField(b, 2);
        CopyText(r->chartId, sizeof r->chartId, TrimField(b + 2, 8, true, true));
        r->date = DateOrNone(b + 10);
        if (!ParseIntField(b + 18, 2, &r->planNumber) || !ParseIntField(b + 20, 8, &r->scale)) return bad();
        r->code2 = ParseCodeField(b + 28, 1);
        CopyText(r->title, sizeof r->title, TrimField(b + 29, 100, false, true));
        const int kk = FindSectionEnd(b + 129, bsize - 129);
        if (kk < 0) return bad();
        std::int64_t pq = 129 + std::int64_t(kk) + 3;
        auto* pv = new DoubleArray;
        // Stored before reading, so the array stays owned if the outline fails.
        planVertices->put(i - 1, pv);
        if (!ReadVertices(b, bsize, &pq, 30, pv)) return bad();
    }
    return S_OK;
}

// --- code tables -------------------------------------------------------------

HRESULT HcrfReader::ReadCodeTables(const char* root, int topic, LongArray* codes, StringPoolArray* texts, LONG flag) {
    const char* file = CodeTableFile(topic);
    if (!file || !codes || !texts) return E_INVALIDARG;
    MediaFile f;
    if (!f.Open(std::string(root ? root : "") + file)) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    const std::int64_t size = f.ReadAll();
    if (size < 5) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    // A 5-byte head, then 36-byte records: a 3-character code, 30 characters of text and 3 bytes
    // not read. Example: 77 bytes give (77 - 5) / 36 = 2 records, and trailing partial bytes are
    // ignored.
    const std::int64_t records = (size - 5) / 36;
    for (std::int64_t i = 0; i < records; ++i) {
        const char* r = f.data() + 5 + 36 * i;
        const uint32_t code = ParseCodeField(r, 3);
        const std::string text = TrimField(r + 3, 30, true, true);
        // The text goes in at the position the code took, so both arrays stay parallel and sorted
        // by code.
        const int at = codes->insertSorted(&code);
        if (at < 0) return E_OUTOFMEMORY;
        texts->insertAt(text.c_str(), at);
    }
    return S_OK;
}

// --- chart header ------------------------------------------------------------

HRESULT HcrfReader::LoadChartHeader(const char* root, const char* chartId, int row, LONG flag) {
    const std::string base = ChartBasePath(root, chartId);
    if (base.empty()) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    // The path is stored before reading, so LoadPlan, LoadPalettes and the raster loads find it
    // even when the header fails.
    SetText(ColChDataPath, row, base.c_str());
    return ReadChartHeader(base, row, flag);
}

// Needs the row's catalogue description, so ParseCatalogueRecord must have run. Builds one
// ChartHeaderRecord from it and the .hdr file: the frame, the fixed fields, remarks up to a
// separator, and a trailing section.
HRESULT HcrfReader::ReadChartHeader(const std::string& base, int row, LONG flag) {
    auto bad = [&] { return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED); };
    auto* cat = ObjectAs<RecordArray>(ColCatChDescr, row);
    auto* array = new RecordArray(sizeof(ChartHeaderRecord));
    if (!SetObject(ColChDescr, row, array) || !array->setCount(1)) return bad();
    ChartHeaderRecord* h = array->item<ChartHeaderRecord>(0);
    const CatChartDescription* cd = cat && cat->elementSize() == int(sizeof(CatChartDescription))
                                        ? cat->item<CatChartDescription>(0) : nullptr;
    if (!cd) return bad();
    h->catalogue = *cd;

    MediaFile f;
    if (!f.Open(base + ".hdr")) return bad();
    const std::int64_t size = f.ReadAll();
    const char* d = f.data();
    if (size < 48 || !EqualsNoCase(std::string(d, 3).c_str(), "hdr")) return bad();
    Frame fr;
    const bool framed = fr.Parse(d, size);
    // Parse fills chartId before it searches for the separator, so this check runs even on an
    // unterminated frame. The file must belong to the catalogue's chart.
    if (fr.chartId != cd->chartId) return bad();
    h->headerDate = fr.date1;
    std::memcpy(h->edition, fr.edition, 6);
    const ChartHeaderFields& F = kChartHeader;
    // The fixed part of 150 bytes and a separator must fit after the frame.
    if (!framed || size - fr.dataStart < F.minimumBytes()) return bad();
    const char* x = d + fr.dataStart;
    const std::int64_t rest = size - fr.dataStart;
    auto integer = [x](TextField f, int32_t* out) { return ParseIntField(x + f.at, f.width, out); };
    if (!ParseNtoMField(x + F.ntom.at, F.ntom.width, &h->ntomYear, &h->ntomNumber)) h->ntomYear = h->ntomNumber = 0;
    h->code1 = ParseCodeField(x + F.code1.at, F.code1.width);
    h->code2 = ParseCodeField(x + F.code2.at, F.code2.width);
    if (!integer(F.int1, &h->int1) || !integer(F.int2, &h->int2) || !integer(F.tilesAcross, &h->tilesAcross) ||
        !integer(F.tilesDown, &h->tilesDown) || !integer(F.lowTilesAcross, &h->lowTilesAcross) ||
        !integer(F.lowTilesDown, &h->lowTilesDown) || !integer(F.int3, &h->int3) || !integer(F.int4, &h->int4))
        return bad();
    // real1 is optional and may be kNoValue.
    h->real1 = RealOrNone(x + F.real1.at, F.real1.width);
    const int k = FindSectionEnd(x + F.fixedEnd, rest - F.fixedEnd);
    if (k < 0) return bad();
    std::int64_t q = F.fixedEnd + std::int64_t(k) + kSeparatorBytes;
    // The remarks run from q to the next separator.
    const int r = FindSectionEnd(x + q, rest - q);
    if (r < 0) return bad();
    const std::string remarks = TrimField(x + q, r, false, true);
    // Remarks longer than 500 characters after right trimming fail.
    if (remarks.size() > 500) return bad();
    CopyText(h->remarks, sizeof h->remarks, remarks.empty() ? std::string(kNoRemarks) : remarks);
    q += std::int64_t(r) + kSeparatorBytes;
    // The trailing section must hold at least 20 bytes; its digit pair sits at 9..14.
    if (rest - q < F.trailingMinimum) return bad();
    if (!ParseDigitPair(x + q + F.digitPair.at, F.digitPair.width, &h->digitPair1, &h->digitPair2))
        h->digitPair1 = h->digitPair2 = 0;
    return S_OK;
}

// --- plans and notes -----------------------------------------------------------

HRESULT HcrfReader::LoadPlan(int row, int plan) {
    // Plan 0 is the main plan; 1 to planCount are the sub-plans. The chart header must be loaded
    // first.
    auto* hdrs = ObjectAs<RecordArray>(ColChDescr, row);
    const ChartHeaderRecord* h = hdrs && hdrs->elementSize() == int(sizeof(ChartHeaderRecord))
                                     ? hdrs->item<ChartHeaderRecord>(0) : nullptr;
    if (!h) return E_INVALIDARG;
    const int n = h->catalogue.planCount;
    // Plan numbers are written with two digits, so more than 99 plans cannot be named.
    if (plan < 0 || plan > n || n > 99) return E_INVALIDARG;
    // The first call for a row creates per-plan arrays of planCount + 1 slots and marks
    // ColPnCreated. Later calls reuse them, and each load replaces only its own plan's slot.
    if (!Long(ColPnCreated, row)) {
        auto* loaded = new LongArray;
        auto* ntLoaded = new LongArray;
        for (int i = 0; i <= n; ++i) {
            loaded->addLong(0);
            ntLoaded->addLong(0);
        }
        auto* ntDescr = new RecordArray(sizeof(FileDescriptionRecord));
        ntDescr->setCount(n + 1);
        SetObject(ColPnLoaded, row, loaded);
        SetObject(ColPnNtLoaded, row, ntLoaded);
        SetObject(ColPnNtDescr, row, ntDescr);
        for (int col : {ColPnDescr, ColPnGeo2MapLoc, ColPnMap2GeoLoc, ColPnGeo2MapWGS, ColPnMap2GeoWGS,
                        ColPnTestPoints, ColPnVertex, ColPnNotes}) {
            auto* slots = new OwnedArray;
            slots->setSlots(n + 1);
            SetObject(col, row, slots);
        }
        SetLong(ColPnCreated, row, 1);
    }
    const std::string base = Text(ColChDataPath, row);
    // The row's ColChLocate value serves as the flag in every error code of the load.
    const LONG flag = Long(ColChLocate, row);
    HRESULT hr = ReadPlanFile(base, row, plan, flag);
    auto* loaded = ObjectAs<LongArray>(ColPnLoaded, row);
    const LONG planOk = SUCCEEDED(hr) ? 1 : 0;
    if (loaded && plan < loaded->count()) loaded->setAt(&planOk, plan);
    // Notes are read only when the plan succeeds, so otherwise the plan's notes flag keeps its
    // earlier value.
    if (FAILED(hr)) return hr;
    hr = ReadNotesFile(base, row, plan, flag);
    auto* ntLoaded = ObjectAs<LongArray>(ColPnNtLoaded, row);
    const LONG ok = SUCCEEDED(hr) ? 1 : 0;
    if (ntLoaded && plan < ntLoaded->count()) ntLoaded->setAt(&ok, plan);
    return hr;
}

// Fresh containers are put in slot p before the file is opened. A failed read therefore leaves
// empty or partial data in place of any earlier load.
HRESULT HcrfReader::ReadPlanFile(const std::string& base, int row, int p, LONG flag) {
    auto bad = [&] { return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED); };
    OwnedArray* slots[7];
    const int cols[7] = {ColPnDescr, ColPnGeo2MapLoc, ColPnMap2GeoLoc, ColPnGeo2MapWGS, ColPnMap2GeoWGS,
                         ColPnTestPoints, ColPnVertex};
    for (int i = 0; i < 7; ++i) {
        slots[i] = ObjectAs<OwnedArray>(cols[i], row);
        if (!slots[i] || p >= slots[i]->count()) return bad();
    }
    auto* descr = new RecordArray(sizeof(PlanDescriptionRecord));
    slots[0]->put(p, descr);
    // perSub 0 to 3 receive the four coefficient sections in column order, 4 the test points and 5
    // the outline.
    OwnedArray* perSub[6];
    for (int i = 1; i < 7; ++i) {
        perSub[i - 1] = new OwnedArray;
        slots[i]->put(p, perSub[i - 1]);
    }
    if (base.empty()) return bad();
    char suffix[16];
    // The suffix runs from ".P00" to ".P99".
    std::snprintf(suffix, sizeof suffix, ".P%02d", p);
    MediaFile f;
    if (!f.Open(base + suffix)) return bad();
    const std::int64_t size = f.ReadAll();
    const char* d = f.data();
    if (size < 48) return bad();
    Frame fr;
    if (!fr.Parse(d, size)) return bad();
    int32_t frameNumber = 0;
    // A bad frame number only fails the read once a record is written.
    const bool frameNumberOk = ParseIntField(d + kPlanFrameNumber.at, kPlanFrameNumber.width, &frameNumber);

    auto fillFrame = [&](PlanDescriptionRecord* r) {
        r->frameDate1 = fr.date1;
        r->frameDate2 = fr.date2;
        r->frameNumber = frameNumber;
        std::memcpy(r->edition, fr.edition, 6);
    };
    const std::int64_t dataLen = size - fr.dataStart;
    // A main plan whose data is exactly seven separators, 21 bytes, is an empty plan. It gets one
    // record with plan number -1 and a single empty slot in each per-sub-plan array.
    if (p == 0 && dataLen == 21) {
        bool mark = true;
        for (int i = 0; i < 7; ++i) mark = mark && IsSeparatorAt(d + fr.dataStart + 3 * i, 3);
        if (mark) {
            if (!frameNumberOk || !descr->setCount(1)) return bad();
            PlanDescriptionRecord* r = descr->item<PlanDescriptionRecord>(0);
            r->catalogue.code = fr.code;
            CopyText(r->catalogue.chartId, sizeof r->catalogue.chartId, fr.chartId);
            r->catalogue.date = kNoValue;
            r->catalogue.planNumber = -1;
            fillFrame(r);
            for (int i = 0; i < 6; ++i) perSub[i]->setSlots(1);
            return S_OK;
        }
    }
    const CatPlanDescription* catPlan = nullptr;
    // A sub-plan copies its catalogue part from Plan.cat entry p - 1. Plan 0 builds that part from
    // the frame and the block.
    if (p > 0) {
        auto* cp = ObjectAs<RecordArray>(ColCatPnDescr, row);
        catPlan = cp && cp->elementSize() == int(sizeof(CatPlanDescription)) ? cp->item<CatPlanDescription>(p - 1)
                                                                            : nullptr;
        if (!catPlan) return bad();
    }
    // The fields of the block at b, by name.
    constexpr const PlanBlockFields& F = kPlanBlock;
    std::int64_t pos = fr.dataStart;
    int blocks = 0, s = 0;
    // Blocks lie back to back until the end of the file, and the first block's count fixes how
    // many there must be.
    while (pos < size) {
        const std::int64_t rem = size - pos;
        // Trailing bytes too short for a block count as damage, not padding.
        if (rem < F.minimumBytes()) return bad();
        const char* b = d + pos;
        auto code = [&](TextField field) { return ParseCodeField(b + field.at, field.width); };
        auto real = [&](TextField field) { return RealOrNone(b + field.at, field.width); };
        auto text = [&](TextField field) { return TrimField(b + field.at, field.width, false, true); };
        int32_t index = 0, count = 0;
        if (!ParseIntField(b + F.index.at, F.index.width, &index) || !ParseIntField(b + F.count.at, F.count.width, &count))
            return bad();
        if (blocks == 0) {
            if (count < 1) return bad();
            s = count;
            if (!descr->setCount(s)) return bad();
            for (int i = 0; i < 6; ++i) perSub[i]->setSlots(s);
        }
        // A block beyond the declared count fails.
        if (blocks >= s) return bad();
        if (!frameNumberOk) return bad();
        PlanDescriptionRecord* r = descr->item<PlanDescriptionRecord>(blocks);
        if (catPlan) {
            r->catalogue = *catPlan;
        } else {
            r->catalogue.code = fr.code;
            CopyText(r->catalogue.chartId, sizeof r->catalogue.chartId, fr.chartId);
            r->catalogue.date = kNoValue;
            r->catalogue.planNumber = 0;
            if (!ParseIntField(b + F.scale.at, F.scale.width, &r->catalogue.scale)) return bad();
            r->catalogue.code2 = code(F.code2);
            CopyText(r->catalogue.title, sizeof r->catalogue.title, text(F.title));
        }
        fillFrame(r);
        r->subPlanIndex = index;
        r->subPlanCount = count;
        r->projection = code(F.projection);
        CopyText(r->text, sizeof r->text, text(F.text));
        r->real1 = real(F.real1);
        r->real2 = real(F.real2);
        double v[3] = {kNoValue, kNoValue, kNoValue};
        int stored = 0;
        const char* parameter1 = b + F.parameter1.at;
        const char* parameter2 = b + F.parameter2.at;
        // Codes are packed as ParseCodeField does. MC reads a coordinate from the first 7
        // characters of parameter1 and a real from parameter4. TC reads a real, a coordinate from
        // 8 characters of parameter2, and a real. PG reads two coordinates. Unused slots of v stay
        // kNoValue.
        if (r->projection == 0x434D) {  // "MC"
            if (!ParseCoordField(parameter1, F.parameter1Coordinate, &v[0])) return bad();
            v[1] = real(F.parameter4);
            stored = 2;
        } else if (r->projection == 0x4354) {  // "TC"
            v[0] = real(F.parameter1);
            if (!ParseCoordField(parameter2, F.parameter2Coordinate, &v[1])) return bad();
            v[2] = real(F.parameter4);
            stored = 3;
        } else if (r->projection == 0x4750) {  // "PG"
            if (!ParseCoordField(parameter1, F.parameter1Coordinate, &v[0]) ||
                !ParseCoordField(parameter2, F.parameter2Coordinate, &v[1]))
                return bad();
            stored = 2;
        } else {
            // Kept as texts, each followed by a zero.
            r->projection = 0x5A5A;  // "ZZ"
            const TextField texts[4] = {F.parameter1, F.parameter2, F.parameter3, F.parameter4};
            // Each 12-character text takes 13 bytes, 52 in all.
            uint8_t* to = r->projectionParameters;
            for (const TextField& t : texts) {
                std::memcpy(to, b + t.at, size_t(t.width));
                to += t.width + 1;
            }
        }
        // The doubles are copied into the byte array, so no alignment is needed.
        if (stored) std::memcpy(r->projectionParameters, v, sizeof(double) * size_t(stored));
        r->code3 = code(F.code3);
        r->byte218 = uint8_t(b[F.byte218.at]);
        r->code4 = code(F.code4);
        r->code5 = code(F.code5);
        r->code6 = code(F.code6);
        // Only the first character is tested for the absent marker. Otherwise the field must
        // parse, and a blank field reads as 0.
        auto shift = [&](TextField field, char absent, double* out) {
            if (b[field.at] == absent) {
                *out = kNoValue;
                return true;
            }
            return ParseRealField(b + field.at, field.width, out);
        };
        if (!shift(F.latitudeShift, '9', &r->latitudeShift) || !shift(F.longitudeShift, '9', &r->longitudeShift) ||
            !shift(F.real3, ' ', &r->real3) || !shift(F.real4, ' ', &r->real4))
            return bad();
        const int k = FindSectionEnd(b + F.fixedEnd, rem - F.fixedEnd);
        if (k < 0) return bad();
        std::int64_t q = pos + F.fixedEnd + k + kSeparatorBytes;
        constexpr const CoefficientSectionFields& C = kCoefficientSection;
        for (int sec = 0; sec < 4; ++sec) {
            // Each section needs 601 bytes even when absent, since its 598-byte body is skipped
            // either way. An absent section leaves its array empty.
            if (size - q < C.minimumBytes()) return bad();
            auto* coeffs = new DoubleArray;
            perSub[sec]->put(blocks, coeffs);
            if (d[q] != '9') {
                for (int j = 0; j < C.count; ++j) {
                    double c;
                    if (!ParseRealField(d + q + C.width * j, C.width, &c) || coeffs->add(&c) < 0) return bad();
                }
            }
            const int kk = FindSectionEnd(d + q + C.fixedEnd, size - q - C.fixedEnd);
            if (kk < 0) return bad();
            q += C.fixedEnd + kk + kSeparatorBytes;
        }
        auto* outline = new DoubleArray;
        perSub[5]->put(blocks, outline);
        // The outline has no vertex limit here.
        if (!ReadVertices(d, size, &q, -1, outline)) return bad();
        auto* tests = new RecordArray(sizeof(TestPointRecord));
        perSub[4]->put(blocks, tests);
        constexpr const TestPointFields& T = kTestPoint;
        // Test points take 27 bytes each, read while more than 27 bytes remain and no separator
        // comes. The block ends at the separator after them.
        while (size - q > T.size && !IsSeparatorAt(d + q, size - q)) {
            TestPointRecord t{};
            const char* x = d + q;
            if (!ParseCoordField(x + T.latitude.at, T.latitude.width, &t.latitude) ||
                !ParseCoordField(x + T.longitude.at, T.longitude.width, &t.longitude) ||
                !ParseIntField(x + T.first.at, T.first.width, &t.first) ||
                !ParseIntField(x + T.second.at, T.second.width, &t.second) || tests->add(&t) < 0)
                return bad();
            q += T.size;
        }
        if (!IsSeparatorAt(d + q, size - q)) return bad();
        pos = q + kSeparatorBytes;
        ++blocks;
    }
    // Fewer blocks than declared fail, and s == 0 catches a file with no blocks.
    if (blocks != s || s == 0) return bad();
    return S_OK;
}

HRESULT HcrfReader::ReadNotesFile(const std::string& base, int row, int p, LONG flag) {
    auto bad = [&] { return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED); };
    auto* notesSlots = ObjectAs<OwnedArray>(ColPnNotes, row);
    auto* descr = ObjectAs<RecordArray>(ColPnNtDescr, row);
    if (!notesSlots || p >= notesSlots->count() || !descr || p >= descr->count()) return bad();
    auto* notes = new RecordArray(sizeof(NoteEntry));
    notesSlots->put(p, notes);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".N%02d", p);
    MediaFile f;
    if (base.empty() || !f.Open(base + suffix)) return bad();
    const std::int64_t size = f.ReadAll();
    const char* d = f.data();
    // The tag must equal the suffix without its dot: "N03" for plan 3.
    if (size < 48 || !EqualsNoCase(std::string(d, 3).c_str(), suffix + 1)) return bad();
    Frame fr;
    const bool framed = fr.Parse(d, size);
    // The description is recorded even when the frame is unterminated.
    fr.Describe(descr->item<FileDescriptionRecord>(p));
    if (!framed) return bad();
    // Notes are 26 bytes each: four 5-digit integers at 0, 5, 10 and 15, a type code at 20..21,
    // one digit at 22, and three bytes not read. A partial note at the end is ignored.
    for (std::int64_t q = fr.dataStart; size - q >= 26; q += 26) {
        NoteEntry e{};
        const char* x = d + q;
        int32_t digit = 0;
        if (!ParseIntField(x, 5, &e.values[0]) || !ParseIntField(x + 5, 5, &e.values[1]) ||
            !ParseIntField(x + 10, 5, &e.values[2]) || !ParseIntField(x + 15, 5, &e.values[3]) ||
            !ParseIntField(x + 22, 1, &digit))
            return bad();
        e.noteType = ParseCodeField(x + 20, 2);
        e.digit = digit;
        if (notes->add(&e) < 0) return bad();
    }
    return S_OK;
}

// --- palettes ----------------------------------------------------------------

HRESULT HcrfReader::LoadPalettes(int row) {
    // Fresh containers go to the row first, and the palette count stays 0 unless the whole file
    // succeeds.
    const LONG flag = Long(ColChLocate, row);
    auto* descr = new RecordArray(sizeof(FileDescriptionRecord));
    auto* types = new LongArray;
    auto* ids = new LongArray;
    auto* entries = new OwnedArray;
    auto* mult = new OwnedArray;
    auto* chr = new RecordArray(sizeof(LookupEntry));
    auto* lor = new RecordArray(sizeof(LookupEntry));
    SetObject(ColPalDescr, row, descr);
    SetObject(ColPalType, row, types);
    SetObject(ColPalID, row, ids);
    SetObject(ColPalEntry, row, entries);
    SetObject(ColPalMult, row, mult);
    SetObject(ColCHRLookup, row, chr);
    SetObject(ColLORLookup, row, lor);
    SetLong(ColChPalCount, row, 0);
    auto bad = [&] { return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED); };

    const std::string base = Text(ColChDataPath, row);
    MediaFile f;
    if (base.empty() || !f.Open(base + ".pal")) return bad();
    const std::int64_t size = f.ReadAll();
    const char* d = f.data();
    if (size < 48 || !EqualsNoCase(std::string(d, 3).c_str(), "pal")) return bad();
    Frame fr;
    const bool framed = fr.Parse(d, size);
    if (descr->setCount(1)) fr.Describe(descr->item<FileDescriptionRecord>(0));
    if (!framed) return bad();
    int palettes = 0;
    std::int64_t pos = fr.dataStart;
    // Each block head holds a type at 0, a subtype at 1, a 16-bit length at 2 that counts the
    // head, a 16-bit count at 4 and an id at 6. Entries start at 8. A block longer than what is
    // left ends the walk without error.
    while (size - pos > 8) {
        const char* b = d + pos;
        const std::int64_t len = Le16(b + 2);
        if (len > size - pos) break;
        const uint8_t type = uint8_t(b[0]);
        // Colour table: n entries, each an index byte and three colour bytes. The length must
        // cover 8 + 4n, so n = 3 needs 20 bytes.
        if (type == 0x00) {
            const int n = Le16(b + 4);
            if (len < 8 + 4 * std::int64_t(n)) return bad();
            auto* table = new RecordArray(sizeof(RgbQuad));
            auto* bits = new BitSet;
            table->setCount(256);
            bits->resize(257);
            for (int k = 0; k < n; ++k) {
                const auto* e = reinterpret_cast<const uint8_t*>(b + 8 + 4 * k);
                // An index byte cannot exceed 255, so it stays inside the 256-entry table. The
                // colour bytes are stored in reverse order with a zero fourth byte, and the bit
                // marks the index as defined.
                RgbQuad* q = table->item<RgbQuad>(e[0]);
                *q = {e[3], e[2], e[1], 0};
                bits->set(e[0], true);
            }
            // The block's subtype and id bytes are kept per palette.
            types->addLong(uint8_t(b[1]));
            ids->addLong(uint8_t(b[6]));
            TableObject* t = table;
            TableObject* m = bits;
            entries->add(&t);
            mult->add(&m);
            ++palettes;
        } else if (type == 0xFF) {
            const int kind = uint8_t(b[1]);
            if (len < 9 || kind < 1 || kind > 4) return bad();
            // Kinds 1 and 3 fill the LOR table, 2 and 4 the CHR table. The target is emptied
            // first, so the last block for each table wins.
            RecordArray* target = (kind == 1 || kind == 3) ? lor : chr;
            target->setCount(0);
            const int m = Le16(b + 4);
            std::int64_t q = 8;
            // Entry sizes by kind byte, counting that byte. Kind 4 takes 5 bytes: a colour, a
            // 16-bit count and a second colour. Kind 7 has no payload.
            static const int kSizes[8] = {0, 4, 2, 3, 5, 3, 4, 1};
            for (int k = 0; k < m; ++k) {
                const int ek = q < len ? uint8_t(b[q]) : 0;
                // An entry outside the block or of unknown kind empties the table and fails the
                // file.
                if (q >= len || ek < 1 || ek > 7 || len - q < kSizes[ek]) {
                    target->setCount(0);
                    return bad();
                }
                const auto* u = reinterpret_cast<const uint8_t*>(b + q);
                LookupEntry e{uint8_t(ek), 0, 0, 0, 0};
                switch (ek) {
                case 1: e.colour1 = u[1]; e.count = uint16_t(u[2] | u[3] << 8); break;
                case 2: e.colour1 = u[1]; break;
                case 3: e.colour1 = u[1]; e.colour2 = u[2]; break;
                case 4: e.colour1 = u[1]; e.count = uint16_t(u[2] | u[3] << 8); e.colour2 = u[4]; break;
                case 5: e.colour1 = u[1]; e.colour2 = u[2]; break;
                case 6: e.colour1 = u[1]; e.colour2 = u[2]; e.colour3 = u[3]; break;
                default: break;
                }
                target->add(&e);
                q += kSizes[ek];
            }
        } else {
            return bad();
        }
        // A block shorter than its own head would never advance.
        pos += len < 4 ? 4 : len;
    }
    // At least one colour table is required.
    if (palettes == 0) return bad();
    SetLong(ColChPalCount, row, palettes);
    return S_OK;
}

// --- raster --------------------------------------------------------------------

namespace {
// Parses 8-byte entries into a tile table of across x down elements; false on
// an entry outside the grid or a CRC different from the trailer.
bool ParseTileIndex(const char* entries, std::int64_t length, int across, int down, uint32_t expected,
                    RecordArray* table, BitSet* bits) {
    // Entries are 8 bytes: a column byte, a row byte, a 16-bit length and a 32-bit offset, stored
    // at cell row * across + column. With across 10, column 3 row 2 fills cell 23. A repeated cell
    // overwrites the earlier entry and sets its bit once, so callers must check the bit count.
    const int n = across * down;
    if (!table->setCount(n) || !bits->resize(n)) return false;
    uint32_t crc = 0;
    std::int64_t q = 0;
    for (; length - q >= 8; q += 8) {
        const auto* e = reinterpret_cast<const uint8_t*>(entries + q);
        if (e[0] >= across || e[1] >= down) break;
        const int i = e[1] * across + e[0];
        TileInfo* t = table->item<TileInfo>(i);
        t->length = uint16_t(e[2] | e[3] << 8);
        t->zero = 0;
        t->offset = Le32(entries + q + 4);
        bits->set(i, true);
    }
    // Success needs the loop to have run out of whole entries rather than stopped on one outside
    // the grid. Fewer than 8 trailing bytes are tolerated, and the CRC covers only the entries
    // consumed.
    bool ok = length - q < 8;
    if (ok) {
        crc = Crc32Update(0, entries, size_t(q));
        ok = crc == expected;
    }
    if (!ok) {
        table->setCount(0);
        bits->clear();
    }
    return ok;
}
}  // namespace

// Needs the chart header. Replaces the tile containers of the chosen resolution, and sets the
// loaded flag to 1 only when both the index and the tiles load.
HRESULT HcrfReader::LoadRaster(int row, bool low) {
    auto* hdrs = ObjectAs<RecordArray>(ColChDescr, row);
    const ChartHeaderRecord* h = hdrs && hdrs->elementSize() == int(sizeof(ChartHeaderRecord))
                                     ? hdrs->item<ChartHeaderRecord>(0) : nullptr;
    if (!h) return E_INVALIDARG;
    const LONG flag = Long(ColChLocate, row);
    const std::string id = Text(ColChartID, row);
    if (low) {
        SetObject(ColLRChTilesInfo, row, new RecordArray(sizeof(TileInfo)));
        SetObject(ColLRChTilesData, row, new OwnedArray);
        SetLong(ColLRasterLoaded, row, 0);
    } else {
        SetObject(ColRChTilesInfo, row, new RecordArray(sizeof(TileInfo)));
        SetObject(ColRUpTilesInfo, row, new RecordArray(sizeof(TileInfo)));
        SetObject(ColRUpdatedTiles, row, new BitSet);
        SetObject(ColRChTilesData, row, new OwnedArray);
        SetObject(ColRUpTilesData, row, new OwnedArray);
        SetLong(ColRasterLoaded, row, 0);
    }
    bool updates = false;
    HRESULT hr = ReadTileIndex(row, low, flag, id.c_str(), &updates);
    if (SUCCEEDED(hr)) hr = LoadTiles(row, low, flag, id.c_str(), updates);
    SetLong(low ? ColLRasterLoaded : ColRasterLoaded, row, SUCCEEDED(hr) ? 1 : 0);
    return hr;
}

HRESULT HcrfReader::ReadTileIndex(int row, bool low, LONG flag, const char* id, bool* haveUpdates) {
    *haveUpdates = false;
    // LoadRaster has checked that the header exists.
    const ChartHeaderRecord* h = ObjectAs<RecordArray>(ColChDescr, row)->item<ChartHeaderRecord>(0);
    const int across = low ? h->lowTilesAcross : h->tilesAcross;
    const int down = low ? h->lowTilesDown : h->tilesDown;
    // Column and row are single bytes in the index: a grid beyond 256 cannot be complete.
    if (across < 1 || across > kMaxTilesPerSide || down < 1 || down > kMaxTilesPerSide)
        return Fail(flag, kReasonMalformed, id, E_ACCESSDENIED);
    const std::string base = Text(ColChDataPath, row);
    MediaFile f;
    if (base.empty() || !f.Open(base + (low ? ".LOI" : ".CHI")))
        return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);
    // The last 4 bytes hold the CRC of the index entries before them.
    const std::int64_t size = f.Size() > 0 ? f.ReadAll() : 0;
    if (size < 4) return Fail(flag, kReasonMalformed, nullptr, E_ACCESSDENIED);

    auto* upInfo = low ? nullptr : ObjectAs<RecordArray>(ColRUpTilesInfo, row);
    auto* upBits = low ? nullptr : ObjectAs<BitSet>(ColRUpdatedTiles, row);
    bool updateParsed = false;
    const std::string upBase = Text(ColChUpdatePath, row);
    // The update index is read only for full resolution, with an update volume and an update path.
    // Its failures are reported but never fail the load.
    if (!low && upInfo && upBits && Object(ColUpdateVolume, row) && !upBase.empty()) {
        MediaFile u;
        if (u.Open(upBase + ".UPI")) {
            const std::int64_t usize = u.Size() > 0 ? u.ReadAll() : 0;
            if (usize < 4) {
                Report(ErrorCode(flag, kReasonMalformed), id);
            } else if (!ParseTileIndex(u.data(), usize - 4, across, down, Le32(u.data() + usize - 4), upInfo,
                                       upBits)) {
                Report(ErrorCode(flag, kReasonMalformed), id);
            } else {
                updateParsed = true;
            }
        } else if (const DWORD a = GetFileAttributesA((upBase + ".UPI").c_str());
                   a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            // Only a missing index means no updates: one that is there but
            // cannot be opened drops them, and that is said.
            Report(ErrorCode(flag, kReasonMalformed), id);
        }
    }
    auto* info = ObjectAs<RecordArray>(low ? ColLRChTilesInfo : ColRChTilesInfo, row);
    BitSet present;
    if (!info || !ParseTileIndex(f.data(), size - 4, across, down, Le32(f.data() + size - 4), info, &present))
        return Fail(flag, kReasonMalformed, id, E_ACCESSDENIED);
    // The main index must define every cell of the grid.
    if (present.count() != across * down) {
        info->setCount(0);
        return Fail(flag, kReasonMalformed, id, E_ACCESSDENIED);
    }
    // Checks the merged index. Each cell takes the update entry when its bit is set and the main
    // entry otherwise, re-encoded with offsets as a running sum of lengths, as if the tiles lay
    // back to back. Lengths 100 then 50 give offsets 0 and 100. The CRC must equal CatCRC32CIF; a
    // mismatch drops only the updates.
    if (updateParsed) {
        uint32_t crc = 0, running = 0;
        for (int i = 0; i < across * down; ++i) {
            const TileInfo* t = upBits->test(i) ? upInfo->item<TileInfo>(i) : info->item<TileInfo>(i);
            uint8_t e[8] = {uint8_t(i % across), uint8_t(i / across), uint8_t(t->length), uint8_t(t->length >> 8),
                            uint8_t(running), uint8_t(running >> 8), uint8_t(running >> 16), uint8_t(running >> 24)};
            crc = Crc32Update(crc, e, 8);
            running += t->length;
        }
        if (crc != uint32_t(Long(ColCatCRC32CIF, row))) {
            Report(ErrorCode(flag, kReasonUpdate), id);
            upInfo->setCount(0);
            upBits->clear();
        }
    }
    *haveUpdates = upInfo && upInfo->count() > 0;
    // Index problems in the update files never reach the caller; only the main index fails the
    // load.
    return S_OK;
}

// Copies each tile's bytes from .CHR or .LOR into its own array at cell i. The CRC of all tile
// bytes in index order must match the file's last 4 bytes, or the load fails. With updates, tiles
// whose bit is set also come from .UPR. Their CRC must match that file's trailer, and the merged
// sequence must match CatCRC32RDF. Any update problem drops only the updates.
HRESULT HcrfReader::LoadTiles(int row, bool low, LONG flag, const char* id, bool haveUpdates) {
    const ChartHeaderRecord* h = ObjectAs<RecordArray>(ColChDescr, row)->item<ChartHeaderRecord>(0);
    const int n = low ? h->lowTilesAcross * h->lowTilesDown : h->tilesAcross * h->tilesDown;
    auto bad = [&] { return Fail(flag, kReasonMalformed, id, E_ACCESSDENIED); };
    MediaFile f;
    const std::string base = Text(ColChDataPath, row);
    if (!f.Open(base + (low ? ".LOR" : ".CHR"))) return bad();
    const std::int64_t size = f.Size();
    if (size < 4 || f.ReadAll() != size) return bad();
    const std::int64_t dataSize = size - 4;
    // An update tile file that is missing or short spoils only the updates:
    // they are dropped and the chart stays displayable from its own tiles, as
    // for every other bad update.
    MediaFile u;
    // usize stays 0 without updates; udataSize is then used only after haveUpdates has been
    // cleared.
    std::int64_t usize = 0;
    bool updatesUnreadable = false;
    if (haveUpdates) {
        updatesUnreadable = !u.Open(Text(ColChUpdatePath, row) + ".UPR");
        if (!updatesUnreadable) {
            usize = u.Size();
            updatesUnreadable = usize < 4 || u.ReadAll() != usize;
        }
    }
    const std::int64_t udataSize = usize - 4;
    auto* info = ObjectAs<RecordArray>(low ? ColLRChTilesInfo : ColRChTilesInfo, row);
    auto* data = ObjectAs<OwnedArray>(low ? ColLRChTilesData : ColRChTilesData, row);
    auto* upInfo = low ? nullptr : ObjectAs<RecordArray>(ColRUpTilesInfo, row);
    auto* upBits = low ? nullptr : ObjectAs<BitSet>(ColRUpdatedTiles, row);
    auto* upData = low ? nullptr : ObjectAs<OwnedArray>(ColRUpTilesData, row);
    // ReadTileIndex has filled exactly n entries; a count that differs fails.
    if (!info || !data || info->count() != n || !data->setSlots(n)) return bad();
    if (haveUpdates && (!upInfo || !upBits || !upData || upInfo->count() != n || !upData->setSlots(n))) return bad();
    // Also clears haveUpdates, so the remaining cells skip update work and the final update check
    // is not made.
    auto dropUpdates = [&] {
        upInfo->setCount(0);
        upBits->clear();
        upData->reset();
        haveUpdates = false;
    };
    if (updatesUnreadable) {
        Report(ErrorCode(flag, kReasonMalformed), id);
        dropUpdates();
    }
    uint32_t crcMain = 0, crcUp = 0, crcMerged = 0;
    for (int i = 0; i < n; ++i) {
        const TileInfo* t = info->item<TileInfo>(i);
        // Each tile must lie before the 4-byte trailer.
        if (std::int64_t(t->offset) + t->length > dataSize) return bad();
        const char* s = f.data() + t->offset;
        auto* stream = new RecordArray(1);
        if (!stream->assignBytes(s, t->length)) {
            delete stream;
            return bad();
        }
        data->put(i, stream);
        crcMain = Crc32Update(crcMain, s, t->length);
        // Without updates, the merged CRC is not kept.
        if (!haveUpdates) continue;
        if (!upBits->test(i)) {
            crcMerged = Crc32Update(crcMerged, s, t->length);
            continue;
        }
        const TileInfo* ut = upInfo->item<TileInfo>(i);
        // An update tile outside its file drops all updates; the main tile already stored for the
        // cell stays.
        if (std::int64_t(ut->offset) + ut->length > udataSize) {
            Report(ErrorCode(flag, kReasonMalformed), id);
            dropUpdates();
            continue;
        }
        const char* us = u.data() + ut->offset;
        auto* ustream = new RecordArray(1);
        ustream->assignBytes(us, ut->length);
        upData->put(i, ustream);
        crcUp = Crc32Update(crcUp, us, ut->length);
        crcMerged = Crc32Update(crcMerged, us, ut->length);
    }
    // A main CRC mismatch fails the load, whatever happened to the updates.
    if (crcMain != Le32(f.data() + dataSize)) return Fail(flag, kReasonTileCrc, id, E_ACCESSDENIED);
    if (haveUpdates && (crcUp != Le32(u.data() + udataSize) || crcMerged != uint32_t(Long(ColCatCRC32RDF, row)))) {
        Report(ErrorCode(flag, kReasonUpdate), id);
        dropUpdates();
    }
    return S_OK;
}

}  // namespace rasterdb
