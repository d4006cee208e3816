// The vector chart engine's interfaces: the chart database, its data sets
// (chart cells), their objects with attributes, slaves and relations, the
// queries that select objects by region, scale and filters, the dictionary
// of object classes and attributes, shared-edge geometry and the picture
// store.  The engine itself is an outside component (our stand-in lives in
// outside/chartengine); the safety check, the presentation rules, the chart
// information views, the 3D view and the installers call it through these
// declarations only.
//
// Every interface derives from IUnknown (none is dual) and every member
// returns an HRESULT; members are listed in slot order.  Where a member
// hands out one item per call, S_OK means an item came and anything else
// ends the enumeration.  [out] BSTRs, VARIANTs and SAFEARRAYs belong to the
// caller; interface pointers are reference counted.
//
// Units: positions are `nrm` (interfaces/geo.h), map positions are POINT and
// RECT in the dots of the projection handed in (x eastward, y northward;
// a RECT is two POINTs, left/top first).  Scales are denominators
// (25000 for 1:25,000).
//
// 64-bit note: records that hold a pointer (_TObjectPriorityIndexEntry's
// pszFormula, and the geometry records of interfaces/geo.h) widen that field
// to pointer size; their 32-bit sizes are not kept.  Records without
// pointers keep their exact layout (asserted below).
#pragma once

#include <cstddef>

#include "interfaces/geo.h"
#include "interfaces/geoprojection.h"
#include "platform/com.h"

// --- the database object ---------------------------------------------------
// The chart engine's database class (created by the registration program
// and by hosts).
inline constexpr CLSID CLSID_GeoDatabase{0xB8033801, 0xCE84, 0x11D3, {0x91, 0x02, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B}};
inline constexpr const char* kProgIdGeoDatabase = "ChartEngine.GeoDatabase.1";
// A database object answering this IID is a library database (it holds
// library data sets rather than chart cells); the stand-in's databases never do.
inline constexpr IID IID_GeoLibraryDatabase{0xB8033802, 0xCE84, 0x11D3, {0x91, 0x02, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B}};
// An interface whose first method (out object, 0) gives the library object
// behind a database; the library test of the chart information views asks it.
inline constexpr IID IID_GeoLibraryProvider{0x1EA02005, 0xE5E0, 0x11D3, {0xB2, 0x5F, 0x00, 0x10, 0x5A, 0x1F, 0xEB, 0xD3}};

// Topics (the kind of a database or data set, IGeoDatabase::get_TopicID).
// Electronic navigational charts (S-57 cells): units of depths and heights
// are metres, lengths nautical miles, angles degrees.
inline constexpr GUID GUID_PelagonTopic{0x4C0D7C80, 0xBE95, 0x11D2, {0x8D, 0x71, 0x00, 0x80, 0x48, 0xC2, 0x19, 0xD3}};
// Vector product format databases, as the registration program records them.
inline constexpr GUID GUID_VpfTopic{0xB1A71F40, 0xE933, 0x11D3, {0x91, 0x02, 0x00, 0x10, 0x5A, 0x1F, 0xEC, 0x4B}};
// Chart supplementary information: eight zero bytes, "CSI", five zero bytes.
inline constexpr GUID GUID_CsiTopic{0x00000000, 0x0000, 0x0000, {0x43, 0x53, 0x49, 0x00, 0x00, 0x00, 0x00, 0x00}};

// Registry (below HKLM "SOFTWARE\Zelmar"): a database registered under a
// name lies in the folder of "VPF\Enum\<name>" value "Path", with the topic
// in value "TopicID" and the cache folder in "CachePath".
inline constexpr const char* kGeoDatabaseEnumKey = "SOFTWARE\\Zelmar\\VPF\\Enum";

// --- identifiers ---------------------------------------------------------
// A data set's GUID: eight zero bytes (Data1, Data2, Data3), then its name
// as up to eight 8-bit characters (the cell file's base name, e.g.
// "AA5C1ABI"), zero-padded.  An object's GUID carries the same last eight
// bytes; its Data1 is the object's record number in the data set (unique
// there, never 0), Data2 the record kind (GDB_RCNM_*), Data3 0.  So an
// object's data set GUID is its own GUID with the first eight bytes zeroed,
// and a link to another object of the same data set is a replaced Data1.
// A shared edge's GUID (TMapMetrics_TPC_Chain::id) is built the same way
// with Data2 = GDB_RCNM_EDGE.
inline constexpr WORD GDB_RCNM_FEATURE = 100;
inline constexpr WORD GDB_RCNM_NODE_ISOLATED = 110;
inline constexpr WORD GDB_RCNM_NODE_CONNECTED = 120;
inline constexpr WORD GDB_RCNM_EDGE = 130;

