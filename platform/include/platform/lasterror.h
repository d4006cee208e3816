// Thread-local last error, as GetLastError/SetLastError.
#pragma once

#include "platform/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
