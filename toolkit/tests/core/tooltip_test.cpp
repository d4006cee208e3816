// Tooltips on the test clock: the rest period, placement near the screen
// edges, hiding on a button press, the owner's notification and empty texts.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "toolkit/tooltip.h"

namespace toolkit {
namespace {

using testing::HostWindowTest;
using testing::Pump;

// Answers the tooltip notification, optionally with a new text.
class Owner : public cXComponent {
public:
    // A call is handled only when detail4 marks it as a forwarded notification and detail7 points
    // to an NMHDR with the tooltip code. It is counted, the popup's visibility at that moment is
    // recorded, and the replacement text is set if one is given. It returns 1 when handled and 0
    // otherwise.
    int notify(ToolkitEvent* e) override {
        const auto* header = reinterpret_cast<const NMHDR*>(e->detail7);
        if (e->detail4 == kNotifyFromNotify && header != nullptr && header->code == kTooltipNotifyCode) {
            ++notifications;
            shownAtNotify = IsWindowVisible(tooltipWindow()) != 0;
            if (!replacement.empty()) setTooltip(replacement.c_str());
            return 1;
        }
        return 0;
    }
    int notifications = 0;
    // This starts true, so a false value proves notify ran while the popup was still hidden.
    bool shownAtNotify = true;
    std::string replacement;
};

class TooltipTest : public HostWindowTest {
protected:
    // The test clock is on before the host window is made and off only after it is gone.
    void SetUp() override {
        zl::TestClock::Enable();
        HostWindowTest::SetUp();
    }
    void TearDown() override {
        HostWindowTest::TearDown();
        zl::TestClock::Disable();
    }
    // Lets `ms` milliseconds pass in 10 ms steps, pumping after each.
    static void Rest(int ms) {
        // Time passes in 10 ms steps, so Rest(900) makes 90 steps, and a value that is not a
        // multiple of 10 rounds up (Rest(15) passes 20 ms).
        for (int t = 0; t < ms; t += 10) {
            zl::TestClock::Advance(10);
            Pump();
        }
    }
    Owner* makeOwner(HWND parent, int x, int y, const char* tip) {
        auto* o = new Owner();
        // create returns 1 on success. setTooltip comes after it because a component without a
        // window stores no tooltip. The caller deletes the owner.
        EXPECT_EQ(o->create(parent), 1);
        o->setBounds(x, y, 80, 30, 1, 1);
        o->setTooltip(tip);
        return o;
    }
    static POINT Inside(const cXComponent* c) {
        const RECT r = c->getWindowRect();
        // This gives screen coordinates 10 pixels inside the owner's top-left corner, ready for
        // SetCursorPos.
        return POINT{r.left + 10, r.top + 10};
    }
};

TEST_F(TooltipTest, ShowsBelowTheCursorAfterOneSecondAndHidesOnAPress) {
    Owner* o = makeOwner(host, 20, 20, "Hello tip");
    const HWND tip = o->tooltipWindow();
    ASSERT_NE(tip, 0u);
    EXPECT_GE(TooltipRegistryCount(), 1);
    const POINT p = Inside(o);
    SetCursorPos(p.x, p.y);
    // After 900 ms the tip is still hidden, and after 1500 ms it shows, so the rest period falls
    // in between.
    Rest(900);
    EXPECT_FALSE(IsWindowVisible(tip));
    Rest(600);
    ASSERT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(o->notifications, 1);
    // The owner hears about the tip before the popup becomes visible.
    EXPECT_FALSE(o->shownAtNotify);
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.left, p.x);
    // The tip sits at the cursor's x and one cursor height below it.
    EXPECT_EQ(r.top, p.y + GetSystemMetrics(SM_CYCURSOR));
    EXPECT_EQ(r.right - r.left, o->tooltip().width);
    EXPECT_GT(o->tooltip().width, 6);
    EXPECT_GT(o->tooltip().height, 6);