// --- records ---------------------------------------------------------------
// One entry of an object priority index (IGeoDatabase::CreateObjectPriorityIndex):
// objects of class ObjectClassCode whose metrics type t has bit (1 << t) set
// in GeometryMask get Priority.  pszFormula is reserved (null).
// 64-bit: pszFormula widens to 8 bytes (the 32-bit record is 16 bytes).
struct _TObjectPriorityIndexEntry {
    ULONG ObjectClassCode;
    ULONG GeometryMask;
    ULONG Priority;
    LPSTR pszFormula;
};
static_assert(offsetof(_TObjectPriorityIndexEntry, Priority) == 8);
static_assert(offsetof(_TObjectPriorityIndexEntry, pszFormula) == 16 || offsetof(_TObjectPriorityIndexEntry, pszFormula) == 12);
using TObjectPriorityIndexEntry = _TObjectPriorityIndexEntry;
// GeometryMask bits: points 2, lines 4, areas 8, 3D points 64 (78 = all four).
inline constexpr ULONG GDB_GEOMETRY_ALL = (1u << egtPoint) | (1u << egtLines) | (1u << egtAreas) | (1u << egt3DPoints);

// A level of the database: data sets of one navigational purpose with the
// range of scales they serve.
struct _GDB_LEVEL_DESCRIPTION {
    LONG m_idLevel;
    ULONG m_dwMinScale;
    ULONG m_dwMaxScale;
};
static_assert(sizeof(_GDB_LEVEL_DESCRIPTION) == 12 && offsetof(_GDB_LEVEL_DESCRIPTION, m_dwMaxScale) == 8);
using GDB_LEVEL_DESCRIPTION = _GDB_LEVEL_DESCRIPTION;

// The data set description (IGeoDataSet::get_Description and
// IGeoDatabase::GetDataSetDescription): a one-dimensional SAFEARRAY of
// VT_UI1 holding this record, little-endian, packed.  Texts are
// zero-terminated Windows-1251.  Dates are FILETIMEs (all zero when unknown).
#pragma pack(push, 1)
struct GeoDataSetDescription {
    BYTE guid[16];                // the data set's GUID; bytes 8..15 its name (a library's name)
    LONG lScale;                  // 16: compilation scale denominator
    LONG lLevel;                  // 20: level (navigational purpose 1..6)
    WORD wEdition;                // 24: edition number
    WORD wUpdate;                 // 26: update number
    FILETIME ftUpdateApplication; // 28: update application date
    FILETIME ftIssue;             // 36: issue date
    LONG lUpdatesApplied;         // 44: number of update files applied
    LONG lAgency;                 // 48: producing agency code
    LONG lSourceAgency;           // 52: source producing agency code
    LONG lReserved;               // 56
    char szSourceId[252];         // 60: source identification code
    BYTE bFlags;                  // 312: GDB_DSFLAG_*
    BYTE abReserved[3];           // 313
    char szFileName[256];         // 316: data set file name (e.g. "AA5C1ABI.000")
    LONG lIntendedUsage;          // 572: intended usage (navigational purpose)
};
#pragma pack(pop)
static_assert(sizeof(GeoDataSetDescription) == 576);
static_assert(offsetof(GeoDataSetDescription, lScale) == 16 && offsetof(GeoDataSetDescription, wEdition) == 24);
static_assert(offsetof(GeoDataSetDescription, ftUpdateApplication) == 28 && offsetof(GeoDataSetDescription, ftIssue) == 36);
static_assert(offsetof(GeoDataSetDescription, lAgency) == 48 && offsetof(GeoDataSetDescription, lSourceAgency) == 52);
static_assert(offsetof(GeoDataSetDescription, szSourceId) == 60 && offsetof(GeoDataSetDescription, bFlags) == 312);
static_assert(offsetof(GeoDataSetDescription, szFileName) == 316 && offsetof(GeoDataSetDescription, lIntendedUsage) == 572);
inline constexpr BYTE GDB_DSFLAG_TERMINATED = 0x01;
inline constexpr BYTE GDB_DSFLAG_NEW_EDITION = 0x02;

