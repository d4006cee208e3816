// Data set, chart and plan information.  See dataset_info.h.
#include "dataset_info.h"

#include <cstring>

#include "interfaces/tessel.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/base/StringBuffer.h"

using namespace toolkit::base;

namespace chartinfo {

// Returns up to `width` bytes from `offset`, cut at the first NUL inside that window; an offset at
// or past the end gives "". Example: with bytes "AB\0CD", Text(0, 5) gives "AB", and Text(3, 10)
// clamps n to 2 and gives "CD".
std::string DataSetDescriptionView::Text(size_t offset, size_t width) const {
    if (offset >= bytes.size()) return "";
    const size_t n = std::min(width, bytes.size() - offset);
    return std::string(bytes.data() + offset, strnlen(bytes.data() + offset, n));
}

// Copies the whole one-dimensional array (element count times element size) into out->bytes, so
// later Read and Text calls are bounded by the copy and not by the array. A null or
// multi-dimensional array, or a failed lock, returns false and leaves *out as it was.
bool ReadDataSetDescription(SAFEARRAY* sa, DataSetDescriptionView* out) {
    if (!sa || sa->cDims != 1) return false;
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &raw))) return false;
    // The array stays locked only for this copy and is unlocked right after it.
    out->bytes.assign(static_cast<const char*>(raw), size_t(sa->rgsabound[0].cElements) * sa->cbElements);
    SafeArrayUnaccessData(sa);
    return true;
}

namespace {

// A byte array inside a VARIANT (by value or by reference).
bool VariantBytes(const VARIANT& v, std::string* out) {
    // Bytes, or (as the raster database gives them) one array element that
    // is the whole record; arrays of VARIANTs or texts hold no record.
    const VARTYPE element = VARTYPE(v.vt & ~(VT_ARRAY | VT_BYREF));
    // Only arrays whose element type is VT_UI1 or VT_EMPTY are accepted; a scalar, or an array of
    // any other element type, returns false with *out unchanged.
    if (!(v.vt & VT_ARRAY) || (element != VT_UI1 && element != VT_EMPTY)) return false;
    // A by-reference array is followed through pparray; a null pparray becomes a null array, which
    // ReadDataSetDescription rejects.
    SAFEARRAY* sa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    DataSetDescriptionView view;
    if (!ReadDataSetDescription(sa, &view)) return false;
    *out = std::move(view.bytes);
    return true;
}

// The header's entries when it is an array of VARIANTs of at least `minimum`.
bool HeaderEntries(IGeoDataSet* ds, ULONG minimum, zl::Variant* header, std::vector<const VARIANT*>* entries) {
    // The caller's `header` owns the VARIANT, so the pointers pushed below stay valid only while
    // that Variant lives and is not reset.
    if (FAILED(ds->get_Header(header->put()))) return false;
    const VARIANT* v = header->ptr();
    SAFEARRAY* sa = nullptr;
    if (v->vt == (VT_ARRAY | VT_VARIANT)) sa = v->parray;
    else if (v->vt == (VT_BYREF | VT_ARRAY | VT_VARIANT) && v->pparray) sa = *v->pparray;
    // The layout is checked before pvData is cast: one dimension, VARIANT-sized elements, data
    // present and at least `minimum` entries. Callers can then index e[0] to e[minimum-1] without
    // further bounds checks.
    if (!sa || sa->cDims != 1 || sa->cbElements != sizeof(VARIANT) || !sa->pvData ||
        sa->rgsabound[0].cElements < minimum)
        return false;
    const VARIANT* first = static_cast<const VARIANT*>(sa->pvData);
    // These are pointers into the array's own storage, not copies, and `entries` is appended to,
    // not cleared.
    for (ULONG i = 0; i < sa->rgsabound[0].cElements; ++i) entries->push_back(first + i);
    return true;
}

// The FILETIME is read raw from the record at `offset`; a record too short to hold it gives ""
// rather than a zero date.
std::string FileTimeText(const DataSetDescriptionView& d, size_t offset, const std::string& picture) {
    FILETIME ft{};
    if (!d.Read(offset, &ft)) return "";
    StringBuffer b;
    b.setFileTime(ft, picture.c_str(), nullptr);
    return b.c_str();
}

// T fixes both the width read and the formatting: Number<WORD> reads two bytes and Number<LONG>
// four. A record too short gives "", which lets callers skip the row.
template <class T>
std::string Number(const DataSetDescriptionView& d, size_t offset) {
    T v{};
    return d.Read(offset, &v) ? std::to_string(v) : std::string();
}

// Values that convert to VT_I4 are resolved through the producer list. Any other value, such as a
// non-numeric text, falls back to FormatInfoValue with the default date picture.
std::string AgencyText(const VARIANT& v, const ProducerList& producers) {
    zl::Variant n;
    if (FAILED(VariantChangeType(n.put(), &v, 0, VT_I4))) return FormatInfoValue(v, kDefaultDateFormat);
    return producers.NameOrNumber(n.ptr()->lVal);
}

// The GUID is copied because the database call takes a non-const pointer. The result is true only
// when both the call and the copy into *d succeed.
bool DescriptionOf(IGeoDatabase* db, const GUID& id, DataSetDescriptionView* d) {
    GUID g = id;
    zl::SafeArray sa;
    return SUCCEEDED(db->GetDataSetDescription(&g, sa.put())) && ReadDataSetDescription(sa.get(), d);
}

}  // namespace

