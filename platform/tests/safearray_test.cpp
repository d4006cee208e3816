// SAFEARRAY bounds, locks, element ownership, copies and resizing.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/oleauto.h"

namespace {

// Counts references without ever freeing: Release only decrements, so the stack object outlives
// every array and tests read refs after each step, starting from 1 for the test's own reference.
struct Counted : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

}  // namespace

TEST(SafeArray, MultiDimensionalBoundsAndLayout) {
    // Dimension 1: 3 elements from -1; dimension 2: 2 elements from 10.
    SAFEARRAYBOUND bounds[] = {{3, -1}, {2, 10}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    LONG lo, hi;
    ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, -1);
    // The upper bound is the lower bound plus the count minus one: -1 + 3 - 1 = 1.
    EXPECT_EQ(hi, 1);
    ASSERT_EQ(SafeArrayGetUBound(psa, 2, &hi), S_OK);
    // Dimension 2 gives 10 + 2 - 1 = 11.
    EXPECT_EQ(hi, 11);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);  // the descriptor holds them reversed
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &hi), DISP_E_BADINDEX);
    // Dimensions are numbered from 1, so 0 is refused just like 3.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lo), DISP_E_BADINDEX);
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);

    // The first index varies fastest.
    for (LONG j = 10; j <= 11; ++j)
        for (LONG i = -1; i <= 1; ++i) {
            LONG idx[] = {i, j};
            // Each value is the element's flat offset, for example i = 1, j = 11 gives 1 * 3 + 2 =
            // 5, which the pointer lookup below reads back.
            LONG value = (j - 10) * 3 + (i + 1);
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &value), S_OK);
        }
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    // Reading the raw block in order yields 0..5 only if the first index varies fastest.
    for (LONG k = 0; k < 6; ++k) EXPECT_EQ(data[k], k);
    SafeArrayUnaccessData(psa);

    struct BadIndex {
        LONG i, j;
    } bad[] = {{-2, 10}, {2, 10}, {0, 9}, {0, 12}, {INT32_MIN, 10}};
    for (const BadIndex& b : bad) {
        LONG idx[] = {b.i, b.j};
        LONG v = 0;
        void* p;
        EXPECT_EQ(SafeArrayPutElement(psa, idx, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(psa, idx, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPtrOfIndex(psa, idx, &p), DISP_E_BADINDEX);
    }
    LONG idx[] = {1, 11};
    void* p;
    ASSERT_EQ(SafeArrayPtrOfIndex(psa, idx, &p), S_OK);
    EXPECT_EQ(*static_cast<LONG*>(p), 5);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LocksBlockDestroyAndRedim) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 4);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND nb{8, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &nb), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    // The lock count is already back to zero, so a second unlock is an error rather than a no-op.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    // A null array is accepted by destroy and reported as success.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, OwnsStringsInterfacesAndVariants) {
    Counted obj;
    SAFEARRAY* bstrs = SafeArrayCreateVector(VT_BSTR, 1, 2);
    SAFEARRAY* unks = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    LONG one = 1, zero = 0;

    BSTR s = SysAllocString(u"first");
    ASSERT_EQ(SafeArrayPutElement(bstrs, &one, s), S_OK);
    ASSERT_EQ(SafeArrayPutElement(bstrs, &one, s), S_OK);  // replaces (and frees) the stored copy
    // Both puts stored their own copies, so the caller's string can be freed here.
    SysFreeString(s);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(bstrs, &one, &got), S_OK);
    EXPECT_EQ(std::u16string(got), u"first");
    SysFreeString(got);
    // This vector's lower bound is 1, so index 0 lies outside it.
    EXPECT_EQ(SafeArrayPutElement(bstrs, &zero, s), DISP_E_BADINDEX);

    ASSERT_EQ(SafeArrayPutElement(unks, &zero, static_cast<IUnknown*>(&obj)), S_OK);
    ASSERT_EQ(SafeArrayPutElement(unks, &one, static_cast<IUnknown*>(&obj)), S_OK);
    // Each put adds a reference: 1 + 2 = 3.
    EXPECT_EQ(obj.refs, 3u);
    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(unks, &zero, &out), S_OK);
    // Get hands out an extra reference (4), which the Release below returns to 3.
    EXPECT_EQ(obj.refs, 4u);
    out->Release();

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = &obj;
    ASSERT_EQ(SafeArrayPutElement(vars, &zero, &v), S_OK);
    // The VT_UNKNOWN variant inside the array holds one more reference: 3 + 1 = 4.
    EXPECT_EQ(obj.refs, 4u);

    // A deep copy holds its own references.
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(unks, &copy), S_OK);
    // Copying the two-element array adds two references (6), and destroying the copy takes them
    // back to 4.
    EXPECT_EQ(obj.refs, 6u);
    SafeArrayDestroy(copy);
    ASSERT_EQ(SafeArrayCopy(bstrs, &copy), S_OK);
    ASSERT_EQ(SafeArrayGetElement(copy, &one, &got), S_OK);
    EXPECT_EQ(std::u16string(got), u"first");
    SysFreeString(got);
    SafeArrayDestroy(copy);

    // Shrinking releases what falls off the end.
    SAFEARRAYBOUND shorter{1, 0};
    ASSERT_EQ(SafeArrayRedim(unks, &shorter), S_OK);
    // Going from 2 elements to 1 releases the dropped one: 4 - 1 = 3.
    EXPECT_EQ(obj.refs, 3u);
    SafeArrayDestroy(unks);
    SafeArrayDestroy(vars);
    SafeArrayDestroy(bstrs);
    // Destroying unks and vars each releases one reference, so 3 - 2 leaves only the test's own.
    EXPECT_EQ(obj.refs, 1u);
}