// The data set header (IGeoDataSet::get_Header): a VARIANT holding a
// one-dimensional SAFEARRAY of VARIANTs, lower bound 0, GDB_DSHDR_COUNT
// entries, filled from the cell's data set identification and parameter
// records.  A value the cell lacks is VT_EMPTY.
enum GeoDataSetHeaderEntry : LONG {
    GDB_DSHDR_EXPP = 0,            // VT_UI1 exchange purpose (1 new, 2 revision)
    GDB_DSHDR_INTU = 1,            // VT_UI1 intended usage
    GDB_DSHDR_DSNM = 2,            // VT_BSTR data set file name
    GDB_DSHDR_EDTN = 3,            // VT_UI2 edition number
    GDB_DSHDR_UPDN = 4,            // VT_UI2 update number
    GDB_DSHDR_UADT = 5,            // VT_DATE update application date
    GDB_DSHDR_ISDT = 6,            // VT_DATE issue date
    GDB_DSHDR_STED = 7,            // VT_R4 edition number of S-57
    GDB_DSHDR_PRSP = 8,            // VT_UI1 product standard
    GDB_DSHDR_PSDN = 9,            // VT_BSTR product standard description
    GDB_DSHDR_PRED = 10,           // VT_BSTR product standard edition
    GDB_DSHDR_AGEN = 11,           // VT_UI2 producing agency code
    GDB_DSHDR_SOURCE_AGEN = 12,    // VT_UI2 source producing agency code
    GDB_DSHDR_SOURCE_ID = 13,      // VT_BSTR source identification code
    GDB_DSHDR_PROF = 14,           // VT_UI1 application profile
    GDB_DSHDR_COMT = 15,           // VT_BSTR comment of the identification record
    GDB_DSHDR_DSTR = 16,           // VT_UI1 data structure
    GDB_DSHDR_AALL = 17,           // VT_UI1 lexical level of ATTF
    GDB_DSHDR_NALL = 18,           // VT_UI1 lexical level of NATF
    GDB_DSHDR_NOMR = 19,           // VT_I4 number of meta records
    GDB_DSHDR_NOGR = 20,           // VT_I4 number of geo records
    GDB_DSHDR_NOED = 21,           // VT_I4 number of edge records
    GDB_DSHDR_TITLE = 22,          // VT_BSTR chart title
    GDB_DSHDR_HDAT = 23,           // VT_UI1 horizontal datum
    GDB_DSHDR_DUNI = 24,           // VT_UI1 depth units
    GDB_DSHDR_HUNI = 25,           // VT_UI1 height units
    GDB_DSHDR_PUNI = 26,           // VT_UI1 positional accuracy units
    GDB_DSHDR_VDAT = 27,           // VT_UI1 vertical datum (a VERDAT value)
    GDB_DSHDR_SDAT = 28,           // VT_UI1 sounding datum (a VERDAT value)
    GDB_DSHDR_CSCL = 29,           // VT_I4 compilation scale
    GDB_DSHDR_COUN = 30,           // VT_UI1 coordinate units
    GDB_DSHDR_COMF = 31,           // VT_I4 coordinate multiplication factor
    GDB_DSHDR_SOMF = 32,           // VT_I4 3-D (sounding) multiplication factor
    GDB_DSHDR_PARAM_COMT = 33,     // VT_BSTR comment of the parameter record
    GDB_DSHDR_COUNT = 34
};

// Property numbers of IGeoDataSet::get_Property.
enum GeoDataSetProperty : LONG {
    GDB_DSPROP_PATH = 1,           // VT_BSTR the cell file's path
    GDB_DSPROP_UPDATES = 2,        // VT_I4 total number of update files applied
    GDB_DSPROP_OBJECTS = 3         // VT_I4 number of feature objects
};

// Property numbers of IGeoObject::get_Property.
enum GeoObjectProperty : LONG {
    GDB_OBJPROP_FLAGS = 0,         // VT_UI4 GDB_OBJFLAG_* bits
    GDB_OBJPROP_LNAM = 1,          // VT_BSTR the feature's long name as 16 hex digits
                                   //   (agency 4, feature id 8, subdivision 4)
    GDB_OBJPROP_VERSION = 2,       // VT_I4 record version (1 = as issued)
    GDB_OBJPROP_ACRONYM = 3        // VT_BSTR the object class acronym
};
inline constexpr ULONG GDB_OBJFLAG_HIDDEN = 0x001;     // not to be listed for the user
inline constexpr ULONG GDB_OBJFLAG_INSERTED = 0x100;   // inserted by an update
inline constexpr ULONG GDB_OBJFLAG_MODIFIED = 0x200;   // changed by an update
inline constexpr ULONG GDB_OBJFLAG_MANUAL = 0x400;     // changed by a manual correction

// Attribute types (IGeoAttribute::get_Type, IGeoDatabaseDictionary::GetAttributeType).
enum GeoAttributeType : LONG {
    GDB_ATTR_ENUM = 1,     // one enumerated value: VT_UI1 (VT_UI2 above 255); GetValue 2 bytes
    GDB_ATTR_LIST = 2,     // enumerated values: VT_ARRAY|VT_UI1 (VT_UI2 above 255);
                           //   GetValue: unsigned 16-bit count, then the values as 16-bit
    GDB_ATTR_FLOAT = 3,    // VT_R4; GetValue 8 bytes double (4 bytes: float)
    GDB_ATTR_INTEGER = 4,  // VT_I4; GetValue 4 bytes (2 bytes: truncated to 16 bits)
    GDB_ATTR_TEXT = 8      // VT_BSTR; GetValue zero-terminated Windows-1251 text
};
// Attribute codes the engine adds beside S-57's: links to a depth area of the
// same data set (Data1 of its GUID as a 4-byte integer; -1 for none).
inline constexpr LONG GDB_ATTR_DEPTH_AREA_LINK = 32000;
inline constexpr LONG GDB_ATTR_SAFETY_LINK = 32001;
// Value that GetValue writes for an absent double.
inline constexpr double GDB_NO_DOUBLE = 1.7976931348623157e308;

