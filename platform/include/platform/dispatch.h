// Table-driven IDispatch for dual interfaces.
//
// A class lists its members once, with the DISPIDs of its type library:
//     zl::DispTable Ruler::DispatchTable() {
//         static const zl::DispEntry table[] = {
//             {"Length", 1, DISPATCH_PROPERTYGET, zl::DispMethod<&Ruler::get_Length>()},
//             {"Length", 1, DISPATCH_PROPERTYPUT, zl::DispMethod<&Ruler::put_Length>()},
//             {"Reset", 2, DISPATCH_METHOD, zl::DispMethod<&Ruler::Reset>()},
//             {"Custom", 3, DISPATCH_METHOD, &Ruler::CustomThunk},   // hand-written
//         };
//         return table;
//     }
// and derives from zl::DispatchImpl<Ruler, IRuler> (usually inside zl::ComObject).
// An entry may name its parameters, comma-separated in declaration order
// ({"Move", 4, DISPATCH_METHOD, zl::DispMethod<&Ruler::Move>(), "x,y"}); a
// name ending in "?" marks an optional parameter and "=value" one with a
// default ("file,scale=100.0,date?"), which the type library describes (the
// thunk itself still supplies the default of an omitted argument); a
// hand-written thunk may state its types (zl::DispTypes below), which a type
// library then describes (typelib.h); without them it is described as taking
// any arguments.  A class in a type library names it with
// `static const zl::TypeLibrary& TypeLib();`, and GetTypeInfo hands out the
// type information of I from there (a class without one, or whose library
// does not declare I, has none).
//
// GetIDsOfNames matches names without regard to case (DISP_E_UNKNOWNNAME, with
// DISPID_UNKNOWN for each name not found; names after the first are parameter
// names, whose DISPIDs are their positions among the entry's named parameters).  Invoke finds the entry by DISPID and
// by the DISPATCH_* kind (DISP_E_MEMBERNOTFOUND), takes the arguments in
// declaration order from DISPPARAMS (which holds them last-first), converts
// each with VariantChangeType (DISP_E_TYPEMISMATCH with *puArgErr = the
// argument's DISPPARAMS index), checks the count (DISP_E_BADPARAMCOUNT),
// puts named arguments in the places their DISPIDs (positions among the
// entry's parameter names) give them — a place no argument fills is an
// omitted one (VT_ERROR, DISP_E_PARAMNOTFOUND), a property put's
// DISPID_PROPERTYPUT value goes last; an unknown or repeated name is
// DISP_E_PARAMNOTFOUND with *puArgErr, named arguments of an entry without
// parameter names DISP_E_NONAMEDARGS — and turns a failure of the member into
// DISP_E_EXCEPTION with EXCEPINFO.scode when the caller gave an EXCEPINFO.
//
// DispMethod<&T::M> builds the thunk from the member's signature: every
// parameter is an input except a last pointer of a result type, which is the
// [out, retval] value.  Input types: LONG/INT (VT_I4), ULONG/UINT (VT_UI4),
// VARIANT_BOOL (VT_BOOL: VARIANT_TRUE or VARIANT_FALSE; SHORT is the same
// C++ type, so a 16-bit number needs a hand-written thunk), BYTE (VT_UI1), FLOAT
// (VT_R4), DOUBLE and DATE (VT_R8), BSTR (VT_BSTR, owned by the call),
// IDispatch* and IUnknown* (borrowed), VARIANT (a copy the call owns; by-
// reference values resolved).  Result types: LONG*, ULONG*, SHORT* (returned
// as VT_BOOL), BYTE*, FLOAT*, DOUBLE* (VT_R8; write a thunk for VT_DATE),
// BSTR*, IDispatch**, IUnknown**, VARIANT*.  The members must be declared in
// the class itself (as the overrides of its interface are).
#pragma once

#include <deque>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/owners.h"
#include "platform/comobject.h"

namespace zl {

// One Invoke's arguments in declaration order (index 0 = first parameter).
class DispCall {
public:
    // `origin`, when given, holds for each of params' arguments its index in
    // the caller's DISPPARAMS (named arguments put in their places), which
    // *puArgErr reports.
    DispCall(DISPPARAMS* params, WORD flags, VARIANT* result, UINT* argErr, const UINT* origin = nullptr);
    ~DispCall();
    DispCall(const DispCall&) = delete;
    DispCall& operator=(const DispCall&) = delete;

