// The chart information classes of the Almanac deliverable as the host sees
// them: the chart legend of one vector data set and the object inspector's
// services (producer names, attribute texts).  Dual interfaces; DISPIDs are
// those of the Almanac type library, in member order from 1.
#pragma once

#include "platform/com.h"

inline constexpr CLSID CLSID_XChartLegend{0x98779DD0, 0x53B6, 0x11D3, {0xB1, 0xCF, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__IXChartLegendEvents{0xBC6AE087, 0x7B0F, 0x11D3, {0xB2, 0x19, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr CLSID CLSID_XObjectInspector{0x19262067, 0x66A7, 0x11D3, {0xB1, 0xF7, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};
inline constexpr IID DIID__IXObjectInspectorEvents{0x19262068, 0x66A7, 0x11D3, {0xB1, 0xF7, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2}};

// The legend of one vector chart data set at a probe point.  Texts are
// new BSTRs; dates OLE dates (0.0 when unknown).
struct IXChartLegend : IDispatch {
    ZL_IID(0xBC6AE086, 0x7B0F, 0x11D3, 0xB2, 0x19, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    // pIGeoDataSet answers IGeoDataSet, pIGeoProjection IGeoProjection; the
    // point is in nrm.  Always S_OK (what cannot be read keeps its default).
    virtual HRESULT SetLegendData(IUnknown* pIGeoDataSet, IUnknown* pIGeoProjection, LONG nGeoPointLa,
                                  LONG nGeoPointFi) = 0;
    virtual HRESULT get_DepthUnits(BSTR* pVal) = 0;
    virtual HRESULT get_HeightUnits(BSTR* pVal) = 0;
    virtual HRESULT get_SoundingDatum(BSTR* pVal) = 0;
    virtual HRESULT get_VerticalDatum(BSTR* pVal) = 0;
    virtual HRESULT get_HorizontalDatum(BSTR* pVal) = 0;
    virtual HRESULT get_EditionDate(double* pVal) = 0;
    virtual HRESULT get_UpdateDate(double* pVal) = 0;
    virtual HRESULT get_EditionNumber(LONG* pVal) = 0;
    virtual HRESULT get_UpdateNumber(LONG* pVal) = 0;
    virtual HRESULT get_SourceIDCode(BSTR* pVal) = 0;
    virtual HRESULT get_BathymetricQuality(BSTR* pVal) = 0;
    virtual HRESULT get_NonBathymetricQuality(double* pVal) = 0;
    virtual HRESULT get_DefaultScale(LONG* pVal) = 0;
    virtual HRESULT get_Projection(BSTR* pVal) = 0;
    // S_FALSE with DBL_MAX while not known.
    virtual HRESULT get_MagneticVariation(double* pVal) = 0;
    virtual HRESULT get_SourceProducingAgency(BSTR* pVal) = 0;
};

// The object inspector's services that need no window.
struct IXObjectInspector : IDispatch {
    ZL_IID(0x19262066, 0x66A7, 0x11D3, 0xB1, 0xF7, 0x00, 0x80, 0xAD, 0xB7, 0x6C, 0xD2);
    // Value: an array of 20-byte records {owner IUnknown* (pointer size), GUID}
    // as bytes or as records.  Replaces (SetInfo) or extends (AddInfo) the list.
    virtual HRESULT SetInfo(VARIANT Value) = 0;
    virtual HRESULT AddInfo(VARIANT Value) = 0;
    virtual HRESULT get_DataSet(IUnknown** pIGeoDataSet) = 0;
    // Agency name and producer code: S_OK when listed; S_FALSE with the number
    // in decimal (pAbbreviation untouched) when not.
    virtual HRESULT HOCode2Name(LONG Code, BSTR* reVal, BSTR* pAbbreviation) = 0;
    virtual HRESULT GetSelectedObject(BSTR* pguid, IUnknown** ppOwner) = 0;
    // Label CR value CR pairs of an object's attributes, or of a data set's
    // information when the GUID's first three groups are zero.
    virtual HRESULT FormatAttributes(IUnknown* pIGeoDatabase, BSTR pguid, BSTR* pAttributes) = 0;
};

// What the inspector's windows show, for a host's tools: the object list,
// the tabs and rows of the shown page and the loaded descriptions, and the
// user's choices of a list row and of a tab.
struct IXObjectInspectorPages : IUnknown {
    ZL_IID(0x6E1C4A52, 0x2B7D, 0x4C0E, 0x8F, 0x31, 0x5A, 0x7D, 0x90, 0x12, 0xC4, 0x3B);
    // Lines joined by "\n": the object list rows, the tabs shown, the page's
    // rows as shown ("name: value"; lights as "a | b | …").
    virtual HRESULT get_ListRows(BSTR* pRows) = 0;
    virtual HRESULT get_Tabs(BSTR* pTabs) = 0;
    virtual HRESULT get_PageRows(BSTR* pRows) = 0;
    // The textual description and the path of the pictorial one (empty when none).
    virtual HRESULT get_Descriptions(BSTR* pText, BSTR* pPicturePath) = 0;
    // The number of list rows, and choosing one as the user's click does
    // (its details shown, SelectObject fired).
    virtual HRESULT get_RowCount(LONG* pCount) = 0;
    virtual HRESULT ChooseRow(LONG row, LONG bDblClk) = 0;
    // Selects a tab of the shown page as a click on it does (E_INVALIDARG
    // for one that is not shown, OLE_E_BLANK without a window).
    virtual HRESULT SelectTab(LONG index) = 0;
};