// Query status: Next after Break.
inline constexpr HRESULT IGeoDatabaseQuery_S_BROKEN = 0x00040201;

// Results of IGeoDatabaseQueryFilter::CheckGeoObject (*pdwResult).
inline constexpr ULONG GDB_QF_REJECT = 0;
inline constexpr ULONG GDB_QF_ACCEPT = 1;

// Chain flags of TMapMetrics_TPC_Chain::dwFlags as the engine sets them.
// TMM_CHAIN_SHARED_EDGE (8, interfaces/geo.h): the chain is an edge of the
// data set's topology, which other objects may share; the presentation rules
// clear it where another object draws the edge.  GDB_CHAIN_NOT_BOUNDARY (4):
// the edge is masked for this object or lies on the data limit, so it is no
// real boundary of it.
inline constexpr ULONG GDB_CHAIN_NOT_BOUNDARY = 4;
// A chain's abReserved[0] (and a point's TMapMetrics_PNT::abReserved[0]) is
// the quality of position (QUAPOS) of its primitive, 0 when unknown.

// The geometry array of IGeoObject::get_Metrics: a one-dimensional SAFEARRAY
// of VT_UI1 read as little-endian 32-bit words:
//   word 0: 0 for 2-D geometry, 2 for 3D points;  word 1: the metrics type
//   (egtPoint, egtLines, egtAreas, egt3DPoints);  words 2..5: the bounding
//   GeoRect (SW.La, SW.Fi, NE.La, NE.Fi);  words 6..9: 0;  word 10: n.
//   egtPoint:    n = 1, then {La, Fi} from word 11.
//   egt3DPoints: n points {La, Fi, Z double (metres)}, 16 bytes each, from word 11.
//   egtLines, egtAreas: n polylines or rings, their n point counts from
//                word 11, then all points {La, Fi} one after the other.
inline constexpr ULONG GDB_METRICS_HEADER_WORDS = 11;

struct IGeoDatabase;
struct IGeoDataSet;
struct IGeoDataSetIterator;
struct IGeoDatabaseQuery;
struct IGeoDatabaseQueryFilter;
struct IGeoObject;
struct IGeoObjectIterator;
struct IGeoAttribute;
struct IEnumGeoAttribute;
struct IEnumGeoObjectRelations;

