// Buttons and labels: press, drag, release, toggles, disabled buttons,
// text updates, sizes and the painted looks.
#include <gtest/gtest.h>

#include "fixture.h"
#include "toolkit/button.h"

namespace toolkit {
namespace {

using testing::HostWindowTest;
using testing::Pump;

// Counts the actions of its children.
class Form : public Container {
public:
    // Every child's action reaches this handler, so actions counts how often buttons fired and
    // lastSource records which button fired last.
    int action(ToolkitEvent* e) override {
        ++actions;
        lastSource = e->source;
        return 1;
    }
    int actions = 0;
    cXComponent* lastSource = nullptr;
};

// Each test gets a fresh Form tied to the host window, so buttons added through addButton get
// windows straight away and their actions are counted on form.
class ButtonTest : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        form = new Form();
        // The host window is set before any button is added, because the tests use each button's
        // window right after adding it.
        form->setHostWindow(host);
    }
    void TearDown() override {
        // The form is deleted before the base fixture tears down, the reverse of the order in
        // SetUp.
        delete form;
        HostWindowTest::TearDown();
    }
    // The kind is set before the button is added, and every button sits at y 10 with a 60 by 24
    // size. For example, addButton("b", kRadioButton, 80) covers x 80 to 140, clear of a first
    // button at 10 to 70.
    Button* addButton(const char* text, int kind, int x) {
        auto* b = new Button(text);
        b->kind = kind;
        form->add("", b, text);
        b->setBounds(x, 10, 60, 24, 1, 1);
        return b;
    }
    // Cursor at a point of the button's client area (screen coordinates).
    static void cursorAt(const Button* b, int x, int y) {
        // getWindowRect answers in screen coordinates, so adding the client offset gives the
        // screen point SetCursorPos needs.
        const RECT r = b->getWindowRect();
        SetCursorPos(r.left + x, r.top + y);
    }
    // SendMessageA returns only after the button has handled the press, so its state can be
    // checked on the next line. The message point is always (5, 5), and callers move the real
    // cursor to the same point first with cursorAt so the two agree.
    static void down(Button* b) { SendMessageA(b->getWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }
    static void drag(Button* b, int x, int y) {
        cursorAt(b, x, y);
        // The real cursor and the message point are moved together so both agree, and WORD keeps
        // each coordinate within the 16 bits MAKELPARAM packs.
        SendMessageA(b->getWindow(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(x), WORD(y)));
    }
    static void up(Button* b, int x, int y) {
        // No button flag is sent, since the button is no longer held.
        SendMessageA(b->getWindow(), WM_LBUTTONUP, 0, MAKELPARAM(WORD(x), WORD(y)));
    }

    Form* form = nullptr;
};

// Pressing captures the mouse. Dragging off the button shows it released, and releasing there
// fires nothing and ends the capture. A second press that is dragged off and back on fires exactly
// once.
TEST_F(ButtonTest, PushButtonFiresOnlyWhenReleasedOverItself) {
    Button* b = addButton("push", kPushButton, 10);
    EXPECT_EQ(b->state(), kButtonReleased);
    cursorAt(b, 5, 5);
    down(b);
    EXPECT_EQ(b->state(), kButtonPressed);
    EXPECT_EQ(GetCapture(), b->getWindow());
    // x 200 is far past the button's 60-pixel width, so the button is no longer under the cursor.
    drag(b, 200, 5);
    EXPECT_EQ(b->state(), kButtonReleased);
    up(b, 200, 5);
    EXPECT_EQ(form->actions, 0);
    EXPECT_EQ(GetCapture(), 0u);

    cursorAt(b, 5, 5);
    down(b);
    drag(b, 200, 5);
    // (10, 10) lies inside the 60 by 24 client area again, so the pressed state comes back.
    drag(b, 10, 10);
    EXPECT_EQ(b->state(), kButtonPressed);
    up(b, 10, 10);
    EXPECT_EQ(form->actions, 1);
    EXPECT_EQ(form->lastSource, b);
}

// Radio buttons act on the press itself. An unchecked one becomes checked and fires, an already
// checked one does nothing, and checking one radio button of the form unchecks the other under the
// same parent.
TEST_F(ButtonTest, RadioButtonsCheckOnceAndUncheckTheOthers) {
    Button* a = addButton("a", kRadioButton, 10);
    Button* b = addButton("b", kRadioButton, 80);
    cursorAt(a, 5, 5);
    down(a);
    EXPECT_EQ(a->isChecked(), 1);
    EXPECT_EQ(form->actions, 1);
    down(a);  // already checked: nothing
    EXPECT_EQ(a->isChecked(), 1);
    EXPECT_EQ(form->actions, 1);
    cursorAt(b, 5, 5);
    down(b);
    EXPECT_EQ(b->isChecked(), 1);
    EXPECT_EQ(a->isChecked(), 0);
    EXPECT_EQ(form->actions, 2);
    up(b, 5, 5);  // release does nothing more
    EXPECT_EQ(form->actions, 2);
}

// The state flips on each press, so the expected value is press % 2: 1, 0, 1 for presses 1 to 3.
// Each press fires once and each release fires nothing.
TEST_F(ButtonTest, CheckButtonTogglesOnEveryPress) {
    Button* c = addButton("check", kCheckButton, 10);
    cursorAt(c, 5, 5);
    for (int press = 1; press <= 3; ++press) {
        down(c);
        EXPECT_EQ(c->isChecked(), press % 2);
        EXPECT_EQ(form->actions, press);
        up(c, 5, 5);
        EXPECT_EQ(form->actions, press);
    }
    // This button has no parent and keeps the kind it was constructed with. The test expects
    // setChecked to leave it unchecked.
    Button push("plain");
    push.setChecked(1);  // not a check or radio button
    EXPECT_EQ(push.isChecked(), 0);
}

TEST_F(ButtonTest, DisabledButtonNeitherChangesNorFires) {
    Button* b = addButton("off", kPushButton, 10);
    // Disabling shows only in the button's state flags. The window keeps receiving the messages
    // below, and the button ignores them.
    b->setEnabled(0);
    EXPECT_EQ(b->state(), kButtonReleased | kButtonDisabled);
    EXPECT_TRUE(IsWindowEnabled(b->getWindow()));  // the window itself stays enabled
    cursorAt(b, 5, 5);
    down(b);
    up(b, 5, 5);
    EXPECT_EQ(b->state(), kButtonReleased | kButtonDisabled);
    EXPECT_EQ(form->actions, 0);
    b->setEnabled(1);
    EXPECT_EQ(b->state(), kButtonReleased);
}

// setText compares with the stored text rather than with the window. Once SetWindowTextA has put
// "other" in the window, setText("same") leaves it there, a different text reaches the window, and
// a null text leaves the stored text as it was.
TEST_F(ButtonTest, SameTextChangesNothing) {
    Button* b = addButton("same", kPushButton, 10);
    b->setText("same");
    SetWindowTextA(b->getWindow(), "other");
    b->setText("same");
    char text[16] = {};
    GetWindowTextA(b->getWindow(), text, sizeof text);
    EXPECT_STREQ(text, "other");
    b->setText("new");
    GetWindowTextA(b->getWindow(), text, sizeof text);
    EXPECT_STREQ(text, "new");
    b->setText(nullptr);
    EXPECT_STREQ(b->storedText(), "new");
}

// An empty label is expected to be as wide as one with five characters, and its minimum height
// equals the five-character preferred height. A label does not take the focus.
TEST_F(ButtonTest, PreferredSizes) {
    Label empty("", DT_CENTER);
    Label five("AAAAA", DT_CENTER);
    EXPECT_EQ(empty.getPreferredSize(0, 0, 0, 0).cx, five.getPreferredSize(0, 0, 0, 0).cx);
    EXPECT_EQ(empty.getMinimumSize().cy, five.getPreferredSize(0, 0, 0, 0).cy);
    EXPECT_EQ(empty.requestFocus(), 0);

    const HDC screen = GetDC(0);
    ASSERT_NE(screen, 0u);
    // The label's font is selected into the screen DC so that the metrics below are measured with
    // the same font the label uses.
    const HGDIOBJ old = SelectObject(screen, five.getFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(screen, &tm);
    SIZE extent{};
    GetTextExtentPoint32A(screen, "AAAAA", 5, &extent);
    SelectObject(screen, old);
    ReleaseDC(0, screen);
    const SIZE s = five.getPreferredSize(0, 0, 0, 0);
    // Width is the text extent plus two average character widths, and height is tmHeight + 3 *
    // tmDescent + 2. For a font with tmHeight 16 and tmDescent 3 that is 16 + 9 + 2 = 27.
    EXPECT_EQ(s.cx, extent.cx + 2 * tm.tmAveCharWidth);
    EXPECT_EQ(s.cy, tm.tmHeight + 3 * tm.tmDescent + 2);

    Button two("one\r\ntwo");
    const SIZE t = two.getPreferredSize(0, 0, 0, 0);
    // Each extra line adds tmHeight + 2 * tmDescent. With the same font, two lines give 32 + 15 +
    // 2 = 49, which is 22 more than one line.
    EXPECT_EQ(t.cy, 2 * tm.tmHeight + 5 * tm.tmDescent + 2);
    two.setInsets(1, 2, 3, 4);
    // setInsets takes left, top, right and bottom, as the Panel test also shows, so only top 2 and
    // bottom 4 add to the height: 6 in all.
    EXPECT_EQ(two.getPreferredSize(0, 0, 0, 0).cy, t.cy + 6);
}

// Pixels of the released and pressed looks, and of a label.
TEST_F(ButtonTest, PaintedLooks) {
    // An empty text leaves the face free of ink, and the button sits at (10, 10) in the host, so
    // each pixel is read at that offset. Pump lets the paint messages run first.
    Button* b = addButton("", kPushButton, 10);
    Pump();
    const HDC dc = GetDC(host);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Released: raised frame (light top-left, shadow bottom-right) twice.
    EXPECT_EQ(GetPixel(dc, 10, 10), light);
    EXPECT_EQ(GetPixel(dc, 11, 11), light);
    // 10 + 59 is the button's right column and 10 + 23 its bottom row, where the outer frame is
    // shadowed.
    EXPECT_EQ(GetPixel(dc, 10 + 59, 10 + 5), shadow);
    EXPECT_EQ(GetPixel(dc, 10 + 30, 10 + 23), shadow);
    // The middle of the button is plain face colour.
    EXPECT_EQ(GetPixel(dc, 10 + 30, 10 + 12), face);

    cursorAt(b, 5, 5);
    down(b);
    // Pump again so the pressed look is painted before its pixels are read.
    Pump();
    // Pressed: grey fill, shadow then RGB(16, 0, 0) on the top-left.
    EXPECT_EQ(GetPixel(dc, 10, 10 + 5), shadow);
    EXPECT_EQ(GetPixel(dc, 11, 10 + 5), RGB(16, 0, 0));
    // In the pressed look the right edge turns light, the opposite of the released frame.
    EXPECT_EQ(GetPixel(dc, 10 + 59, 10 + 5), light);
    // The pressed fill is expected in the grey-text system colour.
    EXPECT_EQ(GetPixel(dc, 10 + 30, 10 + 12), GetSysColor(COLOR_GRAYTEXT));
    // Releasing ends the mouse capture, as the first test checks, before the DC is released.
    up(b, 5, 5);
    ReleaseDC(host, dc);
}

// Every pixel of the 200 by 40 label must be either window-text ink or face colour, and the ink's
// bounding box must be centred on the label.
TEST_F(ButtonTest, LabelDrawsItsTextCentred) {
    auto* label = new Label("IIII", DT_CENTER);
    form->add("", label, "label");
    label->setBounds(0, 100, 200, 40, 1, 1);
    Pump();
    const HDC dc = GetDC(host);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    // The starting values lie outside the scanned area, so the first ink pixel sets all four
    // bounds.
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 100; y < 140; ++y) {
        for (int x = 0; x < 200; ++x) {
            const COLORREF p = GetPixel(dc, x, y);
            if (p == ink) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            } else {
                EXPECT_EQ(p, face) << x << "," << y;
            }
        }
    }
    ReleaseDC(host, dc);
    // At least one ink pixel must have been found, or the centre checks below would compare the
    // starting values.
    ASSERT_GE(right, left);
    // Centred within a pixel or two both ways.
    EXPECT_NEAR((left + right) / 2.0, 100.0, 2.0);
    EXPECT_NEAR((top + bottom) / 2.0, 120.0, 3.0);