// An owner counts as a library when it answers IID_GeoLibraryDatabase, or when the library object
// its provider hands back does. A provider whose GetLibrary fails makes the answer false; a
// provider that returns null leaves the owner itself as the object tested.
bool IsLibraryOwner(IUnknown* owner) {
    if (!owner) return false;
    ComPtr<IUnknown> provider;
    ComPtr<IUnknown> tested(owner);
    if (SUCCEEDED(owner->QueryInterface(IID_GeoLibraryProvider, provider.put_void())) && provider) {
        // The provider's first method: (out object, 0).
        struct Provider : IUnknown {
            // The provider is called through this locally declared layout, so only the first slot
            // after IUnknown is used.
            virtual HRESULT GetLibrary(IUnknown** out, LONG reserved) = 0;
        };
        ComPtr<IUnknown> library;
        if (FAILED(static_cast<Provider*>(provider.get())->GetLibrary(library.put(), 0))) return false;
        if (library) tested = library;
    }
    ComPtr<IUnknown> marker;
    return SUCCEEDED(tested->QueryInterface(IID_GeoLibraryDatabase, marker.put_void()));
}

std::string FormatInfoDate(double date, const std::string& picture) {
    StringBuffer b;
    b.setDateTime(date, picture.c_str(), nullptr);
    return b.c_str();
}

// Signed and unsigned integers up to 32 bits are normalised through VT_I4 before printing, so a
// VT_UI4 above LONG's range fails the conversion and shows "Undefined". Floating types and
// VT_EMPTY also fall to "Undefined".
std::string FormatInfoValue(const VARIANT& v, const std::string& picture) {
    switch (v.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4: {
        zl::Variant n;
        if (FAILED(VariantChangeType(n.put(), &v, 0, VT_I4))) return "Undefined";
        return std::to_string(n.ptr()->lVal);
    }
    case VT_DATE: return FormatInfoDate(v.date, picture);
    case VT_BSTR: return zl::BstrToAnsi(v.bstrVal);
    default: return "Undefined";
    }
}

