// The masked editor's text logic: coordinate pictures, typing by kind,
// keys, clipboard and dates.  The editor needs no window for these.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/globalmem.h"
#include "platform/oleauto.h"
#include "platform/windows.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"
#include "testsupport/clipboard.h"

namespace toolkit {
namespace {

std::string Deg(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) out += (*p == '@') ? '\xB0' : *p;
    return out;
}

void Type(cXEdit2& e, const std::string& chars) {
    for (char c : chars) e.keyChar(nullptr, c);
}

void PutClipboard(const char* text) { ASSERT_TRUE(testsupport::PutClipboardText(text)); }
std::string Clipboard() { return testsupport::ClipboardText(); }

TEST(Coordinates, FormatAndParse) {
    struct Case {
        const char* picture;
        int kind;
        double degrees;
        const char* text;
    } cases[] = {
        {kLatitudePicture, kEditLatitude, 0.0, "00@00.000'N"},
        {kLatitudePicture, kEditLatitude, -12.5, "12@30.000'S"},
        {kLatitudePicture, kEditLatitude, 59.9999995, "60@00.000'N"},  // rounding carries into the degrees
        {"DD MM SS $", kEditLatitude, 59.9999995, "59 59 59 N"},       // other pictures truncate
        {kLongitudePicture, kEditLongitude, -179.75, "179@45.000'W"},
        {"DD@MM'.mm $", kEditLatitude, 45.12345, "45@07'.41 N"},
        {"DDD@MM'.mm $", kEditLongitude, 8.5, "008@30'.00 E"},
        {"DD.dddd$", kEditLatitude, 1.23456, "01.2345N"},
        {"DD MM.mmm $", kEditLongitude, 5.0, "05 00.000 E"},
        {"", kEditLatitude, 1.0, ""},
        {kLatitudePicture, kEditText, 1.0, ""},
    };
    for (const Case& c : cases) {
        const std::string picture = Deg(c.picture);
        EXPECT_EQ(std::string(formatCoordinate(picture.c_str(), c.kind, c.degrees).c_str()), Deg(c.text)) << c.picture;
    }
    EXPECT_DOUBLE_EQ(parseCoordinate(kLatitudePicture, kEditLatitude, Deg("12@30.000'S").c_str()), -12.5);
    EXPECT_NEAR(parseCoordinate("DD MM SS $", kEditLatitude, "10 30 36 N"), 10.51, 1e-12);
    EXPECT_EQ(parseCoordinate(kLatitudePicture, kEditLatitude, Deg("12@30.000'").c_str()), 0.0);  // one short
    EXPECT_EQ(parseCoordinate(kLatitudePicture, kEditLongitude + 1, Deg("12@30.000'S").c_str()), 0.0);
    EXPECT_EQ(parseCoordinate(nullptr, kEditLatitude, "x"), 0.0);
    EXPECT_TRUE(coordinateTextValid(kLatitudePicture, kEditLatitude, Deg("90@00.000'S").c_str()));
    EXPECT_FALSE(coordinateTextValid(kLatitudePicture, kEditLatitude, Deg("90@00.001'S").c_str()));
    EXPECT_FALSE(coordinateTextValid(kLatitudePicture, kEditLatitude, Deg("10@60.000'S").c_str()));
    EXPECT_TRUE(coordinateTextValid(kLongitudePicture, kEditLongitude, Deg("180@00.000'E").c_str()));
}

TEST(Coordinates, ValuesThatAreNoCoordinateShowEmpty) {
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e19, 9.3e18};
    for (const char* picture : {kLatitudePicture, "DD\xB0MM'.mm $", "DD MM SS $", "DD.dddd$"}) {
        for (double v : bad)
            EXPECT_STREQ(formatCoordinate(picture, kEditLatitude, v).c_str(), "") << picture << " " << v;
        EXPECT_STREQ(formatCoordinate(picture, kEditLatitude, 90.5).c_str(), "") << picture;
    }
    for (const char* picture : {kLongitudePicture, "DDD\xB0MM'.mm $", "DDD MM.mmm $"}) {
        for (double v : bad) EXPECT_STREQ(formatCoordinate(picture, kEditLongitude, v).c_str(), "") << picture;
        EXPECT_STREQ(formatCoordinate(picture, kEditLongitude, -180.5).c_str(), "") << picture;
        EXPECT_STRNE(formatCoordinate(picture, kEditLongitude, -180.0).c_str(), "") << picture;
    }
    // The editor and the grid cell show such a value as empty.
    cXEdit2 e(0);
    e.setKind(kEditLatitude, nullptr);
    e.setValue(std::nan(""));
    EXPECT_STREQ(e.getText().c_str(), "");
    cXGrid g;
    g.addColumn("lat", nullptr, kCellLatitude, 1, nullptr, 0);
    g.appendRowDouble(0, std::nan(""), 0);
    g.appendRowDouble(0, 1e300, 0);
    EXPECT_STREQ(g.getCellDisplayText(0, 0).c_str(), "");
    EXPECT_STREQ(g.getCellDisplayText(0, 1).c_str(), "");
}

