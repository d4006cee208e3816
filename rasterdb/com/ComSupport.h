// Small helpers shared by the COM classes of the raster chart database:
// the VARIANT forms in which records and number lists cross the interfaces,
// and path trimming. (BSTR text in the 8-bit code page: zl::BstrToAnsi and
// zl::Bstr::FromAnsi.)
// Every builder leaves the VARIANT untouched on failure and says so.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/com.h"
#include "platform/dispatch.h"

namespace rasterdb {

// VT_ARRAY (no element type): count records of elementSize bytes.
bool RecordsToVariant(const void* data, std::size_t elementSize, std::size_t count, VARIANT* out);
// VT_ARRAY | VT_R8, VT_ARRAY | VT_I4, VT_ARRAY | VT_UI1; no elements give VT_EMPTY.
bool DoublesToVariant(const double* values, std::size_t count, VARIANT* out);
bool LongsToVariant(const LONG* values, std::size_t count, VARIANT* out);
bool BytesToVariant(const void* values, std::size_t count, VARIANT* out);

// The bytes of a one-dimensional array held by a VARIANT; false for other values.
struct ArrayView {
    const void* data = nullptr;
    std::size_t elementSize = 0;
    std::size_t count = 0;
};
bool ViewArray(const VARIANT& value, ArrayView* view);

// A late-bound call of a member with two inputs (In: LONG or double) and two
// [out] results (Out: LONG or double), written through the caller's references
// or variables when the member succeeds.  Both references are checked first:
// a call refused for one of them runs nothing and writes neither.
template <class Self, class In, class Out, HRESULT (Self::*Member)(In, In, Out*, Out*)>
HRESULT TwoInTwoOut(void* self, zl::DispCall& call) {
    constexpr VARTYPE kIn = std::is_same_v<In, double> ? VT_R8 : VT_I4;
    constexpr VARTYPE kOut = std::is_same_v<Out, double> ? VT_R8 : VT_I4;
    HRESULT hr = call.Expect(4);
    if (SUCCEEDED(hr)) hr = call.CheckOut(2, kOut);
    if (SUCCEEDED(hr)) hr = call.CheckOut(3, kOut);
    if (FAILED(hr)) return hr;
    VARIANT *a = nullptr, *b = nullptr;
    if (FAILED(hr = call.Get(0, kIn, &a)) || FAILED(hr = call.Get(1, kIn, &b))) return hr;
    const In first = kIn == VT_R8 ? In(a->dblVal) : In(a->lVal);
    const In second = kIn == VT_R8 ? In(b->dblVal) : In(b->lVal);
    Out x{}, y{};
    hr = (static_cast<Self*>(self)->*Member)(first, second, &x, &y);
    if (FAILED(hr)) return hr;
    if (HRESULT put = call.PutOut(2, x); FAILED(put)) return put;
    if (HRESULT put = call.PutOut(3, y); FAILED(put)) return put;
    return hr;
}

// The same for a member with two [out] results only.
template <class Self, HRESULT (Self::*Member)(LONG*, LONG*)>
HRESULT TwoOut(void* self, zl::DispCall& call) {
    HRESULT hr = call.Expect(2);
    if (SUCCEEDED(hr)) hr = call.CheckOut(0, VT_I4);
    if (SUCCEEDED(hr)) hr = call.CheckOut(1, VT_I4);
    if (FAILED(hr)) return hr;
    LONG x = 0, y = 0;
    hr = (static_cast<Self*>(self)->*Member)(&x, &y);
    if (FAILED(hr)) return hr;
    if (HRESULT put = call.PutOut(0, x); FAILED(put)) return put;
    if (HRESULT put = call.PutOut(1, y); FAILED(put)) return put;
    return hr;
}

// Path without trailing backslashes or slashes.
std::string TrimTrailingSeparators(std::string path);

}  // namespace rasterdb