// Rows come from two sources in order: first the header entries (only when the header has at least
// GDB_DSHDR_COUNT entries), then the flags and numbers of the binary description. A missing owner
// stops before either source; a missing description stops after the header rows.
void FillVectorDataSetRows(IGeoObject* object, const ProducerList& producers, const std::string& picture,
                           AttributeModel* m) {
    ComPtr<IGeoDataSet> ds;
    if (FAILED(object->get_Owner(ds.put())) || !ds) return;
    zl::Variant header;
    std::vector<const VARIANT*> e;
    if (HeaderEntries(ds.get(), GDB_DSHDR_COUNT, &header, &e)) {
        m->AddInfo("DataSet filename", FormatInfoValue(*e[2], picture));
        m->AddInfo("Chart Title", FormatInfoValue(*e[22], picture));
        m->AddInfo("Source identification code", FormatInfoValue(*e[13], picture));
        m->AddInfo("Source producing agency", AgencyText(*e[12], producers));
        m->AddInfo("Producing agency", AgencyText(*e[11], producers));
        m->AddInfo("Compilation Scale Of Data", FormatInfoValue(*e[29], picture));
        m->AddInfo("Update application date", FormatInfoValue(*e[5], picture));
        m->AddInfo("Issue date", FormatInfoValue(*e[6], picture));
        m->AddInfo("Edition number", FormatInfoValue(*e[3], picture));
        m->AddInfo("Update number (embedded into ENC)", FormatInfoValue(*e[4], picture));
        zl::Variant updates;
        // The result is compared with S_OK rather than tested with SUCCEEDED, so a success code
        // such as S_FALSE adds no row.
        if (ds->get_Property(GDB_DSPROP_UPDATES, updates.put()) == S_OK)
            m->AddInfo("Total Number Of Updates", FormatInfoValue(*updates.ptr(), picture));
    }
    zl::SafeArray sa;
    DataSetDescriptionView d;
    if (FAILED(ds->get_Description(sa.put())) || !ReadDataSetDescription(sa.get(), &d)) return;
    BYTE flags = 0;
    // Each set flag adds its own notice, so both can appear together.
    if (d.Read(offsetof(GeoDataSetDescription, bFlags), &flags)) {
        if (flags & GDB_DSFLAG_TERMINATED) m->AddNotice("DataSet TERMINATED", true);
        if (flags & GDB_DSFLAG_NEW_EDITION) m->AddNotice("New Edition Available", true);
    }
    // A number that a short record cannot supply comes back as "" and adds no row.
    std::string s = Number<LONG>(d, offsetof(GeoDataSetDescription, lLevel));
    if (!s.empty()) m->AddInfo("Level", s);
    s = Number<LONG>(d, offsetof(GeoDataSetDescription, lIntendedUsage));
    if (!s.empty()) m->AddInfo("Intended usage", s);
}

namespace {
struct LibraryEntry {
    const char* label;
    int entry;
};
// This order is the row order in both FillLibraryRows and FormatAttributeText. Every index is
// below 32, the minimum header length both callers demand.
constexpr LibraryEntry kLibraryEntries[] = {
    {"Name", 8},           {"Description", 9},        {"Scale", 11},           {"Level", 1},
    {"Source ID", 13},     {"Edition Date", 16},      {"Edition Number", 14},  {"Depth Height Units", 22},
    {"Sounding Datum", 27}, {"Vertical Datum", 25},   {"Horizontal Datum", 29}, {"Projection", 31}};

// Entry 11 falls back to entry 2 when it is empty; every other index is read directly.
const VARIANT& LibraryValue(const std::vector<const VARIANT*>& e, int entry) {
    if (entry == 11 && e[11]->vt == VT_EMPTY) return *e[2];
    return *e[size_t(entry)];
}
}  // namespace

void FillLibraryRows(IGeoDataSet* ds, const std::string& picture, AttributeModel* m) {
    zl::Variant header;
    std::vector<const VARIANT*> e;
    // A header that fails, or holds fewer than 32 entries, adds no rows at all.
    if (!HeaderEntries(ds, 32, &header, &e)) return;
    for (const LibraryEntry& l : kLibraryEntries) m->AddInfo(l.label, FormatInfoValue(LibraryValue(e, l.entry), picture));
}