TEST(SafeArray, RedimChangesTheLastDimensionAndKeepsElements) {
    SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
    for (LONG j = 0; j < 2; ++j)
        for (LONG i = 0; i < 2; ++i) {
            LONG idx[] = {i, j};
            // Each element stores 10 * i + j, so its position can be checked after the resize.
            SHORT v = SHORT(10 * i + j);
            SafeArrayPutElement(psa, idx, &v);
        }
    SAFEARRAYBOUND grown{3, 5};
    // Only the last dimension changes, to 3 elements from 5, so old j = 0 and 1 now sit at 5 and
    // 6.
    ASSERT_EQ(SafeArrayRedim(psa, &grown), S_OK);
    LONG lo, hi;
    SafeArrayGetLBound(psa, 2, &lo);
    SafeArrayGetUBound(psa, 2, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 7);
    SafeArrayGetUBound(psa, 1, &hi);
    EXPECT_EQ(hi, 1);
    LONG idx[] = {1, 6};
    SHORT v = -1;
    ASSERT_EQ(SafeArrayGetElement(psa, idx, &v), S_OK);
    // Index {1, 6} is the old {1, 1}, which held 10 * 1 + 1 = 11.
    EXPECT_EQ(v, 11);
    LONG fresh[] = {1, 7};
    ASSERT_EQ(SafeArrayGetElement(psa, fresh, &v), S_OK);
    // The slot added by growing starts zeroed.
    EXPECT_EQ(v, 0);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, RawRecordsAndSizeGuards) {
    struct Record {
        LONG a;
        double b;
    };
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
    // The descriptor has no type, so the element size is set by hand before allocating the data.
    psa->cbElements = sizeof(Record);
    psa->rgsabound[0] = {3, 0};
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    VARTYPE vt;
    // No vartype is recorded for a raw descriptor, so asking for one fails.
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);
    Record r{7, 2.5}, back{};
    LONG i = 2;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, &r), S_OK);
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &back), S_OK);
    EXPECT_EQ(back.a, 7);
    EXPECT_EQ(back.b, 2.5);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    ASSERT_EQ(SafeArrayGetElement(copy, &i, &back), S_OK);
    EXPECT_EQ(back.a, 7);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(psa);

    // Element counts whose byte size overflows are refused, not wrapped.
    SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    // 0xFFFFFFFF elements in each of three dimensions, times the element size, cannot fit in
    // memory arithmetic, so creation returns null.
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, huge), nullptr);
    // An array needs at least one dimension.
    EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
}
