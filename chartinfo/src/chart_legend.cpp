// The chart legend.  See chart_legend.h.
#include "chart_legend.h"

#include <cfloat>
#include <cstring>

#include "geokit/geokit.h"
#include "platform/com_call.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "value_format.h"

namespace chartinfo {
namespace {

// Class and attribute codes used by the object scan below; each code is matched against an
// object's class code or passed to a dictionary or attribute call as it stands.
constexpr LONG kClassMagneticVariation = 81;
constexpr LONG kClassAccuracy = 300;
constexpr LONG kClassQuality = 308;
constexpr LONG kClassSoundingDatum = 309;
constexpr LONG kClassVerticalDatum = 312;
constexpr LONG kAttrZoneOfConfidence = 72;
constexpr LONG kAttrMagneticVariation = 176;
constexpr LONG kAttrVerticalDatum = 185;
constexpr LONG kAttrPositionalAccuracy = 401;
// The fewest entries a dataset header array must hold before ReadHeader indexes it; a shorter
// array leaves both header datums at their defaults.
constexpr ULONG kHeaderMinEntries = 34;

// An unknown date (all zero) stays a zeroed SYSTEMTIME rather than
// becoming 1 January 1601.
SYSTEMTIME FromFileTime(const FILETIME& ft) {
    SYSTEMTIME st{};
    // A conversion that fails also yields the zeroed value, so a caller can always treat an
    // all-zero SYSTEMTIME as an unknown date.
    if ((ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0) || !FileTimeToSystemTime(&ft, &st)) return SYSTEMTIME{};
    return st;
}

// The text of a zero-terminated field inside the record, bounded by it.
std::string FieldText(const BYTE* data, ULONG size, ULONG offset, ULONG width) {
    // An offset at or past the end of the record gives an empty text.
    if (offset >= size) return "";
    // The scan is bounded by both the field width and the record's end, so a field without a
    // terminator is never read past the record: with size 300, offset 260 and width 252, at most
    // 40 bytes are read.
    const ULONG n = std::min(width, size - offset);
    const char* p = reinterpret_cast<const char*>(data + offset);
    return std::string(p, strnlen(p, n));
}

template <class T>
bool Field(const BYTE* data, ULONG size, ULONG offset, T* out) {
    // A record too short to hold the whole value makes the read fail, and the caller leaves the
    // entry at its default.
    if (size < offset + sizeof(T)) return false;
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

// False when the description cannot be had: the entries keep their defaults.
bool ReadDescription(IGeoDataSet* ds, LegendRecord* r, LONG* sourceAgency) {
    zl::SafeArray sa;
    // No array, or one that is not one-dimensional, gives false, and the agency code stays 0.
    if (FAILED(ds->get_Description(sa.put())) || !sa.get() || sa.get()->cDims != 1) return false;
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(sa.get(), &raw))) return false;
    const BYTE* data = static_cast<const BYTE*>(raw);
    // The byte length is the element count times the element size, so every offset check above is
    // made against the real size of the data.
    const ULONG size = sa.get()->rgsabound[0].cElements * sa.get()->cbElements;
    FILETIME ft{};
    if (Field(data, size, offsetof(GeoDataSetDescription, ftIssue), &ft)) r->editionDate = FromFileTime(ft);
    if (Field(data, size, offsetof(GeoDataSetDescription, ftUpdateApplication), &ft)) r->updateDate = FromFileTime(ft);
    WORD w = 0;
    if (Field(data, size, offsetof(GeoDataSetDescription, wEdition), &w)) r->editionNumber = w;
    if (Field(data, size, offsetof(GeoDataSetDescription, wUpdate), &w)) r->updateNumber = w;
    r->sourceIdCode = FieldText(data, size, offsetof(GeoDataSetDescription, szSourceId), 252);
    LONG l = 0;
    if (Field(data, size, offsetof(GeoDataSetDescription, lScale), &l)) r->defaultScale = l;
    if (Field(data, size, offsetof(GeoDataSetDescription, lSourceAgency), &l)) *sourceAgency = l;
    // The data is released only on this path; each early return above happens before the data is
    // accessed or when access fails.
    SafeArrayUnaccessData(sa.get());
    return true;
}

void ReadAgency(LONG code, LegendRecord* r) {
    // The numeric code is written first, so it is still shown when the inspector cannot be created
    // or the lookup fails.
    r->sourceProducingAgency = std::to_string(code);
    ComPtr<IXObjectInspector> inspector;
    // Context 23: in-process, local and remote servers, as the host's classes may be any.
    if (FAILED(CoCreateInstance(CLSID_XObjectInspector, nullptr, 23, IXObjectInspector::iid, inspector.put_void())))
        return;
    zl::Bstr name;
    // A name found replaces the number.
    if (SUCCEEDED(inspector->HOCode2Name(code, name.put(), nullptr))) r->sourceProducingAgency = name.ansi();
}

ComPtr<IGeoDatabaseDictionary> DictionaryOf(IGeoDataSet* ds) {
    ComPtr<IGeoDatabase> db;
    ComPtr<IGeoDatabaseDictionary> dict;
    // The dictionary is reached through the owning database; an owner that cannot be had leaves
    // the pointer empty, and callers test it before use.
    if (SUCCEEDED(ds->get_Owner(db.put())) && db) db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void());
    return dict;
}

