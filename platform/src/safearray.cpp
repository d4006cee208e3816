// SAFEARRAY: bounds-checked, self-describing arrays of OLE Automation values.
//
// Layout rules, kept as in OLE Automation so that code written against the
// descriptor fields keeps working:
//  - Elements are stored with the first index varying fastest.
//  - The descriptor holds the bounds in reverse: rgsabound[0] describes the
//    last dimension.  Every function taking a dimension number (1-based)
//    counts in the order the bounds were given to SafeArrayCreate, and
//    rgIndices[0] is the index in dimension 1.
//  - SafeArrayRedim changes the last dimension (rgsabound[0]), the one that
//    varies slowest, so existing elements keep their places.
//  - Arrays of BSTR, VARIANT, IUnknown and IDispatch own their elements:
//    Put copies (or AddRefs), Get hands out a copy, Destroy frees.  Ownership
//    follows the FADF_* flags, so a descriptor built by hand with
//    SafeArrayAllocDescriptor is a plain block of cbElements-sized records.
//  - The element type lives in a hidden prefix before the descriptor.
// Sizes are checked against overflow before anything is allocated.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/com.h"
#include "platform/oleauto.h"
#include "oleauto_internal.h"

namespace {

// Bytes reserved in front of every descriptor; AllocDescriptor allocates them zeroed and Block
// walks back to them, so the VARTYPE stored there travels with the descriptor and is freed with
// it.
constexpr std::size_t kPrefix = 16;  // holds the VARTYPE at offset 12
// Data marked with any of these flags belongs to someone else: DestroyData releases its elements
// but does not free the block, Redim refuses to resize it, and Copy clears these flags so the copy
// owns its new block.
constexpr USHORT kNotOwnedData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

unsigned char* Block(SAFEARRAY* psa) { return reinterpret_cast<unsigned char*>(psa) - kPrefix; }

// Stores the type in the prefix and sets FADF_HAVEVARTYPE, which is what SafeArrayGetVartype
// checks before reading the prefix back.
void SetVartype(SAFEARRAY* psa, VARTYPE vt) {
    std::memcpy(Block(psa) + 12, &vt, sizeof vt);
    psa->fFeatures |= FADF_HAVEVARTYPE;
}

}  // namespace

// Element size in bytes for each supported type; 0 marks an unsupported type, which
// SafeArrayAllocDescriptorEx turns into DISP_E_BADVARTYPE.
ULONG zl::oleauto::ValueSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_DATE:
        case VT_CY:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

