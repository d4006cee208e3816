// Message map, event queue, bubbling and focus traversal of component
// windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture.h"
#include "toolkit/button.h"

namespace toolkit {
namespace {

using testing::HostWindowTest;
using testing::Pump;
using testing::Recorder;

class EventTest : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        root = new Container();
        root->setHostWindow(host);
        child = new Recorder();
        root->add("", child, "child");
        ASSERT_TRUE(child->isCreated());
        MoveWindow(child->getWindow(), 10, 10, 100, 50, TRUE);
        // The cursor starts far from the window, so the hover timer decides
        // nothing on its own.
        SetCursorPos(0, 0);
        Pump();
        child->types.clear();
        child->events.clear();
    }
    void TearDown() override {
        delete root;
        HostWindowTest::TearDown();
    }
    LRESULT send(UINT msg, WPARAM wp, LPARAM lp) { return SendMessageA(child->getWindow(), msg, wp, lp); }
    const ToolkitEvent* last(int type) const {
        for (auto it = child->events.rbegin(); it != child->events.rend(); ++it) {
            if (it->type == type) return &*it;
        }
        return nullptr;
    }

    Container* root = nullptr;
    Recorder* child = nullptr;
};

TEST_F(EventTest, FirstClickEntersThenPressesInOneDrain) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    ASSERT_GE(child->types.size(), 2u);
    EXPECT_EQ(child->types[0], TE_MOUSE_ENTER);
    EXPECT_EQ(child->types[1], TE_MOUSE_DOWN);
    const ToolkitEvent* down = last(TE_MOUSE_DOWN);
    EXPECT_EQ(down->detail3, 5);
    EXPECT_EQ(down->detail1, 6);
    EXPECT_EQ(down->keyState, int(MK_LBUTTON));
    EXPECT_EQ(down->window, child->getWindow());
    EXPECT_EQ(down->source, child);

    // The hover timer is running: the next message makes no enter event.
    child->types.clear();
    send(WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    EXPECT_EQ(child->types, std::vector<int>{TE_MOUSE_UP});
}

TEST_F(EventTest, MouseMessagesBecomeEventsWithTheirDetails) {
    struct Case {
        UINT msg;
        WPARAM wp;
        int type;
        int detail2;
        int detail4;
    };
    const Case cases[] = {
        {WM_LBUTTONDBLCLK, MK_LBUTTON, TE_MOUSE_DOWN, 1, 0},
        {WM_RBUTTONDOWN, MK_RBUTTON, TE_MOUSE_DOWN, 0, 1},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, TE_MOUSE_DOWN, 1, 1},
        {WM_LBUTTONUP, 0, TE_MOUSE_UP, 0, 0},
        {WM_RBUTTONUP, 0, TE_MOUSE_UP, 0, 1},
        {WM_MOUSEMOVE, 0, TE_MOUSE_MOVE, 0, 0},
        {WM_MOUSEMOVE, MK_LBUTTON, TE_MOUSE_DRAG, 0, 0},
        {WM_MOUSEMOVE, MK_RBUTTON, TE_MOUSE_DRAG, 0, 1},
    };
    for (const Case& c : cases) {
        child->events.clear();
        send(c.msg, c.wp, MAKELPARAM(7, 8));
        const ToolkitEvent* e = last(c.type);
        ASSERT_NE(e, nullptr) << "message " << c.msg;
        EXPECT_EQ(e->detail2, c.detail2) << "message " << c.msg;
        EXPECT_EQ(e->detail4, c.detail4) << "message " << c.msg;
        EXPECT_EQ(e->detail3, 7);
        EXPECT_EQ(e->detail1, 8);
    }
}

TEST_F(EventTest, CapturedDragOutsideGivesSignedCoordinates) {
    SetCapture(child->getWindow());
    send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(-5), WORD(-7)));
    ReleaseCapture();
    const ToolkitEvent* e = last(TE_MOUSE_DRAG);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->detail3, -5);
    EXPECT_EQ(e->detail1, -7);
}