    // A press hides the tip within 20 ms. The release follows so no button is left down.
    zl::input::Press(o->getWindow(), 10, 10);
    Rest(20);
    EXPECT_FALSE(IsWindowVisible(tip));
    zl::input::Release(o->getWindow(), 10, 10);
    delete o;
    // Deleting the owner destroys its popup window.
    EXPECT_FALSE(IsWindow(tip));
}

TEST_F(TooltipTest, StaysOnTheScreenNearItsEdges) {
    const int screenW = GetSystemMetrics(SM_CXFULLSCREEN);
    const int screenH = GetSystemMetrics(SM_CYFULLSCREEN);
    // The host is pushed into the bottom-right corner, so the tip has no room to its right or
    // below the cursor.
    MoveWindow(host, screenW - 100, screenH - 40, 100, 40, TRUE);
    Owner* o = makeOwner(host, 0, 0, "A rather long tooltip text");
    const POINT p = Inside(o);
    SetCursorPos(p.x, p.y);
    Rest(1500);
    const HWND tip = o->tooltipWindow();
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.right, screenW);
    // The tip is clamped to the screen's right edge and, lacking room below, sits above the cursor
    // with its bottom 3 pixels above the cursor's y.
    EXPECT_EQ(r.bottom, p.y - 3);
    delete o;
}

TEST_F(TooltipTest, OwnerMayReplaceTheTextBeforeTheShow) {
    Owner* o = makeOwner(host, 20, 20, "old");
    const int oldWidth = o->tooltip().width;
    o->replacement = "a much longer replacement text";
    const POINT p = Inside(o);
    SetCursorPos(p.x, p.y);
    Rest(1500);
    EXPECT_EQ(o->notifications, 1);
    EXPECT_EQ(o->tooltip().text, "a much longer replacement text");
    RECT r{};
    GetWindowRect(o->tooltipWindow(), &r);
    // The popup's size is measured again after the notification changes the text.
    EXPECT_GT(r.right - r.left, oldWidth);

    // Leaving the window hides it; coming back shows it again after a rest.
    SetCursorPos(5, 5);
    Rest(30);
    EXPECT_FALSE(IsWindowVisible(o->tooltipWindow()));
    SetCursorPos(p.x, p.y);
    Rest(1500);
    EXPECT_TRUE(IsWindowVisible(o->tooltipWindow()));
    // Each show sends its own notification, so leaving and returning brings the count to 2.
    EXPECT_EQ(o->notifications, 2);
    delete o;
}

TEST_F(TooltipTest, EmptyTextIsNeverShown) {
    Owner* o = makeOwner(host, 20, 20, "");
    EXPECT_EQ(o->tooltip().width, 0);
    const POINT p = Inside(o);
    SetCursorPos(p.x, p.y);
    Rest(1500);
    EXPECT_FALSE(IsWindowVisible(o->tooltipWindow()));
    // Empty text gives width 0 and no show, but the owner is still notified and could supply a
    // text.
    EXPECT_EQ(o->notifications, 1);

    // After the owner window is made again the tooltip has a live popup
    // (a new one when the old went away with the old owner window).
    o->destroyWindow();
    ASSERT_EQ(o->create(host), 1);
    o->setTooltip("again");
    EXPECT_TRUE(IsWindow(o->tooltipWindow()));
    // The tooltip's owner window follows the recreated window.
    EXPECT_EQ(o->tooltip().ownerWindow, o->getWindow());

    // Without a window nothing is stored.
    cXComponent loose;
    loose.setTooltip("x");
    EXPECT_EQ(loose.tooltipWindow(), 0u);
    EXPECT_EQ(loose.tooltip().text, "");
    delete o;
}

TEST_F(TooltipTest, PopupPaintsItsFrameAndText) {
    Owner* o = makeOwner(host, 20, 20, "Paint me");
    const POINT p = Inside(o);
    SetCursorPos(p.x, p.y);
    Rest(1500);
    const HWND tip = o->tooltipWindow();
    ASSERT_TRUE(IsWindowVisible(tip));
    // One more pump lets the popup paint before its pixels are read.
    Pump();
    const HDC dc = GetDC(tip);
    RECT r{};
    GetClientRect(tip, &r);
    // The corner pixels are in the info-text colour and (1,1) is in the info background, so the
    // frame is one pixel wide.
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(GetPixel(dc, r.right - 1, r.bottom - 1), GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(COLOR_INFOBK));
    int ink = 0;
    for (int y = 3; y < r.bottom - 3; ++y)
        for (int x = 3; x < r.right - 3; ++x) ink += GetPixel(dc, x, y) != GetSysColor(COLOR_INFOBK);
    EXPECT_GT(ink, 10);
    ReleaseDC(tip, dc);
    delete o;
}

}  // namespace
}  // namespace toolkit
