// Text read by VariantChangeType (numbers, dates, booleans) and GUID text:
// any input must give a value or an error, never a crash or a read past the text.
// A value that converts must also survive the way back to text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/guid.h"
#include "platform/oleauto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the target type; the rest is UTF-16 text (odd tail kept as bytes).
    static constexpr VARTYPE kTargets[] = {VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT,
                                           VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_NULL};
    VARTYPE target = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    VARIANT src, dst, text;
    VariantInit(&src);
    VariantInit(&dst);
    VariantInit(&text);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(data + 1), UINT(size - 1));
    if (SUCCEEDED(VariantChangeType(&dst, &src, 0, target)) && target != VT_NULL) {
        if (FAILED(VariantChangeType(&text, &dst, VARIANT_ALPHABOOL, VT_BSTR))) __builtin_trap();
    }
    std::string_view narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    GUID g;
    if (zl::GuidFromString(narrow, &g) && zl::GuidToString(g).size() != 38) __builtin_trap();
    CLSIDFromString(src.bstrVal, &g);
    VariantClear(&text);
    VariantClear(&dst);
    VariantClear(&src);
    return 0;
}
