// The masked editor driven as a user drives it: keys and characters posted
// to its window and run through the translating loop, the text, caret,
// selection and clipboard read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture.h"
#include "grid_fixture.h"
#include "platform/globalmem.h"
#include "toolkit/edit2.h"
#include "testsupport/clipboard.h"

namespace toolkit {
namespace {

using toolkit::testing::HostWindowTest;
using toolkit::testing::Pump;
namespace input = zl::input;

std::string Deg(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) out += (*p == '@') ? '\xB0' : *p;
    return out;
}

void PutClipboard(const char* text) { ASSERT_TRUE(testsupport::PutClipboardText(text)); }
std::string Clipboard() { return testsupport::ClipboardText(); }

class EditKeys : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        input::Reset();
        edit = new cXEdit2(0);
        UseTestFont(edit);
        ASSERT_EQ(edit->create(host), 1);
        edit->moveWindow(0, 0, 200, 24, 1);
        SetFocus(edit->getWindow());
        Pump();
    }
    void TearDown() override {
        delete edit;
        input::Reset();
        HostWindowTest::TearDown();
    }
    // Gives the editor a kind and text, then the focus anew.
    void Start(int kind, const char* picture, const char* text = nullptr) {
        SetFocus(host);
        edit->setKind(kind, picture);
        if (text != nullptr) edit->setText(text);
        SetFocus(edit->getWindow());
        Pump();
    }
    void Key(UINT vk, int times = 1) {
        for (int i = 0; i < times; ++i) input::Key(vk);
        Pump();
    }
    void ShiftKey(UINT vk, int times = 1) {
        input::KeyDown(VK_SHIFT);
        Key(vk, times);
        input::KeyUp(VK_SHIFT);
        Pump();
    }
    // A Ctrl+letter as the loop delivers it: the control code with Ctrl held.
    void Ctrl(char letter) {
        input::KeyDown(VK_CONTROL);
        input::Chars(std::string(1, char(letter - 'A' + 1)));
        input::KeyUp(VK_CONTROL);
        Pump();
    }
    void Chars(const std::string& s) {
        input::Chars(s);
        Pump();
    }
    std::string Text() const { return edit->getText().c_str(); }

    cXEdit2* edit = nullptr;
};

// A selection typed over, cut or deleted in a pictured text returns its
// digit places to their blanks and keeps the fixed characters and the
// length; a typed character lands in the selection's first digit place.
TEST_F(EditKeys, PicturedSelectionKeepsThePicture) {
    enum Action { kType7, kCut, kDelete, kBackspace, kShiftDelete };
    struct Case {
        const char* picture;
        const char* text;
        int right;       // Right presses from Home before the selection
        bool home;       // select with Shift+Home (else Shift+Right, `select` times)
        int select;
        Action action;
        const char* expected;
        int caret;
        const char* clipboard;  // null: the clipboard keeps "untouched"
    } cases[] = {
        {"999-99", "123-45", 0, false, 3, kType7, "700-45", 1, nullptr},
        {"999-99", "123-45", 0, false, 3, kCut, "000-45", 0, "123-"},
        {"999-99", "123-45", 1, false, 3, kDelete, "100-05", 1, nullptr},
        {"999-99", "123-45", 1, false, 4, kDelete, "100-00", 1, nullptr},  // the last place is reached too
        {"999-99", "123-45", 2, false, 2, kBackspace, "120-05", 2, nullptr},
        {"999-99", "123-45", 0, false, 3, kShiftDelete, "000-45", 0, "123-"},
        {"99d 99h 99m", "12d 34h 56m", 3, true, 0, kType7, "70d 04h 56m", 1, nullptr},
        {"99d 99h 99m", "12d 34h 56m", 3, true, 0, kCut, "00d 04h 56m", 0, "12d 3"},
        {"-99", "-12", 0, false, 2, kType7, " 72", 2, nullptr},  // '7' is no sign: it goes to the first digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " action " + std::to_string(c.action));
        PutClipboard("untouched");
        Start(kEditText, c.picture, c.text);
        Key(VK_HOME);
        Key(VK_RIGHT, c.right);
        if (c.home) ShiftKey(VK_HOME);
        else ShiftKey(VK_RIGHT, c.select);
        ASSERT_NE(edit->getSelection(), 0);
        switch (c.action) {
            case kType7: Chars("7"); break;
            case kCut: Ctrl('X'); break;
            case kDelete: Key(VK_DELETE); break;
            case kBackspace: Key(VK_BACK); break;
            case kShiftDelete:
                input::KeyDown(VK_SHIFT);
                Key(VK_DELETE);
                input::KeyUp(VK_SHIFT);
                break;
        }
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(edit->getCaret(), c.caret);
        EXPECT_EQ(edit->getSelection(), 0);
        EXPECT_EQ(Clipboard(), c.clipboard != nullptr ? c.clipboard : "untouched");
    }
}