    UINT Count() const { return count_; }
    WORD Flags() const { return flags_; }
    // Null when the caller wants no result.
    VARIANT* Result() const { return result_; }
    // DISP_E_BADPARAMCOUNT unless exactly n arguments were passed.
    HRESULT Expect(UINT n) const;
    // Argument i converted to vt; the value belongs to the call.
    // DISP_E_TYPEMISMATCH (and *puArgErr) when it does not convert,
    // DISP_E_PARAMNOTFOUND when i is beyond the arguments.
    HRESULT Get(UINT i, VARTYPE vt, VARIANT** value);
    // Argument i as passed, by-reference values resolved (a copy the call owns).
    HRESULT GetVariant(UINT i, VARIANT** value);
    HRESULT GetLong(UINT i, LONG* v);
    HRESULT GetDouble(UINT i, double* v);
    HRESULT GetBool(UINT i, VARIANT_BOOL* v);
    HRESULT GetBstr(UINT i, BSTR* v);  // owned by the call
    HRESULT GetDispatch(UINT i, IDispatch** v);  // borrowed
    // Argument i as the caller passed it: a by-reference argument stays a
    // reference, so a hand-written thunk can write an [out] parameter
    // through it.  Null beyond the arguments.
    VARIANT* Raw(UINT i) const { return i < count_ ? &params_->rgvarg[Index(i)] : nullptr; }
    // Writes an [out] value through argument i (see PutOut below); on a
    // mismatch *puArgErr names the argument.
    HRESULT PutOut(UINT i, LONG value) const;
    HRESULT PutOut(UINT i, double value) const;
    HRESULT PutOut(UINT i, Bstr value) const;
    HRESULT PutOut(UINT i, IUnknown* value) const;
    // Whether argument i can take an [out] value of type vt as PutOut writes
    // it (VT_I4, VT_R8, VT_BSTR, VT_UNKNOWN): S_OK for a reference of that
    // type (VT_R8 also VT_DATE, VT_UNKNOWN also VT_DISPATCH) or to a VARIANT,
    // else DISP_E_TYPEMISMATCH with *puArgErr naming it.  A thunk checks all
    // its [out] arguments before the member runs: a call refused for one of
    // them has done nothing and written none.  CheckOutIfGiven passes an
    // argument that is no reference (left out, or a value, which a script
    // passes where it keeps no answer).
    HRESULT CheckOut(UINT i, VARTYPE vt) const;
    HRESULT CheckOutIfGiven(UINT i, VARTYPE vt) const;

private:
    UINT Index(UINT i) const { return count_ - 1 - i; }
    // The caller's DISPPARAMS index of argument i.
    UINT CallerIndex(UINT i) const { return origin_ ? origin_[Index(i)] : Index(i); }
    VARIANT* Slot();
    // hr, with *puArgErr naming argument i when it is a failure.
    HRESULT Named(HRESULT hr, UINT i) const;

