/*
 * Implements in-memory chart engine objects (attributes, objects, data sets, shared edges and
 * enumerators), builders for Geokit metrics, and a harness that sends one object through
 * ZL_GPDraw. A test builds an Object with chained attribute setters and may wire in slaves, an
 * owner DataSet and shared Edges. It then builds Metrics and calls Harness::Draw or Codes. The
 * plug-in reads attributes back through GetAttribute, GetValueSize and GetValue, which replay the
 * HRESULTs and bytes stored in each Attr. Options are queued on the harness and packed into an
 * OptionBag on every Draw; MakeSettings turns them into settings and must come before the Draw
 * that should use them.
 */
#include "fake_engine.h"

#include "platform/oleauto.h"

namespace fake {

// An absent attribute reports size 0 with S_FALSE before sizeHr is checked, so a size failure set
// on an absent attribute is never seen.
HRESULT Attribute::GetValueSize(ULONG* size) {
    if (a_.getHr == S_FALSE) {
        *size = 0;
        return S_FALSE;
    }
    if (FAILED(a_.sizeHr)) return a_.sizeHr;
    *size = static_cast<ULONG>(a_.bytes.size());
    return S_OK;
}

// Zero-fills the caller's whole buffer, then copies at most size bytes. With 4 stored bytes and
// size 8, the last 4 stay zero; with size 2, only the first 2 are copied.
HRESULT Attribute::GetValue(ULONG size, BYTE* value) {
    if (a_.getHr == S_FALSE) return E_FAIL;
    if (FAILED(a_.valueHr)) return a_.valueHr;
    std::memset(value, 0, size);
    if (!a_.bytes.empty()) std::memcpy(value, a_.bytes.data(), std::min<size_t>(size, a_.bytes.size()));
    return S_OK;
}

// Holds one reference on each item while the enumerator lives, so raw pointers such as Edge::users
// stay valid during enumeration; the destructor drops them.
Enum::Enum(std::vector<IGeoObject*> items) : items_(std::move(items)) {
    for (IGeoObject* o : items_) o->AddRef();
}
Enum::~Enum() {
    for (IGeoObject* o : items_) o->Release();
}
// Ignores the requested count and hands out one item per call, with an added reference. Past the
// end it answers S_FALSE, a null object and a fetched count of 0 until Reset.
HRESULT Enum::Next(ULONG, IGeoObject** out, ULONG* fetched) {
    if (next_ >= items_.size()) {
        *out = nullptr;
        if (fetched) *fetched = 0;
        return S_FALSE;
    }
    *out = items_[next_++];
    (*out)->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
}

HRESULT Edge::EnumObjects(IEnumGeoObjectRelations** out) {
    *out = Enum::MakeObject(users).Detach();
    return S_OK;
}

namespace {
// Copies the value's object representation in host byte order. The stored size is sizeof the
// argument type, so the cast in each caller fixes the width.
template <class T>
Attr Bytes(const T& v) {
    Attr a;
    a.bytes.resize(sizeof v);
    std::memcpy(a.bytes.data(), &v, sizeof v);
    return a;
}
}  // namespace

// Stored as a 2-byte USHORT; values outside 0..65535 wrap on the cast.
Object& Object::Enum16(LONG code, int value) { return Set(code, Bytes(static_cast<USHORT>(value))); }
Object& Object::Double(LONG code, double value) { return Set(code, Bytes(value)); }
Object& Object::U32(LONG code, ULONG value) { return Set(code, Bytes(value)); }
// Layout is a USHORT count followed by one USHORT per value: {3, 5} becomes {2, 3, 5}, which is 6
// bytes.
Object& Object::List(LONG code, const std::vector<int>& values) {
    Attr a;
    // Braces pick the initializer-list constructor, so v starts with one element holding the
    // count, not with count zeroed elements.
    std::vector<USHORT> v{static_cast<USHORT>(values.size())};
    for (int x : values) v.push_back(static_cast<USHORT>(x));
    a.bytes.resize(v.size() * 2);
    std::memcpy(a.bytes.data(), v.data(), a.bytes.size());
    return Set(code, a);
}
// Keeps a terminating zero in the value, so "abc" is stored as 4 bytes.
Object& Object::Text(LONG code, const std::string& text) {
    Attr a;
    a.bytes.assign(text.begin(), text.end());
    a.bytes.push_back(0);
    return Set(code, a);
}
// GetAttribute then returns S_FALSE together with an attribute object whose size is 0 and whose
// GetValue fails.
Object& Object::Absent(LONG code) {
    Attr a;
    a.getHr = S_FALSE;
    return Set(code, a);
}
// GetAttribute then returns E_FAIL and leaves its out pointer null.
Object& Object::Failing(LONG code) {
    Attr a;
    a.getHr = E_FAIL;
    return Set(code, a);
}

void Object::SetOwner(DataSet* owner) { owner_ = ComPtr<DataSet>(owner); }

// Hands out an added reference to the owner. Without SetOwner it fails with E_FAIL and a null
// result.
HRESULT Object::get_Owner(IGeoDataSet** out) {
    *out = nullptr;
    if (!owner_) return E_FAIL;
    *out = owner_.get();
    (*out)->AddRef();
    return S_OK;
}

// A code never set acts like Absent. A stored Attr yields a new attribute object carrying a copy
// and returns its getHr, so Absent entries come back as S_FALSE with an object.
HRESULT Object::GetAttribute(LONG code, IGeoAttribute** out) {
    *out = nullptr;
    auto it = attrs_.find(code);
    if (it == attrs_.end()) {
        // Absent: S_FALSE with an attribute object that holds nothing.
        *out = Attribute::MakeObject(Attr{S_FALSE, S_OK, S_OK, {}}).Detach();
        return S_FALSE;
    }
    // Failing entries stop here, so the caller gets no attribute object.
    if (FAILED(it->second.getHr)) return it->second.getHr;
    *out = Attribute::MakeObject(it->second).Detach();
    return it->second.getHr;
}

// Slaves come out in AddSlave order. With failSlaves set, the call fails before any enumerator is
// made.
HRESULT Object::EnumSlaves(IEnumGeoObjectRelations** out) {
    *out = nullptr;
    if (failSlaves) return E_FAIL;
    std::vector<IGeoObject*> items;
    for (auto& s : slaves_) items.push_back(s.get());
    *out = Enum::MakeObject(items).Detach();
    return S_OK;
}

// An unknown GUID fails with E_FAIL. A known one returns the edge as IGeoMetrics with an added
// reference.
HRESULT Object::GetGeoMetricsByGUID(GUID* id, IUnknown** out) {
    *out = nullptr;
    auto it = edges_.find(*id);
    if (it == edges_.end()) return E_FAIL;
    *out = static_cast<IGeoMetrics*>(it->second.get());
    (*out)->AddRef();
    return S_OK;
}

// Searches in insertion order, so with duplicate GUIDs the first object wins. Not finding one
// returns S_FALSE with a null result, not a failure.
HRESULT DataSet::GetObjectByGUID(GUID* guid, IGeoObject** out) {
    *out = nullptr;
    for (auto& o : objects) {
        GUID g;
        o->get_GUID(&g);
        if (g == *guid) {
            *out = o.get();
            (*out)->AddRef();
            return S_OK;
        }
    }
    return S_FALSE;
}

// A missing code answers S_FALSE with an empty attribute, as on Object; a stored entry is wrapped
// and its getHr returned.
HRESULT DataSet::GetAttribute(LONG code, IGeoAttribute** out) {
    *out = nullptr;
    auto it = attrs.find(code);
    if (it == attrs.end()) {
        *out = Attribute::MakeObject(Attr{S_FALSE, S_OK, S_OK, {}}).Detach();
        return S_FALSE;
    }
    *out = Attribute::MakeObject(it->second).Detach();
    return it->second.getHr;
}

ComPtr<Object> Make(LONG classCode, ULONG metricsType) { return Object::MakeObject(classCode, metricsType); }

// The quality byte goes into the first reserved byte of the point record.
Metrics Point(LONG x, LONG y, BYTE quality) {
    Metrics r(new__TMapMetrics(egtPoint));
    r.m->P.P = POINT{x, y};
    r.m->P.abReserved[0] = quality;
    return r;
}

// Builds one polygon per piece over a shared pool of chains. Piece sizes become the per-polygon
// point counts, all points go into one flat array in piece order, and chains are handed out in
// order until each piece's points are covered. For pieces of 5 and 3 points with chainPoints {2,
// 3, 3}, piece 0 takes chains 0 and 1 (2 + 3 = 5) and piece 1 takes chain 2. If chainPoints runs
// out early, later pieces get no chains.
Metrics Lines(LONG egt, const std::vector<std::vector<POINT>>& pieces, const std::vector<ULONG>& chainPoints,
              const std::vector<BYTE>& chainQuality) {
    Metrics r(new__TMapMetrics(egt));
    ULONG total = 0;
    for (const auto& p : pieces) total += static_cast<ULONG>(p.size());
    ULONG* counts = new_PMM_PolyPoints(r.m, static_cast<ULONG>(pieces.size()));
    std::vector<ULONG> chains = chainPoints;
    // Without explicit splits, each piece becomes one chain of its own size.
    if (chains.empty())
        for (const auto& p : pieces) chains.push_back(static_cast<ULONG>(p.size()));
    TMapMetrics_TPC_Polygon* polys = new_PMM_PolyChains(r.m, static_cast<ULONG>(chains.size()));
    // The pool is read before the loop rewrites each polygon's chain pointer. Each polygon then
    // gets a contiguous slice of it, starting at its first chain.
    TMapMetrics_TPC_Chain* pool = polys[0].aChains;
    auto* points = static_cast<POINT*>(new_PMM_Points(r.m, total));
    ULONG at = 0;
    size_t chain = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        counts[i] = static_cast<ULONG>(pieces[i].size());
        for (const POINT& p : pieces[i]) points[at++] = p;
        // Chains of this piece until its points are covered.
        polys[i].aChains = pool + chain;
        polys[i].nChains = 0;
        ULONG covered = 0;
        while (covered < counts[i] && chain < chains.size()) {
            pool[chain].nPoints = chains[chain];
            // Chains past the end of chainQuality keep their quality byte unchanged.
            if (chain < chainQuality.size()) pool[chain].abReserved[0] = chainQuality[chain];
            covered += chains[chain];
            ++polys[i].nChains;
            ++chain;
        }
    }
    // Called only after every point and chain has been written.
    TMapMetrics__calcCover(r.m);
    return r;
}