void ReadHeaderDatum(IGeoDatabaseDictionary* dict, LONG verdat, const VARIANT& entry, std::string* out) {
    BYTE value = 0;
    // Only a one-byte value is taken as a datum code.
    if (entry.vt == VT_UI1) value = entry.bVal;
    else return;  // a datum the cell lacks keeps the text it has
    ULONG n = 0;
    // A length over 65536 is refused, so a corrupt length cannot cause a huge allocation.
    if (FAILED(dict->GetValueNameLength(verdat, value, &n)) || n > 65536) return;
    // One byte more than the reported length makes room for a terminator whether or not the
    // reported length includes it.
    std::string b(size_t(n) + 1, '\0');
    if (FAILED(dict->GetValueName(verdat, value, ULONG(b.size()), b.data()))) return;
    // The text is cut at its first zero, dropping any unused bytes of the buffer.
    b.resize(std::char_traits<char>::length(b.c_str()));
    *out = b;
}

void ReadHeader(IGeoDataSet* ds, LegendRecord* r) {
    zl::Variant header;
    if (FAILED(ds->get_Header(header.put()))) return;
    const VARIANT* v = header.ptr();
    SAFEARRAY* sa = nullptr;
    // The header may come as the array itself or by reference; any other variant type leaves the
    // record unchanged.
    if (v->vt == (VT_ARRAY | VT_VARIANT)) sa = v->parray;
    else if (v->vt == (VT_BYREF | VT_ARRAY | VT_VARIANT) && v->pparray) sa = *v->pparray;
    if (!sa || sa->cDims != 1 || sa->cbElements != sizeof(VARIANT) || sa->rgsabound[0].cElements < kHeaderMinEntries)
        return;
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &raw))) return;
    const VARIANT* entries = static_cast<const VARIANT*>(raw);
    ComPtr<IGeoDatabaseDictionary> dict = DictionaryOf(ds);
    LONG verdat = 0;
    char acronym[] = "VERDAT";
    // The datum attribute's code is looked up by acronym, and both datum values are named through
    // it; with no dictionary or no code, neither datum changes.
    if (dict && SUCCEEDED(dict->GetAttributeCode(acronym, &verdat))) {
        ReadHeaderDatum(dict.get(), verdat, entries[GDB_DSHDR_VDAT], &r->verticalDatum);
        ReadHeaderDatum(dict.get(), verdat, entries[GDB_DSHDR_SDAT], &r->soundingDatum);
    }
    SafeArrayUnaccessData(sa);
}

// Any result other than S_OK, S_FALSE included, counts as no attribute, as does a success with a
// null attribute.
bool AttributeValue(IGeoObject* object, LONG code, zl::Variant* value) {
    ComPtr<IGeoAttribute> attribute;
    if (object->GetAttribute(code, attribute.put()) != S_OK || !attribute) return false;
    return SUCCEEDED(attribute->get_VariantValue(value->put()));
}

bool AttributeAs(IGeoObject* object, LONG code, VARTYPE vt, zl::Variant* out) {
    zl::Variant v;
    // An empty value counts as missing, so only a value that is present is converted, for example
    // an integer stored as an attribute to VT_R8.
    if (!AttributeValue(object, code, &v) || v.vt() == VT_EMPTY) return false;
    return SUCCEEDED(VariantChangeType(out->put(), v.ptr(), 0, vt));
}