// A selection holding no digit place refuses a typed character unchanged;
// a refused character leaves the selection's digits alone.
// The editor's own copy pastes back into an editor of the same picture: a
// pasted fixed character that matches the picture where it lands is stepped
// over; one that does not fit refuses the paste whole.
TEST_F(EditKeys, PicturedPasteStepsOverMatchingFixedCharacters) {
    struct Case {
        const char* picture;
        const char* start;
        int right;  // Right presses from Home before the paste
        const char* pasted;
        const char* expected;
    } cases[] = {
        {"999-99", "000-00", 0, "123-45", "123-45"},
        {"99d 99h 99m", "00d 00h 00m", 0, "01d 02h 03m", "01d 02h 03m"},
        {"99d 99h 99m", "00d 00h 00m", 2, "02h 03m", "00d 02h 03m"},
        {"999-99", "000-00", 0, "12345", "123-45"},    // without the fixed character as before
        {"999-99", "000-00", 0, "12-345", "000-00"},   // '-' where a digit goes: refused
        {"999-99", "000-00", 0, "123-456", "000-00"},  // longer than the picture: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " <- " + c.pasted);
        Start(kEditText, c.picture, c.start);
        Key(VK_HOME);
        Key(VK_RIGHT, c.right);
        PutClipboard(c.pasted);
        input::KeyDown(VK_SHIFT);
        Key(VK_INSERT);
        input::KeyUp(VK_SHIFT);
        Pump();
        EXPECT_EQ(Text(), c.expected);
    }
    // Copied from one stop editor, pasted into another.
    Start(kEditText, "99d 99h 99m", "01d 02h 03m");
    Key(VK_HOME);
    ShiftKey(VK_END);
    Ctrl('C');
    EXPECT_EQ(Clipboard(), "01d 02h 03m");
    Start(kEditText, "99d 99h 99m", "00d 00h 00m");
    Ctrl('V');
    EXPECT_EQ(Text(), "01d 02h 03m");
}

// Home then Shift+End selects the whole pictured text, the last place
// included: Delete blanks every digit.
TEST_F(EditKeys, ShiftEndSelectsThePicturedTextToItsEnd) {
    for (const char* picture : {"999-99", "-99", "99d 99h 99m"}) {
        SCOPED_TRACE(picture);
        Start(kEditText, picture, picture[0] == '-' ? "-12" : picture[2] == 'd' ? "12d 34h 56m" : "123-45");
        Key(VK_END);
        Key(VK_HOME);
        ShiftKey(VK_END);
        EXPECT_EQ(edit->getSelection(), -int(std::strlen(picture)));
        Key(VK_DELETE);
        EXPECT_EQ(Text(), picture[0] == '-' ? " 00" : picture[2] == 'd' ? "00d 00h 00m" : "000-00");
    }
}

// A date is typed straight through, its separators stepped over whether
// they are typed or not.
TEST_F(EditKeys, DatesAreTypedStraightThrough) {
    for (const char* typed : {"15032025", "15.03.2025"}) {
        SCOPED_TRACE(typed);
        Start(kEditDate, "dd.MM.yyyy");
        Key(VK_HOME);
        Chars(typed);
        EXPECT_EQ(Text(), "15.03.2025");
        EXPECT_TRUE(edit->dateValid());
    }
}

TEST_F(EditKeys, PicturedSelectionRefusesWhatFitsNowhere) {
    Start(kEditText, "999-99", "123-45");
    Key(VK_HOME);
    ShiftKey(VK_RIGHT, 3);
    Chars("x");
    EXPECT_EQ(Text(), "123-45");
    EXPECT_NE(edit->getSelection(), 0);
}