    DISPPARAMS* params_;
    UINT count_;
    WORD flags_;
    VARIANT* result_;
    UINT* argErr_;
    const UINT* origin_;
    std::deque<VARIANT> slots_;  // converted values, cleared with the call
};

// An [out] value written through a by-reference argument of Invoke: into a
// reference of the value's own type (VT_I4 for a LONG, VT_R8 or VT_DATE for a
// double, VT_BSTR for a string, whose old string is freed) or into a referenced VARIANT,
// which is cleared first.  A missing argument, a null reference or a
// reference of another type is DISP_E_TYPEMISMATCH and nothing is written
// (a string not handed over is freed with its owner).
HRESULT PutOut(VARIANT* ref, LONG value);
HRESULT PutOut(VARIANT* ref, double value);
HRESULT PutOut(VARIANT* ref, Bstr value);

// ---------------------------------------------------------------------------
// Optional arguments and object [out] values of hand-written thunks.
//
// A script leaves an optional argument out by passing VT_ERROR with
// DISP_E_PARAMNOTFOUND (or by passing fewer arguments); an unset script
// variable arrives as VT_EMPTY.  Either way the argument is absent and the
// member takes its own default: the readers below leave *v as it is then.
bool IsOmitted(const DispCall& call, UINT i);
HRESULT GetOptionalLong(DispCall& call, UINT i, LONG* v);
HRESULT GetOptionalDouble(DispCall& call, UINT i, double* v);
HRESULT GetOptionalBstr(DispCall& call, UINT i, BSTR* v);  // owned by the call

// An interface pointer written through a by-reference argument: into a
// VT_UNKNOWN or VT_DISPATCH reference (the old pointer released; for
// VT_DISPATCH the object is asked for IDispatch) or into a referenced
// VARIANT, which is cleared first and becomes VT_UNKNOWN.  The reference
// takes its own count; a null value writes null.  A missing argument, a null
// reference or one of another type is DISP_E_TYPEMISMATCH, nothing written.
HRESULT PutOut(VARIANT* ref, IUnknown* value);
// The object an in/out argument holds on entry (borrowed; null when it holds
// none, is absent or is no object reference).
IUnknown* ObjectIn(const VARIANT* ref);

using DispThunk = HRESULT (*)(void* self, DispCall& call);

// The types a member takes and returns, as a type library describes them:
// `result` is the [out, retval] type (VT_EMPTY: none), `params` the other
// parameters in declaration order ([out] ones as VT_BYREF | type).
struct DispSignature {
    VARTYPE result;
    std::span<const VARTYPE> params;
};

// A thunk with, where known, its signature.
struct DispMember {
    constexpr DispMember() = default;
    template <class F>
        requires std::is_convertible_v<F, DispThunk>
    constexpr DispMember(F f) : thunk(f) {}  // NOLINT: a plain thunk converts
    constexpr DispMember(DispThunk f, const DispSignature* s) : thunk(f), signature(s) {}
    HRESULT operator()(void* self, DispCall& call) const { return thunk(self, call); }
    explicit operator bool() const { return thunk != nullptr; }