void FillRasterRows(ITesselPlan* plan, const std::string& picture, AttributeModel* m) {
    ComPtr<IUnknown> chartUnknown, dbUnknown;
    ComPtr<ITesselChart> chart;
    ComPtr<ITesselDictionary> dict;
    // The dictionary is reached by walking plan, then chart owner, then database owner. Any
    // failing step leaves dict null, which blanks the dictionary-based values. A missing chart
    // also ends the function before the chart rows.
    if (SUCCEEDED(plan->get_Owner(chartUnknown.put())) && chartUnknown &&
        SUCCEEDED(chartUnknown->QueryInterface(ITesselChart::iid, chart.put_void())) && chart &&
        SUCCEEDED(chart->get_Owner(dbUnknown.put())) && dbUnknown)
        dbUnknown->QueryInterface(ITesselDictionary::iid, dict.put_void());
    // Tries the display string first, and the shortcut string only when `shortcut` is true and the
    // display string failed; without a dictionary the result is "".
    auto display = [&](LONG topic, LONG code, bool shortcut) {
        zl::Bstr s;
        if (!dict) return std::string();
        if (SUCCEEDED(dict->get_DisplayString(topic, code, s.put()))) return s.ansi();
        if (shortcut && SUCCEEDED(dict->get_ShortcutString(topic, code, s.put()))) return s.ansi();
        return std::string();
    };
    zl::Variant pv;
    std::string p;
    if (SUCCEEDED(plan->get_Description(0, pv.put())) && VariantBytes(*pv.ptr(), &p)) {
        DataSetDescriptionView d{p};
        // Texts of a record too short to reach them give no row.
        if (d.bytes.size() > 4) m->AddInfo("Chart Number", d.Text(4, 9));
        if (d.bytes.size() > 33) m->AddInfo("Plan Title", d.Text(33, 101));
        std::string s = Number<LONG>(d, 25);
        if (!s.empty()) m->AddInfo("Scale", s);
        LONG country = 0;
        zl::Bstr name;
        // Country needs a dictionary and a readable code at offset 0. The row appears only when
        // the dictionary resolves that code under topic 1.
        if (dict && d.Read(0, &country) && SUCCEEDED(dict->get_DisplayString(1, country, name.put())))
            m->AddInfo("Country", name.ansi());
        double date = 0;
        // Each date is read on its own. For example, a 145-byte record reaches 134+8 but not
        // 142+8, so it yields File Issue Date without Edition Date.
        if (d.Read(134, &date)) m->AddInfo("File Issue Date", FormatInfoDate(date, picture));
        if (d.Read(142, &date)) m->AddInfo("Edition Date", FormatInfoDate(date, picture));
    }
    if (!chart) return;
    zl::Variant cv;
    std::string c;
    // The chart rows need the chart description to be a byte array; without one, the plan rows
    // stand alone.
    if (FAILED(chart->get_Description(cv.put())) || !VariantBytes(*cv.ptr(), &c)) return;
    DataSetDescriptionView d{c};
    double date = 0;
    if (d.Read(13, &date)) m->AddInfo("Raster chart issue date", FormatInfoDate(date, picture));
    if (d.Read(29, &date)) m->AddInfo("File issue date of .N00 file", FormatInfoDate(date, picture));
    // Formats both LONGs as "NM No n of m"; for example, 3 and 7 give "NM No 3 of 7". If either
    // value cannot be read, the result is "" and no row is added.
    auto notice = [&](size_t numberAt, size_t countAt) {
        LONG number = 0, count = 0;
        if (!d.Read(numberAt, &number) || !d.Read(countAt, &count)) return std::string();
        char b[64];
        std::snprintf(b, sizeof b, "NM No %d of %d", int(number), int(count));
        return std::string(b);
    };
    zl::Variant updated;
    // The correction rows appear only when GetUpdatedTiles succeeds with a non-empty VARIANT; the
    // on-image notice below is added either way.
    if (SUCCEEDED(chart->GetUpdatedTiles(updated.put())) && updated.vt() != VT_EMPTY) {
        if (d.Read(21, &date)) m->AddInfo("Latest correction issue date", FormatInfoDate(date, picture));
        const std::string nm = notice(156, 152);
        if (!nm.empty()) m->AddInfo("Latest NM", nm);
    }
    const std::string onImage = notice(201, 197);
    if (!onImage.empty()) m->AddInfo("Latest NM on image", onImage);
    LONG units = 0;
    // Units go through display with the shortcut allowed. A code the dictionary cannot name still
    // adds the row, with an empty value.
    if (dict && d.Read(179, &units)) m->AddInfo("Depth units", display(2, units, true));
    if (d.bytes.size() > 45) m->AddInfo("INT number", d.Text(45, 6));
}