// A pasted text holding a control character is refused before anything of
// the editor's text goes, in every mode.
TEST_F(EditKeys, PasteWithAControlCharacterChangesNothing) {
    struct Case {
        int kind;
        const char* picture;
        const char* text;
        bool overwrite;
        int select;  // Shift+Right presses from Home
        const char* clipboard;
    } cases[] = {
        {kEditText, nullptr, "keep this", false, 4, "a\tb"},
        {kEditText, nullptr, "keep this", true, 0, "a\tb"},
        {kEditText, nullptr, "keep this", true, 2, "\x7f"},
        {kEditText, "999-99", "123-45", false, 3, "9\t9"},
        {kEditText, "999-99", "123-45", false, 0, "\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.overwrite ? " overwrite" : "") + " select " + std::to_string(c.select));
        if (c.picture != nullptr) {
            Start(c.kind, c.picture, c.text);
        } else {
            Start(c.kind, nullptr);
            edit->setTextValue(c.text);
        }
        if (c.overwrite && edit->getInsertMode() == 1) Key(VK_INSERT);
        Key(VK_HOME);
        ShiftKey(VK_RIGHT, c.select);
        const int caret = edit->getCaret(), selection = edit->getSelection();
        PutClipboard(c.clipboard);
        Ctrl('V');
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(edit->getCaret(), caret);
        EXPECT_EQ(edit->getSelection(), selection);
        // Shift+Insert takes the same road.
        input::KeyDown(VK_SHIFT);
        Key(VK_INSERT);
        input::KeyUp(VK_SHIFT);
        EXPECT_EQ(Text(), c.text);
    }
    // A clean paste over a pictured selection fills it from its first digit place.
    Start(kEditText, "999-99", "123-45");
    Key(VK_HOME);
    Key(VK_RIGHT);
    ShiftKey(VK_RIGHT, 3);
    PutClipboard("87");
    Ctrl('V');
    EXPECT_EQ(Text(), "187-05");
}

// Shift+Left and Shift+Right keep the selection's far end where it is when
// the caret skips a fixed character of the picture.
TEST_F(EditKeys, ShiftArrowsKeepTheFarEndAcrossFixedCharacters) {
    struct Case {
        int right;  // Right presses from Home
        UINT vk;
        int presses;
        int caret;
        int selection;
    } cases[] = {
        {2, VK_RIGHT, 1, 4, -2},  // "9-" selected: the far end stays at 2
        {1, VK_RIGHT, 2, 4, -3},
        {3, VK_LEFT, 1, 2, 2},
        {4, VK_LEFT, 2, 2, 3},
        {2, VK_RIGHT, 2, 5, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.right) + (c.vk == VK_LEFT ? " left " : " right ") + std::to_string(c.presses));
        Start(kEditText, "999-99", "123-45");
        Key(VK_HOME);
        Key(VK_RIGHT, c.right);
        ShiftKey(c.vk, c.presses);
        EXPECT_EQ(edit->getCaret(), c.caret);
        EXPECT_EQ(edit->getSelection(), c.selection);
    }
}

// End and a paste on a long text scroll at once, and the caret ends at the
// right margin with as many characters shown as fit.
TEST_F(EditKeys, LongTextScrollsInOnePass) {
    const int length = 8000;
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, edit->getFont());
    SIZE one{0, 0};
    GetTextExtentPoint32A(dc, "a", 1, &one);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    ASSERT_GT(one.cx, 0);
    const RECT client = edit->getClientRect();
    const int room = client.right - 4 - 5;  // inside the side margins
    const int expected = length - room / one.cx;

    Start(kEditText, nullptr);
    edit->setTextValue(std::string(length, 'a').c_str());
    Key(VK_HOME);
    Key(VK_END);
    EXPECT_EQ(edit->getCaret(), length);
    EXPECT_EQ(edit->firstVisible(), expected);
    Key(VK_HOME);
    EXPECT_EQ(edit->firstVisible(), 0);

    edit->setTextValue("");
    PutClipboard(std::string(length, 'a').c_str());
    Ctrl('V');
    EXPECT_EQ(edit->getCaret(), length);
    EXPECT_EQ(edit->firstVisible(), expected);
}

// A coordinate just beyond its limit shows as the limit, rounded to the
// picture's last digit; one plainly outside shows no value, and the editor
// still takes keys from the zero position with a value that follows them.
TEST_F(EditKeys, CoordinatesBeyondTheLimit) {
    struct Shown {
        const char* picture;
        int kind;
        double degrees;
        const char* text;
    } shown[] = {
        {kLatitudePicture, kEditLatitude, 90.0000001, "90@00.000'N"},
        {kLatitudePicture, kEditLatitude, -90.000008, "90@00.000'S"},
        {kLatitudePicture, kEditLatitude, 90.00001, ""},
        {kLatitudePicture, kEditLatitude, -91, ""},
        {kLongitudePicture, kEditLongitude, 180.000008, "180@00.000'E"},
        {"DDD@MM'.mm $", kEditLongitude, -180.00008, "180@00'.00 W"},
        {"DDD@MM'.mm $", kEditLongitude, -180.0001, ""},
        {"DD MM SS $", kEditLatitude, 90.0001, "90 00 00 N"},
        {"DD MM SS $", kEditLatitude, 90.0002, ""},
        {"DD.dddd$", kEditLatitude, 90.00004, "90.0000N"},
        {"DD.dddd$", kEditLatitude, 90.00006, ""},
    };
    for (const Shown& c : shown) {
        const std::string picture = Deg(c.picture);
        EXPECT_EQ(std::string(formatCoordinate(picture.c_str(), c.kind, c.degrees).c_str()), Deg(c.text))
            << c.picture << " " << c.degrees;
    }

    Start(kEditLatitude, nullptr);
    edit->setValue(90.0000001);
    EXPECT_EQ(Text(), Deg("90@00.000'N"));
    EXPECT_DOUBLE_EQ(edit->getValue(), 90.0);
    for (double outside : {-91.0, 1e300}) {
        SCOPED_TRACE(outside);
        edit->setValue(outside);
        Key(VK_HOME);
        Chars("1");
        EXPECT_EQ(Text(), Deg("10@00.000'N"));
        Chars("2");
        Key(VK_END);
        Chars("s");
        EXPECT_EQ(Text(), Deg("12@00.000'S"));
        EXPECT_DOUBLE_EQ(edit->getValue(), -12.0);
    }
}

}  // namespace
}  // namespace toolkit