TEST_F(EventTest, OtherMessagesAndTheirEvents) {
    struct Case {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        int type;  // -1: no event
    };
    const Case cases[] = {
        {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(30, 40), TE_MAXIMIZED},
        {WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(30, 40), TE_MINIMIZED},
        {WM_SIZE, 3 /* SIZE_MAXSHOW */, MAKELPARAM(30, 40), TE_RESIZED},
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 17), 0, TE_SCROLL_THUMB},
        {WM_HSCROLL, SB_LINEDOWN, 0, TE_SCROLL_LINE_DOWN},
        {WM_VSCROLL, SB_ENDSCROLL, 0, -1},
        {WM_ACTIVATE, WA_INACTIVE, 0, TE_DEACTIVATED},
        {WM_ACTIVATE, WA_CLICKACTIVE, 0, TE_ACTIVATED},
        {WM_ACTIVATE, 7, 0, -1},
        {WM_TIMER, 42, 0, TE_TIMER},
        {WM_CHAR, 0x1E1, 0, TE_KEY_CHAR},
        {WM_COMMAND, MAKEWPARAM(12, 34), 99, TE_COMMAND},
    };
    for (const Case& c : cases) {
        child->types.clear();
        child->events.clear();
        send(c.msg, c.wp, c.lp);
        if (c.type < 0) {
            EXPECT_TRUE(child->types.empty()) << "message " << c.msg;
            continue;
        }
        // The default handling may add events of its own (activation moves
        // the focus), after the message's own event.
        ASSERT_GE(child->types.size(), 1u) << "message " << c.msg;
        EXPECT_EQ(child->types[0], c.type) << "message " << c.msg;
    }
    // Details of a few of them.
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
    EXPECT_EQ(last(TE_RESIZED)->detail3, 300);
    EXPECT_EQ(last(TE_RESIZED)->detail1, 200);
    send(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 17), 0);
    EXPECT_EQ(last(TE_SCROLL_THUMB)->detail1, 17);
    EXPECT_EQ(last(TE_SCROLL_THUMB)->detail4, 0);
    send(WM_CHAR, 0x1E1, 0);
    EXPECT_EQ(last(TE_KEY_CHAR)->detail1, 0xE1);
    send(WM_COMMAND, MAKEWPARAM(12, 34), 99);
    EXPECT_EQ(last(TE_COMMAND)->detail5, (12 << 16) | 34);
    EXPECT_EQ(last(TE_COMMAND)->detail6, 99);

    // An unconsumed close goes on to the default handling, which destroys
    // the window; the component lives on without it.
    send(WM_CLOSE, 0, 0);
    EXPECT_NE(last(TE_CLOSE), nullptr);
    EXPECT_EQ(child->isCreated(), 0);
    EXPECT_EQ(child->getWindow(), 0u);
}

TEST_F(EventTest, EnableMessageUpdatesTheComponent) {
    send(WM_ENABLE, 0, 0);
    EXPECT_EQ(child->enabledFlag(), 0);
    send(WM_ENABLE, 1, 0);
    EXPECT_EQ(child->enabledFlag(), 1);
    EXPECT_EQ(SendMessageA(child->getWindow(), WM_GETFONT, 0, 0), LRESULT(child->getFont()));
}

// An outer recorder that counts what bubbles up to it.
class Outer : public Container {
public:
    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr) seen.push_back(e->type);
        return Container::processEvent(e);
    }
    int mouseDown(ToolkitEvent*, int, int) override { return 0; }
    std::vector<int> seen;
};

