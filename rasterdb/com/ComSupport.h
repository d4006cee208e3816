// Small helpers shared by the COM classes of the raster chart database:
// text conversions between BSTRs and the 8-bit code page, the VARIANT forms
// in which records and number lists cross the interfaces, and path trimming.
// Every builder leaves the VARIANT untouched on failure and says so.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com.h"

namespace tessel {

// 8-bit (code page) text of a BSTR; a null BSTR gives the empty text.
std::string AnsiOf(BSTR text);
// A new BSTR of 8-bit text (null when out of memory).
BSTR NewBstr(const std::string& text);
bool IsEmptyBstr(BSTR text);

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

// Path without trailing backslashes or slashes.
std::string TrimTrailingSeparators(std::string path);

}  // namespace tessel