// The owner kind picks the label: raster plans are tried first, then libraries, then the name
// taken from the GUID, then vector data sets. Unknown owners and unreadable descriptions give "".
std::string DataSetLabel(IUnknown* owner, const GUID& id) {
    if (!owner) return "";
    ComPtr<ITesselPlan> plan;
    if (SUCCEEDED(owner->QueryInterface(ITesselPlan::iid, plan.put_void())) && plan) {
        zl::Variant pv;
        std::string p;
        // A plan whose description cannot be read still gets the bare prefix, trailing space
        // included.
        if (FAILED(plan->get_Description(0, pv.put())) || !VariantBytes(*pv.ptr(), &p)) return "Tessel Chart ";
        return "Tessel Chart " + DataSetDescriptionView{p}.Text(4, 9);
    }
    ComPtr<IGeoDatabase> db;
    if (FAILED(owner->QueryInterface(IGeoDatabase::iid, db.put_void())) || !db) return "";
    zl::Bstr name;
    db->get_Name(name.put());
    DataSetDescriptionView d;
    if (IsLibraryOwner(owner)) {
        if (!DescriptionOf(db.get(), id, &d)) return "";
        return "Library " + d.Text(8, 8) + "   " + name.ansi();
    }
    // The eight Data4 bytes go into a zeroed nine-byte buffer, so the string always ends by the
    // ninth byte; the set name is then cut at its first '.'.
    char set[9] = {};
    std::memcpy(set, id.Data4, 8);
    std::string setName(set);
    setName = setName.substr(0, setName.find('.'));
    // A matching set name returns a fixed label before any description lookup is made.
    if (setName == "\x01") return "Mariner Objects";
    if (!DescriptionOf(db.get(), id, &d)) return "";
    std::string file = d.Text(offsetof(GeoDataSetDescription, szFileName), 256);
    std::string label = "DataSet " + file;
    // The label is cut at the first '.' after "DataSet ", so the extension and anything after it
    // drop out. For example, file "GB5X01.000" gives "DataSet GB5X01".
    label = label.substr(0, label.find('.'));
    return label + "   " + name.ansi();
}

