// Attribute readers, option lookup, code emission and the draw state.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "glyph.h"
#include "platform/faults.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace presentation {

// --- attributes ------------------------------------------------------------

bool AttrList::Contains(int value) const {
    for (int i = 0; i < count; ++i)
        if (v[i] == value) return true;
    return false;
}

// A null object gives E_POINTER. The pointer is reset on any failure, and the result is returned
// unchanged so that callers can tell S_OK apart from other success codes.
HRESULT FetchAttribute(IGeoObject* object, LONG code, ComPtr<IGeoAttribute>* out) {
    IGeoAttribute* raw = nullptr;
    const HRESULT hr = object ? object->GetAttribute(code, &raw) : E_POINTER;
    *out = ComPtr<IGeoAttribute>::Attach(raw);
    if (FAILED(hr)) out->reset();
    return hr;
}

namespace {

// Strict reads need exactly S_OK, while loose reads accept any success code. Exactly size bytes
// are read into value.
bool ReadFixed(IGeoObject* object, LONG code, void* value, ULONG size, bool loose) {
    ComPtr<IGeoAttribute> a;
    const HRESULT hr = FetchAttribute(object, code, &a);
    if (FAILED(hr) || !a || (!loose && hr != S_OK)) return false;
    return SUCCEEDED(a->GetValue(size, static_cast<BYTE*>(value)));
}

// The value of a list or text attribute, bounded: at most `capacity` bytes
// are kept; a larger value is read whole into a temporary buffer.
bool ReadBytes(IGeoAttribute* a, BYTE* buffer, ULONG capacity, ULONG* kept) {
    ULONG size = 0;
    // A zero-sized value counts as unreadable, and kept is set only on success.
    if (FAILED(a->GetValueSize(&size)) || size == 0) return false;
    if (size <= capacity) {
        if (FAILED(a->GetValue(size, buffer))) return false;
        *kept = size;
        return true;
    }
    // Sized by the chart: the allocation may fail (the exports catch it).
    if (zl::faults::Check("presentation.value.buffer")) throw std::bad_alloc();
    std::vector<BYTE> whole(size);
    if (FAILED(a->GetValue(size, whole.data()))) return false;
    // Only the first capacity bytes are kept; the rest of the value is dropped.
    std::memcpy(buffer, whole.data(), capacity);
    *kept = capacity;
    return true;
}

}  // namespace

// The value is a USHORT count followed by that many USHORTs. The count is clamped to the values
// actually held: with 8 bytes kept, 3 values are held, so a count of 5 becomes 3.
bool ListFromAttribute(IGeoAttribute* a, AttrList* list) {
    USHORT raw[kMaxList + 1];
    ULONG kept = 0;
    list->count = 0;
    if (!ReadBytes(a, reinterpret_cast<BYTE*>(raw), sizeof raw, &kept)) return false;
    if (kept < 2) return true;  // a value without a count: an empty list
    int n = raw[0];
    const int held = static_cast<int>(kept / 2) - 1;
    if (n > held) n = held;
    list->count = n;
    std::memcpy(list->v, raw + 1, sizeof(USHORT) * static_cast<size_t>(n));
    return true;
}

bool ReadEnum(IGeoObject* object, LONG code, int* value) {
    USHORT v = 0;
    const bool ok = ReadFixed(object, code, &v, 2, false);
    *value = ok ? v : 0;
    return ok;
}

int EnumOr0(IGeoObject* object, LONG code) {
    int v = 0;
    ReadEnum(object, code, &v);
    return v;
}

int EnumLoose(IGeoObject* object, LONG code) {
    USHORT v = 0;
    return ReadFixed(object, code, &v, 2, true) ? v : 0;
}

bool ReadU32(IGeoObject* object, LONG code, ULONG* value) {
    ULONG v = 0;
    const bool ok = ReadFixed(object, code, &v, 4, false);
    *value = ok ? v : 0;
    return ok;
}

// DBL_MAX marks a missing value. A stored DBL_MAX or NaN is treated as missing too.
bool ReadDouble(IGeoObject* object, LONG code, double* value) {
    double v = DBL_MAX;
    if (!ReadFixed(object, code, &v, 8, false) || v == DBL_MAX || std::isnan(v)) {
        *value = DBL_MAX;
        return false;
    }
    *value = v;
    return true;
}

bool ReadList(IGeoObject* object, LONG code, AttrList* list) {
    list->count = 0;
    ComPtr<IGeoAttribute> a;
    // Only S_OK counts as present; S_FALSE and any other result leave the list empty.
    if (FetchAttribute(object, code, &a) != S_OK || !a) return false;
    return ListFromAttribute(a.get(), list);
}