// --- interfaces --------------------------------------------------------------
struct IGeoDatabase : IUnknown {
    ZL_IID(0x253F1301, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT put_TopicID(GUID* pguid) = 0;
    virtual HRESULT get_TopicID(GUID* pguid) = 0;
    // Opens the database of that name (registry, see kGeoDatabaseEnumKey).
    virtual HRESULT Initialize(BSTR bstrLabel) = 0;
    virtual HRESULT GetDataSetByName(BSTR bstrName, IGeoDataSet** ppIGeoDataSet) = 0;
    virtual HRESULT GetDataSetByGUID(GUID* pguid, IGeoDataSet** ppIGeoDataSet) = 0;
    virtual HRESULT GetDataSetDescription(GUID* pguid, SAFEARRAY** ppsaDescription) = 0;
    virtual HRESULT GetObjectByGUID(GUID* pguid, IGeoObject** ppIGeoObject) = 0;
    virtual HRESULT CreateQuery(IGeoDatabaseQuery** ppIGeoDatabaseQuery) = 0;
    // rgcFetched receives (appended) the parts of the requested cover that
    // data sets of the scale range cover; the caller frees it through Geokit.
    virtual HRESULT GetCoverage(GeoCover* rgcRequested, ULONG dwScaleMin, ULONG dwScaleMax, GeoCover* rgcFetched) = 0;
    virtual HRESULT CreateObjectPriorityIndex(ULONG nEntries, _TObjectPriorityIndexEntry* paObjectPriorityIndex,
                                              ULONG* pdwCookie) = 0;
    virtual HRESULT DeleteObjectPriorityIndex(ULONG dwCookie) = 0;
    virtual HRESULT CreateDataSetIterator(IGeoDataSetIterator** ppIGeoDataSetIterator) = 0;
    virtual HRESULT GetLevelsNumber(ULONG* pcLevels) = 0;
    virtual HRESULT GetLevelsDescription(ULONG cLevelsRequsted, ULONG* pcLevelsFetched,
                                         _GDB_LEVEL_DESCRIPTION* paLevelsDescription) = 0;
    virtual HRESULT get_Name(BSTR* pbstrName) = 0;
};

struct IGeoDataSet : IUnknown {
    ZL_IID(0x253F1304, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IGeoDatabase** ppgdbOwner) = 0;
    virtual HRESULT get_TopicID(GUID* pguid) = 0;
    virtual HRESULT get_GUID(GUID* pguid) = 0;
    virtual HRESULT get_Scale(ULONG* pdwScale) = 0;
    virtual HRESULT get_Boundaries(GeoRect* grcBoundaries) = 0;
    // Appends the data set's cover to the caller's (freed through Geokit).
    virtual HRESULT get_Coverage(GeoCover* gcvCoverage) = 0;
    virtual HRESULT get_Name(BSTR* pbstrName) = 0;
    virtual HRESULT get_Description(SAFEARRAY** ppsaDescription) = 0;
    virtual HRESULT get_Header(VARIANT* pvarHeader) = 0;
    // The data set's boundary areas (coverage objects); E_NOINTERFACE when it has none.
    virtual HRESULT EnumBoundaries(IGeoObjectIterator** ppIGeoObjectIterator) = 0;
    virtual HRESULT GetObjectByGUID(GUID* pguid, IGeoObject** ppIGeoObject) = 0;
    virtual HRESULT CreateObjectIterator(IGeoObjectIterator** ppIGeoObjectIterator) = 0;
    virtual HRESULT GetNameLength(ULONG* pdwNameLength) = 0;
    virtual HRESULT GetName(ULONG dwBufferSize, LPSTR pszName) = 0;
    // Attributes of the data set itself (S-57 meta values such as MARSYS).
    virtual HRESULT GetAttribute(LONG iCode, IGeoAttribute** ppIGeoAttribute) = 0;
    virtual HRESULT EnumAttributes(IEnumGeoAttribute** ppIEnumGeoAttribute) = 0;
    virtual HRESULT EnumGeoMetricsNodes(IUnknown** ppIEnumGeoMetrics) = 0;
    virtual HRESULT EnumGeoMetricsEdges(IUnknown** ppIEnumGeoMetrics) = 0;
    virtual HRESULT EnumGeoMetricsCurves(IUnknown** ppIEnumGeoMetrics) = 0;
    virtual HRESULT EnumGeoMetrics3ds(IUnknown** ppIEnumGeoMetrics) = 0;
    // The shared edge of that GUID as an IGeoMetrics.
    virtual HRESULT GetGeoMetricsByGUID(GUID* pguid, IUnknown** ppIGeoMetrics) = 0;
    virtual HRESULT get_Property(LONG idProperty, VARIANT* pvarProperty) = 0;
};

struct IGeoDataSetIterator : IUnknown {
    ZL_IID(0x253F1309, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IGeoDatabase** ppgdbOwner) = 0;
    virtual HRESULT SetMetricsFilter(GeoCover* gcRegion, ULONG dwScaleMin, ULONG dwScaleMax) = 0;
    // paGuids may be null (only the position advances); pnItemsFetched may be
    // null when one item is requested.
    virtual HRESULT Next(ULONG nItemsRequested, GUID* paGuids, ULONG* pnItemsFetched) = 0;
    virtual HRESULT NextIGeoDataSet(ULONG nItemsRequested, IGeoDataSet** ppIGeoDataSet, ULONG* pnItemsFetched) = 0;
    virtual HRESULT Skip(ULONG nItems) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IGeoDataSetIterator** ppenum) = 0;
    virtual HRESULT SetLevelsFilter(GeoCover* gcRegion, LONG idLevelMin, LONG idLevelMax) = 0;
};

