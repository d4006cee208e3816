// Containers: children bookkeeping, creation on demand, layout of real
// windows, palette variants, panels and contained windows.
#include <gtest/gtest.h>

#include "expect_rect.h"
#include "fixture.h"
#include "platform/oleauto.h"
#include "toolkit/button.h"
#include "toolkit/palette.h"

namespace toolkit {
namespace {

using testing::HostWindowTest;
using testing::Pump;

// A component with a fixed preferred size.
class Box : public cXComponent {
public:
    // Box answers the same fixed size as both preferred and minimum size, so layout results depend
    // only on the numbers given.
    Box(int w, int h) : size_{w, h} {}
    SIZE getPreferredSize(int, int, int, int) override { return size_; }
    SIZE getMinimumSize() override { return size_; }

private:
    SIZE size_;
};

class ContainerTest : public HostWindowTest {
protected:
    void TearDown() override {
        ResetToolkitPalette();
        HostWindowTest::TearDown();
    }
    // Child's window rectangle in the host's client coordinates.
    RECT placed(const cXComponent* c) const {
        // Subtracting the host's screen origin gives rectangles in the same client coordinates the
        // layouts use.
        RECT r = c->getWindowRect();
        OffsetRect(&r, -kHostX, -kHostY);
        return r;
    }
};

using testing::ExpectRect;

// add records the child and its constraint but creates nothing while the container has no host
// window, answering 0, and a null child is not recorded. createChildren then makes each window
// under the host. A child added later to a container that has a window is created at once,
// answering 1, with an empty constraint.
TEST_F(ContainerTest, ChildrenAreRecordedThenCreated) {
    Container c;
    auto* a = new cXComponent();
    EXPECT_EQ(c.add("North", a, "a"), 0);
    EXPECT_EQ(c.add("x", nullptr, "null"), 0);
    EXPECT_EQ(c.childCount(), 1);
    EXPECT_EQ(a->getParent(), &c);
    EXPECT_EQ(a->isCreated(), 0);  // no window, no host window yet
    c.setHostWindow(host);
    c.createChildren();
    EXPECT_EQ(a->isCreated(), 1);
    EXPECT_EQ(GetParent(a->getWindow()), host);
    // Added to a container with a window: created at once.
    auto* b = new cXComponent();
    EXPECT_EQ(c.addChild(b, "b"), 1);
    EXPECT_EQ(b->isCreated(), 1);
    EXPECT_STREQ(c.childConstraint(1), "");
}

// findComponent searches nested containers too and answers the first child added under a name.
// countWindows answers 5 here, one for each component below root: first, second, middle, inner and
// deep.
TEST_F(ContainerTest, FindAndRemoveByNameActOnTheFirstMatch) {
    Container root;
    auto* first = new cXComponent();
    auto* second = new cXComponent();
    root.add("", first, "twin");
    root.add("", second, "twin");
    auto* middle = new Container();
    auto* inner = new Container();
    auto* deep = new cXComponent();
    root.add("", middle, "middle");
    middle->add("", inner, "inner");
    inner->add("", deep, "deep");

    EXPECT_EQ(root.findComponent("twin"), first);
    EXPECT_EQ(root.findComponent("deep"), deep);
    EXPECT_EQ(root.findComponent("absent"), nullptr);
    EXPECT_EQ(root.findComponent(nullptr), nullptr);
    EXPECT_EQ(root.countWindows(), 5);

    // Indexes -1 and childCount() are out of range and remove nothing, so three children remain.
    root.removeAt(-1, 1);
    root.removeAt(root.childCount(), 1);
    EXPECT_EQ(root.childCount(), 3);
    root.removeByName("twin", 0);  // kept alive, parent link stays
    EXPECT_EQ(root.findComponent("twin"), second);
    EXPECT_EQ(first->getParent(), &root);
    // removeByName with 0 left first alive, so it is deleted here.
    delete first;
    // With 1 the child is deleted as well, leaving only middle.
    root.removeComponent(second, 1);
    EXPECT_EQ(root.childCount(), 1);
    EXPECT_EQ(root.childAt(0), middle);
    EXPECT_EQ(root.childAt(1), nullptr);
}

TEST_F(ContainerTest, FlowLayoutPlacesRealWindows) {
    // The panel takes the whole host through BorderLayout's Center, and its FlowLayout centres a
    // row with 5 pixels between cells.
    auto* panel = new Panel(new FlowLayout(kAlignCentre, 5, 0), nullptr, 0);
    Container root;
    root.setHostWindow(host);
    root.setLayout(new BorderLayout(0, 0, false));
    root.add("Center", panel, "panel");
    auto* a = new Box(60, 20);
    auto* b = new Box(80, 20);
    auto* c = new Box(70, 24);
    panel->add("", a, "a");
    panel->add("", b, "b");
    panel->add("", c, "c");
    // The boxes get their windows here, before the layout runs.
    panel->createChildren();
    EXPECT_EQ(root.doLayout(), 1);
    // The host is 400 wide: 80 x 24 cells, row width 255, starting at 72.
    ExpectRect(placed(panel), 0, 0, 400, 300);
    // Each cell is as wide as the widest box (80) and as tall as the tallest (24). The row counts
    // three cells plus three 5-pixel gaps, 255 in all, so it starts at (400 - 255) / 2 = 72 after
    // truncation, and each next cell starts 85 further on.
    ExpectRect(placed(a), 72, 0, 152, 24);
    ExpectRect(placed(b), 157, 0, 237, 24);
    ExpectRect(placed(c), 242, 0, 322, 24);
    // The stored bounds match the real window rectangle.
    ExpectRect(a->bounds(), 72, 0, 152, 24);
    // The panel's preferred size is that row, 255 by 24.
    const SIZE pref = panel->getPreferredSize(0, 0, 400, 300);
    EXPECT_EQ(pref.cx, 255);
    EXPECT_EQ(pref.cy, 24);
}

TEST_F(ContainerTest, GridLayoutWithProportionsAndInsets) {
    Container root;
    root.setHostWindow(host);
    // One row of two columns with a 3-pixel gap, split 35 to 65.
    root.setLayout(new GridLayout(1, 2, 3, 0, "35,65", kAlignCentre));
    root.setInsets(100, 125, 100, 125);  // work area 200 x 50
    auto* left = new Box(10, 10);
    auto* right = new Box(10, 10);
    root.add("", left, "left");
    root.add("", right, "right");
    root.doLayout();
    // The host is 400 by 300, so the insets leave x 100 to 300 and y 125 to 175. Both boxes fill
    // that height, the left column is the narrower one, and 3 pixels separate 168 from 171.
    ExpectRect(placed(left), 101, 125, 168, 175);
    ExpectRect(placed(right), 171, 125, 298, 175);
}

// TabLayout shows one child at a time, the first by default. showTab answers false when the page
// is already shown or the index names no child, and true when it switches; the shown page fills
// the host, and -1 hides every page. A container with another layout answers false.
TEST_F(ContainerTest, TabsShowOnePage) {
    Container root;
    root.setHostWindow(host);
    root.setLayout(new TabLayout());
    auto* p0 = new Box(10, 10);
    auto* p1 = new Box(10, 10);
    root.add("", p0, "p0");
    root.add("", p1, "p1");
    root.doLayout();
    EXPECT_TRUE(IsWindowVisible(p0->getWindow()));
    EXPECT_FALSE(IsWindowVisible(p1->getWindow()));
    EXPECT_FALSE(root.showTab(0, 1));  // already shown
    EXPECT_FALSE(root.showTab(2, 1));  // no such child
    EXPECT_TRUE(root.showTab(1, 1));
    EXPECT_FALSE(IsWindowVisible(p0->getWindow()));
    EXPECT_TRUE(IsWindowVisible(p1->getWindow()));
    ExpectRect(placed(p1), 0, 0, 400, 300);
    EXPECT_TRUE(root.showTab(-1, 1));
    EXPECT_FALSE(IsWindowVisible(p1->getWindow()));

    Container flow;
    flow.setLayout(new FlowLayout(0, 0, 0));
    EXPECT_FALSE(flow.showTab(1, 0));
}

// A framed panel reserves 3 pixels on each side, and a caption adds a band of tmHeight + 2 *
// tmDescent to the top, measured with the panel's own font.
TEST_F(ContainerTest, PanelCaptionAndFrameReserveSpace) {
    Panel framed("Caption", 1);
    const HDC screen = GetDC(0);
    ASSERT_NE(screen, 0u);
    const HGDIOBJ old = SelectObject(screen, framed.getFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(screen, &tm);
    SelectObject(screen, old);
    ReleaseDC(0, screen);
    EXPECT_EQ(framed.insets().top, 3 + tm.tmHeight + 2 * tm.tmDescent);
    EXPECT_EQ(framed.insets().left, 3);
    EXPECT_EQ(framed.insets().right, 3);
    EXPECT_EQ(framed.insets().bottom, 3);
    // Insets set later come on top of the frame: left 3 + 1 = 4 and bottom 3 + 4 = 7, while
    // requestedInsets answers the values as given.
    framed.setInsets(1, 2, 3, 4);
    EXPECT_EQ(framed.insets().left, 4);
    EXPECT_EQ(framed.insets().bottom, 7);
    EXPECT_EQ(framed.requestedInsets().top, 2);

    // Without a caption or a frame nothing is reserved, and the panel gets a BorderLayout.
    Panel plain(nullptr, 0);
    EXPECT_EQ(plain.insets().top, 0);
    EXPECT_TRUE(isA(plain.layout(), ClassId::BorderLayout));
}

// Builds a one-dimensional SAFEARRAY with the given lower bound. For 32-bit integer types, entry i
// holds 0x100 + i, so entry 7 is 0x107 and entry 19 is 0x113.
SAFEARRAY* MakeArray(VARTYPE vt, LONG lower, ULONG count) {
    SAFEARRAYBOUND bound{count, lower};
    SAFEARRAY* a = SafeArrayCreate(vt, 1, &bound);
    if (a != nullptr && (vt == VT_I4 || vt == VT_UI4)) {
        auto* data = static_cast<DWORD*>(a->pvData);
        for (ULONG i = 0; i < count; ++i) data[i] = 0x100 + i;
    }
    return a;
}

// setPaletteVariant accepts only an array of VT_I4 with lower bound 0 and 20 entries. A wrong
// bound, count or element type answers E_INVALIDARG and leaves entry 7 at its default.
TEST_F(ContainerTest, PaletteVariantIsCheckedBeforeUse) {
    Container c;
    struct Case {
        VARTYPE vt;
        LONG lower;
        ULONG count;
        HRESULT expected;
    };
    const Case cases[] = {
        {VT_I4, 1, 20, E_INVALIDARG},
        {VT_I4, 0, 19, E_INVALIDARG},
        {VT_UI1, 0, 20, E_INVALIDARG},
        {VT_I4, 0, 20, S_OK},
    };
    for (const Case& k : cases) {
        // The palette is reset before each case so that a rejected case cannot see colours left by
        // the one before.
        ResetToolkitPalette();
        SAFEARRAY* a = MakeArray(k.vt, k.lower, k.count);
        ASSERT_NE(a, nullptr);
        VARIANT v{};
        v.vt = VARTYPE(VT_ARRAY | k.vt);
        v.parray = a;
        EXPECT_EQ(c.setPaletteVariant(v), k.expected);
        EXPECT_EQ(GetToolkitColor(7), k.expected == S_OK ? 0x107u : 0xC0C0C0u);
        // The array belongs to the test, so it is destroyed after each call.
        SafeArrayDestroy(a);
    }
    // By reference.
    ResetToolkitPalette();
    // The same kind of array passed by reference through pparray is accepted too, and entry 19
    // becomes 0x100 + 19 = 0x113.
    SAFEARRAY* a = MakeArray(VT_I4, 0, 20);
    VARIANT v{};
    v.vt = VARTYPE(VT_ARRAY | VT_BYREF | VT_I4);
    v.pparray = &a;
    EXPECT_EQ(c.setPaletteVariant(v), S_OK);
    EXPECT_EQ(GetToolkitColor(19), 0x113u);
    SafeArrayDestroy(a);
    // Not an array at all.
    VARIANT scalar{};
    // A variant without VT_ARRAY is rejected by SetToolkitColors.
    scalar.vt = VT_I4;
    scalar.lVal = 5;
    EXPECT_EQ(SetToolkitColors(scalar), E_INVALIDARG);
}

// Checking a radio button unchecks every radio button in its parent's whole subtree, nested
// containers included, and leaves check buttons alone. Since b's parent is nested, checking b
// touches only b, and a stays checked.
TEST_F(ContainerTest, RadioButtonsStayExclusiveAcrossTheSubtree) {
    Container root;
    root.setHostWindow(host);
    auto* a = new Button("a");
    auto* nested = new Container();
    auto* b = new Button("b");
    auto* check = new Button("check");
    a->kind = kRadioButton;
    b->kind = kRadioButton;
    check->kind = kCheckButton;
    root.add("", a, "a");
    root.add("", nested, "nested");
    root.add("", check, "check");
    nested->add("", b, "b");
    check->setChecked(1);
    b->setChecked(1);
    a->setChecked(1);  // unchecks the whole subtree of its parent
    EXPECT_EQ(a->isChecked(), 1);
    EXPECT_EQ(b->isChecked(), 0);
    EXPECT_EQ(check->isChecked(), 1);  // only radio buttons are unchecked
    b->setChecked(1);  // its parent's subtree holds only b
    EXPECT_EQ(a->isChecked(), 1);
    EXPECT_EQ(b->isChecked(), 1);
    b->setChecked(0);
    // An unchecked button is back in the plain released state.
    EXPECT_EQ(b->state(), kButtonReleased);
}

// A contained window over a plain control class of the test.
LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// create registers the test's window class and builds the contained window around a control of
// that class. Afterwards getWindow answers the control and getOuterWindow answers its parent.
class PlainContained : public ContainedWindow {
public:
    int create(HWND parent) override {
        testing::RegisterTestClass("ToolkitTestPlain", PlainProc);
        return createWithControl(parent, "ToolkitTestPlain", WS_CHILD | WS_VISIBLE);
    }
};

TEST_F(ContainerTest, ContainedWindowForwardsToItsControl) {
    PlainContained c;
    EXPECT_EQ(c.getWindow(), 0u);
    ASSERT_EQ(c.create(host), 1);
    ASSERT_NE(c.control(), 0u);
    EXPECT_EQ(c.getWindow(), c.control());
    EXPECT_EQ(c.getOuterWindow(), GetParent(c.control()));
    // setBounds also sizes the inner control to the full 50 by 30.
    c.setBounds(5, 5, 50, 30, 1, 1);
    RECT r{};
    GetWindowRect(c.control(), &r);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 30);
    c.setText("inside");
    EXPECT_STREQ(c.getText().c_str(), "inside");

    // Visibility and enabling reach both the outer window and the control, yet enabledFlag stays
    // 1: once the windows exist, setEnabled(0) does not change the stored flag.
    c.setVisible(0);
    EXPECT_FALSE(IsWindowVisible(c.getOuterWindow()));
    EXPECT_FALSE(IsWindowVisible(c.control()));
    c.setVisible(1);
    c.setEnabled(0);
    EXPECT_FALSE(IsWindowEnabled(c.getOuterWindow()));
    EXPECT_FALSE(IsWindowEnabled(c.control()));
    EXPECT_EQ(c.enabledFlag(), 1);

    // Destroying clears the control handle along with the window.
    EXPECT_EQ(c.destroyWindow(), 1);
    EXPECT_EQ(c.control(), 0u);
    EXPECT_EQ(c.isCreated(), 0);
}

// setEnabled before the windows exist is kept, and the windows are made
// disabled; enabling them later lasts through a new window.
TEST_F(ContainerTest, ContainedWindowKeepsEnabledFlagSetBeforeItsWindows) {
    auto* plain = new PlainContained;
    auto* tree = new ContainedWindow;
    Container root;
    root.setHostWindow(host);
    // Both a PlainContained and a bare ContainedWindow are run, and SCOPED_TRACE names which one a
    // failure belongs to.
    for (ContainedWindow* c : {static_cast<ContainedWindow*>(plain), tree}) {
        SCOPED_TRACE(c == tree ? "tree" : "plain");
        c->setEnabled(0);
        EXPECT_EQ(c->enabledFlag(), 0);
        // Adding to a root that has a host window creates the windows at once, and both start
        // disabled because of the flag.
        root.add("", c, nullptr);
        ASSERT_EQ(c->isCreated(), 1);
        EXPECT_EQ(c->isEnabled(), 0);
        EXPECT_FALSE(IsWindowEnabled(c->getOuterWindow()));
        EXPECT_FALSE(IsWindowEnabled(c->control()));
        c->setEnabled(1);
        EXPECT_EQ(c->isEnabled(), 1);
        // After enabling, a destroyed and recreated window comes back enabled.
        c->destroyWindow();
        ASSERT_EQ(c->create(host), 1);
        EXPECT_EQ(c->isEnabled(), 1);
    }
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST_F(ContainerTest, OleFontReachesTheWholeTree) {
    FONTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.lpstrName = const_cast<LPOLESTR>(u"Arial");
    // cySize is a CY, a fixed-point value scaled by 10000, so this is 12 points, and weight 700 is
    // bold.
    desc.cySize.int64 = 12 * 10000;
    desc.sWeight = 700;
    IFont* font = nullptr;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IFont::iid, reinterpret_cast<void**>(&font)), S_OK);
    HFONT handle = 0;
    // The handle belongs to the font object, so the checks below confirm that each component uses
    // that very handle.
    ASSERT_EQ(font->get_hFont(&handle), S_OK);