TEST(Editor, LatitudeKindAndTyping) {
    cXEdit2 e(0);
    e.setKind(kEditLatitude, nullptr);
    EXPECT_EQ(std::string(e.getText().c_str()), Deg("00@00.000'N"));
    EXPECT_EQ(e.getInsertMode(), 0);
    e.setValue(-12.5);
    EXPECT_EQ(std::string(e.getText().c_str()), Deg("12@30.000'S"));
    EXPECT_DOUBLE_EQ(e.getValue(), -12.5);
    // A letter at a digit place is refused; the caret stays.
    EXPECT_FALSE(e.typeChar('x'));
    EXPECT_EQ(e.getCaret(), 0);
    // Digits overwrite; the caret skips the fixed characters.
    EXPECT_TRUE(e.typeChar('4'));
    EXPECT_TRUE(e.typeChar('5'));
    EXPECT_EQ(e.getCaret(), 3);
    Type(e, "15250");
    EXPECT_EQ(std::string(e.getText().c_str()), Deg("45@15.250'S"));
    EXPECT_EQ(e.getCaret(), 10);  // on the hemisphere
    EXPECT_TRUE(e.typeChar('n'));
    EXPECT_EQ(std::string(e.getText().c_str()), Deg("45@15.250'N"));
    EXPECT_FALSE(e.typeChar('e'));  // E is a longitude letter
    // Out of range and minutes of 60 or more are refused, never wrapped.
    e.setCaret(0, 0);
    EXPECT_FALSE(e.typeChar('9'));  // 95 degrees
    e.setCaret(3, 0);
    EXPECT_FALSE(e.typeChar('6'));  // 65 minutes
    e.setValue(89.5);
    EXPECT_FALSE(e.typeChar('9'));  // 99 degrees
    e.setCaret(1, 0);
    EXPECT_TRUE(e.typeChar('0'));  // 80 degrees
    // Backspace puts a '0' under the caret and moves left.
    e.setCaret(1, 0);
    e.keyDown(nullptr, VK_BACK);
    EXPECT_EQ(std::string(e.getText().c_str()), Deg("80@30.000'N"));
    EXPECT_EQ(e.getCaret(), 0);
    // No selection in coordinate editors; cutting changes nothing.
    e.setSelection(3);
    EXPECT_EQ(e.getSelection(), 0);
    EXPECT_FALSE(e.cut());
}

TEST(Editor, PicturedText) {
    cXEdit2 e(0);
    e.setKind(kEditText, "999-99");
    EXPECT_STREQ(e.getText().c_str(), "999-99");
    EXPECT_EQ(e.getInsertMode(), 0);
    e.setCaret(0, 0);
    EXPECT_FALSE(e.typeChar('a'));
    Type(e, "12");
    EXPECT_EQ(e.getCaret(), 2);
    Type(e, "3");
    EXPECT_EQ(e.getCaret(), 4);  // the fixed '-' is skipped
    Type(e, "45");
    EXPECT_STREQ(e.getText().c_str(), "123-45");
    // Backspace returns the place to '0'.
    e.keyDown(nullptr, VK_BACK);
    EXPECT_STREQ(e.getText().c_str(), "123-40");
    // Insert mode and maximum length are fixed for pictures.
    e.setInsertMode(1);
    e.setMaxLength(2);
    EXPECT_EQ(e.getInsertMode(), 0);
    EXPECT_EQ(e.getMaxLength(), 0);
    // Paste keeps to the picture: all or nothing.
    e.setCaret(0, 0);
    PutClipboard("9a9");
    EXPECT_FALSE(e.paste());
    EXPECT_STREQ(e.getText().c_str(), "123-40");
    PutClipboard("98765");
    EXPECT_TRUE(e.paste());
    EXPECT_STREQ(e.getText().c_str(), "987-65");
    // A sign position takes '-' or a blank.
    cXEdit2 s(0);
    s.setKind(kEditText, "-99");
    s.setCaret(0, 0);
    EXPECT_TRUE(s.typeChar('-'));
    EXPECT_FALSE(s.typeChar('-'));
    EXPECT_STREQ(s.getText().c_str(), "-99");
    // setTextValue drops a picture of another length.
    s.setTextValue("free text");
    EXPECT_STREQ(s.getPicture().c_str(), "");
}

