/*
 * Checks how record fields become text: a position as hemisphere letter, degrees and decimal
 * minutes, course with speed in knots, the per-type record text built from the remark and numbers,
 * and the names of types, classes and levels, with "Unknown" outside the known codes.
 */
#include "RecordTexts.h"

#include <gtest/gtest.h>

using namespace logbook;

// Latitude 91 or longitude 361 give an empty text; a zero latitude or longitude is written as S or
// W.
TEST(RecordTexts, Positions) {
    struct {
        double lat, lon;
        const char* text;
    } cases[] = {
        {45.5, 10.25, "N  45\xB0" "30.000'  E 010\xB0" "15.000'  "},
        {-33.0, -70.5, "S  33\xB0" "00.000'  W 070\xB0" "30.000'  "},
        {0, 0, "S  00\xB0" "00.000'  W 000\xB0" "00.000'  "},
        {91, 0, ""},
        {0, 361, ""},
        {10.0 + 59.9996 / 60, 0, "N  10\xB0" "60.000'  W 000\xB0" "00.000'  "},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPosition(c.lat, c.lon), c.text) << c.lat << " " << c.lon;
}

TEST(RecordTexts, CourseSpeedAndRecordTexts) {
    // A course of 360 prints as 0.0 and speed keeps one decimal (12.34 becomes 12.3); a negative
    // speed or 1000.5 gives an empty text.
    EXPECT_EQ(FormatCourseSpeed(360, 12.34), "0.0\xB0  12.3 Kn");
    EXPECT_EQ(FormatCourseSpeed(90, -1), "");
    EXPECT_EQ(FormatCourseSpeed(90, 1000.5), "");
    // Type 1 ignores the remark and writes "Position" with the position and the course text.
    EXPECT_EQ(FormatRecordText(1, 10.25, 45.5, 90, 12, "ignored"),
              "Position N  45\xB0" "30.000'  E 010\xB0" "15.000'  90.0\xB0  12.0 Kn");
    // An invalid position keeps the prefix and the course text.
    EXPECT_EQ(FormatRecordText(1, 500, 45.5, 90, 12, ""), "Position 90.0\xB0  12.0 Kn");
    // Type 0x300 gives the remark as it is, type 22 adds " removed", type 27 prints the first
    // number as the scale, type 14 begins with the remark, and types 28 and 29 give nothing.
    EXPECT_EQ(FormatRecordText(0x300, 0, 0, 0, 0, "LOG BOOK Opened"), "LOG BOOK Opened");
    EXPECT_EQ(FormatRecordText(22, 0, 0, 0, 0, "MOB 1"), "MOB 1 removed");
    EXPECT_EQ(FormatRecordText(27, 50000, 400, 0, 0, ""), "Scale 1:50000.0 Angle 0.0");
    EXPECT_EQ(FormatRecordText(14, 1, 2, 3, 4, "7").substr(0, 11), "7;Target N7");
    EXPECT_EQ(FormatRecordText(28, 1, 0, 0, 0, "x"), "");
    EXPECT_EQ(FormatRecordText(29, 1, 0, 0, 0, "x"), "");
}

TEST(RecordTexts, Vocabulary) {
    // Codes outside the tables get "Unknown": type 30 and class 7.
    EXPECT_EQ(TypeName(0), "LOG BOOK");
    EXPECT_EQ(TypeName(31), "Sensor Data");
    EXPECT_EQ(TypeName(30), "Unknown");
    EXPECT_EQ(ClassName(6), "AIS");
    EXPECT_EQ(ClassName(7), "Unknown");
    EXPECT_EQ(LevelName(2), "Alarm");
}