namespace {

// Maps the four owning types to the flag that ReleaseElements and CopyElement dispatch on; every
// other type gets 0 and is copied as plain bytes.
USHORT OwnershipFlag(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

// Number of elements, or false when the product overflows.
bool ElementCount(const SAFEARRAY* psa, std::size_t* count) {
    // Starts at 1 and multiplies each cElements in, so bounds of 3 and 4 give 12 elements, and any
    // dimension with 0 elements gives 0.
    std::size_t n = 1;
    for (USHORT i = 0; i < psa->cDims; ++i)
        if (__builtin_mul_overflow(n, std::size_t(psa->rgsabound[i].cElements), &n)) return false;
    *count = n;
    return true;
}

bool DataBytes(const SAFEARRAY* psa, std::size_t* bytes) {
    std::size_t n;
    // Element count times cbElements, with both products checked; for example 12 elements of 8
    // bytes give 96.
    return ElementCount(psa, &n) && !__builtin_mul_overflow(n, std::size_t(psa->cbElements), bytes);
}

// Releases what the elements [first, first+count) own and zeroes them.
void ReleaseElements(SAFEARRAY* psa, std::size_t first, std::size_t count) {
    // Only pvData and cbElements are used, so the caller picks first and count as flat element
    // positions, not indices.
    auto* base = static_cast<unsigned char*>(psa->pvData) + first * psa->cbElements;
    if (psa->fFeatures & FADF_BSTR) {
        auto* p = reinterpret_cast<BSTR*>(base);
        for (std::size_t i = 0; i < count; ++i) SysFreeString(p[i]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = reinterpret_cast<IUnknown**>(base);
        for (std::size_t i = 0; i < count; ++i)
            if (p[i]) p[i]->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* p = reinterpret_cast<VARIANT*>(base);
        for (std::size_t i = 0; i < count; ++i) VariantClear(&p[i]);
    }
    // Zeroing after the release leaves no freed string or interface pointer behind for a later
    // Release or Destroy to free a second time.
    std::memset(base, 0, count * psa->cbElements);
}

// Copies one element with the array's ownership rule; dst is raw storage.
HRESULT CopyElement(USHORT features, ULONG size, void* dst, const void* src) {
    if (features & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(src);
        // The copy is made by byte length, so embedded zeros are kept; a null BSTR stays null and
        // is not treated as an allocation failure.
        BSTR copy = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
        if (s && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(dst) = copy;
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown* const*>(src);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(dst) = p;
    } else if (features & FADF_VARIANT) {
        auto* v = static_cast<VARIANT*>(dst);
        // dst is treated as raw storage, so it is initialised before VariantCopy and nothing that
        // was there before is cleared.
        VariantInit(v);
        return VariantCopy(v, static_cast<const VARIANT*>(src));
    } else {
        std::memcpy(dst, src, size);
    }
    return S_OK;
}

HRESULT AllocDescriptor(UINT cDims, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // cDims is stored in a USHORT, so 0x10000 dimensions or more are rejected instead of wrapping.
    if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
    // Prefix plus the fixed part of SAFEARRAY plus one SAFEARRAYBOUND per dimension; calloc leaves
    // the flags, locks, bounds, size and pvData all zero.
    std::size_t size = kPrefix + offsetof(SAFEARRAY, rgsabound) + std::size_t(cDims) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<unsigned char*>(std::calloc(1, size));
    if (!block) return E_OUTOFMEMORY;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
    psa->cDims = USHORT(cDims);
    *out = psa;
    return S_OK;
}

// Byte offset of the element at rgIndices, or DISP_E_BADINDEX.
HRESULT ElementOffset(const SAFEARRAY* psa, const LONG* rgIndices, std::size_t* offset) {
    std::size_t linear = 0;
    // Dimension 1 (rgIndices[0]) varies fastest; it is stored last.
    for (USHORT d = psa->cDims; d-- > 0;) {
        // d is the 0-based dimension in caller order, and its bound is stored at the mirrored
        // slot, so with 3 dimensions d=2 reads rgsabound[0].
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
        LONGLONG rel = LONGLONG(rgIndices[d]) - b.lLbound;
        if (rel < 0 || rel >= LONGLONG(b.cElements)) return DISP_E_BADINDEX;
        // Horner form, starting from the slowest dimension. With dimension 1 holding 5 elements
        // and dimension 2 holding 3, both with lower bound 0, indices {2,1} give 0*3+1 = 1 and
        // then 1*5+2 = 7.
        linear = linear * b.cElements + std::size_t(rel);
    }
    *offset = linear * psa->cbElements;
    return S_OK;
}

}  // namespace

// Gives a descriptor with cbElements 0 and no flags; the caller has to fill in cbElements and the
// bounds before calling SafeArrayAllocData.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) { return AllocDescriptor(cDims, ppsaOut); }

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
    ULONG size = zl::oleauto::ValueSize(vt);
    if (size == 0) return DISP_E_BADVARTYPE;
    HRESULT hr = AllocDescriptor(cDims, ppsaOut);
    if (FAILED(hr)) return hr;
    (*ppsaOut)->cbElements = size;
    (*ppsaOut)->fFeatures = OwnershipFlag(vt);
    SetVartype(*ppsaOut, vt);
    return S_OK;
}

// The data size comes from the bounds and cbElements already set in the descriptor.
HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    std::size_t bytes;
    if (!DataBytes(psa, &bytes)) return E_OUTOFMEMORY;
    // A zero-byte array still gets a one-byte block, so pvData is non-null and the element calls
    // accept it; calloc starts every owned pointer as null.
    void* data = std::calloc(bytes ? bytes : 1, 1);
    if (!data) return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    if (!rgsabound) return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
    // Reverses the caller's bounds into descriptor order, so rgsabound[i] given by the caller
    // lands in rgsabound[cDims-1-i].
    for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
    if (FAILED(SafeArrayAllocData(psa))) {
        SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    if (!psa->pvData) return S_OK;
    std::size_t count;
    // Owned elements are released even when the block itself is not freed below; if the count
    // overflows, nothing is released.
    if (ElementCount(psa, &count)) ReleaseElements(psa, 0, count);
    if (!(psa->fFeatures & kNotOwnedData)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    std::free(Block(psa));
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    // A null array counts as already destroyed here, while the two parts it calls return
    // E_INVALIDARG for null.
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr)) return hr;
    return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = AllocDescriptor(psa->cDims, &copy);
    if (FAILED(hr)) return hr;
    // Copies the prefix, and with it any stored VARTYPE, so GetVartype gives the same answer for
    // the copy.
    std::memcpy(Block(copy), Block(psa), kPrefix);
    copy->fFeatures = USHORT(psa->fFeatures & ~kNotOwnedData);
    copy->cbElements = psa->cbElements;
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    if (psa->pvData) {
        hr = SafeArrayAllocData(copy);
        std::size_t count = 0;
        // count stays 0 when allocation fails, so the loop does not run and the error goes
        // straight to the cleanup below.
        if (SUCCEEDED(hr) && !ElementCount(psa, &count)) hr = E_OUTOFMEMORY;
        for (std::size_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            std::size_t off = i * psa->cbElements;
            hr = CopyElement(psa->fFeatures, psa->cbElements, static_cast<unsigned char*>(copy->pvData) + off,
                             static_cast<const unsigned char*>(psa->pvData) + off);
        }
        if (FAILED(hr)) {
            // Elements that were copied before the failure are owned by the copy and are released
            // by this Destroy; elements after them are still zero.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew) return E_INVALIDARG;
    // Locked arrays, fixed-size arrays and data not owned by the array cannot be resized.
    if (psa->cLocks || (psa->fFeatures & (FADF_FIXEDSIZE | kNotOwnedData))) return DISP_E_ARRAYISLOCKED;
    std::size_t oldCount;
    if (!ElementCount(psa, &oldCount)) return E_UNEXPECTED;
    // Only the slowest-varying dimension changes, so the elements that stay keep their byte
    // offsets. With bounds 5 by 3 (12 to 15 elements as dimension 2 goes from 3 to 4), growing
    // dimension 2 to 4 appends 5 elements.
    SAFEARRAYBOUND old = psa->rgsabound[0];
    psa->rgsabound[0] = psaboundNew[0];
    std::size_t newCount, newBytes;
    if (!ElementCount(psa, &newCount) || !DataBytes(psa, &newBytes)) {
        psa->rgsabound[0] = old;
        return E_OUTOFMEMORY;
    }
    if (newCount < oldCount) {
        // Released before the block shrinks; a failed realloc below leaves
        // the array whole, only the dropped tail already gone.
        psa->rgsabound[0] = old;
        // Because the last dimension varies slowest, the dropped elements are exactly the tail
        // from newCount up to oldCount.
        ReleaseElements(psa, newCount, oldCount - newCount);
        psa->rgsabound[0] = psaboundNew[0];
    }
    void* data = std::realloc(psa->pvData, newBytes ? newBytes : 1);
    if (!data) {
        if (newCount >= oldCount) psa->rgsabound[0] = old;
        // When shrinking fails to reallocate, the old, larger block still holds every remaining
        // element, so the new bounds stand and S_OK is returned; when growing fails, the old
        // bounds are restored.
        return newCount < oldCount ? S_OK : E_OUTOFMEMORY;
    }
    psa->pvData = data;
    // The new tail is zeroed, so owned pointers in it start out null.
    if (newCount > oldCount)
        std::memset(static_cast<unsigned char*>(data) + oldCount * psa->cbElements, 0,
                    (newCount - oldCount) * psa->cbElements);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = LONG(LONGLONG(b.lLbound) + LONGLONG(b.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    // A type stored in the prefix wins; otherwise the type is inferred from the ownership flag,
    // and a plain hand-built descriptor has neither.
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        std::memcpy(pvt, Block(psa) + 12, sizeof *pvt);
    } else if (psa->fFeatures & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (psa->fFeatures & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (psa->fFeatures & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // The lock count is capped at 0xFFFF, so no increment goes past it.
    if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Locks the array while the caller holds the raw pointer; SafeArrayUnaccessData must follow, since
// Destroy, DestroyData and Redim refuse a locked array.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    *ppvData = nullptr;
    if (!psa->pvData) return E_INVALIDARG;
    std::size_t off;
    // rgIndices must hold one index per dimension, with dimension 1 first.
    HRESULT hr = ElementOffset(psa, rgIndices, &off);
    if (SUCCEEDED(hr)) *ppvData = static_cast<unsigned char*>(psa->pvData) + off;
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !psa->pvData) return E_INVALIDARG;
    std::size_t off;
    HRESULT hr = ElementOffset(psa, rgIndices, &off);
    if (FAILED(hr)) return hr;
    // BSTR and interface elements are passed by value, the rest by address.
    bool byValue = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
    if (!pv && !byValue) return E_INVALIDARG;
    // Holds a lock during the write so that a Destroy or Redim arriving in the meantime is
    // refused.
    SafeArrayLock(psa);
    void* slot = static_cast<unsigned char*>(psa->pvData) + off;
    if (psa->fFeatures & FADF_VARIANT) {
        // The slot is passed to VariantCopy as it is, not reinitialised, unlike CopyElement, which
        // initialises its destination first.
        hr = VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(pv));
    } else if (byValue) {
        // Copy first: the new value may be the one already stored.
        void* fresh = nullptr;
        hr = CopyElement(psa->fFeatures, psa->cbElements, &fresh, &pv);
        if (SUCCEEDED(hr)) {
            // The old value is released only after the copy succeeds, so a failed copy leaves the
            // stored element untouched.
            ReleaseElements(psa, off / psa->cbElements, 1);
            std::memcpy(slot, &fresh, sizeof fresh);
        }
    } else {
        std::memcpy(slot, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv || !psa->pvData) return E_INVALIDARG;
    std::size_t off;
    HRESULT hr = ElementOffset(psa, rgIndices, &off);
    if (FAILED(hr)) return hr;
    SafeArrayLock(psa);
    // pv receives a new copy (a string copy, an AddRef, or a VariantCopy) that the caller must
    // free; for VARIANT arrays pv is initialised first, so anything already in it is not cleared.
    hr = CopyElement(psa->fFeatures, psa->cbElements, pv, static_cast<unsigned char*>(psa->pvData) + off);
    SafeArrayUnlock(psa);
    return hr;
}