TEST_F(EventTest, UnhandledEventsBubbleToTheParent) {
    auto* outer = new Outer();
    outer->setHostWindow(host);
    auto* inner = new Recorder();
    outer->add("", inner, "inner");
    send(WM_LBUTTONDOWN, MK_LBUTTON, 0);  // the fixture's child: its parent is root
    inner->mouseDownResult = 0;
    SendMessageA(inner->getWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_NE(std::find(outer->seen.begin(), outer->seen.end(), TE_MOUSE_DOWN), outer->seen.end());

    outer->seen.clear();
    inner->mouseDownResult = 1;
    SendMessageA(inner->getWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(std::find(outer->seen.begin(), outer->seen.end(), TE_MOUSE_DOWN), outer->seen.end());
    delete outer;
}

// A control class that records which messages reach its own procedure.
std::vector<UINT> g_controlSaw;
LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_controlSaw.push_back(msg);
    if (msg == WM_KEYDOWN) g_controlSaw.push_back(UINT(0x10000 + wParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(EventTest, ConsumedDecidesWhetherTheControlSeesTheMessage) {
    ASSERT_TRUE(testing::RegisterTestClass("ToolkitTestControl", ControlProc));
    const HWND control =
        CreateWindowExA(0, "ToolkitTestControl", "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, child->getWindow(), 0, 0, nullptr);
    ASSERT_NE(control, 0u);
    ASSERT_TRUE(child->windowWrapper().subclassControl(control));

    // Handled without consuming: bubbling stops, the control still gets it.
    g_controlSaw.clear();
    child->mouseDownResult = 1;
    child->consumeMouseDown = 0;
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_NE(std::find(g_controlSaw.begin(), g_controlSaw.end(), UINT(WM_LBUTTONDOWN)), g_controlSaw.end());
    // Consumed: the control never sees it.
    g_controlSaw.clear();
    child->consumeMouseDown = 1;
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(std::find(g_controlSaw.begin(), g_controlSaw.end(), UINT(WM_LBUTTONDOWN)), g_controlSaw.end());
    // A scroll code without an event counts as handled.
    g_controlSaw.clear();
    SendMessageA(control, WM_VSCROLL, SB_ENDSCROLL, 0);
    EXPECT_EQ(std::find(g_controlSaw.begin(), g_controlSaw.end(), UINT(WM_VSCROLL)), g_controlSaw.end());
    // The control's events carry the component window.
    EXPECT_EQ(last(TE_MOUSE_DOWN)->window, child->getWindow());
    // The control's own procedure still sees its final message.
    g_controlSaw.clear();
    DestroyWindow(control);
    EXPECT_NE(std::find(g_controlSaw.begin(), g_controlSaw.end(), UINT(WM_NCDESTROY)), g_controlSaw.end());
    EXPECT_EQ(FindWindowWrapper(control), nullptr);
}

// Focus traversal: TAB in the last child goes to the first, or up when the
// first refuses.
class Refuser : public Recorder {
public:
    int requestFocus() override { return refuse ? 0 : Recorder::requestFocus(); }
    bool refuse = false;
};

TEST_F(EventTest, TabMovesFocusThroughTheContainer) {
    auto* outer = new Container();
    outer->setHostWindow(host);
    auto* before = new Recorder();
    auto* panel = new Container();
    auto* after = new Recorder();
    outer->add("", before, "before");
    outer->add("", panel, "panel");
    outer->add("", after, "after");
    panel->setHostWindow(host);
    auto* first = new Refuser();
    auto* last = new Recorder();
    panel->add("", first, "first");
    panel->add("", last, "last");

    SetFocus(last->getWindow());
    SendMessageA(last->getWindow(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), first->getWindow());

    first->refuse = true;
    SetFocus(last->getWindow());
    SendMessageA(last->getWindow(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), after->getWindow());

    // A key press gives the focus to its component first.
    SetFocus(0);
    SendMessageA(before->getWindow(), WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(GetFocus(), before->getWindow());
    delete outer;
}

// TAB and Shift+TAB pressed through the translating loop: the key moves the
// focus and the TAB character that follows requests none; TAB in the last
// child wraps to the first.
TEST_F(EventTest, TabThroughTheLoopMovesTheFocus) {
    struct Case {
        bool shift;
        int from;
        int to;
    } cases[] = {{false, 0, 1}, {false, 1, 2}, {false, 2, 0}, {true, 0, 1}, {true, 2, 0}};
    auto* outer = new Container();
    outer->setHostWindow(host);
    Recorder* children[3];
    for (Recorder*& c : children) {
        c = new Recorder();
        outer->add("", c, nullptr);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.shift ? " shift" : ""));
        SetFocus(children[c.from]->getWindow());
        Pump();
        zl::input::Reset();
        if (c.shift) zl::input::KeyDown(VK_SHIFT);
        zl::input::Key(VK_TAB);
        if (c.shift) zl::input::KeyUp(VK_SHIFT);
        Pump();
        EXPECT_EQ(GetFocus(), children[c.to]->getWindow());
    }
    zl::input::Reset();
    delete outer;
}

TEST_F(EventTest, PostedEventsArriveWithoutAnotherMessage) {
    auto* e = new ToolkitEvent(child, TE_ACTION, child->getWindow());
    EXPECT_NE(child->postEvent(e), 0);
    EXPECT_EQ(child->actions, 0);
    Pump();
    EXPECT_EQ(child->actions, 1);

    // A message arriving before the wake-up still dispatches the queued
    // event first.
    child->types.clear();
    child->postEvent(new ToolkitEvent(child, TE_ACTION, child->getWindow()));
    send(WM_MOUSEMOVE, 0, 0);
    ASSERT_GE(child->types.size(), 2u);
    EXPECT_EQ(child->types[0], TE_ACTION);
    Pump();
    EXPECT_EQ(child->actions, 2);

    // sendEvent delivers at once.
    EXPECT_NE(child->sendEvent(new ToolkitEvent(child, TE_ACTION, child->getWindow())), 0);
    EXPECT_EQ(child->actions, 3);

    // Without a window nothing is queued, and the caller keeps the event.
    Recorder loose;
    ToolkitEvent kept(&loose, TE_ACTION, 0);
    EXPECT_EQ(loose.postEvent(&kept), 0);
    EXPECT_EQ(loose.sendEvent(nullptr), 0);
}

// A component that deletes itself from its own handler.
class SelfDeleting : public cXComponent {
public:
    explicit SelfDeleting(int* deleted) : deleted_(deleted) {}
    ~SelfDeleting() override { ++*deleted_; }
    int mouseDown(ToolkitEvent*, int, int) override {
        // An event queued behind the fatal one is dropped with the component.
        windowWrapper().enqueue(new ToolkitEvent(this, TE_ACTION, getWindow()));
        static_cast<Container*>(getParent())->removeComponent(this, 1);
        return 0;  // bubbles on to the parent, which is still there
    }

private:
    int* deleted_;
};

class Counting : public Container {
public:
    int mouseDown(ToolkitEvent*, int, int) override { return ++downs; }
    int action(ToolkitEvent*) override { return ++actions; }
    int downs = 0;
    int actions = 0;
};

TEST_F(EventTest, HandlerMayDeleteItsOwnComponent) {
    auto* parent = new Counting();
    parent->setHostWindow(host);
    int deleted = 0;
    auto* doomed = new SelfDeleting(&deleted);
    parent->add("", doomed, "doomed");
    const HWND w = doomed->getWindow();
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_EQ(parent->downs, 1);
    Pump();
    EXPECT_EQ(parent->actions, 0);
    delete parent;
}

TEST_F(EventTest, HoverTimerReportsTheExit) {
    zl::TestClock::Enable();
    const HWND w = child->getWindow();
    RECT r{};
    GetWindowRect(w, &r);
    SetCursorPos(r.left + 5, r.top + 5);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(child->windowWrapper().hoverTimer, kHoverTimerId);
    zl::TestClock::Advance(25);
    Pump();
    EXPECT_EQ(last(TE_MOUSE_EXIT), nullptr);
    SetCursorPos(r.right + 20, r.bottom + 20);
    zl::TestClock::Advance(25);
    Pump();
    const ToolkitEvent* exit = last(TE_MOUSE_EXIT);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->detail3, r.right + 20);
    EXPECT_EQ(exit->detail1, r.bottom + 20);
    EXPECT_EQ(child->windowWrapper().hoverTimer, 0u);
    zl::TestClock::Disable();
}

}  // namespace
}  // namespace toolkit
