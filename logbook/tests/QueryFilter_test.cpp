/*
 * Checks the Logbook query parser from three sides: which SQL texts put_SQL takes, how many
 * conditions each yields and which sort direction it sets; which texts it refuses with E_FAIL; and
 * whether a parsed filter matches a record. A refused text leaves the filter with no conditions
 * and direction 0. The matching cases build one record and change only its UTC and remark offset,
 * so each verdict turns on a single comparison.
 */
#include "QueryFilter.h"

#include <gtest/gtest.h>

#include "logbook/DayFiles.h"

using logbook::QueryFilter;

// Accepted forms include extra spaces, upper-case keywords, "order by" on UTC or LOC with ASC or
// DESC, a trailing LIMIT, a decimal constant, and an integer too large for 32 bits.
TEST(QueryFilter, AcceptedTexts) {
    struct Case {
        const char* sql;
        size_t conditions;
        // 0 for ascending or when there is no "order by", 1 for DESC, in any letter case ("desc"
        // counts).
        LONG direction;
    } cases[] = {
        {"select * from Logbook", 0, 0},
        {"  select   *  from Logbook  ", 0, 0},
        {"select * from Logbook order by UTC ASC", 0, 0},
        {"select * from Logbook order by LOC DESC", 0, 1},
        {"SELECT * FROM LOGBOOK WHERE Class = 3 AND Type > 10", 2, 0},
        {"select * from Logbook where UTC >= #01/02/2008 12:00:00#", 1, 0},
        {"select * from Logbook where LOC >= #05/13/2003  14:20:00# AND LOC <= #05/13/2003  23:59:59# order by LOC ASC",
         2, 0},
        {"select * from Logbook order by UTC ASC LIMIT 10", 0, 0},
        {"select * from Logbook where Class = 12.9", 1, 0},
        {"select * from Logbook where Remark = 0 order by utc desc", 1, 1},
        {"select * from Logbook where Level <> 99999999999999", 1, 0},
    };
    for (const auto& c : cases) {
        QueryFilter f;
        EXPECT_EQ(f.put_SQL(c.sql), S_OK) << c.sql;
        // One condition per comparison joined by AND: "Class = 3 AND Type > 10" gives 2, and a
        // text without "where" gives 0.
        EXPECT_EQ(f.Conditions().size(), c.conditions) << c.sql;
        EXPECT_EQ(f.SortDirection(), c.direction) << c.sql;
    }
}

// Refused: a dangling "where" or AND, a wrong table, a column list other than *, unknown fields, a
// negative constant, OR, a second "where", "order" without "by", sorting on a non-time field, a
// missing or unknown direction, date literals that lack a space before them, use one-digit months,
// or hold month 13, day 30 of month 02 or hour 25, an unwrapped time, "==", and a missing or
// non-numeric value.
TEST(QueryFilter, RefusedTexts) {
    const char* cases[] = {
        "",
        "select * from Logbook where",
        "select * from Logbooks",
        "select a from Logbook",
        "select * from Logbook where Data1 > 5",
        "select * from Logbook where Class = -1",
        "select * from Logbook where Class = 1 OR Type = 2",
        "select * from Logbook where Class = 1 where Type = 2",
        "select * from Logbook order UTC ASC",
        "select * from Logbook order by Class ASC",
        "select * from Logbook order by UTC",
        "select * from Logbook order by UTC UP",
        "select * from Logbook where UTC>=#12/31/2008 00:00:00#",
        "select * from Logbook where UTC >= #1/2/2008 12:00:00#",
        "select * from Logbook where UTC >= #13/02/2008 12:00:00#",
        "select * from Logbook where UTC >= #02/30/2008 12:00:00#",
        "select * from Logbook where UTC >= #02/03/2008 25:00:00#",
        "select * from Logbook where UTC >= 12:00:00",
        "select * from Logbook where Class == 1",
        "select * from Logbook where Class = x",
        "select * from Logbook where Class =",
        "select * from Logbook where Nothing = 1",
        "select * from Logbook where Class = 1 AND",
    };
    for (const char* sql : cases) {
        QueryFilter f;
        EXPECT_EQ(f.put_SQL(sql), E_FAIL) << sql;
        // Nothing read before the failing token is kept, so "Class = 1 AND" leaves no conditions.
        EXPECT_TRUE(f.Conditions().empty()) << sql;
        EXPECT_EQ(f.SortDirection(), 0) << sql;
    }
    // A refusal is reported on the filter's error stack.
    QueryFilter f;
    f.put_SQL("nonsense");
    // The filter's Errors() holds its own list, which must not be empty after a refusal.
    EXPECT_FALSE(f.Errors().Errors().empty());
}

TEST(QueryFilter, Matching) {
    double noon = 0;
    // noon comes from the same literal the queries use, so the boundary cases compare exactly
    // equal values.
    ASSERT_TRUE(logbook::ParseDateLiteral("#01/02/2008 12:00:00#", &noon));
    // Class 3 and Type 11 stay fixed; each case sets only UTC and RemarkOffset.
    logbook::DayRecord r = logbook::ClearedRecord();
    r.Class = 3;
    r.Type = 11;
    struct Case {
        const char* sql;
        double utc;
        std::uint32_t remark;
        // UTC counts in days, so noon - 1.0 / 86400 is one second before noon: it fails ">=" and
        // passes "<".
        bool matches;
    } cases[] = {
        {"select * from Logbook where UTC >= #01/02/2008 12:00:00#", noon, logbook::kNoRemark, true},
        {"select * from Logbook where UTC >= #01/02/2008 12:00:00#", noon - 1.0 / 86400, logbook::kNoRemark, false},
        {"select * from Logbook where UTC < #01/02/2008 12:00:00#", noon - 1.0 / 86400, logbook::kNoRemark, true},
        {"select * from Logbook where Class = 3 AND Type > 10", noon, logbook::kNoRemark, true},
        {"select * from Logbook where Class = 3 AND Type > 11", noon, logbook::kNoRemark, false},
        {"select * from Logbook where Remark = 0", noon, 0, true},
        {"select * from Logbook where Remark = 0", noon, logbook::kNoRemark, false},
        {"select * from Logbook where Remark > 0", noon, logbook::kNoRemark, false},  // reads as -1
        {"select * from Logbook where Level <= 0", noon, 64, true},
    };
    for (const auto& c : cases) {
        QueryFilter f;
        ASSERT_EQ(f.put_SQL(c.sql), S_OK) << c.sql;
        r.UTC = c.utc;
        r.RemarkOffset = c.remark;
        // m starts at -1, so a Matches that never writes its answer fails the comparison with 0 or
        // 1.
        LONG m = -1;
        EXPECT_EQ(f.Matches(&r, &m), S_OK);
        EXPECT_EQ(m, c.matches ? 1 : 0) << c.sql;
    }
    QueryFilter f;
    LONG m;
    // A null record is refused with E_INVALIDARG, while a null out pointer to get_SortDirection
    // gives E_FAIL.
    EXPECT_EQ(f.Matches(nullptr, &m), E_INVALIDARG);
    EXPECT_EQ(f.get_SortDirection(nullptr), E_FAIL);
}
