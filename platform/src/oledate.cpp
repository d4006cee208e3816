// Date and time conversions: OLE dates, SYSTEMTIME, FILETIME and local time.
//
// An OLE date counts days from 1899-12-30 00:00 in the proleptic Gregorian
// calendar.  Before that day the whole part counts back while the fraction
// still counts forward within the day, so -1.25 is 1899-12-29 06:00.  OLE
// dates are valid from 100-01-01 to 9999-12-31 and carry whole seconds: the
// conversion to SYSTEMTIME rounds to the nearest second (half up) and a day
// that rounds past 23:59:59 rolls to the next one; the way back ignores
// wMilliseconds.  FILETIME counts 100 ns ticks from 1601-01-01 UTC and keeps
// milliseconds.
//
// Local time is the process time zone (TZ, re-read on every call) with the
// offset in effect at the instant converted, daylight saving included.
#include <cmath>
#include <ctime>

#include "platform/lasterror.h"
#include "platform/oleauto.h"
#include "platform/systime.h"

namespace {

constexpr LONGLONG kTicksPerSecond = 10'000'000;
constexpr LONGLONG kTicksPerDay = 86'400 * kTicksPerSecond;
constexpr LONGLONG kOleEpochFrom1970 = -25'569;     // 1899-12-30 in days from 1970-01-01
constexpr LONGLONG kFileEpochFrom1970 = -134'774;   // 1601-01-01 in days from 1970-01-01
constexpr double kFirstOleDay = -657'434.0;         // 100-01-01
constexpr double kPastLastOleDay = 2'958'466.0;     // 10000-01-01

// Days from 1970-01-01 of a proleptic Gregorian date (era-based algorithm).
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    y -= m <= 2;
    LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + LONGLONG(doe) - 719468;
}