// A datum from the object scan is taken only where the header gave none.
bool DatumOpen(const std::string& text) { return text.empty() || text == "Not defined"; }

void ScanObject(IGeoObject* object, LONG cls, IGeoDatabaseDictionary* dict, bool* accuracySeen,
                LegendRecord* r) {
    zl::Variant v;
    switch (cls) {
    case kClassMagneticVariation:
        // Only the first object in the probe box with a convertible value sets the variation;
        // later objects leave it alone.
        if (r->magneticVariation == DBL_MAX && AttributeAs(object, kAttrMagneticVariation, VT_R8, &v))
            r->magneticVariation = v.ptr()->dblVal;
        break;
    case kClassAccuracy:
        // Only the first accuracy object in the probe box is examined: the flag is set before its
        // value is checked, so one without a usable value still stops the search.
        if (*accuracySeen) break;
        *accuracySeen = true;
        // FLT_MAX in the attribute is treated as no value.
        if (AttributeValue(object, kAttrPositionalAccuracy, &v) && v.vt() == VT_R4 && v.ptr()->fltVal != FLT_MAX)
            r->nonBathymetricQuality = v.ptr()->fltVal;
        break;
    case kClassQuality:
        // The first object with a non-zero zone code that has a dictionary name sets the quality;
        // a zero code is skipped.
        if (r->bathymetricQuality.empty() && AttributeAs(object, kAttrZoneOfConfidence, VT_UI2, &v) &&
            v.ptr()->uiVal != 0) {
            std::string name;
            if (DictionaryValueName(dict, kAttrZoneOfConfidence, v.ptr()->uiVal, &name)) r->bathymetricQuality = name;
        }
        break;
    case kClassSoundingDatum:
    case kClassVerticalDatum: {
        // Both classes read the same attribute code and differ only in which datum they fill; a
        // datum already named by the header stays as it is.
        std::string* datum = cls == kClassSoundingDatum ? &r->soundingDatum : &r->verticalDatum;
        if (DatumOpen(*datum) && AttributeValue(object, kAttrVerticalDatum, &v) && v.vt() == VT_UI1 &&
            v.ptr()->bVal != 0) {
            std::string name;
            if (DictionaryValueName(dict, kAttrVerticalDatum, v.ptr()->bVal, &name)) *datum = name;
        }
        break;
    }
    default: break;
    }
}

void ScanObjects(IGeoDataSet* ds, IGeoProjection* projection, const RECT& hit, LegendRecord* r) {
    ComPtr<IGeoDatabase> db;
    // With no owning database there is no index to build, and the record keeps what the
    // description and header gave.
    if (FAILED(ds->get_Owner(db.put())) || !db) return;
    ComPtr<IGeoDatabaseDictionary> dict = DictionaryOf(ds);
    ComPtr<IGeoObjectIterator> it;
    if (FAILED(ds->CreateObjectIterator(it.put())) || !it) return;
    // Five classes for the priority index, matching the count passed to CreateObjectPriorityIndex
    // below; the scan still runs without the index when it cannot be built.
    TObjectPriorityIndexEntry entries[] = {
        {kClassQuality, GDB_GEOMETRY_ALL, 2, nullptr},      {kClassAccuracy, GDB_GEOMETRY_ALL, 3, nullptr},
        {kClassSoundingDatum, GDB_GEOMETRY_ALL, 4, nullptr}, {kClassVerticalDatum, GDB_GEOMETRY_ALL, 5, nullptr},
        {kClassMagneticVariation, GDB_GEOMETRY_ALL, 5, nullptr}};
    ULONG cookie = 0;
    const bool indexed = SUCCEEDED(db->CreateObjectPriorityIndex(5, entries, &cookie));
    if (indexed) it->SetObjectPriorityIndex(cookie, 0);
    it->Reset();
    // A rectangle the size of the screen, centred on the map origin, used only to test magnetic
    // variation objects that lie outside the probe box.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    RECT screen{-width / 2, -height / 2, width / 2, height / 2};
    double fallback = DBL_MAX;
    bool fallbackHeld = false, accuracySeen = false;
    for (;;) {
        ComPtr<IGeoObject> object;
        ULONG fetched = 0;
        // The scan ends at the first result other than S_OK or at a null object.
        if (it->Next(1, object.put(), &fetched) != S_OK || !object) break;
        LONG cls = 0;
        // An object whose class code cannot be read is skipped.
        if (FAILED(object->get_ClassCode(&cls))) continue;
        TMapMetrics mm;
        TMapMetrics__init(&mm, 0);
        RECT rc = hit;
        // S_OK from projecting the object into the probe box marks it as lying at the probe point.
        const HRESULT inside = object->CreateProjection(projection, &rc, &mm);
        TMapMetrics__clear(&mm);
        if (inside == S_OK) {
            ScanObject(object.get(), cls, dict.get(), &accuracySeen, r);
        } else if (cls == kClassMagneticVariation && !fallbackHeld) {
            TMapMetrics__init(&mm, 0);
            RECT wide = screen;
            const HRESULT near = object->CreateProjection(projection, &wide, &mm);
            TMapMetrics__clear(&mm);
            zl::Variant v;
            if (near == S_OK && AttributeAs(object.get(), kAttrMagneticVariation, VT_R8, &v)) {
                fallback = v.ptr()->dblVal;
                fallbackHeld = true;
            }
        }
    }
    // The index is deleted only if it was created, after the iterator has finished with it.
    if (indexed) db->DeleteObjectPriorityIndex(cookie);
    // The fallback is used only when no object at the probe point gave a variation; without one,
    // the value stays DBL_MAX.
    if (r->magneticVariation == DBL_MAX) r->magneticVariation = fallback;
}