Metrics Area(std::vector<POINT> ring, BYTE quality) {
    // One ring forms one chain, so the quality lands on that chain.
    return Lines(egtAreas, {std::move(ring)}, {}, {quality});
}

// Lays the soundings along the x axis 10 units apart: depths {5.0, 7.5} become (0, 0, 5.0) and
// (10, 0, 7.5).
Metrics Soundings(const std::vector<double>& depths, BYTE quality) {
    Metrics r(new__TMapMetrics(egt3DPoints));
    auto* pts = static_cast<TMapMetrics_T3D_POINT*>(new_PMM_Points(r.m, static_cast<ULONG>(depths.size())));
    for (size_t i = 0; i < depths.size(); ++i) pts[i] = TMapMetrics_T3D_POINT{POINT{LONG(10 * i), 0}, depths[i]};
    r.m->P3D.abReserved[0] = quality;
    return r;
}

// Reserving room for 32 options keeps the key and value arrays from moving while fewer are added,
// since the option bag points into them.
Harness::Harness() {
    context.RendererHandle = 0x5151;
    optionKeys.reserve(32);
    optionValues.reserve(32);
}

// Fault injections are reset before the settings are released; ZL_GPExit runs only when settings
// is non-null.
Harness::~Harness() {
    zl::faults::Reset();
    if (settings) ZL_GPExit(nullptr, nullptr, nullptr, settings);
    for (auto& v : optionValues) VariantClear(&v);
}