    DispThunk thunk = nullptr;
    const DispSignature* signature = nullptr;  // null: unknown (any arguments)
};

// One parameter of an entry's name list: "name", "name?" or "name=value".
struct DispParamName {
    std::string name;
    bool optional = false;
    std::string defaultValue;  // as text in the en-US form; empty: none
};
std::vector<DispParamName> ParseDispParams(const char* params);

struct DispEntry {
    const char* name;
    DISPID id;
    WORD flags;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT(REF); may combine
    DispMember thunk;
    const char* params = nullptr;  // parameter names, "a,b"; null: unnamed
};
using DispTable = std::span<const DispEntry>;

// The signature of a hand-written thunk: DispTypes<VT_BOOL, VT_I4, VT_I4 | VT_BYREF>().
template <VARTYPE Result, VARTYPE... Params>
const DispSignature* DispTypes() {
    static constexpr VARTYPE params[sizeof...(Params) + 1] = {Params..., VT_EMPTY};
    static constexpr DispSignature signature{Result, std::span<const VARTYPE>(params, sizeof...(Params))};
    return &signature;
}
template <VARTYPE Result, VARTYPE... Params>
DispMember DispThunkWith(DispThunk thunk) {
    return DispMember(thunk, DispTypes<Result, Params...>());
}

HRESULT DispatchGetIDsOfNames(DispTable table, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(DispTable table, void* self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

struct TypeLibrary;
// The type information of interface or coclass `guid` in `library`
// (typelib.h); `module` is held while it lives.
HRESULT GetLibraryTypeInfo(const TypeLibrary& library, REFGUID guid, ModuleLock* module, ITypeInfo** info);

// Whether `library` declares the interface or coclass `guid`.
bool LibraryDeclares(const TypeLibrary& library, REFGUID guid);

template <class T>
concept HasTypeLibrary = requires { T::TypeLib(); };

// IDispatch over T::DispatchTable() for the dual interface I.
template <class T, class I>
class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        if constexpr (HasTypeLibrary<T>)
            *pctinfo = LibraryDeclares(T::TypeLib(), I::iid) ? 1 : 0;
        else
            *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        if constexpr (HasTypeLibrary<T>)
            return GetLibraryTypeInfo(T::TypeLib(), I::iid, &ThisModule(), ppTInfo);
        else
            return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispatchGetIDsOfNames(T::DispatchTable(), riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return DispatchInvoke(T::DispatchTable(), static_cast<T*>(this), id, riid, flags, params, result, excepInfo,
                              argErr);
    }
};

// ---------------------------------------------------------------------------
// Thunks generated from member signatures.

namespace disp_detail {

template <class A>
struct In;  // input parameter traits: Get(call, i, &value)
template <VARTYPE VT, class A, A VARIANT::*Field>
struct InScalar {
    static constexpr VARTYPE kVt = VT;
    static HRESULT Get(DispCall& c, UINT i, A* out) {
        VARIANT* v;
        HRESULT hr = c.Get(i, VT, &v);
        if (SUCCEEDED(hr)) *out = v->*Field;
        return hr;
    }
};
template <> struct In<LONG> : InScalar<VT_I4, LONG, &VARIANT::lVal> {};
template <> struct In<ULONG> : InScalar<VT_UI4, ULONG, &VARIANT::ulVal> {};
// VARIANT_BOOL and SHORT are one C++ type; the 16-bit parameters of our
// interfaces are all flags, so this is the VARIANT_BOOL kind: converted to
// VT_BOOL ("True" and "False" as text, any non-zero number true) and
// described as BOOL.  A member taking a 16-bit number needs a thunk of its own.
template <> struct In<VARIANT_BOOL> : InScalar<VT_BOOL, VARIANT_BOOL, &VARIANT::boolVal> {};
template <> struct In<BYTE> : InScalar<VT_UI1, BYTE, &VARIANT::bVal> {};
template <> struct In<FLOAT> : InScalar<VT_R4, FLOAT, &VARIANT::fltVal> {};
template <> struct In<DOUBLE> : InScalar<VT_R8, DOUBLE, &VARIANT::dblVal> {};
template <> struct In<BSTR> : InScalar<VT_BSTR, BSTR, &VARIANT::bstrVal> {};
template <> struct In<IDispatch*> : InScalar<VT_DISPATCH, IDispatch*, &VARIANT::pdispVal> {};
template <> struct In<IUnknown*> : InScalar<VT_UNKNOWN, IUnknown*, &VARIANT::punkVal> {};
template <>
struct In<VARIANT> {
    static constexpr VARTYPE kVt = VT_VARIANT;
    static HRESULT Get(DispCall& c, UINT i, VARIANT* out) {
        VARIANT* v;
        HRESULT hr = c.GetVariant(i, &v);
        if (SUCCEEDED(hr)) *out = *v;  // shallow: the call owns and clears the copy
        return hr;
    }
};

template <class P>
struct Out {
    static constexpr bool kIsResult = false;
};
template <VARTYPE VT, class A, A VARIANT::*Field>
struct OutScalar {
    static constexpr bool kIsResult = true;
    static constexpr VARTYPE kVt = VT;
    using Value = A;
    static void Put(VARIANT* r, A v) {
        r->vt = VT;
        r->*Field = v;
    }
};
template <> struct Out<LONG*> : OutScalar<VT_I4, LONG, &VARIANT::lVal> {};
template <> struct Out<ULONG*> : OutScalar<VT_UI4, ULONG, &VARIANT::ulVal> {};
template <> struct Out<SHORT*> : OutScalar<VT_BOOL, SHORT, &VARIANT::boolVal> {};
template <> struct Out<BYTE*> : OutScalar<VT_UI1, BYTE, &VARIANT::bVal> {};
template <> struct Out<FLOAT*> : OutScalar<VT_R4, FLOAT, &VARIANT::fltVal> {};
template <> struct Out<DOUBLE*> : OutScalar<VT_R8, DOUBLE, &VARIANT::dblVal> {};
template <> struct Out<BSTR*> : OutScalar<VT_BSTR, BSTR, &VARIANT::bstrVal> {};
template <> struct Out<IDispatch**> : OutScalar<VT_DISPATCH, IDispatch*, &VARIANT::pdispVal> {};
template <> struct Out<IUnknown**> : OutScalar<VT_UNKNOWN, IUnknown*, &VARIANT::punkVal> {};
template <>
struct Out<VARIANT*> {
    static constexpr bool kIsResult = true;
    static constexpr VARTYPE kVt = VT_VARIANT;
    using Value = VARIANT;
    static void Put(VARIANT* r, const VARIANT& v) { *r = v; }
};

// Clears a result value nobody asked for.
void DiscardResult(VARIANT* v);
void InitResult(VARIANT* v);

template <class... P>
struct LastIsResult {
    static constexpr bool value = false;
};
template <class P0, class... P>
struct LastIsResult<P0, P...> {
    static constexpr bool value = Out<std::tuple_element_t<sizeof...(P), std::tuple<P0, P...>>>::kIsResult;
};

template <class T, class... P>
struct Signature {
    static constexpr bool kHasResult = LastIsResult<P...>::value;
    static constexpr UINT kInputs = sizeof...(P) - (kHasResult ? 1 : 0);
};

template <class F>
struct MemberOf;
template <class T, class... P>
struct MemberOf<HRESULT (T::*)(P...)> {
    using Class = T;
    using Params = std::tuple<P...>;
    using Sig = Signature<T, P...>;
};

template <auto M, class T, class Params, std::size_t... I>
HRESULT CallInputs(T* self, DispCall& call, std::index_sequence<I...>) {
    std::tuple<std::tuple_element_t<I, Params>...> values{};
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? In<std::tuple_element_t<I, Params>>::Get(call, UINT(I), &std::get<I>(values)) : hr), ...);
    if (FAILED(hr)) return hr;
    return (self->*M)(std::get<I>(values)...);
}

template <auto M, class T, class Params, std::size_t... I>
HRESULT CallWithResult(T* self, DispCall& call, std::index_sequence<I...>) {
    using ResultPtr = std::tuple_element_t<sizeof...(I), Params>;
    using R = Out<ResultPtr>;
    std::tuple<std::tuple_element_t<I, Params>...> values{};
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? In<std::tuple_element_t<I, Params>>::Get(call, UINT(I), &std::get<I>(values)) : hr), ...);
    if (FAILED(hr)) return hr;
    typename R::Value out{};
    hr = (self->*M)(std::get<I>(values)..., &out);
    VARIANT tmp;
    InitResult(&tmp);
    if (SUCCEEDED(hr)) R::Put(&tmp, out);
    if (call.Result()) {
        *call.Result() = tmp;
    } else {
        DiscardResult(&tmp);
    }
    return hr;
}