HRESULT OutText(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = zl::Bstr::FromAnsi(text).Detach();
    return S_OK;
}

HRESULT OutDate(const SYSTEMTIME& st, double* out) {
    if (!out) return E_POINTER;
    double d = 0.0;
    *out = SystemTimeToVariantTime(&st, &d) ? d : 0.0;
    return S_OK;
}

template <class T>
HRESULT Out(T value, T* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace

void FillLegend(IGeoDataSet* ds, IGeoProjection* projection, LONG la, LONG fi, LegendRecord* r) {
    LONG sourceAgency = 0;
    // The agency is written and looked up only from a description that was had.
    if (ReadDescription(ds, r, &sourceAgency)) ReadAgency(sourceAgency, r);
    ReadHeader(ds, r);
    const GeoPoint point{la, fi};
    POINT p{};
    // The probe point is converted to map coordinates to centre the hit box: a point mapped to
    // (100, 200) gives the box (92, 192, 108, 208).
    projection->Geo2MapPoints(&point, &p, 1);
    const RECT hit{p.x - 8, p.y - 8, p.x + 8, p.y + 8};
    ScanObjects(ds, projection, hit, r);
}

zl::DispTable ChartLegend::DispatchTable() {
    // The table is static, so the pointer returned stays valid; the dispatch ids run from 1 to 17
    // in the order the getters are listed.
    static const zl::DispEntry table[] = {
        {"SetLegendData", 1, DISPATCH_METHOD, zl::DispMethod<&ChartLegend::SetLegendData>(),
         "pIGeoDataSet,pIGeoProjection,nGeoPointLa,nGeoPointFi"},
        {"DepthUnits", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_DepthUnits>()},
        {"HeightUnits", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_HeightUnits>()},
        {"SoundingDatum", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_SoundingDatum>()},
        {"VerticalDatum", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_VerticalDatum>()},
        {"HorizontalDatum", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_HorizontalDatum>()},
        {"EditionDate", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_EditionDate>()},
        {"UpdateDate", 8, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_UpdateDate>()},
        {"EditionNumber", 9, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_EditionNumber>()},
        {"UpdateNumber", 10, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_UpdateNumber>()},
        {"SourceIDCode", 11, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_SourceIDCode>()},
        {"BathymetricQuality", 12, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_BathymetricQuality>()},
        {"NonBathymetricQuality", 13, DISPATCH_PROPERTYGET,
         zl::DispMethod<&ChartLegend::get_NonBathymetricQuality>()},
        {"DefaultScale", 14, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_DefaultScale>()},
        {"Projection", 15, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_Projection>()},
        {"MagneticVariation", 16, DISPATCH_PROPERTYGET, zl::DispMethod<&ChartLegend::get_MagneticVariation>()},
        {"SourceProducingAgency", 17, DISPATCH_PROPERTYGET,
         zl::DispMethod<&ChartLegend::get_SourceProducingAgency>()},
    };
    return table;
}

HRESULT ChartLegend::SetLegendData(IUnknown* pDataSet, IUnknown* pProjection, LONG la, LONG fi) {
    // The record is reset first, so the getters return defaults during the fill and after any
    // failure.
    record_ = LegendRecord{};
    const HRESULT hr = zl::ComCall([&] {
        ComPtr<IGeoDataSet> ds;
        ComPtr<IGeoProjection> projection;
        if (!pDataSet || !pProjection || FAILED(pDataSet->QueryInterface(IGeoDataSet::iid, ds.put_void())) ||
            FAILED(pProjection->QueryInterface(IGeoProjection::iid, projection.put_void())))
            return E_INVALIDARG;
        // The fill goes into a local record, and record_ takes it only once FillLegend returns.
        LegendRecord r;
        FillLegend(ds.get(), projection.get(), la, fi, &r);
        record_ = std::move(r);
        return S_OK;
    });
    // Every failure still returns S_OK, so the caller sees a bad argument only as the default
    // values.
    if (FAILED(hr)) record_ = LegendRecord{};
    return S_OK;
}

HRESULT ChartLegend::get_DepthUnits(BSTR* p) { return zl::ComCall([&] { return OutText(record_.depthUnits, p); }); }
HRESULT ChartLegend::get_HeightUnits(BSTR* p) { return zl::ComCall([&] { return OutText(record_.heightUnits, p); }); }
HRESULT ChartLegend::get_SoundingDatum(BSTR* p) {
    return zl::ComCall([&] { return OutText(record_.soundingDatum, p); });
}
HRESULT ChartLegend::get_VerticalDatum(BSTR* p) {
    return zl::ComCall([&] { return OutText(record_.verticalDatum, p); });
}
HRESULT ChartLegend::get_HorizontalDatum(BSTR* p) {
    return zl::ComCall([&] { return OutText(record_.horizontalDatum, p); });
}
HRESULT ChartLegend::get_EditionDate(double* p) { return zl::ComCall([&] { return OutDate(record_.editionDate, p); }); }
HRESULT ChartLegend::get_UpdateDate(double* p) { return zl::ComCall([&] { return OutDate(record_.updateDate, p); }); }
HRESULT ChartLegend::get_EditionNumber(LONG* p) { return zl::ComCall([&] { return Out(record_.editionNumber, p); }); }
HRESULT ChartLegend::get_UpdateNumber(LONG* p) { return zl::ComCall([&] { return Out(record_.updateNumber, p); }); }
HRESULT ChartLegend::get_SourceIDCode(BSTR* p) { return zl::ComCall([&] { return OutText(record_.sourceIdCode, p); }); }
HRESULT ChartLegend::get_BathymetricQuality(BSTR* p) {
    return zl::ComCall([&] { return OutText(record_.bathymetricQuality, p); });
}
HRESULT ChartLegend::get_NonBathymetricQuality(double* p) {
    return zl::ComCall([&] { return Out(record_.nonBathymetricQuality, p); });
}
HRESULT ChartLegend::get_DefaultScale(LONG* p) { return zl::ComCall([&] { return Out(record_.defaultScale, p); }); }
HRESULT ChartLegend::get_Projection(BSTR* p) { return zl::ComCall([&] { return OutText(record_.projection, p); }); }
HRESULT ChartLegend::get_MagneticVariation(double* p) {
    return zl::ComCall([&]() -> HRESULT {
        // An unknown variation is handed out as DBL_MAX with S_FALSE, so a caller can tell it
        // apart from a real value.
        if (!p) return E_POINTER;
        *p = record_.magneticVariation;
        return record_.magneticVariation == DBL_MAX ? S_FALSE : S_OK;
    });
}
HRESULT ChartLegend::get_SourceProducingAgency(BSTR* p) {
    return zl::ComCall([&] { return OutText(record_.sourceProducingAgency, p); });
}

}  // namespace chartinfo