TEST(Editor, IntegerDecimalAndLimits) {
    cXEdit2 e(0);
    e.setKind(kEditInteger, nullptr);
    EXPECT_STREQ(e.getText().c_str(), "0");
    e.setIntValue(42);
    EXPECT_EQ(e.getIntValue(), 42);
    e.setCaret(2, 0);
    PutClipboard("12a");
    EXPECT_FALSE(e.paste());
    EXPECT_STREQ(e.getText().c_str(), "42");
    PutClipboard("123");
    EXPECT_TRUE(e.paste());
    EXPECT_STREQ(e.getText().c_str(), "42123");
    EXPECT_EQ(e.getCaret(), 5);
    EXPECT_FALSE(e.typeChar('.'));

    cXEdit2 d(0);
    d.setKind(kEditDecimal, nullptr);
    d.setValue(3.25);
    EXPECT_STREQ(d.getText().c_str(), "3.2500");
    d.setCaret(6, 0);
    EXPECT_FALSE(d.typeChar('.'));  // one point only
    EXPECT_TRUE(d.typeChar('1'));
    EXPECT_DOUBLE_EQ(d.getValue(), 3.25001);
    // A decimal editor cannot copy, so cutting leaves the text alone.
    d.setCaret(0, 3);
    EXPECT_FALSE(d.cut());
    EXPECT_STREQ(d.getText().c_str(), "3.25001");

    cXEdit2 t(5);
    t.setTextValue("abcde");
    t.setCaret(5, 0);
    EXPECT_FALSE(t.typeChar('f'));  // insert mode at the maximum
    t.setInsertMode(0);
    EXPECT_FALSE(t.typeChar('f'));  // overwrite at the end
    t.setCaret(1, 0);
    EXPECT_TRUE(t.typeChar('X'));  // overwrite inside
    EXPECT_STREQ(t.getText().c_str(), "aXcde");
    // Paste inserts only what fits below the maximum.
    cXEdit2 p(5);
    p.setTextValue("abc");
    p.setCaret(3, 0);
    PutClipboard("defgh");
    EXPECT_TRUE(p.paste());
    EXPECT_STREQ(p.getText().c_str(), "abcde");
}

TEST(Editor, KeysAndSelection) {
    cXEdit2 e(0);
    e.setTextValue("hello");
    e.setCaret(2, 0);
    e.keyDown(nullptr, VK_END);
    EXPECT_EQ(e.getCaret(), 5);
    e.setCaret(5, 0);
    e.keyDown(nullptr, VK_LEFT);
    EXPECT_EQ(e.getCaret(), 4);
    e.keyDown(nullptr, VK_BACK);
    EXPECT_STREQ(e.getText().c_str(), "helo");
    e.keyDown(nullptr, VK_DELETE);
    EXPECT_STREQ(e.getText().c_str(), "hel");
    e.keyDown(nullptr, VK_INSERT);
    EXPECT_EQ(e.getInsertMode(), 0);
    // Copy puts the selected characters on the clipboard; cut removes them.
    e.setCaret(0, 2);
    EXPECT_TRUE(e.copy());
    EXPECT_EQ(Clipboard(), "he");
    EXPECT_TRUE(e.cut());
    EXPECT_STREQ(e.getText().c_str(), "l");
    // Password text never reaches the clipboard.
    PutClipboard("before");
    cXEdit2 secret(0);
    secret.setTextValue("s3cret");
    secret.setPasswordMode(true);
    secret.setCaret(0, 6);
    EXPECT_FALSE(secret.copy());
    EXPECT_FALSE(secret.cut());
    EXPECT_STREQ(secret.getText().c_str(), "s3cret");
    EXPECT_EQ(Clipboard(), "before");
    // Keys an editor does not use are left for its parent.
    EXPECT_EQ(e.keyDown(nullptr, VK_RETURN), 0);
    EXPECT_EQ(e.keyDown(nullptr, VK_ESCAPE), 0);
}

TEST(Editor, Dates) {
    cXEdit2 e(0);
    e.setKind(kEditDate, "dd.MM.yyyy");
    EXPECT_TRUE(e.fixedLayout());
    SYSTEMTIME st{2024, 2, 0, 28, 13, 45, 0, 0};
    double date = 0;
    SystemTimeToVariantTime(&st, &date);
    e.setValue(date);
    EXPECT_STREQ(e.getText().c_str(), "28.02.2024");
    // Backspace and Delete do nothing; digits overwrite digits only.
    e.keyDown(nullptr, VK_BACK);
    e.keyDown(nullptr, VK_DELETE);
    EXPECT_STREQ(e.getText().c_str(), "28.02.2024");
    e.setCaret(2, 0);
    EXPECT_FALSE(e.typeChar('x'));  // no digit
    EXPECT_TRUE(e.typeChar('.'));   // the separator is stepped over
    EXPECT_STREQ(e.getText().c_str(), "28.02.2024");
    EXPECT_EQ(e.getCaret(), 3);
    e.setCaret(1, 0);
    EXPECT_TRUE(e.typeChar('9'));
    EXPECT_STREQ(e.getText().c_str(), "29.02.2024");
    ASSERT_TRUE(e.dateValid());
    SYSTEMTIME out{};
    VariantTimeToSystemTime(e.getValue(), &out);
    EXPECT_EQ(out.wDay, 29);
    EXPECT_EQ(out.wHour, 13);  // the time the picture does not show is kept
    // An impossible date is no date.
    e.setCaret(0, 0);
    EXPECT_TRUE(e.typeChar('3'));
    EXPECT_FALSE(e.dateValid());
    EXPECT_EQ(e.getValue(), 0.0);
    double parsed = 0;
    EXPECT_TRUE(parseDatePicture("MM-yyyy", "12-2026", date, &parsed));
    EXPECT_FALSE(parseDatePicture("MM-yyyy", "13-2026", date, &parsed));
    EXPECT_FALSE(parseDatePicture("MM-yyyy", "1-2026", date, &parsed));
}

}  // namespace
}  // namespace toolkit