    // Disabled: grey text.
    label->setEnabled(0);
    // The new text differs from the current one, since setText with the same text changes nothing,
    // as SameTextChangesNothing shows.
    label->setText("IIIJ");
    Pump();
    const HDC dc2 = GetDC(host);
    bool grey = false;
    // Only row 120, the label's vertical middle, is scanned, and the scan stops at the first
    // grey-text pixel.
    for (int x = 0; x < 200 && !grey; ++x) grey = GetPixel(dc2, x, 120) == GetSysColor(COLOR_GRAYTEXT);
    ReleaseDC(host, dc2);
    EXPECT_TRUE(grey);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST_F(ButtonTest, ImageButtonDrawsItsImageCentred) {
    // A one-image list of 16 by 12 pixels is built from a bitmap filled with solid red, so any red
    // pixel later on belongs to the image.
    const HIMAGELIST list = ImageList_Create(16, 12, ILC_COLOR32, 1, 1);
    ASSERT_NE(list, 0u);
    const HDC screen = GetDC(0);
    const HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 12);
    const HDC mem = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(mem, bmp);
    FillBox(mem, 0, 0, 16, 12, RGB(255, 0, 0));
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(0, screen);
    // ImageList_Add returns the index of the new image, 0 for the first one.
    ASSERT_EQ(ImageList_Add(list, bmp, 0), 0);
    DeleteObject(bmp);