// The query's connection point for this interface delivers drawing-stream
// calls to sinks: SetDataSet before the objects of each data set that Next
// hands out.  The reserved slots are not called by the stand-in engine.
struct IGeoDrawStream : IUnknown {
    ZL_IID(0x253F130D, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT Reserved1(LPARAM a, LPARAM b) = 0;
    virtual HRESULT Reserved2(LPARAM a, LPARAM b) = 0;
    virtual HRESULT Reserved3(LPARAM a, LPARAM b, LPARAM c) = 0;
    virtual HRESULT Reserved4(LPARAM a, LPARAM b, LPARAM c) = 0;
    // punkSender: the query; pIGeoDataSet: the data set whose objects follow.
    virtual HRESULT SetDataSet(IUnknown* punkSender, IGeoDataSet* pIGeoDataSet) = 0;
    virtual HRESULT Reserved6(LPARAM a, LPARAM b) = 0;
    // Paints boundary areas of the query's data sets; pvBits is a mask's bits.
    virtual HRESULT DrawBoundaries(IGeoDatabaseQuery* pIGeoDatabaseQuery, IGeoProjection* pIGeoProjection,
                                   RECT* prcRgn, void* pvBits, IMapViewport* pIMapViewport) = 0;
};

struct IGeoDatabaseQuery : IUnknown {
    ZL_IID(0x253F130E, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IGeoDatabase** ppgdbOwner) = 0;
    // Objects whose bounds meet the region, of data sets whose compilation
    // scale lies in [dwScaleMin, dwScaleMax], visible at dwScale (SCAMIN and
    // SCAMAX: dwScale <= SCAMIN and dwScale >= SCAMAX where present).
    virtual HRESULT SetMetricsFilter(GeoCover* gcvRegion, ULONG dwScale, ULONG dwScaleMin, ULONG dwScaleMax) = 0;
    // Class acronyms (or decimal class codes) separated by ',', ';' or blanks:
    // only objects of these classes.  Null or empty: no filter.
    virtual HRESULT SetSemanticsFilter(LPSTR pszFilter) = 0;
    // Each argument a class code (VT_I2, VT_I4, VT_UI2, VT_UI4) or a class
    // acronym (VT_BSTR), or a one-dimensional array of such: only objects of
    // these classes.  Null or no arguments: no filter.
    virtual HRESULT SetVariantFilter(DISPPARAMS* pdispParams) = 0;
    // Asked for every object that passes the other filters; only S_OK with
    // GDB_QF_ACCEPT keeps it.  Null: no filter.
    virtual HRESULT SetFilterInterface(IGeoDatabaseQueryFilter* pIGeoDatabaseQueryFilter) = 0;
    virtual HRESULT SetObjectPriorityIndex(ULONG dwCookie, LONG blReverse) = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Break() = 0;
    virtual HRESULT Continue() = 0;
    // Data set by data set (from the smallest compilation scale to the
    // largest), in priority order within each (see CreateObjectPriorityIndex).
    virtual HRESULT Next(IGeoObject** ppIGeoObject) = 0;
    virtual HRESULT EnumDataSets(IGeoDataSetIterator** ppIGeoDataSetIterator) = 0;
    virtual HRESULT SetLevelsFilter(GeoCover* gcvRegion, LONG idLevel, LONG idLevelMin, LONG idLevelMax) = 0;
    virtual HRESULT CreateProjectionStream(IGeoProjection* pIGeoProjection, RECT* prcRgn, ULONG* pdwStreamCookie) = 0;
    virtual HRESULT ReleaseProjectionStream(ULONG dwStreamCookie) = 0;
};

struct IGeoDatabaseQueryFilter : IUnknown {
    ZL_IID(0x253F1311, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT CheckGeoObject(IUnknown* punkSender, IGeoObject* pIGeoObject, ULONG* pdwResult) = 0;
};

struct IGeoObjectIterator : IUnknown {
    ZL_IID(0x253F130A, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IGeoDataSet** ppgdsOwner) = 0;
    virtual HRESULT SetObjectPriorityIndex(ULONG dwCookie, LONG blReverse) = 0;
    virtual HRESULT SetVariantFilter(DISPPARAMS* pdispParams) = 0;
    virtual HRESULT Next(ULONG nItemsRequested, IGeoObject** ppIGeoObject, ULONG* pnItemsFetched) = 0;
    virtual HRESULT Skip(ULONG nItems) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IGeoObjectIterator** ppenum) = 0;
    virtual HRESULT CreateProjectionStream(IGeoProjection* pIGeoProjection, RECT* prcRgn, ULONG* pdwStreamCookie) = 0;
    virtual HRESULT ReleaseProjectionStream(ULONG dwStreamCookie) = 0;
};

struct IGeoObject : IUnknown {
    ZL_IID(0x253F1305, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IGeoDataSet** ppgdsOwner) = 0;
    virtual HRESULT get_TopicID(GUID* pguid) = 0;
    virtual HRESULT get_GUID(GUID* pguid) = 0;
    // The object whose slave this object is; S_FALSE and null when none.
    virtual HRESULT get_Master(IGeoObject** ppgobMaster) = 0;
    virtual HRESULT get_ClassCode(LONG* piCode) = 0;
    virtual HRESULT get_MetricsType(ULONG* pdwMetricsType) = 0;
    virtual HRESULT get_Metrics(SAFEARRAY** ppsaMetrics) = 0;
    // S_OK with the attribute; S_FALSE with an attribute object whose value
    // is VT_EMPTY when the object lacks it; a failure with null.
    virtual HRESULT GetAttribute(LONG iCode, IGeoAttribute** ppIGeoAttribute) = 0;
    virtual HRESULT EnumAttributes(IEnumGeoAttribute** ppIEnumGeoAttribute) = 0;
    // Every related object: masters, slaves and peers.
    virtual HRESULT EnumRelations(IEnumGeoObjectRelations** ppIEnumGeoObjectRelations) = 0;
    virtual HRESULT EnumSlaves(IEnumGeoObjectRelations** ppIEnumGeoObjectRelations) = 0;
    virtual HRESULT EnumUpdates(IEnumGeoObjectRelations** ppIEnumGeoObjectRelations) = 0;
    // The object's geometry in the projection's dots, into the caller's
    // metrics (set up with TMapMetrics__init, emptied with TMapMetrics__clear):
    // S_OK when it meets prcRgn (null: anywhere), S_FALSE and empty metrics
    // when not.  Lines and areas come with one chain per edge (see the chain
    // flags above); dots beyond the 32-bit range saturate.
    virtual HRESULT CreateProjection(IGeoProjection* pIGeoProjection, RECT* prcRgn, TMapMetrics* pMapMetrics) = 0;
    virtual HRESULT CreateProjectionStreamed(ULONG dwStreamCookie, TMapMetrics* pMapMetrics) = 0;
    virtual HRESULT EnumGeoMetrics(IUnknown** ppIEnumGeoMetrics) = 0;
    // The shared edge of that GUID (a chain's id) as an IGeoMetrics.
    virtual HRESULT GetGeoMetricsByGUID(GUID* pguid, IUnknown** ppIGeoMetrics) = 0;
    virtual HRESULT get_Property(LONG idProperty, VARIANT* pvarProperty) = 0;
};

struct IGeoAttribute : IUnknown {
    ZL_IID(0x253F1308, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    // The object (IGeoObject) or data set (IGeoDataSet) that holds it.
    virtual HRESULT get_Owner(IUnknown** ppunkOwner) = 0;
    virtual HRESULT get_ClassCode(LONG* piCode) = 0;
    virtual HRESULT get_Type(ULONG* pdwType) = 0;  // GeoAttributeType
    virtual HRESULT get_VariantValue(VARIANT* pvarValue) = 0;
    virtual HRESULT GetValueSize(ULONG* pdwSize) = 0;
    // Writes dwSize bytes of the value (see GeoAttributeType); E_INVALIDARG
    // for a size that the value cannot be given in.
    virtual HRESULT GetValue(ULONG dwSize, BYTE* pValue) = 0;
};

struct IEnumGeoAttribute : IUnknown {
    ZL_IID(0x253F1306, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IUnknown** ppunkOwner) = 0;
    virtual HRESULT Next(ULONG nItemsRequested, IGeoAttribute** ppIGeoAttribute, ULONG* pnItemsFetched) = 0;
    virtual HRESULT Skip(ULONG nItems) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumGeoAttribute** ppenum) = 0;
};

struct IEnumGeoObjectRelations : IUnknown {
    ZL_IID(0x253F1307, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IUnknown** ppunkOwner) = 0;
    virtual HRESULT Next(ULONG nItemsRequested, IGeoObject** ppIGeoObject, ULONG* pnItemsFetched) = 0;
    virtual HRESULT NextGUID(ULONG nItemsRequested, GUID* paGuids, ULONG* pnItemsFetched) = 0;
    virtual HRESULT Skip(ULONG nItems) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumGeoObjectRelations** ppenum) = 0;
};