void CivilFromDays(LONGLONG z, LONGLONG* y, unsigned* m, unsigned* d) {
    z += 719468;
    LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = LONGLONG(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidFields(const SYSTEMTIME& st, unsigned minYear, unsigned maxYear) {
    return st.wYear >= minYear && st.wYear <= maxYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

// Fills a SYSTEMTIME from days since 1970-01-01 and ticks within that day.
void FillSystemTime(LONGLONG days, LONGLONG ticksOfDay, SYSTEMTIME* st) {
    LONGLONG y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    st->wYear = WORD(y);
    st->wMonth = WORD(m);
    st->wDay = WORD(d);
    st->wDayOfWeek = WORD(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    LONGLONG secs = ticksOfDay / kTicksPerSecond;
    st->wHour = WORD(secs / 3600);
    st->wMinute = WORD(secs / 60 % 60);
    st->wSecond = WORD(secs % 60);
    st->wMilliseconds = WORD(ticksOfDay % kTicksPerSecond / 10'000);
}

LONGLONG SecondsOfDay(const SYSTEMTIME& st) { return st.wHour * 3600LL + st.wMinute * 60LL + st.wSecond; }

// FILETIME ticks <-> seconds of the Unix epoch and the ticks below a second.
LONGLONG TicksOf(const FILETIME& ft) {
    return LONGLONG((ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
void SetTicks(LONGLONG ticks, FILETIME* ft) {
    ft->dwLowDateTime = DWORD(ULONGLONG(ticks));
    ft->dwHighDateTime = DWORD(ULONGLONG(ticks) >> 32);
}
constexpr LONGLONG kUnixEpochSeconds = -kFileEpochFrom1970 * 86'400;

// Offset of local time from UTC (seconds, east positive) at a UTC instant.
LONGLONG LocalOffsetAt(LONGLONG unixSeconds) {
    tzset();
    time_t t = time_t(unixSeconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// UTC instant of a local time: the offset is looked up at the instant it
// gives, and once more when that crosses a change of offset.  A local time
// that a change skips maps with the offset before the change.
LONGLONG LocalToUtcSeconds(LONGLONG localSeconds) {
    LONGLONG off1 = LocalOffsetAt(localSeconds);
    LONGLONG utc = localSeconds - off1;
    LONGLONG off2 = LocalOffsetAt(utc);
    if (off2 != off1 && LocalOffsetAt(localSeconds - off2) == off2) utc = localSeconds - off2;
    return utc;
}

bool ShiftFileTime(const FILETIME* in, FILETIME* out, bool toLocal) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    LONGLONG ticks = TicksOf(*in);
    if (ticks < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    LONGLONG secs = ticks / kTicksPerSecond - kUnixEpochSeconds;
    LONGLONG sub = ticks % kTicksPerSecond;
    LONGLONG shifted = toLocal ? secs + LocalOffsetAt(secs) : LocalToUtcSeconds(secs);
    LONGLONG result = (shifted + kUnixEpochSeconds) * kTicksPerSecond + sub;
    if (result < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SetTicks(result, out);
    return true;
}

double RealClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(kOleEpochFrom1970 * -1) + (double(ts.tv_sec) + ts.tv_nsec * 1e-9) / 86'400.0;
}

double (*g_clock)() = RealClock;

// Current UTC time as FILETIME ticks, to the microsecond.
LONGLONG NowTicks() {
    double v = g_clock();
    double day = std::floor(v);
    // The clock answers ordinary (forward-counting) dates; the backward day
    // count of dates before 1899-12-30 only matters for stored values.
    if (v < 0) {
        day = std::trunc(v);
        v = day + std::fabs(v - day);
    }
    LONGLONG micros = std::llround((v - day) * 86'400e6);
    return (LONGLONG(day) + kOleEpochFrom1970 - kFileEpochFrom1970) * kTicksPerDay + micros * 10;
}

}  // namespace

INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* st) {
    if (!st || !(vtime > kFirstOleDay - 1 && vtime < kPastLastOleDay)) return FALSE;
    double wholeDays = std::trunc(vtime);
    LONGLONG day = LONGLONG(wholeDays);
    LONGLONG secs = std::llround(std::fabs(vtime - wholeDays) * 86'400.0);
    if (secs >= 86'400) {
        ++day;
        secs -= 86'400;
    }
    if (double(day) >= kPastLastOleDay) return FALSE;
    FillSystemTime(day + kOleEpochFrom1970, secs * kTicksPerSecond, st);
    st->wMilliseconds = 0;
    return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* pvtime) {
    if (!st || !pvtime || !ValidFields(*st, 100, 9999)) return FALSE;
    double day = double(DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kOleEpochFrom1970);
    double frac = double(SecondsOfDay(*st)) / 86'400.0;
    *pvtime = day >= 0 ? day + frac : day - frac;
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (!st || !ft || !ValidFields(*st, 1601, 30827) || st->wMilliseconds >= 1000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kFileEpochFrom1970;
    SetTicks(days * kTicksPerDay + SecondsOfDay(*st) * kTicksPerSecond + st->wMilliseconds * 10'000LL, ft);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st || TicksOf(*ft) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG ticks = TicksOf(*ft);
    FillSystemTime(ticks / kTicksPerDay + kFileEpochFrom1970, ticks % kTicksPerDay, st);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
    return ShiftFileTime(lpFileTime, lpLocalFileTime, true) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
    return ShiftFileTime(lpLocalFileTime, lpFileTime, false) ? TRUE : FALSE;
}

namespace {
BOOL ConvertSystemTime(const void* zone, const SYSTEMTIME* in, SYSTEMTIME* out, bool toLocal) {
    // Only the process time zone is supported; a zone record is refused.
    FILETIME a, b;
    if (zone || !SystemTimeToFileTime(in, &a) || !ShiftFileTime(&a, &b, toLocal) || !out ||
        !FileTimeToSystemTime(&b, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
}  // namespace

BOOL SystemTimeToTzSpecificLocalTime(const void* lpTimeZone, const SYSTEMTIME* lpUniversalTime,
                                     SYSTEMTIME* lpLocalTime) {
    return ConvertSystemTime(lpTimeZone, lpUniversalTime, lpLocalTime, true);
}

BOOL TzSpecificLocalTimeToSystemTime(const void* lpTimeZone, const SYSTEMTIME* lpLocalTime,
                                     SYSTEMTIME* lpUniversalTime) {
    return ConvertSystemTime(lpTimeZone, lpLocalTime, lpUniversalTime, false);
}

void zl::SetSystemClockForTests(double (*utcNowOleDate)()) { g_clock = utcNowOleDate ? utcNowOleDate : RealClock; }

void GetSystemTimeAsFileTime(FILETIME* ft) {
    if (ft) SetTicks(NowTicks(), ft);
}

void GetSystemTime(SYSTEMTIME* st) {
    if (!st) return;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToSystemTime(&ft, st);
}

void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    FILETIME utc, local;
    GetSystemTimeAsFileTime(&utc);
    if (FileTimeToLocalFileTime(&utc, &local)) FileTimeToSystemTime(&local, st);
}