    // Index 5 does not exist in a one-image list, so the button keeps neither the list nor an
    // index.
    Button unknown(list, 5);  // no such image: no image kept
    EXPECT_EQ(unknown.imageList, 0u);
    EXPECT_EQ(unknown.imageIndex, -1);

    auto* b = new Button(list, 0);
    EXPECT_EQ(b->imageWidth, 16);
    EXPECT_EQ(b->imageHeight, 12);
    // The preferred size is the image plus 4 each way: 16 + 4 = 20 and 12 + 4 = 16.
    EXPECT_EQ(b->getPreferredSize(0, 0, 0, 0).cx, 20);
    EXPECT_EQ(b->getPreferredSize(0, 0, 0, 0).cy, 16);
    form->add("", b, "image");
    b->setBounds(10, 10, 60, 24, 1, 1);
    Pump();
    const HDC dc = GetDC(host);
    // Inside the two frames the area is (2, 2)-(58, 22): the image sits at (22, 6).
    EXPECT_EQ(GetPixel(dc, 10 + 22, 10 + 6), RGB(255, 0, 0));
    // Within the area (2, 2)-(58, 22), the centring offsets are (56 - 16) / 2 = 20 and (20 - 12) /
    // 2 = 4. The image therefore covers x 22 to 22 + 15 = 37 and y 6 to 6 + 11 = 17, and the next
    // two checks look one pixel outside each end.
    EXPECT_EQ(GetPixel(dc, 10 + 37, 10 + 17), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(dc, 10 + 21, 10 + 6), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(dc, 10 + 38, 10 + 17), RGB(255, 0, 0));
    ReleaseDC(host, dc);
    // The button is removed and deleted before the image list it draws from is destroyed.
    form->removeComponent(b, 1);
    ImageList_Destroy(list);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// A form whose action handler deletes the button that fired it.
class ClosingForm : public Container {
public:
    int action(ToolkitEvent* e) override {
        // The second argument 1 deletes the child, so the button that fired is destroyed while it
        // is still handling its own click.
        removeComponent(e->source, 1);
        return 1;
    }
};

// After the click the button must be gone, its window destroyed and no mouse capture left behind,
// even though the deletion happens inside its own action.
TEST_F(ButtonTest, ActionHandlerMayDeleteTheButton) {
    auto* closing = new ClosingForm();
    closing->setHostWindow(host);
    auto* b = new Button("close");
    closing->add("", b, "close");
    b->setBounds(0, 0, 60, 24, 1, 1);
    // The handle is kept beforehand, since b is freed during the click.
    const HWND w = b->getWindow();
    zl::input::Click(w, 5, 5);
    Pump();
    EXPECT_EQ(closing->childCount(), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(GetCapture(), 0u);
    delete closing;
}

}  // namespace
}  // namespace toolkit