bool ReadText(IGeoObject* object, LONG code, AttrText* text) {
    text->s[0] = 0;
    ComPtr<IGeoAttribute> a;
    if (FetchAttribute(object, code, &a) != S_OK || !a) return false;
    ULONG kept = 0;
    if (!ReadBytes(a.get(), reinterpret_cast<BYTE*>(text->s), kMaxText, &kept)) {
        text->s[0] = 0;
        return false;
    }
    text->s[kept] = 0;
    // A text that reads successfully but is empty still returns false.
    return !text->Empty();
}

// Reads the attribute from the data set that owns the object, not from the object itself.
bool ReadDataSetEnum(IGeoObject* object, LONG code, int* value) {
    *value = 0;
    IGeoDataSet* raw = nullptr;
    if (!object || FAILED(object->get_Owner(&raw)) || !raw) return false;
    ComPtr<IGeoDataSet> ds = ComPtr<IGeoDataSet>::Attach(raw);
    IGeoAttribute* ra = nullptr;
    const HRESULT hr = ds->GetAttribute(code, &ra);
    ComPtr<IGeoAttribute> a = ComPtr<IGeoAttribute>::Attach(ra);
    if (hr != S_OK || !a) return false;
    USHORT v = 0;
    if (FAILED(a->GetValue(2, reinterpret_cast<BYTE*>(&v)))) return false;
    *value = v;
    return true;
}

bool IsConspicuous(IGeoObject* object) { return EnumOr0(object, attr::CONVIS) == 1; }

LONG ClassOf(IGeoObject* object) {
    LONG code = -1;
    if (!object || FAILED(object->get_ClassCode(&code))) return -1;
    return code;
}

// --- settings ----------------------------------------------------------------

HRESULT LookupOption(OptionBag* bag, LONG key, VARIANT* destination) {
    if (!destination) return E_INVALIDARG;
    if (!bag || bag->count == 0 || !bag->keys || !bag->values) return S_FALSE;
    for (ULONG i = 0; i < bag->count; ++i)
        if (bag->keys[i] == key) return VariantCopy(destination, &bag->values[i]);
    return S_FALSE;
}

LONG OptionLong(OptionBag* bag, LONG key, LONG fallback) {
    zl::Variant v;
    if (SUCCEEDED(LookupOption(bag, key, v.put())) && v.vt() == VT_I4) return v.ptr()->lVal;
    return fallback;
}

FLOAT OptionFloat(OptionBag* bag, LONG key, FLOAT fallback) {
    zl::Variant v;
    if (SUCCEEDED(LookupOption(bag, key, v.put())) && v.vt() == VT_R4) return v.ptr()->fltVal;
    return fallback;
}

// When settings exist they take precedence outright, and the option bag is not consulted at all.
LONG SettingLong(const Call& c, LONG MarinerSettings::*field, LONG key, LONG fallback) {
    return c.settings ? c.settings->*field : OptionLong(c.options, key, fallback);
}

FLOAT SettingFloat(const Call& c, FLOAT MarinerSettings::*field, LONG key, FLOAT fallback) {
    return c.settings ? c.settings->*field : OptionFloat(c.options, key, fallback);
}

// --- emission ----------------------------------------------------------------

int Geometry(const Call& c) { return c.metrics ? c.metrics->egt : 0; }

bool HasHost(const Call& c) { return c.context && c.context->Host; }

// With a host, the code goes through DrawThrough, carrying priority and cookie. Without one it
// goes straight to DrawCode, and those two values are unused. A metrics argument replaces the
// call's own metrics, e.g. for one chain at a time.
HRESULT Emit(const Call& c, PresentationCode code, CodeOffsets* offsets, CodeParameters* params, LONG priority,
             TMapMetrics* metrics) {
    TMapMetrics* mm = metrics ? metrics : c.metrics;
    if (HasHost(c))
        return c.context->Host->DrawThrough(kDrawThroughDraw, c.object, priority, c.renderer, code, mm, offsets,
                                            params, c.cookie);
    if (!c.renderer) return E_POINTER;
    return c.renderer->DrawCode(code, c.context ? c.context->RendererHandle : 0, mm, offsets, params);
}

// Stops at the first failure; codes already emitted stay drawn.
bool EmitCodes(const Call& c, const PresentationCode* codes, int count) {
    for (int i = 0; i < count; ++i)
        if (FAILED(Emit(c, codes[i]))) return false;
    return true;
}

