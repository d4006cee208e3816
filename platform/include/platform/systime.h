// The wall clock as SYSTEMTIME/FILETIME, with a hook that lets tests fix "now".
//
// Every reading of the current date goes through one function that answers
// the UTC time as an OLE date (days since 1899-12-30); by default it reads the
// real clock.  Local time follows the process time zone (TZ).
#pragma once

#include "platform/automation.h"

namespace zl {
// Replaces the source of "now" (UTC, as an OLE date); null restores the real clock.
void SetSystemClockForTests(double (*utcNowOleDate)());
}  // namespace zl

void GetSystemTime(SYSTEMTIME* lpSystemTime);           // UTC, milliseconds kept
void GetLocalTime(SYSTEMTIME* lpSystemTime);            // process time zone
void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime);
