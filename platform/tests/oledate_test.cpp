// OLE dates, SYSTEMTIME, FILETIME, local time and the test clock.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/oleauto.h"
#include "platform/systime.h"

namespace {

SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    // Field order is year, month, day of week (left 0), day, hour, minute, second, milliseconds.
    return SYSTEMTIME{WORD(y), WORD(mo), 0, WORD(d), WORD(h), WORD(mi), WORD(s), WORD(ms)};
}

std::string Show(const SYSTEMTIME& st) {
    // The day of the week is printed too, so comparing two Show strings also checks wDayOfWeek.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return buf;
}

// Sets TZ for one test and restores it afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        // old_ is recorded only when TZ exists, so the destructor knows whether to restore it or
        // unset it.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        // tzset makes the C library re-read TZ; without it, local-time calls could keep the
        // previous zone.
        tzset();
    }
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(OleDate, KnownDatesBothWays) {
    struct Case {
        double date;
        // Initializers follow the same field order as St, with the day of week in third place.
        SYSTEMTIME st;  // wDayOfWeek filled
    } cases[] = {
        {0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},
        {1.0, {1899, 12, 0, 31, 0, 0, 0, 0}},
        {2.0, {1900, 1, 1, 1, 0, 0, 0, 0}},
        {60.0, {1900, 2, 3, 28, 0, 0, 0, 0}},
        {61.0, {1900, 3, 4, 1, 0, 0, 0, 0}},  // no 1900-02-29 in this calendar
        {-1.25, {1899, 12, 5, 29, 6, 0, 0, 0}},
        {-1.75, {1899, 12, 5, 29, 18, 0, 0, 0}},
        {-2.5, {1899, 12, 4, 28, 12, 0, 0, 0}},
        {36526.5, {2000, 1, 6, 1, 12, 0, 0, 0}},
        {46005.0 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400, {2025, 12, 0, 14, 13, 5, 9, 0}},
        {-657434.0, {100, 1, 5, 1, 0, 0, 0, 0}},
        {2958465.0 + 86399.0 / 86400, {9999, 12, 5, 31, 23, 59, 59, 0}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st{};
        // Each OLE date is converted to SYSTEMTIME and compared field by field, day of week
        // included.
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
        EXPECT_EQ(Show(st), Show(c.st)) << c.date;
        double back = 0;
        // The expected SYSTEMTIME converts back to the same date within 1e-9 days.
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &back));
        EXPECT_NEAR(back, c.date, 1e-9) << Show(c.st);
    }
}

TEST(OleDate, RoundTripsOverTheWholeRange) {
    // Every 7919th day with a varying time, both sides of 1899-12-30.
    for (double day = -657434; day <= 2958465; day += 7919) {
        // The second of midnight, one second later, the last second before noon, noon and the last
        // second of the day.
        for (int secs : {0, 1, 43199, 43200, 86399}) {
            double frac = secs / 86400.0;
            // Below zero the whole part and the fraction carry the same sign: -1.25 is 06:00 on
            // 1899-12-29, so the time of day is the size of the fraction counted forward from
            // midnight.
            double date = day >= 0 ? day + frac : day - frac;
            SYSTEMTIME st;
            ASSERT_TRUE(VariantTimeToSystemTime(date, &st)) << date;
            double back;
            ASSERT_TRUE(SystemTimeToVariantTime(&st, &back)) << Show(st);
            ASSERT_NEAR(back, date, 1e-6) << Show(st);
            // The day of the week agrees with FILETIME's reckoning where both exist.
            FILETIME ft;
            SYSTEMTIME viaFile;
            // FILETIME begins at 1601, so earlier dates skip the cross-check.
            if (st.wYear >= 1601 && SystemTimeToFileTime(&st, &ft) && FileTimeToSystemTime(&ft, &viaFile)) {
                ASSERT_EQ(Show(viaFile), Show(st));
            }
        }
    }
}

TEST(OleDate, RoundsToWholeSeconds) {
    constexpr double kSec = 1.0 / 86400;
    SYSTEMTIME st;
    // 10.4 s rounds down to second 10 and 10.6 s up to 11, and no milliseconds are reported.
    ASSERT_TRUE(VariantTimeToSystemTime(40000 + 10.4 * kSec, &st));
    EXPECT_EQ(st.wSecond, 10);
    ASSERT_TRUE(VariantTimeToSystemTime(40000 + 10.6 * kSec, &st));
    EXPECT_EQ(st.wSecond, 11);
    EXPECT_EQ(st.wMilliseconds, 0);
    // 23:59:59.6 on 2009-07-06 rolls into the next day; a year end rolls the year.
    ASSERT_TRUE(VariantTimeToSystemTime(40000 + 86399.6 * kSec, &st));
    EXPECT_EQ(Show(st), "2009-07-07 00:00:00.000 dow2");
    double newYearsEve;
    SYSTEMTIME eve = St(2024, 12, 31);
    ASSERT_TRUE(SystemTimeToVariantTime(&eve, &newYearsEve));
    ASSERT_TRUE(VariantTimeToSystemTime(newYearsEve + 86399.7 * kSec, &st));
    EXPECT_EQ(Show(st), "2025-01-01 00:00:00.000 dow3");
    // Before the epoch the fraction counts forward too.
    ASSERT_TRUE(VariantTimeToSystemTime(-1 - 86399.7 * kSec, &st));
    EXPECT_EQ(Show(st), "1899-12-30 00:00:00.000 dow6");
    // Past 9999-12-31 23:59:59 there is no date to round to.
    EXPECT_FALSE(VariantTimeToSystemTime(2958465 + 86399.7 * kSec, &st));
    // Milliseconds are ignored on the way in.
    SYSTEMTIME withMs = St(2000, 1, 1, 0, 0, 0, 999);
    double d;
    ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &d));
    // The 999 ms are dropped, leaving exactly 2000-01-01 at midnight.
    EXPECT_EQ(d, 36526.0);
}

