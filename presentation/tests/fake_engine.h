// Small in-test chart engine objects and a harness that draws one object
// through the plug-in's draw export into the recording host stand-in.
#pragma once

#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geokit/geokit.h"
#include "interfaces/chartengine.h"
#include "platform/comobject.h"
#include "platform/faults.h"
#include "presentation/glyphwork.h"
#include "presenthost/presenthost.h"

namespace fake {

// An attribute as the engine gives it; an absent one (getHr S_FALSE) answers
// GetValueSize with S_FALSE and 0 and GetValue with E_FAIL, as the engine does.
struct Attr {
    HRESULT getHr = S_OK;        // GetAttribute's result
    HRESULT valueHr = S_OK;      // GetValue's result
    HRESULT sizeHr = S_OK;       // GetValueSize's result
    // Raw value handed out by GetValue; its length is what GetValueSize reports.
    std::vector<BYTE> bytes;
};

// Answers only the size and value queries, using its own copy of an Attr.
class Attribute final : public zl::ComObject<Attribute, IGeoAttribute> {
public:
    explicit Attribute(Attr a) : a_(std::move(a)) {}
    HRESULT get_Owner(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_ClassCode(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Type(ULONG*) override { return E_NOTIMPL; }
    HRESULT get_VariantValue(VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetValueSize(ULONG* size) override;
    HRESULT GetValue(ULONG size, BYTE* value) override;

private:
    Attr a_;
};

class Object;
class DataSet;

// Objects given out one at a time.
class Enum final : public zl::ComObject<Enum, IEnumGeoObjectRelations> {
public:
    // Adds a reference to every item; the destructor releases them.
    explicit Enum(std::vector<IGeoObject*> items);
    ~Enum() override;
    HRESULT get_Owner(IUnknown**) override { return E_NOTIMPL; }
    HRESULT Next(ULONG n, IGeoObject** out, ULONG* fetched) override;
    HRESULT NextGUID(ULONG, GUID*, ULONG*) override { return E_NOTIMPL; }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumGeoObjectRelations**) override { return E_NOTIMPL; }

private:
    std::vector<IGeoObject*> items_;
    // Index of the next item Next hands out. Reset sets it back to 0 so the same items replay.
    size_t next_ = 0;
};

// A shared edge and the objects that use it.
class Edge final : public zl::ComObject<Edge, IGeoMetrics> {
public:
    std::vector<IGeoObject*> users;  // not referenced (the test keeps them)
    HRESULT get_Owner(IGeoDataSet**) override { return E_NOTIMPL; }
    HRESULT get_GUID(GUID*) override { return E_NOTIMPL; }
    HRESULT get_MetricsType(ULONG*) override { return E_NOTIMPL; }
    HRESULT get_Metrics(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT CreateProjection(IGeoProjection*, RECT*, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT get_Quality(ULONG*) override { return E_NOTIMPL; }
    HRESULT get_Property(LONG, VARIANT*) override { return E_NOTIMPL; }
    // Enumerates users through Enum, which holds references to them only while the enumerator
    // lives.
    HRESULT EnumObjects(IEnumGeoObjectRelations** out) override;
};

// Configurable IGeoObject. Setters return *this so attributes can be chained, and the fail flags
// and maps decide what each engine query answers.
class Object final : public zl::ComObject<Object, IGeoObject> {
public:
    explicit Object(LONG classCode, ULONG metricsType = 1) : classCode_(classCode), type_(metricsType) {}

    // Attributes.
    Object& Enum16(LONG code, int value);
    Object& List(LONG code, const std::vector<int>& values);
    Object& Double(LONG code, double value);
    Object& U32(LONG code, ULONG value);
    Object& Text(LONG code, const std::string& text);
    Object& Absent(LONG code);   // S_FALSE with an attribute of zero bytes
    Object& Failing(LONG code);  // GetAttribute fails
    // Setting a code again replaces its earlier Attr.
    Object& Set(LONG code, Attr a) {
        attrs_[code] = std::move(a);
        return *this;
    }
    // Slaves are held by ComPtr and enumerated in the order they were added.
    void AddSlave(Object* slave) { slaves_.push_back(ComPtr<Object>(slave)); }
    void ClearSlaves() { slaves_.clear(); }
    void SetGuid(const GUID& g) { guid_ = g; }
    void SetOwner(DataSet* owner);
    void AddEdge(const GUID& id, Edge* edge) { edges_[id] = ComPtr<Edge>(edge); }
    // Makes EnumSlaves fail with E_FAIL.
    bool failSlaves = false;
    // Makes get_ClassCode fail with E_FAIL and leave its output unset.
    bool failClass = false;

    HRESULT get_Owner(IGeoDataSet** out) override;
    HRESULT get_TopicID(GUID*) override { return E_NOTIMPL; }
    HRESULT get_GUID(GUID* out) override {
        *out = guid_;
        return S_OK;
    }
    HRESULT get_Master(IGeoObject**) override { return E_NOTIMPL; }
    HRESULT get_ClassCode(LONG* out) override {
        if (failClass) return E_FAIL;
        *out = classCode_;
        return S_OK;
    }
    // Reports the metricsType given to the constructor, which defaults to 1.
    HRESULT get_MetricsType(ULONG* out) override {
        *out = type_;
        return S_OK;
    }
    HRESULT get_Metrics(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT GetAttribute(LONG code, IGeoAttribute** out) override;
    HRESULT EnumAttributes(IEnumGeoAttribute**) override { return E_NOTIMPL; }
    HRESULT EnumRelations(IEnumGeoObjectRelations**) override { return E_NOTIMPL; }
    HRESULT EnumSlaves(IEnumGeoObjectRelations** out) override;
    HRESULT EnumUpdates(IEnumGeoObjectRelations**) override { return E_NOTIMPL; }
    HRESULT CreateProjection(IGeoProjection*, RECT*, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT CreateProjectionStreamed(ULONG, TMapMetrics*) override { return E_NOTIMPL; }
    HRESULT EnumGeoMetrics(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetGeoMetricsByGUID(GUID* id, IUnknown** out) override;
    HRESULT get_Property(LONG, VARIANT*) override { return E_NOTIMPL; }

private:
    LONG classCode_;
    ULONG type_;
    GUID guid_{};
    // GetAttribute answers codes missing from this map as absent.
    std::map<LONG, Attr> attrs_;
    std::vector<ComPtr<Object>> slaves_;
    // Keyed by the GUID that GetGeoMetricsByGUID receives.
    std::map<GUID, ComPtr<Edge>> edges_;
    // Empty until SetOwner is called; get_Owner fails while it is empty.
    ComPtr<DataSet> owner_;
};

// Data set with public attributes and objects; only attribute lookup and lookup by GUID are
// implemented.
class DataSet final : public zl::ComObject<DataSet, IGeoDataSet> {
public:
    std::map<LONG, Attr> attrs;
    std::vector<ComPtr<Object>> objects;  // found by GUID

    HRESULT get_Owner(IGeoDatabase**) override { return E_NOTIMPL; }
    HRESULT get_TopicID(GUID*) override { return E_NOTIMPL; }
    HRESULT get_GUID(GUID*) override { return E_NOTIMPL; }
    HRESULT get_Scale(ULONG*) override { return E_NOTIMPL; }
    HRESULT get_Boundaries(GeoRect*) override { return E_NOTIMPL; }
    HRESULT get_Coverage(GeoCover*) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Description(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT get_Header(VARIANT*) override { return E_NOTIMPL; }
    HRESULT EnumBoundaries(IGeoObjectIterator**) override { return E_NOTIMPL; }
    HRESULT GetObjectByGUID(GUID* guid, IGeoObject** out) override;
    HRESULT CreateObjectIterator(IGeoObjectIterator**) override { return E_NOTIMPL; }
    HRESULT GetNameLength(ULONG*) override { return E_NOTIMPL; }
    HRESULT GetName(ULONG, LPSTR) override { return E_NOTIMPL; }
    HRESULT GetAttribute(LONG code, IGeoAttribute** out) override;
    HRESULT EnumAttributes(IEnumGeoAttribute**) override { return E_NOTIMPL; }
    HRESULT EnumGeoMetricsNodes(IUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumGeoMetricsEdges(IUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumGeoMetricsCurves(IUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumGeoMetrics3ds(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetGeoMetricsByGUID(GUID*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_Property(LONG, VARIANT*) override { return E_NOTIMPL; }
};

ComPtr<Object> Make(LONG classCode, ULONG metricsType = 1);

// Metrics built through Geokit, released with the holder.
struct Metrics {
    // Owned pointer; null after a move or in a default-constructed holder.
    TMapMetrics* m = nullptr;
    Metrics() = default;
    explicit Metrics(TMapMetrics* p) : m(p) {}
    // Nulls the source, so only one holder releases the metrics.
    Metrics(Metrics&& o) noexcept : m(o.m) { o.m = nullptr; }
    // Swapping hands the old metrics to the source, which releases them when it is destroyed.
    Metrics& operator=(Metrics&& o) noexcept {
        std::swap(m, o.m);
        return *this;
    }
    // Releases through Geokit only while it still owns metrics.
    ~Metrics() {
        if (m) TMapMetrics__Release(m);
    }
    // Borrowed pointer; ownership stays with the holder.
    TMapMetrics* get() const { return m; }
};
// By default, a point at (100, 100) with quality 0.
Metrics Point(LONG x = 100, LONG y = 100, BYTE quality = 0);
// One polyline or ring per entry of `pieces`; each piece one chain unless
// `chainPoints` splits it (sizes per chain, in order over all pieces).
Metrics Lines(LONG egt, const std::vector<std::vector<POINT>>& pieces, const std::vector<ULONG>& chainPoints = {},
              const std::vector<BYTE>& chainQuality = {});
// A single polyline made of one chain.
inline Metrics Line(std::vector<POINT> points) { return Lines(egtLines, {std::move(points)}); }
// The default ring is a 100 by 100 square of four corner points.
Metrics Area(std::vector<POINT> ring = {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, BYTE quality = 0);
Metrics Soundings(const std::vector<double>& depths, BYTE quality = 0);

// Draws objects through ZL_GPDraw with the recording stand-ins.
struct Harness {
    // Declared before renderer, so it is constructed first and destroyed last; the renderer is
    // given its address.
    presenthost::Recorder recorder;
    ComPtr<presenthost::SymbolRenderer> renderer = presenthost::SymbolRenderer::MakeObject(&recorder);
    ComPtr<presenthost::DepthQuery> depth = presenthost::DepthQuery::MakeObject();
    // Null until UseHost is called.
    ComPtr<presenthost::PresentationHost> host;
    // Passed by pointer to ZL_GPInit and ZL_GPDraw; Draw refreshes its projection and viewport.
    HostContext context{};
    // An index here pairs the key with the value at the same index in optionValues.
    std::vector<LONG> optionKeys;
    std::vector<VARIANT> optionValues;
    // Points into optionKeys and optionValues; rebuilt by MakeSettings and on every Draw.
    OptionBag options{};
    MarinerSettings* settings = nullptr;  // null: the option bag serves
    // Not owned. Copied into context on each Draw, so set it before drawing.
    IGeoProjection* projection = nullptr;
    IMapViewport* viewport = nullptr;

    Harness();
    ~Harness();
    void UseHost();
    void OptionLong(LONG key, LONG value);
    void OptionFloat(LONG key, FLOAT value);
    void OptionDouble(LONG key, double value);
    void MakeSettings();  // ZL_GPInit over the current options
    // Returns ZL_GPDraw's result; cookie is passed through unchanged.
    LONG_PTR Draw(IGeoObject* object, TMapMetrics* metrics, ULONG cookie = 7);
    // Clears earlier records, draws once and returns the codes from that draw.
    std::vector<LONG> Codes(IGeoObject* object, TMapMetrics* metrics);
    // Copy of the calls recorded so far, including earlier draws unless Codes has cleared them.
    std::vector<presenthost::RecordedCall> Draws() const { return recorder.Draws(); }
};

// A viewport that only rotates (map dots equal window pixels otherwise).
ComPtr<IMapViewport> RotatedView(double degrees, bool failRotation = false);

}  // namespace fake
