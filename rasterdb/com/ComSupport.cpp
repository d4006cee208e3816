// VARIANT builders of the raster chart database's COM classes.
#include "ComSupport.h"

#include <cstring>

#include "platform/oleauto.h"
#include "platform/owners.h"

namespace rasterdb {

namespace {

// Builds a one-dimensional, zero-based SAFEARRAY. VT_EMPTY as element type means untyped records,
// so the descriptor is made by hand with the record size; other types use a typed vector.
bool Fill(VARTYPE arrayType, VARTYPE elementType, const void* data, std::size_t elementSize, std::size_t count,
          VARIANT* out) {
    if (!out) return false;
    // No elements gives VT_EMPTY and success, with no array allocated.
    if (count == 0) {
        out->vt = VT_EMPTY;
        return true;
    }
    // Sizes out of range are refused before any allocation, so out stays untouched.
    if (count > 0x7FFFFFFF || elementSize == 0 || elementSize > 0xFFFF) return false;
    zl::SafeArray sa;
    if (elementType == VT_EMPTY) {
        if (FAILED(SafeArrayAllocDescriptor(1, sa.put()))) return false;
        sa.get()->cbElements = ULONG(elementSize);
        sa.get()->rgsabound[0].lLbound = 0;
        sa.get()->rgsabound[0].cElements = ULONG(count);
        if (FAILED(SafeArrayAllocData(sa.get()))) return false;
    } else {
        // Attach takes ownership, so sa frees the array if a later step fails.
        sa = zl::SafeArray::Attach(SafeArrayCreateVector(elementType, 0, ULONG(count)));
        if (!sa.get()) return false;
    }
    void* p = nullptr;
    if (FAILED(SafeArrayAccessData(sa.get(), &p))) return false;
    // Null data yields zeroed elements.
    if (data) std::memcpy(p, data, elementSize * count);
    else std::memset(p, 0, elementSize * count);
    SafeArrayUnaccessData(sa.get());
    out->vt = arrayType;
    // out is written only here, after every step has succeeded; Detach hands the array to the
    // VARIANT.
    out->parray = sa.Detach();
    return true;
}

}  // namespace

bool RecordsToVariant(const void* data, std::size_t elementSize, std::size_t count, VARIANT* out) {
    return Fill(VT_ARRAY, VT_EMPTY, data, elementSize, count, out);
}
bool DoublesToVariant(const double* values, std::size_t count, VARIANT* out) {
    return Fill(VT_ARRAY | VT_R8, VT_R8, values, sizeof(double), count, out);
}
bool LongsToVariant(const LONG* values, std::size_t count, VARIANT* out) {
    return Fill(VT_ARRAY | VT_I4, VT_I4, values, sizeof(LONG), count, out);
}
bool BytesToVariant(const void* values, std::size_t count, VARIANT* out) {
    return Fill(VT_ARRAY | VT_UI1, VT_UI1, values, 1, count, out);
}

bool ViewArray(const VARIANT& value, ArrayView* view) {
    // Only direct (not by-reference) one-dimensional arrays with data are accepted. The view takes
    // no lock and points into the VARIANT's array.
    if (!(value.vt & VT_ARRAY) || (value.vt & VT_BYREF) || !value.parray) return false;
    SAFEARRAY* sa = value.parray;
    if (SafeArrayGetDim(sa) != 1 || !sa->pvData) return false;
    view->data = sa->pvData;
    view->elementSize = sa->cbElements;
    view->count = sa->rgsabound[0].cElements;
    return true;
}

// "C:\\maps\\/" becomes "C:\\maps", and a path made only of separators becomes empty.
std::string TrimTrailingSeparators(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

}  // namespace rasterdb