TEST(OleDate, RejectsImpossibleDatesAndTheOutOfRange) {
    // Month 13 and 0, February 29 in a common year and in 1900, April 31, day 0, hour 24, minute
    // 60, second 60, and years 99 and 10000.
    SYSTEMTIME bad[] = {St(2020, 13, 1),       St(2020, 0, 1),        St(2021, 2, 29),       St(2020, 2, 30),
                        St(1900, 2, 29),       St(2020, 4, 31),       St(2020, 1, 0),        St(2020, 1, 1, 24),
                        St(2020, 1, 1, 0, 60), St(2020, 1, 1, 0, 0, 60), St(99, 12, 31),     St(10000, 1, 1)};
    for (const SYSTEMTIME& st : bad) {
        double d = 123;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &d)) << Show(st);
    }
    SYSTEMTIME leap = St(2000, 2, 29);
    double d;
    EXPECT_TRUE(SystemTimeToVariantTime(&leap, &d));
    SYSTEMTIME st;
    // One day before 100-01-01, one day after 9999-12-31, huge values of both signs and NaN are
    // all refused.
    for (double v : {-657435.0, 2958466.0, 1e300, -1e300, double(NAN)}) EXPECT_FALSE(VariantTimeToSystemTime(v, &st));
}

TEST(FileTime, KeepsMillisecondsAndComputesTheWeekday) {
    SYSTEMTIME st = St(2024, 2, 29, 13, 14, 15, 678);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // The two halves form one count of 100-nanosecond ticks since 1601-01-01.
    ULONGLONG ticks = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 1709212455 s after 1970-01-01, which is 11644473600 s after 1601-01-01.
    EXPECT_EQ(ticks, (1709212455ULL + 11644473600ULL) * 10000000ULL + 6780000ULL);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(Show(back), "2024-02-29 13:14:15.678 dow4");

    FILETIME zero{0, 0};
    ASSERT_TRUE(FileTimeToSystemTime(&zero, &back));
    EXPECT_EQ(Show(back), "1601-01-01 00:00:00.000 dow1");
    // With the top bit set, the tick count is negative as a signed 64-bit value and is refused.
    FILETIME negative{0, 0x80000000u};
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &back));
    for (SYSTEMTIME bad : {St(1600, 12, 31), St(2023, 2, 29), St(2020, 1, 1, 0, 0, 0, 1000)})
        EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft)) << Show(bad);
}

TEST(LocalTime, FollowsTheProcessZoneWithDaylightSaving) {
    // A POSIX TZ rule: UTC-5, with daylight time (UTC-4) from the second Sunday of March to the
    // first Sunday of November.
    ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        SYSTEMTIME utc, local;
    } cases[] = {
        {St(2024, 1, 15, 12, 0, 0, 250), St(2024, 1, 15, 7, 0, 0, 250)},   // standard, UTC-5
        {St(2024, 7, 4, 3, 30), St(2024, 7, 3, 23, 30)},                   // daylight, UTC-4
        {St(2024, 3, 10, 7, 0), St(2024, 3, 10, 3, 0)},                    // first hour of daylight time
        {St(2024, 11, 3, 7, 0), St(2024, 11, 3, 2, 0)},                    // after the change back
    };
    for (const Case& c : cases) {
        SYSTEMTIME local, utc;
        // A null zone argument means the process zone set by ZoneGuard.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
        SYSTEMTIME expect = c.local;
        FILETIME ft;
        SystemTimeToFileTime(&expect, &ft);
        // The round trip through FILETIME fills wDayOfWeek, which the table leaves at 0.
        FileTimeToSystemTime(&ft, &expect);  // fills the weekday
        EXPECT_EQ(Show(local), Show(expect)) << Show(c.utc);
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &utc));
        SystemTimeToFileTime(&c.utc, &ft);
        FileTimeToSystemTime(&ft, &expect);
        EXPECT_EQ(Show(utc), Show(expect)) << Show(c.local);

        FILETIME utcFt, localFt, backFt;
        SystemTimeToFileTime(&c.utc, &utcFt);
        // Converting to local file time and back must restore the UTC ticks exactly for each case.
        ASSERT_TRUE(FileTimeToLocalFileTime(&utcFt, &localFt));
        ASSERT_TRUE(LocalFileTimeToFileTime(&localFt, &backFt));
        EXPECT_EQ(backFt.dwLowDateTime, utcFt.dwLowDateTime);
        EXPECT_EQ(backFt.dwHighDateTime, utcFt.dwHighDateTime);
    }
    int zoneRecord = 0;
    SYSTEMTIME st = St(2024, 1, 1), out;
    // A non-null zone record is refused, whatever it holds.
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&zoneRecord, &st, &out));
}