HRESULT FormatAttributeText(IUnknown* owner, const std::u16string& guidText, const ProducerList& producers,
                            int unitsMode, const std::string& picture, std::string* text) {
    ComPtr<IGeoDatabase> db;
    if (!owner || FAILED(owner->QueryInterface(IGeoDatabase::iid, db.put_void())) || !db) return E_INVALIDARG;
    GUID id{};
    // guidText must be a GUID string that CLSIDFromString accepts; anything else returns
    // E_INVALIDARG before any output is built.
    if (FAILED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(guidText.c_str()), &id))) return E_INVALIDARG;
    std::string out;
    auto pair = [&](const std::string& label, const std::string& value) { out += label + "\r" + value + "\r"; };
    if (id.Data1 == 0 && id.Data2 == 0 && id.Data3 == 0) {
        if (IsLibraryOwner(owner)) {
            ComPtr<IGeoDataSet> ds;
            if (FAILED(db->GetDataSetByGUID(&id, ds.put())) || !ds) return E_INVALIDARG;
            zl::Variant header;
            // A header with fewer than 32 entries still returns S_OK, with an empty text.
            if (FAILED(ds->get_Header(header.put()))) return E_INVALIDARG;
            std::vector<const VARIANT*> e;
            if (HeaderEntries(ds.get(), 32, &header, &e))
                for (const LibraryEntry& l : kLibraryEntries) pair(l.label, FormatInfoValue(LibraryValue(e, l.entry), picture));
            *text = out;
            return S_OK;
        }
        DataSetDescriptionView d;
        if (!DescriptionOf(db.get(), id, &d)) return E_INVALIDARG;
        // A code the record is too short to hold gives "". The pair is still written, with an
        // empty value.
        auto agency = [&](size_t offset) {
            LONG code = 0;
            if (!d.Read(offset, &code)) return std::string();
            return producers.NameOrNumber(code);
        };
        // Every pair is written even when its value is empty, so this text always carries these
        // eleven labels in this order.
        pair("DataSet filename", d.Text(offsetof(GeoDataSetDescription, szFileName), 256));
        pair("Source identification code", d.Text(offsetof(GeoDataSetDescription, szSourceId), 252));
        pair("Source producing agency", agency(offsetof(GeoDataSetDescription, lSourceAgency)));
        pair("Producing agency", agency(offsetof(GeoDataSetDescription, lAgency)));
        pair("Scale", Number<LONG>(d, offsetof(GeoDataSetDescription, lScale)));
        pair("Level", Number<LONG>(d, offsetof(GeoDataSetDescription, lLevel)));
        pair("Intended usage", Number<LONG>(d, offsetof(GeoDataSetDescription, lIntendedUsage)));
        pair("Update application date", FileTimeText(d, offsetof(GeoDataSetDescription, ftUpdateApplication), picture));
        pair("Issue date", FileTimeText(d, offsetof(GeoDataSetDescription, ftIssue), picture));
        pair("Edition number", Number<WORD>(d, offsetof(GeoDataSetDescription, wEdition)));
        pair("Update number (embedded into ENC)", Number<WORD>(d, offsetof(GeoDataSetDescription, wUpdate)));
        *text = out;
        return S_OK;
    }
    ComPtr<IGeoDatabaseDictionary> dict;
    ComPtr<IGeoObject> object;
    ComPtr<IEnumGeoAttribute> attributes;
    if (FAILED(db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void())) || !dict ||
        FAILED(db->GetObjectByGUID(&id, object.put())) || !object ||
        FAILED(object->EnumAttributes(attributes.put())) || !attributes)
        return E_INVALIDARG;
    ValueContext context = ContextOf(object.get(), unitsMode);
    // The context comes from the object and the units mode; the dictionary is attached so that
    // FormatValueOneLine can use it.
    context.dictionary = dict.get();
    for (;;) {
        ComPtr<IGeoAttribute> a;
        ULONG got = 0;
        // Attributes are fetched one at a time. Any result other than S_OK, including S_FALSE at
        // the end of the enumeration, ends the loop.
        if (attributes->Next(1, a.put(), &got) != S_OK || !a) break;
        LONG code = 0;
        // Class codes 32000 through 45000 inclusive are skipped, as are attributes whose code
        // cannot be read.
        if (FAILED(a->get_ClassCode(&code)) || (code >= 32000 && code <= 45000)) continue;
        std::string label;
        // The dictionary name is used when it is found and non-empty; otherwise the decimal code
        // serves as the label, e.g. "117".
        if (!DictionaryAttributeName(dict.get(), code, &label) || label.empty()) label = std::to_string(code);
        zl::Variant v;
        if (FAILED(a->get_VariantValue(v.put()))) continue;
        const std::string value = FormatValueOneLine(*v.ptr(), code, context);
        // An attribute whose one-line value is empty is left out of the text.
        if (!value.empty()) pair(label, value);
    }
    *text = out;
    return S_OK;
}

}  // namespace chartinfo
