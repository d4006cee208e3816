// Small helpers shared by the parts of NamedRouteAdmin: SQL texts built from
// route identifiers, self-freeing BSTRs and the creation of the host's route
// objects.
#pragma once

#include <cstdio>
#include <string>

#include "routes/NamedRouteAdmin.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"

namespace routes::named {

// A statement with a route identifier (and an optional order word).  Only
// numbers are ever formatted into SQL here.
inline std::string Sql(const char* format, LONG id, const char* order = nullptr) {
    char buf[160];
    if (order) std::snprintf(buf, sizeof buf, format, int(id), order);
    else std::snprintf(buf, sizeof buf, format, int(id));
    return buf;
}

inline const char* Order(LONG bIndirect) { return bIndirect ? "DESC" : "ASC"; }

// A BSTR that frees itself.
struct OwnedBstr {
    BSTR b = nullptr;
    OwnedBstr() = default;
    explicit OwnedBstr(const std::u16string& s) : b(ToBstr(s)) {}
    ~OwnedBstr() { SysFreeString(b); }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
};

// A VARIANT holding a copy of the text (cleared with the holder).
inline void SetText(Var& v, const std::u16string& text) {
    v.clear();
    VARIANT b = MakeBstr(text);
    v.vt = b.vt;
    v.bstrVal = b.bstrVal;
}

template <class I>
HRESULT CreateOutside(REFCLSID clsid, ComPtr<I>* out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, out->put_void());
}

// The name under which an object goes onto the canvas: "<kind> <number>
// <<route>>", the number being the object's address, which keeps names unique.
std::u16string ObjectName(const char* kind, const void* object, const std::u16string& routeName);

// The interface of an object, or null when it is null or lacks it.
template <class I>
ComPtr<I> Query(IUnknown* object) {
    ComPtr<I> p;
    if (object) object->QueryInterface(I::iid, p.put_void());
    return p;
}

// Hands an object to an [out] IUnknown** with a reference for the caller.
template <class I>
void GiveOut(I* object, IUnknown** out) {
    if (!out) return;
    *out = nullptr;
    if (object) object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(out));
}

}  // namespace routes::named