// The host wraps the same recorder, renderer and depth query the harness owns. Context is passed
// by pointer to ZL_GPInit and ZL_GPDraw, so call this before the draw that should go through the
// host.
void Harness::UseHost() {
    host = presenthost::PresentationHost::MakeObject(&recorder, renderer.get(), depth.get());
    context.Host = host.get();
}

// Keys and values are parallel arrays. Each call appends one pair, so a repeated key is added
// again rather than replaced.
void Harness::OptionLong(LONG key, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    optionKeys.push_back(key);
    optionValues.push_back(v);
}
void Harness::OptionFloat(LONG key, FLOAT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = value;
    optionKeys.push_back(key);
    optionValues.push_back(v);
}
void Harness::OptionDouble(LONG key, double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    optionKeys.push_back(key);
    optionValues.push_back(v);
}

// Rebuilds the bag from the current arrays, then releases any earlier settings before ZL_GPInit,
// so only one set of settings is live at a time.
void Harness::MakeSettings() {
    options = OptionBag{optionValues.data(), optionKeys.data(), static_cast<ULONG>(optionKeys.size())};
    if (settings) ZL_GPExit(nullptr, nullptr, nullptr, settings);
    settings = nullptr;
    ZL_GPInit(renderer.get(), &context, &options, &settings);
}

