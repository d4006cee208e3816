// Data sets, objects, attributes, relations, shared edges, the iterators
// over objects and data sets, and the picture store.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "dictionary.h"
#include "geokit/geokit.h"
#include "objects.h"
#include "platform/memory_stream.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/enumerator.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/owners.h"

namespace chartengine {
namespace {

template <class I, class D>
ComPtr<I> Up(ComPtr<D> p) {
    return ComPtr<I>::Attach(p.Detach());
}

// Hands the reference over to the caller's out pointer. A null p means the object could not be
// made, so *pp is left null and E_OUTOFMEMORY is returned.
template <class T>
HRESULT Out(T** pp, ComPtr<T> p) {
    *pp = p.Detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

// Gives the caller a VT_EMPTY variant and S_FALSE, the answer for a property id that has no value.
HRESULT EmptyProperty(VARIANT* pv) {
    if (!pv) return E_POINTER;
    VariantInit(pv);
    return S_FALSE;
}

// The classes a variant filter names (see IGeoDatabaseQuery::SetVariantFilter).
void AddVariantClasses(const VARIANT& v, std::vector<LONG>& out) {
    // VT_TYPEMASK strips the array and by-reference flags, so for an array vt is the element type
    // and for a scalar it is the value's own type.
    VARTYPE vt = v.vt & VT_TYPEMASK;
    // An array is walked element by element and each element goes through this function again as a
    // scalar variant. An array of VT_VARIANT whose elements are themselves arrays is therefore
    // flattened into one class list.
    if (v.vt & VT_ARRAY) {
        SAFEARRAY* sa = v.parray;
        // Only one-dimensional arrays are read; any other array adds nothing.
        if (!sa || SafeArrayGetDim(sa) != 1) return;
        // If either bound query fails, lo 0 and hi -1 make the loop below run zero times.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(sa, 1, &lo);
        SafeArrayGetUBound(sa, 1, &hi);
        for (LONG i = lo; i <= hi; ++i) {
            zl::Variant element;
            VARIANT& e = *element.put();
            // Elements of a VT_VARIANT array are whole variants, so SafeArrayGetElement fills e
            // entirely, including its vt.
            if (vt == VT_VARIANT) {
                if (SUCCEEDED(SafeArrayGetElement(sa, &i, &e))) AddVariantClasses(e, out);
            } else {
                // For a typed array, vt is set first and the element's bytes are written at the
                // start of the value union. All union members share that address, so e reads as a
                // scalar of the element type. For example, a VT_I2 array element arrives as
                // e.iVal.
                e.vt = vt;
                if (SUCCEEDED(SafeArrayGetElement(sa, &i, &e.lVal))) AddVariantClasses(e, out);
            }
        }
        return;
    }
    // 16-bit and 32-bit integers each name one class. VT_UI4 is cast to LONG, so a value above
    // LONG's maximum wraps to a negative number. A string is converted to the 8-bit code page and
    // may name several classes through ParseClassFilter. Every other type adds nothing.
    switch (vt) {
        case VT_I2: out.push_back(v.iVal); break;
        case VT_UI2: out.push_back(v.uiVal); break;
        case VT_I4: out.push_back(v.lVal); break;
        case VT_UI4: out.push_back(LONG(v.ulVal)); break;
        case VT_BSTR:
            for (LONG c : ParseClassFilter(zl::BstrToAnsi(v.bstrVal))) out.push_back(c);
            break;
        default: break;
    }
}

// --- attributes ---------------------------------------------------------------

class GeoAttribute : public zl::ComObject<GeoAttribute, IGeoAttribute> {
public:
    // Wraps one attribute for COM callers. value_ points into an attribute vector of a data set
    // model, and owner_ keeps a reference to the object that holds that model. A null value_
    // stands for an attribute the owner lacks: code_ still reports its class code and its type
    // comes from the dictionary.
    GeoAttribute(ComPtr<IUnknown> owner, const AttributeValue* value, LONG code)
        : owner_(std::move(owner)), value_(value), code_(code) {}

    HRESULT get_Owner(IUnknown** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IUnknown>(owner_).Detach();
        return S_OK;
    }
    HRESULT get_ClassCode(LONG* p) override {
        if (!p) return E_POINTER;
        *p = code_;
        return S_OK;
    }
    // The type comes from the stored value when there is one. Otherwise the dictionary entry for
    // the code supplies it, and text is the fallback when the code is not in the dictionary
    // either.
    HRESULT get_Type(ULONG* p) override {
        if (!p) return E_POINTER;
        if (value_) *p = value_->type;
        else if (const AttributeEntry* e = Dictionary::Get().Attribute(code_)) *p = e->type;
        else *p = GDB_ATTR_TEXT;
        return S_OK;
    }
    HRESULT get_VariantValue(VARIANT* pv) override;
    HRESULT GetValueSize(ULONG* p) override;
    HRESULT GetValue(ULONG size, BYTE* p) override;

private:
    ComPtr<IUnknown> owner_;
    const AttributeValue* value_;
    LONG code_;
};

// Builds the SAFEARRAY for a list value. VT_UI1 is chosen only when every entry fits a byte;
// otherwise VT_UI2 is used. For example, {3, 5} gives two bytes, while {3, 300} gives two WORDs.
// An empty list gives an empty VT_UI1 array.
SAFEARRAY* ListArray(const std::vector<WORD>& list) {
    const bool wide = std::any_of(list.begin(), list.end(), [](WORD w) { return w > 255; });
    SAFEARRAY* sa = SafeArrayCreateVector(wide ? VT_UI2 : VT_UI1, 0, ULONG(list.size()));
    if (!sa) return nullptr;
    void* data = nullptr;
    SafeArrayAccessData(sa, &data);
    for (size_t i = 0; i < list.size(); ++i) {
        if (wide) static_cast<WORD*>(data)[i] = list[i];
        else static_cast<BYTE*>(data)[i] = BYTE(list[i]);
    }
    SafeArrayUnaccessData(sa);
    return sa;
}

// A missing value yields VT_EMPTY with S_OK here, unlike GetValueSize and GetValue, which report
// S_FALSE and E_FAIL for the same case.
HRESULT GeoAttribute::get_VariantValue(VARIANT* pv) {
    if (!pv) return E_POINTER;
    VariantInit(pv);
    if (!value_) return S_OK;
    const AttributeValue& v = *value_;
    switch (v.type) {
        case GDB_ATTR_ENUM:
            // Enumeration values from 0 to 255 go out as a byte. Anything else goes out as VT_UI2,
            // and the WORD cast keeps only the low 16 bits. For example, 300 is sent as VT_UI2
            // 300.
            if (v.integer >= 0 && v.integer <= 255) {
                pv->vt = VT_UI1;
                pv->bVal = BYTE(v.integer);
            } else {
                pv->vt = VT_UI2;
                pv->uiVal = WORD(v.integer);
            }
            break;
        case GDB_ATTR_INTEGER:
            pv->vt = VT_I4;
            pv->lVal = v.integer;
            break;
        case GDB_ATTR_FLOAT:
            pv->vt = VT_R4;
            // The stored double is narrowed to VT_R4 float precision.
            pv->fltVal = float(v.real);
            break;
        case GDB_ATTR_LIST: {
            SAFEARRAY* sa = ListArray(v.list);
            if (!sa) return E_OUTOFMEMORY;
            // The element type is read back from the array, so the variant's vt matches whichever
            // width ListArray chose.
            VARTYPE et = VT_UI1;
            SafeArrayGetVartype(sa, &et);
            pv->vt = VARTYPE(VT_ARRAY | et);
            pv->parray = sa;
            break;
        }
        case GDB_ATTR_TEXT:
            pv->vt = VT_BSTR;
            // Text is stored as UTF-8 and is converted for the BSTR.
            pv->bstrVal = zl::Bstr::FromUtf8(v.text).Detach();
            break;
    }
    return S_OK;
}

// Reports the byte count GetValue writes in its default form. Enums take 2 bytes, integers 4 and
// floats 8. A list takes a 2-byte count plus 2 bytes per entry, so three entries need 8 bytes.
// Text takes its code-page bytes plus a terminator. A missing value gives 0 with S_FALSE.
HRESULT GeoAttribute::GetValueSize(ULONG* p) {
    if (!p) return E_POINTER;
    *p = 0;
    if (!value_) return S_FALSE;
    switch (value_->type) {
        case GDB_ATTR_ENUM: *p = 2; break;
        case GDB_ATTR_INTEGER: *p = 4; break;
        case GDB_ATTR_FLOAT: *p = 8; break;
        case GDB_ATTR_LIST: *p = ULONG(2 * (value_->list.size() + 1)); break;
        case GDB_ATTR_TEXT: *p = ULONG(zl::Utf8ToAnsi(value_->text).size() + 1); break;
    }
    return S_OK;
}

// For numbers, the caller's size selects the form. Integers and enums accept 8 for a double, or 1,
// 2 or 4 for the low bytes, least significant byte first. For example, 300 with size 1 writes
// 0x2C. Floats accept 8 for a double or 4 for a float. Any other size gives E_INVALIDARG. A
// missing value gives E_FAIL.
HRESULT GeoAttribute::GetValue(ULONG size, BYTE* p) {
    if (!p) return E_POINTER;
    if (!value_) return E_FAIL;
    const AttributeValue& v = *value_;
    switch (v.type) {
        case GDB_ATTR_ENUM:
        case GDB_ATTR_INTEGER: {
            if (size == 8) {
                const double d = v.integer;
                std::memcpy(p, &d, 8);
            } else if (size == 1 || size == 2 || size == 4) {
                const std::uint32_t u = std::uint32_t(v.integer);
                for (ULONG i = 0; i < size; ++i) p[i] = BYTE(u >> (8 * i));
            } else {
                return E_INVALIDARG;
            }
            return S_OK;
        }
        case GDB_ATTR_FLOAT:
            if (size == 8) {
                std::memcpy(p, &v.real, 8);
            } else if (size == 4) {
                const float f = float(v.real);
                std::memcpy(p, &f, 4);
            } else {
                return E_INVALIDARG;
            }
            return S_OK;
        case GDB_ATTR_LIST: {
            // The buffer must hold the 16-bit count and every entry; for example, a list of 2
            // needs 6 bytes. The entries are copied as stored WORDs, so their byte order is the
            // machine's.
            if (size < 2 * (v.list.size() + 1)) return E_INVALIDARG;
            const WORD n = WORD(v.list.size());
            std::memcpy(p, &n, 2);
            if (n) std::memcpy(p + 2, v.list.data(), 2 * v.list.size());
            return S_OK;
        }
        case GDB_ATTR_TEXT: {
            // The byte form is the 8-bit code page's, as its callers draw it.
            const std::string ansi = zl::Utf8ToAnsi(v.text);
            // The size must cover the terminator too. For example, "ABC" needs 4 bytes.
            if (size < ansi.size() + 1) return E_INVALIDARG;
            std::memcpy(p, ansi.c_str(), ansi.size() + 1);
            return S_OK;
        }
    }
    // Reached only for a type code outside the five handled above.
    return E_UNEXPECTED;
}

// Enumerates a vector of attribute values that the enumerator borrows through a pointer. owner_ is
// handed to each attribute object it makes, and pos_ is the cursor kept by EnumCursor.
class EnumGeoAttribute : public zl::EnumCursor<zl::ComObject<EnumGeoAttribute, IEnumGeoAttribute>> {
public:
    EnumGeoAttribute(ComPtr<IUnknown> owner, const std::vector<AttributeValue>* values, size_t pos = 0)
        : EnumCursor(pos), owner_(std::move(owner)), values_(values) {}
    HRESULT get_Owner(IUnknown** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IUnknown>(owner_).Detach();
        return S_OK;
    }
    HRESULT Next(ULONG n, IGeoAttribute** pp, ULONG* fetched) override {
        // As with COM enumerators, a null fetched count is allowed only when exactly one item is
        // asked for.
        if (!pp || (!fetched && n != 1)) return E_POINTER;
        return Fetch(n, fetched, [&](ULONG k, size_t i) {
            const AttributeValue& v = (*values_)[i];
            // Each attribute object points straight at element i of the vector, so no value is
            // copied.
            pp[k] = GeoAttribute::MakeObject(owner_, &v, v.code).Detach();
        });
    }
    HRESULT Clone(IEnumGeoAttribute** pp) override {
        if (!pp) return E_POINTER;
        // The clone starts at the current position and reads the same vector.
        return Out(pp, Up<IEnumGeoAttribute>(EnumGeoAttribute::MakeObject(owner_, values_, pos_)));
    }

private:
    // The end of enumeration is the vector's size, which is read each time it is needed.
    size_t Count() const override { return values_->size(); }

    ComPtr<IUnknown> owner_;
    const std::vector<AttributeValue>* values_;
};

// --- relations ------------------------------------------------------------------

class EnumRelations : public zl::EnumCursor<zl::ComObject<EnumRelations, IEnumGeoObjectRelations>> {
public:
    // Enumerates features of one data set model by their indices into ds->features. owner_ is the
    // object or edge that asked for the list. dataSet_ becomes the owner of each object made.
    // items_ is taken by value, so the list is fixed when the enumerator is made.
    EnumRelations(ComPtr<IUnknown> owner, ComPtr<IGeoDataSet> dataSet, DataSetPtr ds, std::vector<size_t> items,
                  size_t pos = 0)
        : EnumCursor(pos), owner_(std::move(owner)), dataSet_(std::move(dataSet)), ds_(std::move(ds)),
          items_(std::move(items)) {}
    HRESULT get_Owner(IUnknown** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IUnknown>(owner_).Detach();
        return S_OK;
    }
    HRESULT Next(ULONG n, IGeoObject** pp, ULONG* fetched) override {
        if (!pp || (!fetched && n != 1)) return E_POINTER;
        return Fetch(n, fetched, [&](ULONG k, size_t i) {
            pp[k] = chartengine::MakeObject(dataSet_.get(), ds_, items_[i]).Detach();
        });
    }
    // Gives each related feature's GUID without making an object for it.
    HRESULT NextGUID(ULONG n, GUID* guids, ULONG* fetched) override {
        if (!guids || (!fetched && n != 1)) return E_POINTER;
        return Fetch(n, fetched, [&](ULONG k, size_t i) { guids[k] = ds_->ObjectGuid(ds_->features[items_[i]]); });
    }
    HRESULT Clone(IEnumGeoObjectRelations** pp) override {
        if (!pp) return E_POINTER;
        // The clone copies the index list and the position, so it goes on independently from where
        // this one stands.
        return Out(pp, Up<IEnumGeoObjectRelations>(EnumRelations::MakeObject(owner_, dataSet_, ds_, items_, pos_)));
    }

private:
    size_t Count() const override { return items_.size(); }

    ComPtr<IUnknown> owner_;
    ComPtr<IGeoDataSet> dataSet_;
    DataSetPtr ds_;
    std::vector<size_t> items_;
};

// --- shared edges -----------------------------------------------------------------

class GeoMetrics : public zl::ComObject<GeoMetrics, IGeoMetrics> {
public:
    // Presents one shared edge of a data set. edge_ points into the model that ds_ keeps alive,
    // and owner_ is the data set object handed out as this edge's owner.
    GeoMetrics(ComPtr<IGeoDataSet> owner, DataSetPtr ds, const Edge* edge)
        : owner_(std::move(owner)), ds_(std::move(ds)), edge_(edge) {}
    HRESULT get_Owner(IGeoDataSet** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IGeoDataSet>(owner_).Detach();
        return S_OK;
    }
    HRESULT get_GUID(GUID* p) override {
        // The GUID is derived from the model and the edge's record id, so it has the same form
        // that EdgeByGuid accepts back.
        if (!p) return E_POINTER;
        *p = ds_->EdgeGuid(edge_->rcid);
        return S_OK;
    }
    HRESULT get_MetricsType(ULONG* p) override {
        if (!p) return E_POINTER;
        *p = egtLines;
        return S_OK;
    }
    HRESULT get_Metrics(SAFEARRAY** pp) override {
        if (!pp) return E_POINTER;
        *pp = EdgeMetricsArray(*edge_);
        return *pp ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CreateProjection(IGeoProjection* projection, RECT* rc, TMapMetrics* mm) override {
        return zl::ComCall([&] { return ProjectEdge(*ds_, *edge_, projection, rc, mm); });
    }
    HRESULT get_Quality(ULONG* p) override {
        if (!p) return E_POINTER;
        *p = edge_->quality;
        return S_OK;
    }
    // Edges have no properties: every id yields VT_EMPTY with S_FALSE.
    HRESULT get_Property(LONG, VARIANT* pv) override { return EmptyProperty(pv); }
    HRESULT EnumObjects(IEnumGeoObjectRelations** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // When the named fault check yields a result, that HRESULT is returned in place of the
        // enumerator.
        if (auto hr = zl::faults::Check("chartengine.edge.users")) return *hr;
        IUnknown* self = static_cast<IGeoMetrics*>(this);
        // The enumerator lists the features whose geometry uses this edge. It is owned by this
        // edge, and the data set is the owner of each object it makes.
        return Out(pp, Up<IEnumGeoObjectRelations>(EnumRelations::MakeObject(ComPtr<IUnknown>(self), owner_, ds_, edge_->users)));
    }

private:
    ComPtr<IGeoDataSet> owner_;
    DataSetPtr ds_;
    const Edge* edge_;
};

// Resolves an edge GUID within one data set. The GUID carries its data set's GUID (read through
// DataSetGuidOf), the record kind in Data2 and the record id in Data1. A GUID from another data
// set, a non-edge kind or an unknown id each give E_INVALIDARG with *pp left null.
HRESULT EdgeByGuid(IGeoDataSet* owner, const DataSetPtr& ds, const GUID* pguid, IUnknown** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (!pguid) return E_POINTER;
    if (DataSetGuidOf(*pguid) != ds->guid || pguid->Data2 != GDB_RCNM_EDGE) return E_INVALIDARG;
    const Edge* e = ds->FindEdge(pguid->Data1);
    if (!e) return E_INVALIDARG;
    ComPtr<IGeoMetrics> m = Up<IGeoMetrics>(GeoMetrics::MakeObject(ComPtr<IGeoDataSet>(owner), ds, e));
    if (!m) return E_OUTOFMEMORY;
    *pp = m.Detach();
    return S_OK;
}

// --- objects ------------------------------------------------------------------------

class GeoObject : public zl::ComObject<GeoObject, IGeoObject> {
public:
    // f_ is a reference to features[index] of the model that ds_ holds, so the feature stays
    // reachable for as long as this object lives. The index is not range-checked here.
    GeoObject(ComPtr<IGeoDataSet> owner, DataSetPtr ds, size_t index)
        : owner_(std::move(owner)), ds_(std::move(ds)), f_(ds_->features[index]) {}

    HRESULT get_Owner(IGeoDataSet** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IGeoDataSet>(owner_).Detach();
        return S_OK;
    }
    // The topic comes from the owning data set, which answers with its own topic or with the
    // database's.
    HRESULT get_TopicID(GUID* p) override { return owner_->get_TopicID(p); }
    HRESULT get_GUID(GUID* p) override {
        if (!p) return E_POINTER;
        *p = ds_->ObjectGuid(f_);
        return S_OK;
    }
    HRESULT get_Master(IGeoObject** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // Only the first master is returned. A feature with none gives S_FALSE and a null pointer.
        if (f_.masters.empty()) return S_FALSE;
        return Out(pp, chartengine::MakeObject(owner_.get(), ds_, f_.masters.front()));
    }
    HRESULT get_ClassCode(LONG* p) override {
        if (!p) return E_POINTER;
        *p = f_.classCode;
        return S_OK;
    }
    HRESULT get_MetricsType(ULONG* p) override {
        if (!p) return E_POINTER;
        *p = ULONG(f_.metricsType);
        return S_OK;
    }
    HRESULT get_Metrics(SAFEARRAY** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // A feature without geometry gives E_FAIL and leaves *pp null.
        if (!f_.HasGeometry()) return E_FAIL;
        *pp = MetricsArray(f_);
        return *pp ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetAttribute(LONG code, IGeoAttribute** pp) override {
        if (!pp) return E_POINTER;
        const AttributeValue* v = f_.Find(code);
        *pp = GeoAttribute::MakeObject(Self(), v, code).Detach();
        if (!*pp) return E_OUTOFMEMORY;
        return v ? S_OK : S_FALSE;
    }
    HRESULT EnumAttributes(IEnumGeoAttribute** pp) override {
        if (!pp) return E_POINTER;
        return Out(pp, Up<IEnumGeoAttribute>(EnumGeoAttribute::MakeObject(Self(), &f_.attributes)));
    }
    HRESULT EnumRelations(IEnumGeoObjectRelations** pp) override {
        // Masters come first, then slaves, then peers, in that order. A feature listed in more
        // than one group appears once per group.
        std::vector<size_t> all = f_.masters;
        all.insert(all.end(), f_.slaves.begin(), f_.slaves.end());
        all.insert(all.end(), f_.peers.begin(), f_.peers.end());
        return Relations(std::move(all), pp);
    }
    HRESULT EnumSlaves(IEnumGeoObjectRelations** pp) override { return Relations(f_.slaves, pp); }
    HRESULT EnumUpdates(IEnumGeoObjectRelations** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateProjection(IGeoProjection* projection, RECT* rc, TMapMetrics* mm) override {
        if (auto hr = zl::faults::Check("chartengine.object.project")) return *hr;
        return zl::ComCall([&] { return ProjectFeature(*ds_, f_, projection, rc, mm); });
    }
    HRESULT CreateProjectionStreamed(ULONG, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT EnumGeoMetrics(IUnknown** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetGeoMetricsByGUID(GUID* pguid, IUnknown** pp) override {
        // Only edges of this object's own data set are found.
        return EdgeByGuid(owner_.get(), ds_, pguid, pp);
    }
    HRESULT get_Property(LONG id, VARIANT* pv) override;

private:
    // Each call adds a reference to this object for a child to hold as its owner.
    ComPtr<IUnknown> Self() { return ComPtr<IUnknown>(static_cast<IGeoObject*>(this)); }
    HRESULT Relations(std::vector<size_t> items, IEnumGeoObjectRelations** pp) {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (auto hr = zl::faults::Check("chartengine.object.relations")) return *hr;
        return Out(pp, Up<IEnumGeoObjectRelations>(EnumRelations::MakeObject(Self(), owner_, ds_, std::move(items))));
    }

    ComPtr<IGeoDataSet> owner_;
    DataSetPtr ds_;
    const Feature& f_;
};

HRESULT GeoObject::get_Property(LONG id, VARIANT* pv) {
    if (!pv) return E_POINTER;
    VariantInit(pv);
    switch (id) {
        case GDB_OBJPROP_FLAGS:
            pv->vt = VT_UI4;
            pv->ulVal = f_.flags;
            return S_OK;
        case GDB_OBJPROP_LNAM: {
            char buf[17];
            // LNAM is formed as 4 hex digits of agency, then 8 of fidn, then 4 of fids: 16
            // characters plus the terminator that buf holds. For example, agency 0x25, fidn 1 and
            // fids 2 give "0025000000010002".
            std::snprintf(buf, sizeof buf, "%04X%08X%04X", unsigned(f_.agency), unsigned(f_.fidn), unsigned(f_.fids));
            pv->vt = VT_BSTR;
            pv->bstrVal = zl::Bstr::FromAnsi(buf).Detach();
            return S_OK;
        }
        case GDB_OBJPROP_VERSION:
            pv->vt = VT_I4;
            pv->lVal = f_.version;
            return S_OK;
        case GDB_OBJPROP_ACRONYM: {
            const ClassEntry* c = Dictionary::Get().Class(f_.classCode);
            pv->vt = VT_BSTR;
            // When the dictionary does not know the class, the acronym is the class code in
            // decimal, such as "42".
            pv->bstrVal = zl::Bstr::FromAnsi(c ? c->acronym : std::to_string(f_.classCode)).Detach();
            return S_OK;
        }
        default:
            // An unknown id yields VT_EMPTY with S_FALSE.
            return S_FALSE;
    }
}

// --- iterators ----------------------------------------------------------------------

void OrderByPriority(const DataSetModel& ds, const PriorityIndex& index, bool reverse, std::vector<size_t>& items) {
    // stable_sort keeps the incoming order among objects of equal priority. A negative priority
    // marks a class that is not in the index.
    std::stable_sort(items.begin(), items.end(), [&](size_t a, size_t b) {
        const LONG pa = index.PriorityOf(ds.features[a].classCode, ds.features[a].metricsType);
        const LONG pb = index.PriorityOf(ds.features[b].classCode, ds.features[b].metricsType);
        // Listed classes come before unlisted ones whichever direction is chosen. For example,
        // priorities 5, -1 and 2 sort as 2, 5, -1, or as 5, 2, -1 when reverse is set.
        if ((pa < 0) != (pb < 0)) return pa >= 0;  // listed classes first, in both directions
        return reverse ? pa > pb : pa < pb;
    });
}

class ObjectIterator : public zl::EnumCursor<zl::ComObject<ObjectIterator, IGeoObjectIterator>> {
public:
    // all_ holds every object the iterator was made with, and items_ is the current view after
    // filtering and ordering. Because a filter rebuilds items_ from all_, it discards any priority
    // order set before it. A priority order should therefore be set after the filter.
    ObjectIterator(ComPtr<IGeoDataSet> owner, DataSetPtr ds, std::vector<size_t> items,
                   std::shared_ptr<DatabaseState> state, size_t pos = 0)
        : EnumCursor(pos), owner_(std::move(owner)), ds_(std::move(ds)), all_(std::move(items)), items_(all_),
          state_(std::move(state)) {}

    HRESULT get_Owner(IGeoDataSet** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IGeoDataSet>(owner_).Detach();
        return S_OK;
    }
    HRESULT SetObjectPriorityIndex(ULONG cookie, LONG reverse) override {
        // The cookie selects a priority index held in the shared database state. Sorting restarts
        // enumeration from the first item.
        OrderByPriority(*ds_, state_->Index(cookie), reverse != 0, items_);
        pos_ = 0;
        return S_OK;
    }
    HRESULT SetVariantFilter(DISPPARAMS* dp) override {
        std::vector<LONG> classes;
        // Each argument may be a class number, an array of them or a string of classes; all of
        // them are gathered into one list.
        if (dp && dp->rgvarg)
            for (UINT i = 0; i < dp->cArgs; ++i) AddVariantClasses(dp->rgvarg[i], classes);
        items_.clear();
        for (size_t i : all_)
            if (classes.empty() ||
                std::find(classes.begin(), classes.end(), ds_->features[i].classCode) != classes.end())
                items_.push_back(i);
        pos_ = 0;
        return S_OK;
    }
    HRESULT Next(ULONG n, IGeoObject** pp, ULONG* fetched) override {
        if (!pp || (!fetched && n != 1)) return E_POINTER;
        if (auto hr = zl::faults::Check("chartengine.objects.next")) return *hr;
        return Fetch(n, fetched, [&](ULONG k, size_t i) {
            pp[k] = chartengine::MakeObject(owner_.get(), ds_, items_[i]).Detach();
        });
    }
    HRESULT Clone(IGeoObjectIterator** pp) override {
        if (!pp) return E_POINTER;
        // The constructor sets the clone's view to all_, so the current filtered and sorted view
        // is copied over it. The clone keeps this iterator's filter, order and position.
        auto c = ObjectIterator::MakeObject(owner_, ds_, all_, state_, pos_);
        if (c) c->items_ = items_;
        return Out(pp, Up<IGeoObjectIterator>(std::move(c)));
    }
    HRESULT CreateProjectionStream(IGeoProjection*, RECT*, ULONG* cookie) override {
        // Projection streams are not supported; the cookie is zeroed so the caller never holds a
        // stale one.
        if (cookie) *cookie = 0;
        return E_NOTIMPL;
    }
    HRESULT ReleaseProjectionStream(ULONG) override { return E_NOTIMPL; }

private:
    size_t Count() const override { return items_.size(); }

    ComPtr<IGeoDataSet> owner_;
    DataSetPtr ds_;
    std::vector<size_t> all_, items_;
    std::shared_ptr<DatabaseState> state_;
};

class DataSetIterator : public zl::EnumCursor<zl::ComObject<DataSetIterator, IGeoDataSetIterator>> {
public:
    // Enumerates data set models. all_ is the full list and sets_ is the current filtered view.
    // Each filter rebuilds sets_ from all_, so a later filter replaces an earlier one rather than
    // narrowing it.
    DataSetIterator(ComPtr<IGeoDatabase> db, std::shared_ptr<DatabaseState> state, std::vector<DataSetPtr> sets,
                    size_t pos = 0)
        : EnumCursor(pos), db_(std::move(db)), state_(std::move(state)), all_(std::move(sets)), sets_(all_) {}

    HRESULT get_Owner(IGeoDatabase** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IGeoDatabase>(db_).Detach();
        return S_OK;
    }
    HRESULT SetMetricsFilter(GeoCover* region, ULONG scaleMin, ULONG scaleMax) override {
        sets_.clear();
        for (const DataSetPtr& ds : all_)
            if ((ds->scale == 0 || (ds->scale >= scaleMin && ds->scale <= scaleMax)) && InRegion(*ds, region))
                sets_.push_back(ds);
        pos_ = 0;
        return S_OK;
    }
    HRESULT SetLevelsFilter(GeoCover* region, LONG levelMin, LONG levelMax) override {
        sets_.clear();
        for (const DataSetPtr& ds : all_)
            if (ds->level >= levelMin && ds->level <= levelMax && InRegion(*ds, region)) sets_.push_back(ds);
        pos_ = 0;
        return S_OK;
    }
    HRESULT Next(ULONG n, GUID* guids, ULONG* fetched) override {
        if (!fetched && n != 1) return E_POINTER;
        return Fetch(n, fetched, [&](ULONG k, size_t i) {
            // A null guids array is accepted; the cursor then only advances past n sets.
            if (guids) guids[k] = sets_[i]->guid;
        });
    }
    HRESULT NextIGeoDataSet(ULONG n, IGeoDataSet** pp, ULONG* fetched) override {
        if (!pp || (!fetched && n != 1)) return E_POINTER;
        if (auto hr = zl::faults::Check("chartengine.datasets.next")) return *hr;
        // Each call makes a new data set object around the shared model.
        return Fetch(n, fetched, [&](ULONG k, size_t i) { pp[k] = MakeDataSet(db_.get(), sets_[i]).Detach(); });
    }
    HRESULT Clone(IGeoDataSetIterator** pp) override {
        if (!pp) return E_POINTER;
        auto c = DataSetIterator::MakeObject(db_, state_, all_, pos_);
        if (c) c->sets_ = sets_;
        return Out(pp, Up<IGeoDataSetIterator>(std::move(c)));
    }

private:
    static bool InRegion(const DataSetModel& ds, const GeoCover* region) {
        // No region, or a region with no rectangles, matches every data set. Otherwise one
        // rectangle meeting the bounds is enough.
        if (!region || !region->pFrst) return true;
        for (const LGeoRect* r = region->pFrst; r; r = r->pNext)
            if (Meets(r->GR, ds.bounds)) return true;
        return false;
    }

    size_t Count() const override { return sets_.size(); }

    ComPtr<IGeoDatabase> db_;
    std::shared_ptr<DatabaseState> state_;
    std::vector<DataSetPtr> all_, sets_;
};

// --- data set -------------------------------------------------------------------------

class GeoDataSet : public zl::ComObject<GeoDataSet, IGeoDataSet> {
public:
    // Presents one data set model as a COM data set. The objects, iterators and attributes it
    // hands out share ds_, and db_ supplies the topic when the data set has no topic of its own.
    GeoDataSet(ComPtr<IGeoDatabase> db, DataSetPtr ds) : db_(std::move(db)), ds_(std::move(ds)) {}
    const DataSetPtr& Model() const { return ds_; }

    HRESULT get_Owner(IGeoDatabase** pp) override {
        if (!pp) return E_POINTER;
        *pp = ComPtr<IGeoDatabase>(db_).Detach();
        return S_OK;
    }
    HRESULT get_TopicID(GUID* p) override {
        if (!p) return E_POINTER;
        if (ds_->ownTopic) {
            *p = ds_->topic;
            return S_OK;
        }
        return db_->get_TopicID(p);
    }
    HRESULT get_GUID(GUID* p) override {
        if (!p) return E_POINTER;
        *p = ds_->guid;
        return S_OK;
    }
    HRESULT get_Scale(ULONG* p) override {
        if (!p) return E_POINTER;
        *p = ds_->scale;
        return S_OK;
    }
    HRESULT get_Boundaries(GeoRect* p) override {
        if (!p) return E_POINTER;
        *p = ds_->bounds;
        // The bounds are copied even when empty; S_FALSE marks that case.
        return IsEmpty(ds_->bounds) ? S_FALSE : S_OK;
    }
    HRESULT get_Coverage(GeoCover* p) override {
        if (!p) return E_POINTER;
        if (IsEmpty(ds_->bounds)) return S_FALSE;
        // The bounds are appended to the caller's cover, which may already hold rectangles. Any
        // nonzero result from the add is reported as E_OUTOFMEMORY.
        return GeoCover__add_GeoRect(p, &ds_->bounds) == 0 ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_Name(BSTR* p) override {
        if (!p) return E_POINTER;
        *p = zl::Bstr::FromAnsi(ds_->name).Detach();
        return S_OK;
    }
    HRESULT get_Description(SAFEARRAY** pp) override {
        if (!pp) return E_POINTER;
        if (auto hr = zl::faults::Check("chartengine.dataset.description")) return *hr;
        *pp = SafeArrayCreateVector(VT_UI1, 0, sizeof(GeoDataSetDescription));
        if (!*pp) return E_OUTOFMEMORY;
        void* data = nullptr;
        SafeArrayAccessData(*pp, &data);
        std::memcpy(data, &ds_->description, sizeof(GeoDataSetDescription));
        SafeArrayUnaccessData(*pp);
        return S_OK;
    }
    HRESULT get_Header(VARIANT* pv) override;
    HRESULT EnumBoundaries(IGeoObjectIterator** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (auto hr = zl::faults::Check("chartengine.boundaries")) return *hr;
        // A data set without boundary objects reports E_NOINTERFACE rather than an empty iterator.
        if (ds_->boundaries.empty()) return E_NOINTERFACE;
        // The boundary iterator is given no database state.
        return Out(pp, Up<IGeoObjectIterator>(ObjectIterator::MakeObject(Self(), ds_, ds_->boundaries, std::shared_ptr<DatabaseState>{})));
    }
    HRESULT GetObjectByGUID(GUID* pguid, IGeoObject** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!pguid) return E_POINTER;
        // Only feature GUIDs of this data set are accepted; Data1 carries the feature's record id.
        if (DataSetGuidOf(*pguid) != ds_->guid || pguid->Data2 != GDB_RCNM_FEATURE) return E_INVALIDARG;
        const Feature* f = ds_->FindFeature(pguid->Data1);
        if (!f) return E_INVALIDARG;
        // FeatureIndex turns the found feature back into the index that MakeObject needs.
        return Out(pp, chartengine::MakeObject(this, ds_, ds_->FeatureIndex(f)));
    }
    HRESULT CreateObjectIterator(IGeoObjectIterator** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (auto hr = zl::faults::Check("chartengine.objects.iterate")) return *hr;
        // The iterator starts with every feature, as indices 0 to n-1 in stored order.
        std::vector<size_t> all(ds_->features.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        return Out(pp, Up<IGeoObjectIterator>(ObjectIterator::MakeObject(Self(), ds_, std::move(all), State())));
    }
    HRESULT GetNameLength(ULONG* p) override {
        if (!p) return E_POINTER;
        *p = ULONG(ds_->name.size());
        return S_OK;
    }
    HRESULT GetName(ULONG size, LPSTR buffer) override {
        if (!buffer) return E_POINTER;
        if (size < ds_->name.size() + 1) return E_INVALIDARG;
        std::memcpy(buffer, ds_->name.c_str(), ds_->name.size() + 1);
        return S_OK;
    }
    HRESULT GetAttribute(LONG code, IGeoAttribute** pp) override {
        if (!pp) return E_POINTER;
        auto it = std::find_if(ds_->attributes.begin(), ds_->attributes.end(),
                               [&](const AttributeValue& a) { return a.code == code; });
        // A missing attribute still yields an object, with a null value and S_FALSE, as for
        // objects.
        const AttributeValue* v = it == ds_->attributes.end() ? nullptr : &*it;
        *pp = GeoAttribute::MakeObject(ComPtr<IUnknown>(static_cast<IGeoDataSet*>(this)), v, code).Detach();
        if (!*pp) return E_OUTOFMEMORY;
        return v ? S_OK : S_FALSE;
    }
    HRESULT EnumAttributes(IEnumGeoAttribute** pp) override {
        if (!pp) return E_POINTER;
        return Out(pp, Up<IEnumGeoAttribute>(EnumGeoAttribute::MakeObject(
                           ComPtr<IUnknown>(static_cast<IGeoDataSet*>(this)), &ds_->attributes)));
    }
    HRESULT EnumGeoMetricsNodes(IUnknown** pp) override { return NotImplemented(pp); }
    HRESULT EnumGeoMetricsEdges(IUnknown** pp) override { return NotImplemented(pp); }
    HRESULT EnumGeoMetricsCurves(IUnknown** pp) override { return NotImplemented(pp); }
    HRESULT EnumGeoMetrics3ds(IUnknown** pp) override { return NotImplemented(pp); }
    // Shares the edge lookup with objects, with this data set as the edge's owner.
    HRESULT GetGeoMetricsByGUID(GUID* pguid, IUnknown** pp) override { return EdgeByGuid(this, ds_, pguid, pp); }
    HRESULT get_Property(LONG id, VARIANT* pv) override {
        if (!pv) return E_POINTER;
        VariantInit(pv);
        switch (id) {
            case GDB_DSPROP_PATH:
                pv->vt = VT_BSTR;
                pv->bstrVal = zl::Bstr::FromUtf8(ds_->path).Detach();
                return S_OK;
            case GDB_DSPROP_UPDATES:
                pv->vt = VT_I4;
                pv->lVal = ds_->updatesApplied;
                return S_OK;
            case GDB_DSPROP_OBJECTS:
                pv->vt = VT_I4;
                // The object count is narrowed to LONG.
                pv->lVal = LONG(ds_->features.size());
                return S_OK;
            default:
                return S_FALSE;
        }
    }

private:
    static HRESULT NotImplemented(IUnknown** pp) {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    ComPtr<IGeoDataSet> Self() { return ComPtr<IGeoDataSet>(static_cast<IGeoDataSet*>(this)); }
    // When db_ is the database implemented here, its shared state is used so priority indexes can
    // be found. Any other database gets a fresh, empty state.
    std::shared_ptr<DatabaseState> State() {
        ComPtr<IGeoDatabase> db(db_);
        auto* impl = dynamic_cast<GeoDatabase*>(db.get());
        return impl ? impl->State() : std::make_shared<DatabaseState>();
    }

    ComPtr<IGeoDatabase> db_;
    DataSetPtr ds_;
};

HRESULT GeoDataSet::get_Header(VARIANT* pv) {
    if (!pv) return E_POINTER;
    VariantInit(pv);
    // SafeArrayCreateVector zero-fills the elements, so each one starts as VT_EMPTY and is a valid
    // target for VariantCopy.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(ds_->header.size()));
    if (!sa) return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(sa, &data);
    auto* items = static_cast<VARIANT*>(data);
    // Each header entry is deep-copied, so the caller's array owns its own strings and arrays.
    for (size_t i = 0; i < ds_->header.size(); ++i) VariantCopy(&items[i], ds_->header[i].ptr());
    SafeArrayUnaccessData(sa);
    pv->vt = VT_ARRAY | VT_VARIANT;
    pv->parray = sa;
    return S_OK;
}

// --- picture store ----------------------------------------------------------------------

class PictureStorage : public zl::ComObject<PictureStorage, IGeoPictureStorage> {
public:
    // Serves picture files for reading only. The folders to search come from every data set in the
    // shared database state.
    explicit PictureStorage(std::shared_ptr<DatabaseState> state) : state_(std::move(state)) {}
    HRESULT CreateStream(LPCOLESTR, DWORD, DWORD, DWORD, IStream** pp) override {
        if (pp) *pp = nullptr;
        // The store is read-only, so creating a stream is always refused.
        return STG_E_ACCESSDENIED;
    }
    HRESULT OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** pp) override {
        if (!pp || !name) return E_POINTER;
        *pp = nullptr;
        // The name as the code page holds it: one that does not convert is the
        // name of no file (its letters would turn into '?').
        const std::optional<std::string> wanted = zl::Utf16ToAnsiExact(name);
        if (!wanted || wanted->empty() || wanted->find_first_of("/\\") != std::string::npos || *wanted == "." ||
            *wanted == "..")
            return STG_E_FILENOTFOUND;  // a plain file name only: no path may leave the data folders
        // Data sets and their folders are searched in order, and the first regular file found
        // wins.
        for (const DataSetPtr& ds : state_->dataSets)
            for (const std::string& folder : ds->picturesFolders) {
                // Found as every file of the code page is: by its own name, by
                // its alias or without regard to case (never by raw bytes of a
                // native name taken for the code page's letters).
                const std::filesystem::path path = zl::ResolveBelow(folder, *wanted);
                std::error_code ec;
                // The error_code overload reports a missing or unreadable path by returning false
                // instead of throwing.
                if (!std::filesystem::is_regular_file(path, ec)) continue;
                std::ifstream in(path, std::ios::binary);
                // The whole file is read into memory, so the returned stream no longer depends on
                // the file.
                std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                return Out(pp, Up<IStream>(zl::MemoryStream::MakeObject(std::move(bytes), true)));
            }
        return STG_E_FILENOTFOUND;
    }

private:
    std::shared_ptr<DatabaseState> state_;
};

}  // namespace

// Each call makes a new data set object; objects made around the same model share that model.
ComPtr<IGeoDataSet> MakeDataSet(IGeoDatabase* db, DataSetPtr ds) {
    return Up<IGeoDataSet>(GeoDataSet::MakeObject(ComPtr<IGeoDatabase>(db), std::move(ds)));
}

ComPtr<IGeoObject> MakeObject(IGeoDataSet* owner, DataSetPtr ds, size_t index) {
    return Up<IGeoObject>(GeoObject::MakeObject(ComPtr<IGeoDataSet>(owner), std::move(ds), index));
}

// Returns null for any data set object not made by MakeDataSet.
DataSetPtr ModelOf(IGeoDataSet* ds) {
    auto* impl = dynamic_cast<GeoDataSet*>(ds);
    return impl ? impl->Model() : nullptr;
}

// The objects given here become the iterator's full list, in the order given.
ComPtr<IGeoObjectIterator> MakeObjectIterator(IGeoDataSet* owner, DataSetPtr ds, std::vector<size_t> objects,
                                              std::shared_ptr<DatabaseState> state) {
    return Up<IGeoObjectIterator>(ObjectIterator::MakeObject(ComPtr<IGeoDataSet>(owner), std::move(ds), std::move(objects), std::move(state)));
}

// The given sets become the iterator's full list, before any filter is applied.
ComPtr<IGeoDataSetIterator> MakeDataSetIterator(IGeoDatabase* db, std::shared_ptr<DatabaseState> state,
                                                std::vector<DataSetPtr> sets) {
    return Up<IGeoDataSetIterator>(DataSetIterator::MakeObject(ComPtr<IGeoDatabase>(db), std::move(state), std::move(sets)));
}

ComPtr<IGeoPictureStorage> MakePictureStorage(std::shared_ptr<DatabaseState> state) {
    return Up<IGeoPictureStorage>(PictureStorage::MakeObject(std::move(state)));
}

// Used by the query: the class list of a variant filter and the priority order.
void VariantFilterClasses(const DISPPARAMS* dp, std::vector<LONG>& out) {
    // Classes are appended to out, which is not cleared first; parsing is the same as in
    // SetVariantFilter.
    if (!dp || !dp->rgvarg) return;
    for (UINT i = 0; i < dp->cArgs; ++i) AddVariantClasses(dp->rgvarg[i], out);
}

void SortByPriority(const DataSetModel& ds, const PriorityIndex& index, bool reverse, std::vector<size_t>& items) {
    // Applies the same order as SetObjectPriorityIndex: listed classes first, and a stable order
    // among equal priorities.
    OrderByPriority(ds, index, reverse, items);
}

}  // namespace chartengine
