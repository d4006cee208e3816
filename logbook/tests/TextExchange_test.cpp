/*
 * Checks the pipe-separated text form of a log book record in both directions: ParseTextLine fills
 * a TextRecord, and FormatTextLine writes one. The field order is class, level, type, UTC, local
 * date, four data values and the remark. Dates are day numbers, and these tests pair 37754 with
 * 2003-05-13.
 */
#include "logbook/TextExchange.h"

#include <gtest/gtest.h>

#include <cfloat>

using logbook::TextRecord;

TEST(TextExchange, ParsesLines) {
    TextRecord r;
    ASSERT_TRUE(logbook::ParseTextLine("1|0|25|2003-05-13 14:20:00|2003-05-13 16:20:00|10.5|54.25|90.0|12.0|x", &r));
    EXPECT_EQ(r.cls, 1);
    EXPECT_EQ(r.type, 25);
    // 14:20 is (14 + 20/60) / 24 of a day after 37754, and the local date lies two hours later.
    EXPECT_NEAR(r.utc, 37754.0 + (14 + 20 / 60.0) / 24, 1e-9);
    EXPECT_NEAR(r.loc - r.utc, 2.0 / 24, 1e-9);
    EXPECT_EQ(r.data[0], 10.5);
    EXPECT_EQ(r.data[3], 12.0);
    EXPECT_EQ(r.remark, "x");

    struct {
        const char* line;
        LONG cls, level, type;
        double d1, d2;
        const char* remark;
    } cases[] = {
        // Empty fields keep their places.
        {"3||17|2003-05-13 14:20:00|2003-05-13 16:20:00||7.5|||", 3, 0, 17, 0, 7.5, ""},
        {"-1|2.9|x|2003-05-13 14:20:00|2003-05-13 16:20:00|1e2abc|-.5|0|0|a|b", 0, 2, 0, 100, -0.5, "a"},
        {"1|1|1|2003-05-13 14:20:00|2003-05-13 16:20:00", 1, 1, 1, 0, 0, ""},
        {"1|1|1|2003-05-13 14:20:00.123|2003-05-13 16:20:00|inf|nan", 1, 1, 1, 0, 0, ""},
    };
    // As the cases expect, "-1" reads as class 0, "2.9" as level 2, "x" as type 0, "1e2abc" as
    // 100, and "inf" and "nan" as 0. Trailing fields that are missing read as 0 or empty, and an
    // eleventh field is dropped.
    for (const auto& c : cases) {
        ASSERT_TRUE(logbook::ParseTextLine(c.line, &r)) << c.line;
        EXPECT_EQ(r.cls, c.cls) << c.line;
        EXPECT_EQ(r.level, c.level) << c.line;
        EXPECT_EQ(r.type, c.type) << c.line;
        EXPECT_EQ(r.data[0], c.d1) << c.line;
        EXPECT_EQ(r.data[1], c.d2) << c.line;
        EXPECT_EQ(r.remark, c.remark) << c.line;
    }
    // A UTC that cannot be read is the largest double; a local date that
    // cannot be read refuses the line (it names the record's day).
    const struct {
        const char* line;
        bool taken;
    } dates[] = {
        {"1|0|1|2003-05-13 14:20|2003-05-13 16:20:00|0|0|0|0|", true},  // no seconds (16 characters)
        {"1|0|1|2003-02-30 14:20:00|2003-05-13 16:20:00|0|0|0|0|", true},  // no such day
        {"1|0|1|2003-05-13 24:00:00|2003-05-13 16:20:00|0|0|0|0|", true},
        {"1|0|1||2003-05-13 16:20:00|0|0|0|0|", true},
        {"1|0|1|2003-05-13 14:20:00|2003-05-13 16:20|0|0|0|0|", false},
        {"1|0|1|2003-05-13 14:20:00|2003-02-30 16:20:00|0|0|0|0|", false},
        {"1|0|1|2003-05-13 14:20:00", false},
        {"", false},
    };
    for (const auto& d : dates) {
        // Each line starts from a fresh record, so values left by an earlier parse cannot satisfy
        // the checks.
        r = TextRecord();
        ASSERT_EQ(logbook::ParseTextLine(d.line, &r), d.taken) << d.line;
        if (!d.taken) continue;
        // A taken line has an unreadable UTC (16 characters, 30 February, hour 24 or empty), yet
        // it must still carry the local 16:20:00.
        EXPECT_EQ(r.utc, DBL_MAX) << d.line;
        EXPECT_NEAR(r.loc, 37754.0 + (16 + 20 / 60.0) / 24, 1e-9) << d.line;
    }
}

TEST(TextExchange, FormatsLines) {
    TextRecord r;
    r.cls = 4;
    r.type = 29;
    r.utc = 37754.5;
    r.loc = 37754.5 + 2.0 / 24;
    r.data[0] = 1.25;
    r.remark = "note";
    // Level and unset data print as 0, data print with six decimals, and the line ends in a
    // newline. 37754.5 is noon, and noon plus 2/24 is 14:00.
    EXPECT_EQ(logbook::FormatTextLine(r),
              "4|0|29|2003-05-13 12:00:00|2003-05-13 14:00:00|1.250000|0.000000|0.000000|0.000000|note\n");
}