    Container root;
    auto* panel = new Panel(nullptr, 0);
    auto* leaf = new cXComponent();
    root.add("", panel, "panel");
    panel->add("", leaf, "leaf");
    // setOleFont passes the handle down through panel to leaf.
    root.setOleFont(font);
    EXPECT_EQ(root.getFont(), handle);
    EXPECT_EQ(panel->getFont(), handle);
    EXPECT_EQ(leaf->getFont(), handle);
    root.setOleFont(nullptr);  // nothing to take: fonts stay
    EXPECT_EQ(leaf->getFont(), handle);
    // The children are deleted before the font object is released, while the handle they use still
    // exists.
    root.deleteChildren();
    font->Release();
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// Panels paint their frames when their background is erased. plain sits at (10, 10) with a size of
// 100 by 60, so x 10 and 109 are its outer edges and x 12 and 107 belong to the inner frame.
TEST_F(ContainerTest, PanelFramesArePaintedOnErase) {
    Container root;
    root.setHostWindow(host);
    auto* plain = new Panel(nullptr, 1);
    auto* captioned = new Panel("Title", 1);
    root.add("", plain, "plain");
    root.add("", captioned, "captioned");
    plain->setBounds(10, 10, 100, 60, 1, 1);
    captioned->setBounds(150, 10, 120, 80, 1, 1);
    Pump();
    const HDC dc = GetDC(host);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Raised outer frame, sunken inner frame two pixels in.
    EXPECT_EQ(GetPixel(dc, 10, 30), light);
    // The right outer edge at 10 + 99 is shadowed. One pixel in is face colour, and two pixels in
    // starts the sunken frame, with shadow on the left and light on the right at 109 - 2.
    EXPECT_EQ(GetPixel(dc, 109, 30), shadow);
    EXPECT_EQ(GetPixel(dc, 11, 30), face);
    EXPECT_EQ(GetPixel(dc, 12, 30), shadow);
    EXPECT_EQ(GetPixel(dc, 107, 30), light);
    EXPECT_EQ(GetPixel(dc, 50, 40), face);

    // With a caption the frame starts halfway down the caption band, and the
    // caption text interrupts its top edge.
    TEXTMETRICA tm{};
    const HGDIOBJ old = SelectObject(dc, captioned->getFont());
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    // The caption band is tmHeight + 2 * tmDescent tall, and the frame starts at half of it minus
    // one. With tmHeight 16 and tmDescent 3 that is 10 + 11 - 1 = 20.
    const int frameTop = 10 + (tm.tmHeight + 2 * tm.tmDescent) / 2 - 1;
    // x 152 is on the top edge left of the caption, x 150 is on the left edge below it, and x 210
    // is under the caption text, where the edge is not drawn.
    EXPECT_EQ(GetPixel(dc, 152, frameTop), light);
    EXPECT_EQ(GetPixel(dc, 150, frameTop + 5), light);
    EXPECT_EQ(GetPixel(dc, 150, frameTop - 1), face);
    EXPECT_EQ(GetPixel(dc, 210, frameTop), face);  // under the caption
    // More than 10 window-text pixels inside the caption band show that the caption text was
    // drawn.
    int ink = 0;
    for (int x = 150; x < 270; ++x)
        for (int y = 10; y < 10 + tm.tmHeight + 2 * tm.tmDescent; ++y)
            ink += GetPixel(dc, x, y) == GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_GT(ink, 10);
    ReleaseDC(host, dc);
}

}  // namespace
}  // namespace toolkit