// On failure, or with no renderer, only dx and dy are reset to 0.
CodeOffsets Anchor(const Call& c, PresentationCode code, LONG kind, CodeOffsets* in, CodeParameters* params) {
    CodeOffsets out = NoOffsets();
    if (!c.renderer ||
        FAILED(c.renderer->GetCodeAnchor(code, c.context ? c.context->RendererHandle : 0, kind, in, &out, params))) {
        out.dx = 0;
        out.dy = 0;
    }
    return out;
}

LONG RendererPriority(const Call& c, PresentationCode code) {
    LONG priority = -1;
    if (!c.renderer || c.renderer->GetCodePriority(code, &priority) != S_OK) return -1;
    return priority;
}

LONG PlacedPriority(const Call& c, PresentationCode anchorCode) {
    return HasHost(c) ? RendererPriority(c, anchorCode) : -1;
}

// Clamps to the LONG range and truncates toward zero: 3e9 gives 2147483647, -2.7 gives -2, and NaN
// gives 0.
LONG TruncToLong(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<LONG>(value);
}

// 2.5 becomes 3, and -2.5 becomes -2.
LONG RoundHalfUp(double value) { return TruncToLong(std::floor(value + 0.5)); }

// The viewport rotation is subtracted without normalising: 10 degrees with a rotation of 30 gives
// -20.
LONG ViewAngle(const Call& c, double degrees) {
    double rotation = 0;
    if (c.context && c.context->Viewport && SUCCEEDED(c.context->Viewport->get_RotationDeg(&rotation)))
        degrees -= rotation;
    return TruncToLong(degrees);
}

bool ReadOrient(const Call& c, double* degrees) { return ReadDouble(c.object, attr::ORIENT, degrees); }

template <int N>
Params<N>::Params() {
    for (auto& v : values) VariantInit(&v);
}
template <int N>
Params<N>::~Params() {
    Clear();
}
// The values stay plain VARIANTs: the renderer takes them as one array.
template <int N>
void Params<N>::Clear() {
    for (ULONG i = 0; i < count; ++i) VariantClear(&values[i]);
    count = 0;
}
template <int N>
void Params<N>::AddLong(LONG key, LONG value) {
    // Values beyond N are dropped silently.
    if (count >= static_cast<ULONG>(N)) return;
    keys[count] = key;
    values[count].vt = VT_I4;
    values[count].lVal = value;
    ++count;
}
template <int N>
void Params<N>::AddFloat(LONG key, FLOAT value) {
    if (count >= static_cast<ULONG>(N)) return;
    keys[count] = key;
    values[count].vt = VT_R4;
    values[count].fltVal = value;
    ++count;
}
template <int N>
void Params<N>::AddText(LONG key, const char* text) {
    if (count >= static_cast<ULONG>(N)) return;
    keys[count] = key;
    values[count].vt = kCodeParamTextType;
    // Only the pointer is stored, so the text must outlive the draw call that uses these
    // parameters.
    values[count].ullVal = reinterpret_cast<ULONG_PTR>(text);
    ++count;
}
template <int N>
void Params<N>::SetFloat(ULONG index, FLOAT value) {
    // An index at or past count is ignored.
    if (index < count) values[index].fltVal = value;
}
// The member definitions live only in this file, so only these sizes are available to other files.
template struct Params<1>;
template struct Params<2>;
template struct Params<3>;
template struct Params<4>;
template struct Params<5>;
template struct Params<6>;

// --- draw state ----------------------------------------------------------------

DrawState& State() {
    // One state is shared by every draw in the process.
    static DrawState state;
    return state;
}

void ResetDrawState() {
    DrawState& s = State();
    std::memset(&s, 0, sizeof s);
    // The whole state is zeroed first, and then this one field gets its starting value.
    s.lights.leastRange = 32767;
}

// Starts below the top entry, at depth-2, and walks down to the nearest entry with a structure
// code. With a depth of 3, it checks index 1 and then index 0.
const StructureEntry* NearestStructureBelow() {
    const DrawState& s = State();
    for (LONG i = s.depth - 2; i >= 0; --i)
        if (s.stack[i].structureCode != 0) return &s.stack[i];
    return nullptr;
}

bool TopLevelStructure(const Call& c, LONG* code) {
    const DrawState& s = State();
    // True only when the bottom stack entry belongs to this call's object and carries a structure
    // code.
    if (s.depth <= 0 || s.stack[0].object != c.object || s.stack[0].structureCode == 0) return false;
    *code = s.stack[0].structureCode;
    return true;
}

}  // namespace presentation