// A shared edge of a data set (IGeoObject::GetGeoMetricsByGUID).  Not part
// of the engine's type library; the slots are the stand-in's.
struct IGeoMetrics : IUnknown {
    ZL_IID(0x253F130F, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT get_Owner(IGeoDataSet** ppgdsOwner) = 0;
    virtual HRESULT get_GUID(GUID* pguid) = 0;
    virtual HRESULT get_MetricsType(ULONG* pdwMetricsType) = 0;  // egtLines for an edge
    virtual HRESULT get_Metrics(SAFEARRAY** ppsaMetrics) = 0;    // as IGeoObject::get_Metrics
    virtual HRESULT CreateProjection(IGeoProjection* pIGeoProjection, RECT* prcRgn, TMapMetrics* pMapMetrics) = 0;
    virtual HRESULT get_Quality(ULONG* pdwQuality) = 0;          // QUAPOS, 0 when unknown
    virtual HRESULT get_Property(LONG idProperty, VARIANT* pvarProperty) = 0;
    // Slot 8: the objects that use the edge (the object asking among them).
    virtual HRESULT EnumObjects(IEnumGeoObjectRelations** ppIEnumGeoObjectRelations) = 0;
};

// The database object's dictionary of object classes, attributes and
// enumerated values (S-57's catalogue).  Names and acronyms are read in two
// steps: the length (without the terminating zero), then into a buffer of
// at least length + 1 bytes; a smaller buffer gives E_INVALIDARG.  Texts
// are Windows-1251.  Unknown codes give E_INVALIDARG.  Reserved slots answer
// E_NOTIMPL.
struct IGeoDatabaseDictionary : IUnknown {
    ZL_IID(0x253F1303, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT GetClassesCount(ULONG* pcClasses) = 0;                                     // 3
    virtual HRESULT GetClassCodeByIndex(ULONG nIndex, LONG* piCode) = 0;                       // 4
    virtual HRESULT GetClassCode(LPSTR pszAcronym, LONG* piCode) = 0;                          // 5
    virtual HRESULT GetClassGeometryMask(LONG iCode, ULONG* pdwMask) = 0;                      // 6: GDB_GEOMETRY bits
    virtual HRESULT GetClassAttributesCount(LONG iCode, ULONG* pcAttributes) = 0;              // 7
    virtual HRESULT GetClassAttributeCode(LONG iCode, ULONG nIndex, LONG* piAttributeCode) = 0; // 8
    virtual HRESULT GetClassAcronymLength(LONG iCode, ULONG* pdwLength) = 0;                   // 9
    virtual HRESULT GetClassAcronym(LONG iCode, ULONG dwBufferSize, LPSTR pszBuffer) = 0;      // 10
    virtual HRESULT GetClassNameLength(LONG iCode, ULONG* pdwLength) = 0;                      // 11
    virtual HRESULT GetClassName(LONG iCode, ULONG dwBufferSize, LPSTR pszBuffer) = 0;         // 12
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT GetAttributesCount(ULONG* pcAttributes) = 0;                               // 22
    virtual HRESULT GetAttributeCodeByIndex(ULONG nIndex, LONG* piCode) = 0;                   // 23
    virtual HRESULT GetAttributeCode(LPSTR pszAcronym, LONG* piCode) = 0;                      // 24
    virtual HRESULT GetAttributeAcronymLength(LONG iCode, ULONG* pdwLength) = 0;               // 25
    virtual HRESULT GetAttributeAcronym(LONG iCode, ULONG dwBufferSize, LPSTR pszBuffer) = 0;  // 26
    virtual HRESULT Reserved27() = 0;
    virtual HRESULT GetAttributeNameLength(LONG iCode, ULONG* pdwLength) = 0;                  // 28
    virtual HRESULT GetAttributeName(LONG iCode, ULONG dwBufferSize, LPSTR pszBuffer) = 0;     // 29
    virtual HRESULT GetAttributeType(LONG iCode, LONG* plType) = 0;                            // 30: GeoAttributeType
    virtual HRESULT GetValueNameLength(LONG iCode, LONG lValue, ULONG* pdwLength) = 0;         // 31
    virtual HRESULT GetValueName(LONG iCode, LONG lValue, ULONG dwBufferSize, LPSTR pszBuffer) = 0;  // 32
};

// The part of a structured storage that the picture store offers: named
// streams of the pictures and text files of a database (IStorage's slots 3
// and 4 under its IID).
struct IGeoPictureStorage : IUnknown {
    ZL_IID(0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    // Creating is refused (the store is read-only): STG_E_ACCESSDENIED.
    virtual HRESULT CreateStream(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStream** ppstm) = 0;
    // Opens the file of that name (compared without case); STG_E_FILENOTFOUND when missing.
    virtual HRESULT OpenStream(LPCOLESTR pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) = 0;
};
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);

// The database object's picture store.
struct IGeoPictureSource : IUnknown {
    ZL_IID(0x253F1355, 0x4BA6, 0x11D1, 0xD0, 0xD3, 0xD1, 0xC8, 0x2D, 0xCC, 0xDD, 0xCF);
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetPictureStorage(IGeoPictureStorage** ppStorage) = 0;  // 6
};

// The stand-in engine's own report of what it could not load (not part of
// the engine's type library): one line per cell or file that failed, each
// "path: reason", joined with "\n"; empty when everything loaded.
struct IGeoDatabaseLoadLog : IUnknown {
    ZL_IID(0x5C8E1A20, 0x3B7D, 0x4F21, 0x9A, 0x6E, 0x2D, 0x41, 0x7F, 0x0B, 0xC3, 0x91);
    virtual HRESULT get_LoadErrors(BSTR* pbstrErrors) = 0;
};

inline constexpr const IID& IID_IGeoDatabase = IGeoDatabase::iid;
inline constexpr const IID& IID_IGeoDataSet = IGeoDataSet::iid;
inline constexpr const IID& IID_IGeoDataSetIterator = IGeoDataSetIterator::iid;
inline constexpr const IID& IID_IGeoDrawStream = IGeoDrawStream::iid;
inline constexpr const IID& IID_IGeoDatabaseQuery = IGeoDatabaseQuery::iid;
inline constexpr const IID& IID_IGeoDatabaseQueryFilter = IGeoDatabaseQueryFilter::iid;
inline constexpr const IID& IID_IGeoObjectIterator = IGeoObjectIterator::iid;
inline constexpr const IID& IID_IGeoObject = IGeoObject::iid;
inline constexpr const IID& IID_IGeoAttribute = IGeoAttribute::iid;
inline constexpr const IID& IID_IEnumGeoAttribute = IEnumGeoAttribute::iid;
inline constexpr const IID& IID_IEnumGeoObjectRelations = IEnumGeoObjectRelations::iid;
inline constexpr const IID& IID_IGeoMetrics = IGeoMetrics::iid;
inline constexpr const IID& IID_IGeoDatabaseDictionary = IGeoDatabaseDictionary::iid;
inline constexpr const IID& IID_IGeoPictureSource = IGeoPictureSource::iid;