template <auto M>
HRESULT Thunk(void* self, DispCall& call) {
    using Info = MemberOf<decltype(M)>;
    using T = typename Info::Class;
    using Params = typename Info::Params;
    constexpr UINT inputs = Info::Sig::kInputs;
    if (HRESULT hr = call.Expect(inputs); FAILED(hr)) return hr;
    if constexpr (Info::Sig::kHasResult)
        return CallWithResult<M, T, Params>(static_cast<T*>(self), call, std::make_index_sequence<inputs>());
    else
        return CallInputs<M, T, Params>(static_cast<T*>(self), call, std::make_index_sequence<inputs>());
}

template <class Params, bool HasResult, std::size_t Inputs>
constexpr VARTYPE ResultType() {
    if constexpr (HasResult)
        return Out<std::tuple_element_t<Inputs, Params>>::kVt;
    else
        return VT_EMPTY;
}

template <class Params, bool HasResult, std::size_t... I>
const DispSignature* MakeSignature(std::index_sequence<I...>) {
    static constexpr VARTYPE params[sizeof...(I) + 1] = {In<std::tuple_element_t<I, Params>>::kVt..., VT_EMPTY};
    static constexpr DispSignature signature{ResultType<Params, HasResult, sizeof...(I)>(),
                                             std::span<const VARTYPE>(params, sizeof...(I))};
    return &signature;
}

template <auto M>
const DispSignature* SignatureOf() {
    using Info = MemberOf<decltype(M)>;
    return MakeSignature<typename Info::Params, Info::Sig::kHasResult>(
        std::make_index_sequence<Info::Sig::kInputs>());
}

}  // namespace disp_detail

template <auto M>
DispMember DispMethod() {
    return DispMember(&disp_detail::Thunk<M>, disp_detail::SignatureOf<M>());
}

}  // namespace zl
