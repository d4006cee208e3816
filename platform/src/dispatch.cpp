// Table-driven IDispatch: name lookup, member lookup by DISPID and kind, and
// argument access with OLE Automation conversions.
#include "platform/dispatch.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "registration_internal.h"

namespace zl {

// count_ is zero whenever params or its rgvarg array is null, so every getter then returns
// DISP_E_PARAMNOTFOUND without touching the array.
DispCall::DispCall(DISPPARAMS* params, WORD flags, VARIANT* result, UINT* argErr, const UINT* origin)
    : params_(params), count_(params && params->rgvarg ? params->cArgs : 0), flags_(flags), result_(result),
      argErr_(argErr), origin_(origin) {}

// Every VARIANT handed out through Slot stays owned by this call until here, so the strings and
// interfaces returned by the getters are released now and must not be freed or kept by the member.
DispCall::~DispCall() {
    for (VARIANT& v : slots_) VariantClear(&v);
}

// Only an exact count passes: a member expecting two arguments rejects both one and three.
HRESULT DispCall::Expect(UINT n) const { return count_ == n ? S_OK : DISP_E_BADPARAMCOUNT; }

// Appends a VT_EMPTY variant owned by the call. The getters fill it and return its address.
VARIANT* DispCall::Slot() {
    VARIANT& v = slots_.emplace_back();
    VariantInit(&v);
    return &v;
}

// VariantCopyInd follows a VT_BYREF argument, so the member sees the referenced value. Any copy
// failure is reported as a type mismatch with argErr set for that argument.
HRESULT DispCall::GetVariant(UINT i, VARIANT** value) {
    if (i >= count_) return DISP_E_PARAMNOTFOUND;
    VARIANT* v = Slot();
    const HRESULT hr = VariantCopyInd(v, &params_->rgvarg[Index(i)]);
    if (FAILED(hr)) {
        if (argErr_) *argErr_ = CallerIndex(i);
        return DISP_E_TYPEMISMATCH;
    }
    *value = v;
    return S_OK;
}

// Copies the argument and converts it only when its type differs. For example, a VT_BSTR "12"
// asked for as VT_I4 becomes lVal 12. A VT_R8 of 1e12 asked for as VT_I4 yields DISP_E_OVERFLOW,
// and a non-numeric string yields DISP_E_TYPEMISMATCH.
HRESULT DispCall::Get(UINT i, VARTYPE vt, VARIANT** value) {
    if (i >= count_) return DISP_E_PARAMNOTFOUND;
    const VARIANT& src = params_->rgvarg[Index(i)];
    VARIANT* v = Slot();
    HRESULT hr = VariantCopyInd(v, &src);
    // Passing the slot as both source and destination converts it in place.
    if (SUCCEEDED(hr) && v->vt != vt) hr = VariantChangeType(v, v, 0, vt);
    if (FAILED(hr)) {
        if (argErr_) *argErr_ = CallerIndex(i);
        // Overflow keeps its own code. Every other copy or conversion failure becomes
        // DISP_E_TYPEMISMATCH.
        return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    *value = v;
    return S_OK;
}

namespace {
// Copies one field of the converted slot into *out, and only on success, so a caller's preset
// value survives a failure. For BSTR and IDispatch the pointer is copied without AddRef, so it
// stays owned by the call's slot.
template <class T>
HRESULT GetAs(DispCall& call, UINT i, VARTYPE vt, T VARIANT::*field, T* out) {
    VARIANT* v;
    const HRESULT hr = call.Get(i, vt, &v);
    if (SUCCEEDED(hr)) *out = v->*field;
    return hr;
}
}  // namespace

HRESULT DispCall::GetLong(UINT i, LONG* out) { return GetAs(*this, i, VT_I4, &VARIANT::lVal, out); }
HRESULT DispCall::GetDouble(UINT i, double* out) { return GetAs(*this, i, VT_R8, &VARIANT::dblVal, out); }
HRESULT DispCall::GetBool(UINT i, VARIANT_BOOL* out) { return GetAs(*this, i, VT_BOOL, &VARIANT::boolVal, out); }
HRESULT DispCall::GetBstr(UINT i, BSTR* out) { return GetAs(*this, i, VT_BSTR, &VARIANT::bstrVal, out); }
HRESULT DispCall::GetDispatch(UINT i, IDispatch** out) {
    return GetAs(*this, i, VT_DISPATCH, &VARIANT::pdispVal, out);
}

// Returns hr unchanged and, on failure, points argErr at argument i when i is in range.
HRESULT DispCall::Named(HRESULT hr, UINT i) const {
    if (FAILED(hr) && argErr_ && i < count_) *argErr_ = CallerIndex(i);
    return hr;
}

HRESULT DispCall::PutOut(UINT i, LONG value) const { return Named(zl::PutOut(Raw(i), value), i); }

// The accepted targets are exactly those the PutOut overloads can write: the same type, a VARIANT,
// a DATE for a double, or an IDispatch for an IUnknown. A by-value or null-pointer reference
// fails.
HRESULT DispCall::CheckOut(UINT i, VARTYPE vt) const {
    const VARIANT* ref = Raw(i);
    bool fits = false;
    if (ref && (ref->vt & VT_BYREF) && ref->byref) {
        const VARTYPE held = VARTYPE(ref->vt & ~VT_BYREF);
        fits = held == VT_VARIANT || held == vt || (vt == VT_R8 && held == VT_DATE) ||
               (vt == VT_UNKNOWN && held == VT_DISPATCH);
    }
    return Named(fits ? S_OK : DISP_E_TYPEMISMATCH, i);
}

// An argument passed by value, or not passed at all, passes unchecked. Only a by-reference one
// must fit.
HRESULT DispCall::CheckOutIfGiven(UINT i, VARTYPE vt) const {
    const VARIANT* ref = Raw(i);
    return ref && (ref->vt & VT_BYREF) ? CheckOut(i, vt) : S_OK;
}
HRESULT DispCall::PutOut(UINT i, double value) const { return Named(zl::PutOut(Raw(i), value), i); }
HRESULT DispCall::PutOut(UINT i, Bstr value) const { return Named(zl::PutOut(Raw(i), std::move(value)), i); }

// A VARIANT target is cleared first, so whatever it held is released before it becomes VT_I4.
HRESULT PutOut(VARIANT* ref, LONG value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_I4: *ref->plVal = value; return S_OK;
        case VT_VARIANT:
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_I4;
            ref->pvarVal->lVal = value;
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}
HRESULT DispCall::PutOut(UINT i, IUnknown* value) const { return Named(zl::PutOut(Raw(i), value), i); }

// A DATE target takes the double as is, since both share the same representation.
HRESULT PutOut(VARIANT* ref, double value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_R8: *ref->pdblVal = value; return S_OK;
        case VT_DATE: *ref->pdate = value; return S_OK;
        case VT_VARIANT:
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_R8;
            ref->pvarVal->dblVal = value;
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

// The caller's old string is freed before the Bstr's ownership moves into the slot. On a type
// mismatch nothing is detached.
HRESULT PutOut(VARIANT* ref, Bstr value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_BSTR:
            SysFreeString(*ref->pbstrVal);
            *ref->pbstrVal = value.Detach();
            return S_OK;
        case VT_VARIANT:
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_BSTR;
            ref->pvarVal->bstrVal = value.Detach();
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Splits comma-separated parameters: "name=default" is optional with that default text, "name?" is
// optional without one. For example, "a,b?,c=5" gives required a, optional b and optional c with
// default "5". Spaces are not trimmed, and "" yields one entry with an empty name, while null
// yields none.
std::vector<DispParamName> ParseDispParams(const char* params) {
    std::vector<DispParamName> out;
    if (!params) return out;
    std::string_view rest(params);
    for (;;) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        DispParamName p;
        if (const size_t eq = item.find('='); eq != std::string_view::npos) {
            p.optional = true;
            p.defaultValue = std::string(item.substr(eq + 1));
            item = item.substr(0, eq);
        } else if (!item.empty() && item.back() == '?') {
            p.optional = true;
            item.remove_suffix(1);
        }
        p.name = std::string(item);
        out.push_back(std::move(p));
        if (comma == std::string_view::npos) return out;
        rest.remove_prefix(comma + 1);
    }
}

namespace reg {
// Keeps only the names, in declaration order, for name lookup.
std::vector<std::string> SplitParamNames(const char* params) {
    std::vector<std::string> names;
    for (DispParamName& p : ParseDispParams(params)) names.push_back(std::move(p.name));
    return names;
}
}  // namespace reg

// ---------------------------------------------------------------------------
// Optional arguments and object [out] values.

bool IsOmitted(const DispCall& call, UINT i) {
    // Follows one VARIANT reference. An index with no argument, VT_EMPTY, or VT_ERROR carrying
    // DISP_E_PARAMNOTFOUND (the marker Arrange also uses for gaps) all count as omitted.
    const VARIANT* v = call.Raw(i);
    if (v && v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
    return !v || v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// When the argument is omitted *v is left untouched, so the caller's preset default stands.
HRESULT GetOptionalLong(DispCall& call, UINT i, LONG* v) { return IsOmitted(call, i) ? S_OK : call.GetLong(i, v); }
HRESULT GetOptionalDouble(DispCall& call, UINT i, double* v) {
    return IsOmitted(call, i) ? S_OK : call.GetDouble(i, v);
}
HRESULT GetOptionalBstr(DispCall& call, UINT i, BSTR* v) { return IsOmitted(call, i) ? S_OK : call.GetBstr(i, v); }

// AddRef runs before the old pointer is released, so storing the object already held cannot free
// it. For an IDispatch target, QueryInterface supplies the new reference. An object without
// IDispatch fails and leaves the slot unchanged, and a null value stores null.
HRESULT PutOut(VARIANT* ref, IUnknown* value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return DISP_E_TYPEMISMATCH;
    switch (ref->vt & ~VT_BYREF) {
        case VT_UNKNOWN:
            if (value) value->AddRef();
            if (*ref->ppunkVal) (*ref->ppunkVal)->Release();
            *ref->ppunkVal = value;
            return S_OK;
        case VT_DISPATCH: {
            IDispatch* d = nullptr;
            if (value && FAILED(value->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&d))))
                return DISP_E_TYPEMISMATCH;
            if (*ref->ppdispVal) (*ref->ppdispVal)->Release();
            *ref->ppdispVal = d;
            return S_OK;
        }
        case VT_VARIANT:
            if (value) value->AddRef();
            VariantClear(ref->pvarVal);
            ref->pvarVal->vt = VT_UNKNOWN;
            ref->pvarVal->punkVal = value;
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Returns a borrowed pointer with no AddRef, or null when the reference holds no object.
IUnknown* ObjectIn(const VARIANT* ref) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return nullptr;
    switch (ref->vt & ~VT_BYREF) {
        case VT_UNKNOWN: return *ref->ppunkVal;
        case VT_DISPATCH: return *ref->ppdispVal;
        case VT_VARIANT: {
            const VARIANT* v = ref->pvarVal;
            if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) return v->punkVal;
            return nullptr;
        }
        default: return nullptr;
    }
}

namespace disp_detail {
void DiscardResult(VARIANT* v) { VariantClear(v); }
void InitResult(VARIANT* v) { VariantInit(v); }
}  // namespace disp_detail

namespace {

// The entry a name stands for: of the entries under that name (a property's
// get and put), the first that names its parameters.
const DispEntry* FindByName(DispTable table, const std::string& name) {
    const DispEntry* found = nullptr;
    for (const DispEntry& e : table) {
        if (AnsiCompareNoCase(name, e.name) != 0) continue;
        if (e.params) return &e;
        if (!found) found = &e;
    }
    return found;
}

// The position of `name` among the comma-separated `params`; DISPID_UNKNOWN when absent.
DISPID ParamIndex(const char* params, const std::string& name) {
    // A name's position here is the DISPID that DispatchGetIDsOfNames returns for it, and Arrange
    // takes that DISPID as the declared position.
    const std::vector<std::string> names = reg::SplitParamNames(params);
    for (size_t i = 0; i < names.size(); ++i)
        if (AnsiCompareNoCase(name, names[i]) == 0) return DISPID(i);
    return DISPID_UNKNOWN;
}

// Null or "" gives zero, since parsing "" would report one unnamed parameter.
UINT ParamCount(const char* params) { return params && *params ? UINT(reg::SplitParamNames(params).size()) : 0; }

// The parameter names of member `id` (of any of its entries).
const char* ParamsOf(DispTable table, DISPID id, const DispEntry* entry) {
    // Falling back to any entry with the same id lets, say, a put entry without names use its
    // get's names.
    if (entry->params) return entry->params;
    for (const DispEntry& e : table)
        if (e.id == id && e.params) return e.params;
    return nullptr;
}

// The caller's arguments in declaration order, named ones in their places.
struct Arranged {
    std::vector<VARIANT> args;  // last-first, shallow copies of the caller's
    std::vector<UINT> origin;   // each one's index in the caller's DISPPARAMS
    // rgvarg points into args, so an Arranged must not be copied or moved once filled.
    DISPPARAMS params{nullptr, nullptr, 0, 0};
};

// place[p] is the rgvarg index filling declared parameter p. Positional arguments fill the first
// places, and each named one fills the place its DISPID gives. For example, with "a,b,c" and a
// call passing a positionally and c by name, rgvarg is {c, a} and place becomes {1, empty, 0}. The
// result is then b marked missing and args {c, missing, a}.
HRESULT Arrange(const DISPPARAMS& in, WORD flags, const char* names, Arranged* out, UINT* argErr) {
    const UINT named = in.cNamedArgs;
    // The caller has already checked cNamedArgs against cArgs, so this cannot wrap.
    const UINT positional = in.cArgs - named;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const UINT declared = ParamCount(names);
    // Places in declaration order; kEmpty marks one no argument fills.
    constexpr UINT kEmpty = ~0u;
    std::vector<UINT> place(positional, kEmpty);
    for (UINT p = 0; p < positional; ++p) place[p] = in.cArgs - 1 - p;  // DISPPARAMS holds them last-first
    UINT putValue = kEmpty;
    for (UINT k = 0; k < named; ++k) {
        const DISPID id = in.rgdispidNamedArgs[k];
        // Without parameter names, only the value of a property put may be named.
        if (!names && !(id == DISPID_PROPERTYPUT && put)) return DISP_E_NONAMEDARGS;
        // The first DISPID_PROPERTYPUT of a put is the assigned value. A second one, or one
        // outside a put, fails below.
        if (id == DISPID_PROPERTYPUT && put && putValue == kEmpty) {
            putValue = k;
            continue;
        }
        if (id == DISPID_PROPERTYPUT) {
            if (argErr) *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        // Rejects a negative DISPID, one past the declared parameters, or one whose place a
        // positional or earlier named argument already fills. argErr then gets the named
        // argument's index k.
        if (id < 0 || UINT(id) >= declared || (UINT(id) < place.size() && place[UINT(id)] != kEmpty)) {
            if (argErr) *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        if (UINT(id) >= place.size()) place.resize(UINT(id) + 1, kEmpty);
        place[UINT(id)] = k;
    }
    // A call by name leaves out what it does not name: every declared
    // parameter has its place.
    if (named > (putValue != kEmpty ? 1u : 0u) && place.size() < declared) place.resize(declared, kEmpty);
    // The put value goes after every parameter, ending up in slot 0, as OLE Automation places it.
    if (putValue != kEmpty) place.push_back(putValue);
    const UINT count = UINT(place.size());
    out->args.resize(count);
    out->origin.resize(count);
    for (UINT p = 0; p < count; ++p) {
        // Filling from the end keeps the last-first order of DISPPARAMS.
        const UINT slot = count - 1 - p;
        if (place[p] == kEmpty) {
            VariantInit(&out->args[slot]);
            out->args[slot].vt = VT_ERROR;
            out->args[slot].scode = DISP_E_PARAMNOTFOUND;
            out->origin[slot] = 0;
        } else {
            // A shallow copy: args borrows the caller's values and must never be cleared.
            out->args[slot] = in.rgvarg[place[p]];
            out->origin[slot] = place[p];
        }
    }
    out->params = DISPPARAMS{out->args.data(), nullptr, count, 0};
    return S_OK;
}

}  // namespace

HRESULT DispatchGetIDsOfNames(DispTable table, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
    // Only IID_NULL is accepted, as OLE Automation requires.
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    // All ids start as DISPID_UNKNOWN, so on failure the caller sees which names were not
    // resolved.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    const DispEntry* entry = FindByName(table, Utf16ToAnsi(std::u16string_view(names[0])));
    if (!entry) return DISP_E_UNKNOWNNAME;
    ids[0] = entry->id;
    bool all = true;
    for (UINT i = 1; i < count; ++i) {
        // Later names are the member's parameters, matched against the found entry's names. For
        // example, {"Open", "Path", "Bogus"} fills ids with the member id, Path's position, and
        // DISPID_UNKNOWN, and returns DISP_E_UNKNOWNNAME. A null name stays unknown.
        if (names[i]) ids[i] = ParamIndex(entry->params, Utf16ToAnsi(std::u16string_view(names[i])));
        all = all && ids[i] != DISPID_UNKNOWN;
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(DispTable table, void* self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    const DispEntry* entry = nullptr;
    bool known = false;
    // Takes the first entry with this id whose flags share a bit with the call's, so a get and a
    // put under one id are told apart by kind.
    for (const DispEntry& e : table) {
        if (e.id != id) continue;
        known = true;
        if (e.flags & flags) {
            entry = &e;
            break;
        }
    }
    if (!known || !entry || !entry->thunk) return DISP_E_MEMBERNOTFOUND;
    Arranged arranged;
    // Only calls with named arguments are rearranged. Otherwise the caller's DISPPARAMS goes
    // through as is and origin stays null.
    if (params->cNamedArgs > 0) {
        if (params->cNamedArgs > params->cArgs || !params->rgdispidNamedArgs) return E_INVALIDARG;
        if (HRESULT hr = Arrange(*params, flags, ParamsOf(table, id, entry), &arranged, argErr); FAILED(hr)) return hr;
        params = &arranged.params;
    }
    // The result is VT_EMPTY even if the member writes nothing. Property puts get a null result,
    // so they return none.
    if (result) VariantInit(result);
    const bool wantsResult = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0;
    DispCall call(params, flags, wantsResult ? result : nullptr, argErr,
                  arranged.origin.empty() ? nullptr : arranged.origin.data());
    HRESULT hr;
    // Any C++ exception becomes E_UNEXPECTED rather than crossing the COM boundary.
    try {
        hr = entry->thunk(self, call);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    // Dispatch-facility codes such as DISP_E_BADPARAMCOUNT come back directly. Other failures,
    // like E_UNEXPECTED, are wrapped as DISP_E_EXCEPTION with the code in scode, but only when
    // excepInfo is given.
    if (FAILED(hr) && HRESULT_FACILITY(hr) != FACILITY_DISPATCH && excepInfo) {
        // A failure of the member itself, as OLE Automation reports it.
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = hr;
        return DISP_E_EXCEPTION;
    }
    return hr;
}

}  // namespace zl
