// GUID text and COM task memory.
//
// The text form of a GUID is "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}":
// written with uppercase hex, read with either case; nothing else is
// accepted (no ProgIDs, no missing braces, no blanks).  Task memory is
// malloc-based, so CoTaskMemFree and free are interchangeable here.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

// Writes the 38-character text and its NUL; answers 39, or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The text in task memory (free with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// S_OK, or CO_E_CLASSSTRING for text that is not a GUID.  A null string reads as GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);

void* CoTaskMemAlloc(SIZE_T cb);
void* CoTaskMemRealloc(void* pv, SIZE_T cb);
void CoTaskMemFree(void* pv);

namespace zl {
std::string GuidToString(const GUID& guid);
// False (and *guid untouched) when the text is not a GUID in braces.
bool GuidFromString(std::string_view text, GUID* guid);
}  // namespace zl
