// The raster chart database's COM interfaces as hosts and the chart
// information views bind to them: storage, database with its catalogue,
// dictionary and errors, volume, chart, plan, palette, map viewport,
// presentation and projection.  Dual interfaces list their members after
// the four IDispatch slots in vtable order; the DISPIDs are in the comments
// where the type library gives them.  Records cross as raw bytes in
// VARIANTs (VT_ARRAY with no element type, one element per record);
// geographic positions are degrees (longitude, latitude), raster positions
// pixels of the chart's full raster, x right and y down.  Device contexts
// and regions are the 32-bit handle ids of the platform.
#pragma once

#include "platform/com.h"

inline constexpr GUID LIBID_TesselLib{0x58326D27, 0xA18E, 0x4D02, {0x9A, 0x4C, 0x68, 0xB8, 0x7D, 0xE2, 0xF1, 0xAF}};
inline constexpr CLSID CLSID_TesselStorage{0xEF88397A, 0x81A9, 0x4900, {0xB4, 0xCD, 0xC7, 0x64, 0x4E, 0x0F, 0xB0, 0x2A}};
inline constexpr CLSID CLSID_TesselDatabase{0xE0E1C8BC, 0x2868, 0x46E4, {0xAF, 0x06, 0x55, 0x10, 0xB9, 0x62, 0xD5, 0xCB}};
inline constexpr CLSID CLSID_TesselVolume{0xCB6136BC, 0x3C22, 0x4E4A, {0xAF, 0x2A, 0x46, 0xDE, 0xF4, 0x51, 0x4B, 0x08}};
inline constexpr CLSID CLSID_TesselMapViewport{0xC51C10D1, 0x049E, 0x4A8D, {0x9B, 0x9C, 0x4A, 0x07, 0xA6, 0x28, 0xA9, 0xE2}};
inline constexpr CLSID CLSID_TesselPresentation{0xF59EBED5, 0x4738, 0x4415, {0x90, 0x9B, 0xA8, 0x0C, 0x89, 0xB1, 0xE5, 0xC5}};
inline constexpr CLSID CLSID_TesselProjection{0x5265CB54, 0xDAEE, 0x11D3, {0x9B, 0xC4, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__ITesselDatabaseEvents{0x1430BDC8, 0xC178, 0x4D6B, {0x9F, 0x5B, 0xC4, 0x70, 0x9B, 0x70, 0x7F, 0xBA}};

// Entry kinds, presumably for the EntryType arguments of ITesselDatabase's Install, Update and
// UninstallVolumeEntry; a chart entry is 1 and an update entry is 2.
enum tagTessel_VOLENTRY_TYPES : LONG { Tessel_VOLENTRY_Chart = 1, Tessel_VOLENTRY_Update = 2 };
// Topics of ITesselDictionary; each topic has its own code list, so a code means something only
// together with its topic.
enum tagTessel_DBD_TOPIC : LONG {
    Tessel_DDT_Country = 1, Tessel_DDT_Units = 2, Tessel_DDT_Projection = 3,
    Tessel_DDT_HDatum = 4, Tessel_DDT_VDatum = 5, Tessel_DDT_Note = 6
};
// Indexes for ITesselPresentation's get_Interface and put_Interface, naming which of its four
// attached objects is read or set: chart, plan, palette or map viewport.
enum tagTessel_PRES_INTERFACES : LONG {
    Tessel_PRES_INTERFACE_CHART = 1, Tessel_PRES_INTERFACE_PLAN = 2,
    Tessel_PRES_INTERFACE_PALETTE = 3, Tessel_PRES_INTERFACE_MAPVIEWPORT = 4
};
// Indexes for ITesselPresentation's get_Property and put_Property, whose values are LONGs. Indexes
// 1 to 10 form one run, but CLIPREGION_BY_PLAN is 256, so a loop over 1..10 never reaches it.
enum tagTessel_PRES_PROPERTIES : LONG {
    Tessel_PRES_PROPERTY_LOWRASTER = 1, Tessel_PRES_PROPERTY_MAPCLIP_LEFT = 2, Tessel_PRES_PROPERTY_MAPCLIP_TOP = 3,
    Tessel_PRES_PROPERTY_MAPCLIP_RIGHT = 4, Tessel_PRES_PROPERTY_MAPCLIP_BOTTOM = 5, Tessel_PRES_PROPERTY_OUTSIDE = 6,
    Tessel_PRES_PROPERTY_UPDATES_HIDE = 7, Tessel_PRES_PROPERTY_UPDATES_RECT_WIDTH = 8,
    Tessel_PRES_PROPERTY_UPDATES_RECT_COLOR = 9, Tessel_PRES_PROPERTY_ERAZEBKGND = 10,
    Tessel_PRES_PROPERTY_CLIPREGION_BY_PLAN = 256
};

// DISPIDs 3..9.
struct ITesselStorage : IDispatch {
    ZL_IID(0xD1C7410C, 0xDE31, 0x4FE7, 0x90, 0xB6, 0x4D, 0xF2, 0x1B, 0xD7, 0x4F, 0xBA);
    virtual HRESULT GetVolumeDescriptionByPath(BSTR Path, VARIANT* pVal) = 0;
    virtual HRESULT CreateDbEntry(BSTR StorageName, BSTR DbName) = 0;
    virtual HRESULT RemoveDbEntry(BSTR StorageName, BSTR DbName) = 0;
    virtual HRESULT EnumDatabases(BSTR StorageName, IUnknown** ppIEnumString) = 0;
    // The name the storage gives the new volume comes back in pVolumeName; that name is what
    // RemoveVolumeEntry and ITesselDatabase::GetVolumeByName take.
    virtual HRESULT CreateVolumeEntry(BSTR StorageName, BSTR DbName, BSTR CDPath, LONG bForce, BSTR* pVolumeName) = 0;
    virtual HRESULT RemoveVolumeEntry(BSTR StorageName, BSTR DbName, BSTR VolumeName) = 0;
    // Enumerators come back as plain IUnknown, so the caller must query for the enumerator
    // interface before using them.
    virtual HRESULT EnumVolumes(BSTR StorageName, BSTR DbName, IUnknown** ppIEnumString) = 0;
};

// DISPIDs 1, 4..16.
struct ITesselDatabase : IDispatch {
    ZL_IID(0x17F680FD, 0xE22D, 0x42FF, 0x8D, 0x02, 0x9E, 0x3B, 0xBD, 0x74, 0x3F, 0x2B);
    // Binds the object to one database of one storage, named by the same two strings that
    // ITesselStorage::CreateDbEntry takes.
    virtual HRESULT Initialize(BSTR StorageName, BSTR DbName, BSTR Reserved) = 0;
    virtual HRESULT get_Name(BSTR* pDbName) = 0;
    virtual HRESULT get_StorageName(BSTR* pStgName) = 0;
    virtual HRESULT EnumVolumes(IUnknown** ppIEnumTesselObjects) = 0;
    virtual HRESULT GetVolumeByName(BSTR VolumeName, IUnknown** ppITesselVolume) = 0;
    // Like ITesselStorage::CreateVolumeEntry, but the storage and database are the ones given to
    // Initialize, and the volume's assigned name comes back in pVolumeName.
    virtual HRESULT AttachVolumeByPath(BSTR CDPath, LONG bForce, BSTR* pVolumeName) = 0;
    virtual HRESULT DetachVolume(BSTR VolumeName) = 0;
    virtual HRESULT InstallVolumeEntry(IUnknown* pITesselVolume, BSTR EntryName, LONG EntryType) = 0;
    virtual HRESULT UpdateVolumeEntry(IUnknown* pITesselVolume, BSTR EntryName, LONG EntryType) = 0;
    virtual HRESULT UninstallVolumeEntry(IUnknown* pITesselVolume, BSTR EntryName, LONG EntryType) = 0;
    virtual HRESULT EnumCharts(IUnknown** ppIEnumString) = 0;
    virtual HRESULT GetChartByID(BSTR ChartID, IUnknown** ppITesselChart) = 0;
    // The box is given south, west, north, east, and the vessel as latitude then longitude, which
    // is the reverse of the longitude-first order used elsewhere. This call answers with a single
    // plan, while EnumChartsByPosition answers with an enumerator of charts.
    virtual HRESULT GetChartByPosition(LONG Scale, LONG ScaleMin, LONG ScaleMax, double South, double West, double North,
                                       double East, double VesselLat, double VesselLon, IUnknown** ppITesselPlan) = 0;
    virtual HRESULT EnumChartsByPosition(LONG Scale, LONG ScaleMin, LONG ScaleMax, double South, double West,
                                         double North, double East, double VesselLat, double VesselLon,
                                         IUnknown** ppIEnumTesselCharts) = 0;
};

struct ITesselErrorsCollection : IUnknown {
    ZL_IID(0x0A3B8499, 0x5D9E, 0x40CE, 0xAD, 0x81, 0x85, 0xD2, 0x21, 0x70, 0xDA, 0x84);
    // Each error carries the sender's name, a code and a text. GetLastError reads the same fields
    // without an index, and ClearErrors empties the collection.
    virtual HRESULT GetErrorsCount(LONG* pCount) = 0;
    virtual HRESULT GetError(LONG Index, BSTR* pSender, LONG* pErrorCode, BSTR* pErrorInfo) = 0;
    virtual HRESULT GetLastError(BSTR* pSender, LONG* pErrorCode, BSTR* pErrorInfo) = 0;
    virtual HRESULT ClearErrors() = 0;
};

// Catalogue data is keyed by chart id. Plan data also needs a PlanIndex, and a notice file is
// found by its year and number.
struct ITesselCatalogue : IUnknown {
    ZL_IID(0x18FA0D62, 0x7228, 0x4DAF, 0xA5, 0x8A, 0x44, 0x4F, 0x39, 0x30, 0xCB, 0x0C);
    virtual HRESULT EnumCatalogueEntries(IUnknown** ppIEnumString) = 0;
    virtual HRESULT get_CatChartDescription(BSTR ChartID, VARIANT* pChartDescr) = 0;
    virtual HRESULT get_CatChartMetrics(BSTR ChartID, VARIANT* pVertexes) = 0;
    virtual HRESULT get_CatNtoMNumbers(BSTR ChartID, VARIANT* pNMNumbers) = 0;
    virtual HRESULT get_CatPlanDescription(BSTR ChartID, LONG PlanIndex, VARIANT* pPlanDescr) = 0;
    virtual HRESULT get_CatPlanMetrics(BSTR ChartID, LONG PlanIndex, VARIANT* pPlanVertexes) = 0;
    virtual HRESULT get_CatNtoMFileName(BSTR ChartID, LONG NtoM_Year, LONG NtoM_Number, BSTR* pFileName) = 0;
};

// Topics: tagTessel_DBD_TOPIC.
struct ITesselDictionary : IUnknown {
    ZL_IID(0x4049CAC8, 0xF384, 0x4711, 0x95, 0xA4, 0x93, 0xCD, 0x45, 0x9E, 0x6B, 0x47);
    // Codes for a topic come back together in one VARIANT. Each code is then passed with the same
    // topic to get_DisplayString or get_ShortcutString.
    virtual HRESULT get_Codes(LONG Topic, VARIANT* pVal) = 0;
    virtual HRESULT get_DisplayString(LONG Topic, LONG Code, BSTR* pVal) = 0;
    virtual HRESULT get_ShortcutString(LONG Topic, LONG Code, BSTR* pVal) = 0;
};

// DISPIDs 1..5 (CDPath get and put share 3).
struct ITesselVolume : IDispatch {
    ZL_IID(0x81B01C45, 0xB957, 0x4F05, 0x88, 0xC0, 0x5A, 0xC3, 0x2D, 0xA0, 0x15, 0xA2);
    virtual HRESULT get_Owner(IUnknown** ppOwner) = 0;
    virtual HRESULT get_VolumeName(BSTR* pVal) = 0;
    virtual HRESULT get_CDPath(BSTR* pVal) = 0;
    virtual HRESULT put_CDPath(BSTR newVal) = 0;
    virtual HRESULT get_Description(VARIANT* pVal) = 0;
    virtual HRESULT EnumVolumeEntries(IUnknown** ppEnum) = 0;
};

struct ITesselChart : IDispatch {
    ZL_IID(0xE9AF7CF4, 0xCC86, 0x46EA, 0xB7, 0xAD, 0x69, 0x6C, 0x23, 0x9A, 0x42, 0x0F);
    virtual HRESULT get_Owner(IUnknown** ppOwner) = 0;
    virtual HRESULT get_Description(VARIANT* pVal) = 0;
    virtual HRESULT get_Metrics(VARIANT* pVal) = 0;
    virtual HRESULT get_PlansNumber(LONG* pVal) = 0;
    // PlanIndex runs up to the count from get_PlansNumber; palettes are reached the same way
    // through get_PalettesNumber.
    virtual HRESULT GetPlanByIndex(LONG PlanIndex, IUnknown** ppPlan) = 0;
    virtual HRESULT get_PalettesNumber(LONG* pVal) = 0;
    virtual HRESULT GetPaletteByIndex(LONG PaletteIndex, IUnknown** ppPalette) = 0;
    virtual HRESULT GetPaletteByType(LONG PaletteType, IUnknown** ppPalette) = 0;
    // Pixels of [left, right) x [top, bottom), bottom row first: VT_ARRAY | VT_UI1.
    virtual HRESULT GetRaster(LONG Left, LONG Top, LONG Right, LONG Bottom, LONG bLowRaster, LONG bHideUpdates,
                              VARIANT* pVal) = 0;
    virtual HRESULT GetVolume(LONG bUpdateVolume, IUnknown** ppVolume) = 0;
    virtual HRESULT GetSiblingPlans(LONG PlanIndex, VARIANT* pVal) = 0;
    virtual HRESULT GetUpdatedTiles(VARIANT* pVal) = 0;
    // pSubPlanIndex may be null.
    virtual HRESULT GetPlanByPoint(LONG X, LONG Y, LONG* pPlanIndex, LONG* pSubPlanIndex) = 0;
    virtual HRESULT get_ChartID(BSTR* pVal) = 0;
};

struct ITesselPlan : IDispatch {
    ZL_IID(0x7C983B6A, 0x93AE, 0x496D, 0x96, 0x36, 0xDC, 0x68, 0x1C, 0xD4, 0x0E, 0x92);
    virtual HRESULT get_Owner(IUnknown** ppOwner) = 0;
    // Per-subplan data below takes a SubPlan argument, which is bounded by get_SubPlansNumber.
    virtual HRESULT get_PlanIndex(LONG* pVal) = 0;
    virtual HRESULT get_SubPlansNumber(LONG* pVal) = 0;
    virtual HRESULT get_Description(LONG SubPlan, VARIANT* pVal) = 0;
    virtual HRESULT get_Metrics(LONG SubPlan, VARIANT* pVal) = 0;
    virtual HRESULT get_TestPoints(LONG SubPlan, VARIANT* pVal) = 0;
    // Kind: 1 geo->map local, 2 map->geo local, 3 geo->map WGS, 4 map->geo WGS.
    virtual HRESULT get_Coefficients(LONG SubPlan, LONG Kind, VARIANT* pVal) = 0;
    virtual HRESULT GetPlanNotes(VARIANT* pVal) = 0;
    // bWGS picks the transformation: with 0 the conversion is geo to map local, as Kind 1 of
    // get_Coefficients, and with 1 it is WGS, as Kind 3. Map2Geo pairs with Kinds 2 and 4 in the
    // same way.
    virtual HRESULT Geo2Map(LONG SubPlan, LONG bWGS, double Lon, double Lat, LONG* pX, LONG* pY) = 0;
    virtual HRESULT Map2Geo(LONG SubPlan, LONG bWGS, LONG X, LONG Y, double* pLon, double* pLat) = 0;
    virtual HRESULT get_Scale(LONG* pVal) = 0;
    // There is no out parameter, so the answer about the box comes back only in the HRESULT.
    virtual HRESULT RectInCover(double South, double West, double North, double East) = 0;
};

struct ITesselPalette : IDispatch {
    ZL_IID(0xAEBDE75E, 0xAF5D, 0x4F6D, 0x96, 0xA4, 0xB0, 0xA2, 0xC6, 0x8F, 0x11, 0xA5);
    virtual HRESULT get_Owner(IUnknown** ppOwner) = 0;
    virtual HRESULT get_PaletteType(LONG* pVal) = 0;
    virtual HRESULT get_PaletteID(LONG* pVal) = 0;
    virtual HRESULT get_Description(VARIANT* pVal) = 0;
    virtual HRESULT get_ColourCodes(VARIANT* pVal) = 0;
    virtual HRESULT get_Colour(LONG Index, LONG* pColour) = 0;
    virtual HRESULT get_Palette(VARIANT* pVal) = 0;
};

// DISPIDs 1..6.
struct ITesselMapViewport : IDispatch {
    ZL_IID(0xDBBEE352, 0x89AA, 0x49C2, 0xAE, 0x68, 0xA4, 0xAC, 0x3A, 0xAC, 0x20, 0x48);
    // The centre is a raster pixel position.
    virtual HRESULT SetCentre(LONG CentreX, LONG CentreY) = 0;
    virtual HRESULT GetCentre(LONG* pCentreX, LONG* pCentreY) = 0;
    // The scale is kept as two integers, multiplier and divisor, so a ratio such as 1 to 3 stays
    // exact instead of becoming a rounded double.
    virtual HRESULT SetScaleFactor(LONG ScaleMul, LONG ScaleDiv) = 0;
    virtual HRESULT GetScaleFactor(LONG* pScaleMul, LONG* pScaleDiv) = 0;
    // These convert between window coordinates and raster pixels.
    virtual HRESULT Win2Map(LONG WinX, LONG WinY, LONG* pX, LONG* pY) = 0;
    virtual HRESULT Map2Win(LONG X, LONG Y, LONG* pWinX, LONG* pWinY) = 0;
};

// DISPIDs 1..5 (the property pairs share 3 and 4).
struct ITesselPresentation : IDispatch {
    ZL_IID(0xCB7B0E1A, 0x272F, 0x4D09, 0x8B, 0x2F, 0x5C, 0xC7, 0x46, 0xFE, 0xA8, 0xBC);
    virtual HRESULT Reset() = 0;
    // hdc is the device context as its 32-bit handle id, and the target rectangle is passed as
    // four separate LONGs.
    virtual HRESULT Draw(LONG hdc, LONG rcLeft, LONG rcTop, LONG rcRight, LONG rcBottom) = 0;
    virtual HRESULT get_Property(LONG Index, LONG* pVal) = 0;
    virtual HRESULT put_Property(LONG Index, LONG newVal) = 0;
    virtual HRESULT get_Interface(LONG Index, IUnknown** pVal) = 0;
    virtual HRESULT put_Interface(LONG Index, IUnknown* newVal) = 0;
    // The plans to use are passed together in one VARIANT.
    virtual HRESULT SetActivePlans(VARIANT Indexes) = 0;
};

// DISPIDs 1..4.
struct ITesselProjection : IDispatch {
    ZL_IID(0xA46ECCA7, 0x66FC, 0x4C98, 0x94, 0x16, 0x2B, 0xF7, 0xCD, 0x85, 0xCA, 0x21);
    // Fixes the plan and the transformation flags once, so that Geo2Map and Map2Geo below take no
    // SubPlan or bWGS argument. ModifyTransformation changes the flags without attaching a plan
    // again.
    virtual HRESULT Attach(IUnknown* pITesselPlan, LONG bWGS, LONG bLocal) = 0;
    virtual HRESULT ModifyTransformation(LONG bWGS, LONG bLocal) = 0;
    virtual HRESULT Geo2Map(double Lon, double Lat, LONG* pX, LONG* pY) = 0;
    virtual HRESULT Map2Geo(LONG X, LONG Y, double* pLon, double* pLat) = 0;
};
