// Small helpers shared by the parts of NamedRouteAdmin: the passing of
// objects through [in] and [out] arguments.
#pragma once

#include <string>

#include "routes/NamedRouteAdmin.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"

namespace routes::named {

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