// Repacks the option bag on each call, because appended options may have moved the arrays. It also
// copies projection and viewport into the context, so tests can set those fields directly;
// settings may be null.
LONG_PTR Harness::Draw(IGeoObject* object, TMapMetrics* metrics, ULONG cookie) {
    options = OptionBag{optionValues.data(), optionKeys.data(), static_cast<ULONG>(optionKeys.size())};
    context.Projection = projection;
    context.Viewport = viewport;
    return ZL_GPDraw(renderer.get(), object, metrics, &context, &options, cookie, settings);
}

// Clears the recorder first, so the codes returned belong only to this draw.
std::vector<LONG> Harness::Codes(IGeoObject* object, TMapMetrics* metrics) {
    recorder.Clear();
    Draw(object, metrics);
    return recorder.DrawnCodes();
}

namespace {

// Viewport that maps points unchanged in both directions. It answers only rotation in degrees;
// every other query returns E_NOTIMPL.
class View final : public zl::ComObject<View, IMapViewport> {
public:
    View(double degrees, bool fail) : degrees_(degrees), fail_(fail) {}
    HRESULT get_Origin(POINT*) override { return E_NOTIMPL; }
    HRESULT put_Origin(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_Rotation(double*) override { return E_NOTIMPL; }
    HRESULT put_Rotation(double) override { return E_NOTIMPL; }
    // With fail set, returns E_FAIL and leaves d unchanged.
    HRESULT get_RotationDeg(double* d) override {
        if (fail_) return E_FAIL;
        *d = degrees_;
        return S_OK;
    }
    HRESULT put_RotationDeg(double) override { return E_NOTIMPL; }
    HRESULT get_Scale(double*, double*) override { return E_NOTIMPL; }
    HRESULT put_Scale(double, double) override { return E_NOTIMPL; }
    HRESULT get_ScaleNumerators(ViewportScalePair*) override { return E_NOTIMPL; }
    HRESULT put_ScaleNumerators(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_ScaleDenominators(ViewportScalePair*) override { return E_NOTIMPL; }
    HRESULT put_ScaleDenominators(LONG, LONG) override { return E_NOTIMPL; }
    // memmove allows in and out to be the same buffer.
    HRESULT Win2MapPoints(const POINT* in, POINT* out, ULONG n) override {
        std::memmove(out, in, n * sizeof(POINT));
        return S_OK;
    }
    HRESULT Map2WinPoints(const POINT* in, POINT* out, ULONG n) override {
        std::memmove(out, in, n * sizeof(POINT));
        return S_OK;
    }
    HRESULT Win2MapRects(const RECT*, RECT*, ULONG) override { return E_NOTIMPL; }
    HRESULT Map2WinRects(const RECT*, RECT*, ULONG) override { return E_NOTIMPL; }
    HRESULT Clone(IMapViewport**) override { return E_NOTIMPL; }

private:
    double degrees_;
    bool fail_;
};

}  // namespace

// Detach followed by Attach moves the single reference into the interface pointer instead of
// adding another.
ComPtr<IMapViewport> RotatedView(double degrees, bool failRotation) {
    return ComPtr<IMapViewport>::Attach(View::MakeObject(degrees, failRotation).Detach());
}

}  // namespace fake