namespace {
// 46005.5 is noon on 2025-12-14, plus 1.5 seconds as a fraction of a day.
double FixedNow() { return 46005.5 + 1.5 / 86400; }  // 2025-12-14 12:00:01.500 UTC
}  // namespace

TEST(SystemClock, TestsCanFixNow) {
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Installs FixedNow as the source of every clock call; it is removed with nullptr at the end,
    // so later tests see the real clock.
    zl::SetSystemClockForTests(FixedNow);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(Show(st), "2025-12-14 12:00:01.500 dow0");
    GetLocalTime(&st);
    // CET is UTC+1 in December, outside the daylight rule, so local time is 13:00.
    EXPECT_EQ(Show(st), "2025-12-14 13:00:01.500 dow0");
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    SYSTEMTIME viaFile;
    FileTimeToSystemTime(&ft, &viaFile);
    // The FILETIME path keeps the 500 ms of the fixed clock.
    EXPECT_EQ(viaFile.wMilliseconds, 500);
    zl::SetSystemClockForTests(nullptr);
    GetSystemTime(&st);
    // With the hook removed, the real clock answers.
    EXPECT_GE(st.wYear, 2024);
}

TEST(VariantChangeType, DatesAsText) {
    struct Out {
        double date;
        const char16_t* text;
    } outs[] = {
        {36526.5, u"1/1/2000 12:00:00 PM"},
        {36526.0, u"1/1/2000"},
        {0.0, u"12:00:00 AM"},
        {0.25 + 1.0 / 1440, u"6:01:00 AM"},
        {-1.25, u"12/29/1899 6:00:00 AM"},
        {45658.0 + 13.5 / 24, u"1/1/2025 1:30:00 PM"},
        {2958465.0, u"12/31/9999"},
    };
    for (const Out& c : outs) {
        VARIANT src, dst;
        // Plain VARIANTs here, so each is initialised and dst is cleared by hand.
        VariantInit(&src);
        VariantInit(&dst);
        src.vt = VT_DATE;
        src.date = c.date;
        ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
        // Midnight times print only the date, and date 0 prints only the time.
        EXPECT_EQ(std::u16string(dst.bstrVal), c.text);
        // And back.
        VARIANT again;
        VariantInit(&again);
        // The printed text must parse back to the same date, so the format is readable by the
        // converter.
        ASSERT_EQ(VariantChangeType(&again, &dst, 0, VT_DATE), S_OK);
        EXPECT_NEAR(again.date, c.date, 1e-9);
        VariantClear(&dst);
    }
    struct In {
        const char16_t* text;
        HRESULT hr;
        double date;
    } ins[] = {
        {u"2000-01-01", S_OK, 36526.0},
        {u"2000-01-01 18:00", S_OK, 36526.75},
        {u"2000-01-01T06:00:30", S_OK, 36526.25 + 30.0 / 86400},
        {u" 1/1/2000 6:00 pm ", S_OK, 36526.75},
        {u"12:00 AM", S_OK, 0.0},
        {u"18:00:00", S_OK, 0.75},
        {u"2/29/2001", DISP_E_TYPEMISMATCH, 0},
        {u"2000-13-01", DISP_E_TYPEMISMATCH, 0},
        {u"1/1/2000 13:00 PM", DISP_E_TYPEMISMATCH, 0},
        {u"24:00", DISP_E_TYPEMISMATCH, 0},
        {u"2000-1-1", DISP_E_TYPEMISMATCH, 0},
        {u"tomorrow", DISP_E_TYPEMISMATCH, 0},
        {u"", DISP_E_TYPEMISMATCH, 0},
        {u"36526", DISP_E_TYPEMISMATCH, 0},
    };
    for (const In& c : ins) {
        VARIANT src, dst;
        VariantInit(&src);
        VariantInit(&dst);
        src.vt = VT_BSTR;
        src.bstrVal = SysAllocString(c.text);
        EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_DATE), c.hr)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.hr == S_OK) {
            EXPECT_NEAR(dst.date, c.date, 1e-9);
        }
        // Only src owns a string; dst holds at most a VT_DATE.
        VariantClear(&src);
    }
}
