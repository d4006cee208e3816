// The headless window system: message order of creation and destruction,
// state changes that send messages only on a real change, geometry, scroll
// clamping, focus and capture, injected input, paint synthesis, timers on the
// test clock, cross-thread sends, dialogs and the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/commctrl.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

// Drives the headless window system through its public calls and checks the messages it sends.
// Test classes whose procedure is LogProc, or forwards to it, append chosen messages to a
// mutex-guarded global log, which Take drains and Msgs reduces to message ids for one window. Each
// WindowTest test creates windows through Top and Child and drains the log to forget setup
// traffic. It then acts and drains the log again to compare exact sequences, or reads state back
// directly. The fixture clears the log before each test and destroys what Top made afterwards, so
// no test sees another's messages.
struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Guards gLog, because procedures of windows owned by UiThread and CreateThread threads append to
// it while the test thread reads it.
std::mutex gLogLock;
std::vector<Logged> gLog;
// When true, Interesting admits every message, not just the listed ones, so a test could see the
// full traffic.
bool gLogAll = false;

// Keeps the log to the messages the tests assert on; paint, hit-test and other traffic is dropped
// unless gLogAll is set, so exact sequence comparisons stay short and stable.
bool Interesting(UINT msg) {
    switch (msg) {
    case WM_NCCREATE: case WM_CREATE: case WM_DESTROY: case WM_NCDESTROY: case WM_SIZE: case WM_MOVE:
    case WM_SHOWWINDOW: case WM_ENABLE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_CAPTURECHANGED:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_MOUSEMOVE:
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_TIMER: case WM_USER:
    case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_SYSCHAR:
    case WM_WINDOWPOSCHANGED: case WM_ACTIVATE: case WM_VSCROLL: case WM_NCLBUTTONDOWN:
        return true;
    default: return gLogAll;
    }
}

// Shared procedure for the test classes: records the message if Interesting admits it, then lets
// DefWindowProcA do the default work (painting, erasing, scroll bars, dialog-free defaults) that
// several tests depend on.
LRESULT LogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Interesting(msg)) {
        std::lock_guard g(gLogLock);
        gLog.push_back({hwnd, msg, wParam, lParam});
    }
    // Answers with the id of the thread running the procedure, which is how the cross-thread tests
    // prove where a sent message was handled; the message is still logged before returning.
    if (msg == WM_USER + 1) return LRESULT(GetCurrentThreadId());
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Drains the whole log even when filtering: entries of other messages are discarded, not kept, so
// Take(WM_X) also forgets everything else logged so far. An argument of 0 means no filter, so
// WM_NULL cannot be selected.
std::vector<Logged> Take(UINT only = 0) {
    std::lock_guard g(gLogLock);
    std::vector<Logged> out;
    for (const Logged& l : gLog)
        if (!only || l.msg == only) out.push_back(l);
    gLog.clear();
    return out;
}

// Keeps log order; with a window given, only that window's messages remain, which lets a test
// ignore what parents or siblings received.
std::vector<UINT> Msgs(const std::vector<Logged>& log, HWND only = 0) {
    std::vector<UINT> out;
    for (const Logged& l : log)
        if (!only || l.hwnd == only) out.push_back(l.msg);
    return out;
}

// Fixture that owns every window made through Top and gives each test an empty log.
class WindowTest : public ::testing::Test {
protected:
    // Registers the two logging classes once for the whole suite. ZlTestLog has CS_DBLCLKS, 16
    // window extra bytes, the arrow cursor and the COLOR_WINDOW brush; ZlTestPlain has no double
    // clicks, no extra bytes, no cursor and the COLOR_BTNFACE brush. Tests compare against these
    // choices, for example the 16 bytes in the window-long test.
    static void SetUpTestSuite() {
        WNDCLASSA wc{CS_DBLCLKS, LogProc, 0, 16, 0, 0, LoadCursorA(0, IDC_ARROW), HBRUSH(COLOR_WINDOW + 1), nullptr,
                     "ZlTestLog"};
        RegisterClassA(&wc);
        WNDCLASSA plain{0, LogProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "ZlTestPlain"};
        RegisterClassA(&plain);
    }
    // Drains whatever earlier activity left in the log after resetting the injected input, so the
    // first Take in a test sees only that test's messages.
    void SetUp() override {
        zl::input::Reset();
        Take();
    }
    // Only windows from Top are destroyed here, and children go with their parents; pumping
    // afterwards lets queued and paint messages run now rather than in the next test, and the
    // final Take discards them.
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        zl::PumpMessages();
        Take();
    }
    // Places every top-level window at screen position 10,20; coordinate tests add these numbers,
    // for example 10 + 30 + 2 for a child at 30 with a client edge.
    HWND Top(int w = 200, int h = 150, DWORD style = WS_POPUP | WS_VISIBLE, DWORD ex = 0) {
        HWND hwnd = CreateWindowExA(ex, "ZlTestLog", "top", style, 10, 20, w, h, 0, 0, 0, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    // The id travels in the HMENU argument as child control ids do; children are not recorded in
    // made_ because destroying the parent destroys them.
    HWND Child(HWND parent, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE, int id = 0,
               const char* cls = "ZlTestLog") {
        return CreateWindowExA(0, cls, "child", style, x, y, w, h, parent, HMENU(id), 0, nullptr);
    }
    std::vector<HWND> made_;
};

// The suite already registered ZlTestLog, so a second registration fails; lookups and creation
// match the name in any case, while GetClassNameA reports the spelling given at registration.
TEST_F(WindowTest, ClassNamesIgnoreCaseAndRegisterOnce) {
    WNDCLASSA wc{0, DefWindowProcA, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestLog"};
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    WNDCLASSEXA info{};
    EXPECT_TRUE(GetClassInfoExA(0, "zltestLOG", &info));
    EXPECT_EQ(info.lpfnWndProc, &LogProc);
    HWND h = CreateWindowExA(0, "ZLTESTLOG", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    EXPECT_TRUE(IsWindow(h));
    char name[32];
    GetClassNameA(h, name, sizeof name);
    EXPECT_STREQ(name, "ZlTestLog");
    DestroyWindow(h);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u);
    // A WS_CHILD window needs a parent, so creation fails and returns 0.
    EXPECT_EQ(CreateWindowExA(0, "ZlTestLog", "", WS_CHILD, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u);  // child without parent
}

TEST_F(WindowTest, CreationAndDestructionOrder) {
    HWND top = Top(200, 150, WS_POPUP);
    HWND a = Child(top, 0, 0, 50, 50);
    HWND a1 = Child(a, 0, 0, 10, 10);
    HWND b = Child(top, 60, 0, 50, 50);
    // Top lacks WS_VISIBLE, so its sequence stops at WM_MOVE with no WM_SHOWWINDOW, while every
    // child is visible.
    auto log = Take();
    // Each window: WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, then WM_SHOWWINDOW for WS_VISIBLE.
    EXPECT_EQ(Msgs(log, top), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    std::vector<UINT> forChild = Msgs(log, a1);
    // a1 may receive further logged messages after its first five, so only that prefix is
    // compared.
    ASSERT_GE(forChild.size(), 5u);
    EXPECT_EQ(std::vector<UINT>(forChild.begin(), forChild.begin() + 5),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    // The first child created is first in GW_CHILD order and the next one follows it through
    // GW_HWNDNEXT.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);  // creation order is z-order from the top
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    DestroyWindow(top);
    auto destroy = Take();
    std::vector<std::pair<HWND, UINT>> seq;
    for (const Logged& l : destroy)
        if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) seq.push_back({l.hwnd, l.msg});
    // WM_DESTROY goes parent first in pre-order (top, a, a1, b); WM_NCDESTROY goes children first
    // in post-order (a1, a, b, top), so a parent outlives its children's final message.
    std::vector<std::pair<HWND, UINT>> want{{top, WM_DESTROY},  {a, WM_DESTROY},     {a1, WM_DESTROY},
                                            {b, WM_DESTROY},    {a1, WM_NCDESTROY},  {a, WM_NCDESTROY},
                                            {b, WM_NCDESTROY},  {top, WM_NCDESTROY}};
    EXPECT_EQ(seq, want);
    for (HWND h : {top, a, a1, b}) EXPECT_FALSE(IsWindow(h));
}

// Refuses creation by answering WM_CREATE with -1 before LogProc runs, which is why WM_CREATE
// itself never reaches the log.
LRESULT RefuseCreate(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return -1;
    return LogProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, CreateFailingWithMinusOneDestroysTheWindow) {
    WNDCLASSA wc{0, RefuseCreate, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestRefuse"};
    RegisterClassA(&wc);
    // A refused creation returns 0, but the window already exists, so it still receives WM_DESTROY
    // and WM_NCDESTROY after WM_NCCREATE.
    EXPECT_EQ(CreateWindowExA(0, "ZlTestRefuse", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0u);
    auto log = Take();
    EXPECT_EQ(Msgs(log), (std::vector<UINT>{WM_NCCREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowTest, ShowAndEnableSendMessagesOnlyOnChange) {
    HWND top = Top(100, 100, WS_POPUP);
    Take();
    // ShowWindow returns the previous visibility; hiding a hidden window returns FALSE and sends
    // nothing.
    EXPECT_FALSE(ShowWindow(top, SW_HIDE));  // already hidden: nothing
    EXPECT_TRUE(Take(WM_SHOWWINDOW).empty());
    // Previously hidden, so FALSE again, but this time the state changes and exactly one
    // WM_SHOWWINDOW is sent.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_EQ(Take(WM_SHOWWINDOW).size(), 1u);
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(Take(WM_SHOWWINDOW).empty());
    EXPECT_TRUE(IsWindowVisible(top));
    // EnableWindow returns nonzero only when the window was disabled before the call; enabling an
    // enabled window returns FALSE and sends no WM_ENABLE.
    EXPECT_FALSE(EnableWindow(top, TRUE));  // was enabled: nothing
    EXPECT_TRUE(Take(WM_ENABLE).empty());
    EXPECT_FALSE(EnableWindow(top, FALSE));
    auto en = Take(WM_ENABLE);
    ASSERT_EQ(en.size(), 1u);
    // WM_ENABLE carries the new state in wParam, 0 for disabled.
    EXPECT_EQ(en[0].wParam, 0u);
    EXPECT_TRUE(EnableWindow(top, FALSE));
    EXPECT_TRUE(Take(WM_ENABLE).empty());
    EXPECT_FALSE(IsWindowEnabled(top));
    // A hidden parent hides its children without changing their style.
    HWND c = Child(top, 0, 0, 10, 10);
    // IsWindowVisible looks at the ancestors too, so c reads as hidden while its own WS_VISIBLE
    // bit stays set.
    ShowWindow(top, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(c));
    EXPECT_TRUE(GetWindowLongA(c, GWL_STYLE) & LONG(WS_VISIBLE));
}

TEST_F(WindowTest, ClientAreaExcludesFramesAndScrollBars) {
    // Width of a vertical scroll bar; the cases also subtract it from the height for a horizontal
    // bar.
    const int sb = GetSystemMetrics(SM_CXVSCROLL);
    struct Case {
        DWORD style, ex;
        LONG cw, ch;
    } cases[] = {
        {0, 0, 100, 80},
        {WS_BORDER, 0, 98, 78},
        {0, WS_EX_CLIENTEDGE, 96, 76},
        {WS_BORDER, WS_EX_CLIENTEDGE, 94, 74},
        {WS_VSCROLL, 0, 100 - sb, 80},
        {WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE, 96 - sb, 76 - sb},
    };
    HWND top = Top(300, 300);
    for (const Case& k : cases) {
        HWND c = CreateWindowExA(k.ex, "ZlTestLog", "", WS_CHILD | WS_VISIBLE | k.style, 5, 7, 100, 80, top, 0, 0,
                                 nullptr);
        RECT rc;
        GetClientRect(c, &rc);
        EXPECT_EQ(rc.right, k.cw) << std::hex << k.style << " " << k.ex;
        EXPECT_EQ(rc.bottom, k.ch) << std::hex << k.style << " " << k.ex;
        RECT wr;
        GetWindowRect(c, &wr);
        RECT tr;
        GetWindowRect(top, &tr);
        // Top is a frameless popup, so its window rect starts where its client area starts and the
        // child's offset is just its 5 px x position.
        EXPECT_EQ(wr.left - tr.left, 5);
        EXPECT_EQ(wr.right - wr.left, 100);
        DestroyWindow(c);
    }
    // Coordinates between windows.
    HWND inner = CreateWindowExA(WS_EX_CLIENTEDGE, "ZlTestLog", "", WS_CHILD | WS_VISIBLE, 30, 40, 50, 50, top, 0,
                                 0, nullptr);
    POINT p{0, 0};
    ClientToScreen(inner, &p);
    // 10 from the top window's screen x, 30 from the child's position, 2 from the client edge; y
    // is 20 + 40 + 2 the same way.
    EXPECT_EQ(p.x, 10 + 30 + 2);
    EXPECT_EQ(p.y, 20 + 40 + 2);
    POINT q{1, 1};
    // Maps inner's client point 1,1 into top's client space: 1 + 30 + 2 = 33. The return packs the
    // x shift in the low word and the y shift in the high word, here 32 and 42.
    int shift = MapWindowPoints(inner, top, &q, 1);
    EXPECT_EQ(q.x, 33);
    EXPECT_EQ(q.y, 43);
    EXPECT_EQ(SHORT(LOWORD(DWORD(shift))), 32);
    // Maps the screen point made above back to inner's client origin.
    ScreenToClient(inner, &p);
    EXPECT_EQ(p.x, 0);
}

TEST_F(WindowTest, SetWindowPosSendsMoveAndSize) {
    HWND top = Top();
    HWND c = Child(top, 0, 0, 20, 20);
    Take();
    SetWindowPos(c, 0, 5, 6, 30, 40, SWP_NOZORDER);
    auto log = Take();
    // Moving and resizing in one call sends WM_WINDOWPOSCHANGED first, then WM_MOVE, then WM_SIZE.
    EXPECT_EQ(Msgs(log, c), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    // The last entry is WM_SIZE; the child has no frame, so its client size is the 30x40 given.
    EXPECT_EQ(log.back().lParam, MAKELPARAM(30, 40));
    SetWindowPos(c, 0, 9, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // With SWP_NOSIZE only the position changes, so no WM_SIZE follows.
    EXPECT_EQ(Msgs(Take(), c), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_MOVE}));
    // A batch applies at the end.
    HDWP batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, c, 0, 1, 2, 3, 4, SWP_NOZORDER);
    ASSERT_NE(batch, 0u);
    RECT before;
    // Deferred positions are held until EndDeferWindowPos: the window is still 30 wide after
    // DeferWindowPos accepted the entry.
    GetWindowRect(c, &before);
    EXPECT_EQ(before.right - before.left, 30);
    EXPECT_TRUE(EndDeferWindowPos(batch));
    RECT after;
    GetClientRect(c, &after);
    EXPECT_EQ(after.right, 3);
    EXPECT_EQ(after.bottom, 4);
    // A batch entry for a window that does not exist ends the batch.
    HDWP bad = BeginDeferWindowPos(1);
    // DeferWindowPos returns 0 when the handle names no window, which ends the batch.
    EXPECT_EQ(DeferWindowPos(bad, 0x7777776, 0, 0, 0, 1, 1, 0), 0u);
}

TEST_F(WindowTest, SubclassingThroughWindowLongAndCallWindowProc) {
    // Static because Sub::Proc is a plain function pointer with no captures; the subclass reaches
    // the previous procedure and its counter only through statics.
    static WNDPROC previous = nullptr;
    static int seen = 0;
    struct Sub {
        // Handles WM_USER + 5 itself and passes everything else to the procedure it replaced
        // through CallWindowProcA.
        static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_USER + 5) {
                ++seen;
                return 42;
            }
            return CallWindowProcA(previous, h, m, w, l);
        }
    };
    HWND top = Top();
    // Setting GWLP_WNDPROC returns the procedure it replaced, which the subclass must keep in
    // order to forward.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Sub::Proc)));
    EXPECT_EQ(previous, &LogProc);
    EXPECT_EQ(SendMessageA(top, WM_USER + 5, 0, 0), 42);
    // Not handled by Sub::Proc, so it goes on to LogProc, whose answer is the thread id.
    EXPECT_EQ(SendMessageA(top, WM_USER + 1, 0, 0), LRESULT(GetCurrentThreadId()));  // reaches LogProc
    EXPECT_EQ(seen, 1);
    SetWindowLongPtrA(top, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtrA(top, GWLP_USERDATA), 1234);
    // Offset 8 lies inside the 16 extra bytes ZlTestLog reserves, from 8 up to 16.
    SetWindowLongPtrA(top, 8, 99);  // window extra bytes
    EXPECT_EQ(GetWindowLongPtrA(top, 8), 99);
    // Offset 16 starts beyond those 16 bytes, so the read returns 0.
    EXPECT_EQ(GetWindowLongPtrA(top, 16), 0);  // past the extra bytes
    // WS_CHILD without WS_VISIBLE: the child is hidden, yet GetDlgItem still finds it by id 77.
    HWND c = Child(top, 0, 0, 5, 5, WS_CHILD, 77);
    EXPECT_EQ(GetDlgItem(top, 77), c);
    EXPECT_EQ(GetDlgCtrlID(c), 77);
    EXPECT_EQ(GetParent(c), top);
    EXPECT_TRUE(IsChild(top, c));
    SetWindowTextA(c, "Hello");
    char buf[4];
    // A 4-byte buffer holds three characters and the terminator; the return counts only copied
    // characters, while GetWindowTextLengthA reports all 5.
    EXPECT_EQ(GetWindowTextA(c, buf, sizeof buf), 3);  // truncated to the buffer
    EXPECT_STREQ(buf, "Hel");
    EXPECT_EQ(GetWindowTextLengthA(c), 5);
}

TEST_F(WindowTest, ScrollInfoClampsLikeWindows) {
    HWND top = Top(200, 200);
    HWND c = Child(top, 0, 0, 100, 100, WS_CHILD | WS_VISIBLE);
    struct Case {
        int min, max;
        UINT page;
        int pos;
        int wantPos;
        UINT wantPage;
        bool shown;
    } cases[] = {
        {0, 100, 10, 50, 50, 10, true},
        {0, 100, 10, 95, 91, 10, true},    // max - page + 1
        {0, 100, 0, 150, 100, 0, true},    // page 0 counts as 1
        {0, 100, 10, -5, 0, 10, true},
        {0, 9, 20, 5, 0, 10, false},       // page larger than the range: clamped, bar hidden
        {10, 20, 11, 15, 10, 11, false},
        {5, 5, 0, 7, 5, 0, false},
    };
    for (const Case& k : cases) {
        SCROLLINFO si{sizeof si, SIF_ALL, k.min, k.max, k.page, k.pos, 0};
        EXPECT_EQ(SetScrollInfo(c, SB_VERT, &si, TRUE), k.wantPos) << k.min << ".." << k.max << " p" << k.page;
        SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(c, SB_VERT, &got));
        EXPECT_EQ(got.nPos, k.wantPos);
        EXPECT_EQ(got.nPage, k.wantPage);
        // With no SIF_DISABLENOSCROLL, a range the page covers removes WS_VSCROLL from the style
        // instead of disabling the bar.
        EXPECT_EQ((GetWindowLongA(c, GWL_STYLE) & LONG(WS_VSCROLL)) != 0, k.shown);
        RECT rc;
        GetClientRect(c, &rc);
        // The client area narrows by the bar width only while the bar is shown.
        EXPECT_EQ(rc.right, k.shown ? 100 - GetSystemMetrics(SM_CXVSCROLL) : 100);
    }
    // SIF_DISABLENOSCROLL keeps the bar in the style, disabled, even though the page of 10 covers
    // the range 0..5.
    SCROLLINFO keep{sizeof keep, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 5, 10, 0, 0};
    SetScrollInfo(c, SB_HORZ, &keep, TRUE);
    EXPECT_TRUE(GetWindowLongA(c, GWL_STYLE) & LONG(WS_HSCROLL));  // kept (disabled) instead of hidden
    // No SIF_POS here, so the position left by the last case (5) stays while the range and page
    // change.
    SCROLLINFO r{sizeof r, SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0};
    SetScrollInfo(c, SB_VERT, &r, TRUE);
    // SetScrollPos returns the old position, 5, and clamps 200 to 100 - 10 + 1 = 91.
    EXPECT_EQ(SetScrollPos(c, SB_VERT, 200, TRUE), 5);  // the position the last case left
    EXPECT_EQ(GetScrollPos(c, SB_VERT), 91);
    Take();
}

TEST_F(WindowTest, FocusAndCaptureMessages) {
    HWND top = Top();
    HWND a = Child(top, 0, 0, 10, 10), b = Child(top, 20, 0, 10, 10);
    SetFocus(a);
    Take();
    // SetFocus returns the previous focus window.
    EXPECT_EQ(SetFocus(b), a);
    auto log = Take();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hwnd, a);
    EXPECT_EQ(log[0].msg, UINT(WM_KILLFOCUS));
    // Each focus message names the other window in wParam: KILLFOCUS the gaining one, SETFOCUS the
    // losing one, and the kill comes first.
    EXPECT_EQ(log[0].wParam, WPARAM(b));
    EXPECT_EQ(log[1].hwnd, b);
    EXPECT_EQ(log[1].msg, UINT(WM_SETFOCUS));
    EXPECT_EQ(log[1].wParam, WPARAM(a));
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(SetFocus(b), b);  // no change, no messages
    EXPECT_TRUE(Take().empty());
    // Disabling the focus window takes the focus away.
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), 0u);
    EnableWindow(b, TRUE);
    Take();
    // SetCapture returns the previous capture window, none at first.
    EXPECT_EQ(SetCapture(a), 0u);
    EXPECT_EQ(SetCapture(b), a);
    auto cap = Take(WM_CAPTURECHANGED);
    ASSERT_EQ(cap.size(), 1u);
    EXPECT_EQ(cap[0].hwnd, a);
    // The window losing capture gets WM_CAPTURECHANGED with the new capture window in lParam.
    EXPECT_EQ(cap[0].lParam, LPARAM(b));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), 0u);
    // Releasing capture sends one more WM_CAPTURECHANGED, to b.
    EXPECT_EQ(Take(WM_CAPTURECHANGED).size(), 1u);
    // Destroying the focus window hands the focus to its parent.
    SetFocus(a);
    // Unlike disabling, destroying the focus window moves the focus to its parent.
    DestroyWindow(a);
    EXPECT_EQ(GetFocus(), top);
}

// A visible child that dies with the focus is hidden first, so the focus goes
// to its parent and keys keep arriving; with no focus window at all, keys
// reach the active window as system keys.
TEST_F(WindowTest, DestroyingTheFocusChildKeepsTheKeyboardAlive) {
    HWND top = Top();
    HWND page = Child(top, 0, 0, 100, 100);
    HWND button = Child(page, 0, 0, 10, 10);
    SetFocus(button);
    Take();
    DestroyWindow(button);
    auto log = Take();
    EXPECT_EQ(GetFocus(), page);
    std::vector<UINT> toButton = Msgs(log, button);
    ASSERT_FALSE(toButton.empty());
    // The WM_SHOWWINDOW of the hide precedes WM_DESTROY in the button's log.
    EXPECT_EQ(toButton.front(), UINT(WM_SHOWWINDOW));  // hidden before it is destroyed
    EXPECT_EQ(Msgs(log, page), (std::vector<UINT>{WM_SETFOCUS}));
    zl::input::Key('A');
    // The injected key produces down, character and up messages at the new focus window.
    EXPECT_EQ(Msgs(Take(), page), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));

    // A hidden child holding the focus leaves none behind; nor does a whole tree.
    HWND hidden = Child(page, 0, 0, 10, 10, WS_CHILD);
    SetFocus(hidden);
    DestroyWindow(hidden);
    EXPECT_EQ(GetFocus(), 0u);
    ASSERT_EQ(GetActiveWindow(), top);
    Take();
    zl::input::Key('A');
    auto keys = Take();
    // With no focus window, the active top-level window receives the key as WM_SYSKEYDOWN,
    // WM_SYSCHAR and WM_SYSKEYUP.
    EXPECT_EQ(Msgs(keys, top), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP}));
    ASSERT_EQ(keys.size(), 3u);
    // Nothing else was logged, so the three entries are all top's, and the key-down carries the
    // virtual key 'A'.
    EXPECT_EQ(keys[0].wParam, WPARAM('A'));
}

// A disabled window, and every window inside it, takes neither the focus nor
// the mouse nor keys: a modal box's disabled owner hears nothing.
TEST_F(WindowTest, DisabledWindowsTakeNoInput) {
    HWND top = Top();
    HWND panel = Child(top, 0, 0, 100, 100);
    HWND inner = Child(panel, 0, 0, 20, 20);
    HWND other = Child(top, 120, 0, 20, 20);
    SetFocus(other);
    EnableWindow(panel, FALSE);
    Take();
    for (HWND h : {panel, inner}) {
        // SetFocus refuses panel and also inner, whose ancestor is disabled, returning 0 and
        // leaving the focus on other.
        EXPECT_EQ(SetFocus(h), 0u);
        EXPECT_EQ(GetFocus(), other);
    }
    EXPECT_TRUE(Take().empty());
    // A click over the disabled panel goes to its enabled parent, never inside.
    zl::input::Click(top, 5, 5);
    auto clicks = Take();
    EXPECT_TRUE(Msgs(clicks, panel).empty());
    EXPECT_TRUE(Msgs(clicks, inner).empty());
    EXPECT_EQ(Msgs(clicks, top), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));

    // The owner of a modal box: disabled while the box is up.
    SetFocus(0);
    ASSERT_EQ(GetActiveWindow(), top);
    EnableWindow(top, FALSE);
    Take();
    zl::input::Click(top, 150, 100);
    zl::input::Key('A');
    zl::input::Chars("b");
    EXPECT_TRUE(Take().empty());
    EnableWindow(top, TRUE);
}

TEST_F(WindowTest, ClicksGoToTheDeepestEnabledVisibleChild) {
    HWND top = Top(200, 200);
    HWND panel = Child(top, 10, 10, 100, 100);
    HWND button = Child(panel, 5, 5, 20, 20);
    HWND hidden = Child(panel, 50, 50, 20, 20, WS_CHILD);
    HWND disabled = Child(panel, 5, 50, 20, 20, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    Take();
    // Top's client 20,20 minus panel at 10,10 and button at 5,5 lands at button 5,5.
    zl::input::Click(top, 20, 20);  // inside button (panel 10,10 + button 5,5)
    auto log = Take();
    std::vector<UINT> got = Msgs(log, button);
    EXPECT_EQ(got, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    ASSERT_GE(log.size(), 2u);
    // log[0] is the move, so log[1] is the button-down, carrying the target's client coordinates
    // and MK_LBUTTON.
    EXPECT_EQ(log[1].lParam, MAKELPARAM(5, 5));  // client coordinates of the target
    EXPECT_EQ(log[1].wParam & MK_LBUTTON, MK_LBUTTON);
    // Panel client 55,55 lies in the hidden child's area 50..70; a hidden child is skipped, so
    // panel gets the click.
    zl::input::Click(top, 65, 65);  // over the hidden child: the panel gets it
    EXPECT_FALSE(Msgs(Take(), panel).empty());
    // Panel client 10,55 lies in the disabled child's 5..25 by 50..70; disabled children are
    // skipped as well.
    zl::input::Click(top, 20, 65);  // over the disabled child: the panel gets it
    auto dis = Take();
    EXPECT_TRUE(Msgs(dis, disabled).empty());
    EXPECT_FALSE(Msgs(dis, panel).empty());
    (void)hidden;
    // With capture, messages go to the capture window, in its coordinates, signed.
    SetCapture(button);
    Take();
    zl::input::MoveTo(top, 0, 0);
    auto moves = Take(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, button);
    // Top's 0,0 is 10 + 5 left of the button's client origin, so x is -15, which GET_X_LPARAM
    // reads back as negative.
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), -15);
    ReleaseCapture();
}

TEST_F(WindowTest, PressesOnAScrollBarBecomeScrollMessages) {
    HWND top = Top(200, 200);
    HWND c = Child(top, 0, 0, 100, 100);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
    // A page of 10 out of 0..99 needs a bar, so WS_VSCROLL is added and the bar occupies the
    // child's right edge.
    SetScrollInfo(c, SB_VERT, &si, TRUE);
    Take();
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    struct Case {
        int y;
        WORD code;
    } cases[] = {{5, SB_LINEUP}, {95, SB_LINEDOWN}, {70, SB_PAGEDOWN}};
    for (const Case& k : cases) {
        // The child has no frame and sits at 0,0 in top, so top's client x of 100 - bar/2 is the
        // middle of the bar.
        zl::input::Click(top, 100 - bar / 2, k.y);  // window coordinates of the bar (no frame)
        auto log = Take(WM_VSCROLL);
        ASSERT_EQ(log.size(), 2u) << k.y;
        EXPECT_EQ(LOWORD(log[0].wParam), k.code) << k.y;
        // Each press yields its action code on the press and SB_ENDSCROLL on the release: exactly
        // two WM_VSCROLL.
        EXPECT_EQ(LOWORD(log[1].wParam), SB_ENDSCROLL);
    }
    // The client area still gets client messages.
    zl::input::Click(top, 10, 10);
    // A click left of the bar in the same child is an ordinary client click.
    EXPECT_EQ(Take(WM_LBUTTONDOWN).size(), 1u);
}

// What the bar says of its parts is where presses land: along the bar at
// several thumb positions, the part a press makes a step of is the part
// GetScrollBarInfo places under it; a bar hidden or disabled says so.
TEST_F(WindowTest, ScrollBarInfoPlacesThePartsPressesLandOn) {
    HWND top = Top(200, 200);
    HWND c = Child(top, 0, 0, 100, 100);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
    SetScrollInfo(c, SB_VERT, &si, TRUE);
    // Middle of the bar in top's client coordinates, which equal the child's window coordinates
    // here.
    const int x = 100 - GetSystemMetrics(SM_CXVSCROLL) / 2;
    for (int pos : {0, 45, 90}) {
        SetScrollPos(c, SB_VERT, pos, TRUE);
        SCROLLBARINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetScrollBarInfo(c, OBJID_VSCROLL, &info));
        EXPECT_EQ(info.rgstate[0], 0u);
        POINT origin{0, 0};
        ClientToScreen(top, &origin);
        // The bar starts at top's client origin, so a bar offset y is also the click's y in top
        // coordinates.
        EXPECT_EQ(info.rcScrollBar.top, origin.y);
        EXPECT_EQ(info.rcScrollBar.bottom - info.rcScrollBar.top, 100);
        EXPECT_LT(info.xyThumbTop, info.xyThumbBottom);
        for (int y = 0; y < 100; y += 3) {
            const int length = info.rcScrollBar.bottom - info.rcScrollBar.top;
            // Expected part from the reported layout: arrows take dxyLineButton at each end, the
            // thumb spans xyThumbTop to xyThumbBottom, and the spaces between are page areas.
            const WORD part = y < info.dxyLineButton             ? WORD(SB_LINEUP)
                              : y >= length - info.dxyLineButton ? WORD(SB_LINEDOWN)
                              : y < info.xyThumbTop              ? WORD(SB_PAGEUP)
                              : y >= info.xyThumbBottom          ? WORD(SB_PAGEDOWN)
                                                                 : WORD(SB_THUMBTRACK);
            Take();
            zl::input::Click(top, x, y);
            auto log = Take(WM_VSCROLL);
            ASSERT_FALSE(log.empty()) << pos << " " << y;
            EXPECT_EQ(LOWORD(log[0].wParam), part) << pos << " " << y;
            // Puts the thumb back at pos after each press, so every press in the pass is judged
            // against the info read before the inner loop.
            SetScrollPos(c, SB_VERT, pos, TRUE);
        }
    }
    EnableScrollBar(c, SB_VERT, ESB_DISABLE_BOTH);
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetScrollBarInfo(c, OBJID_VSCROLL, &info));
    // ESB_DISABLE_BOTH shows as STATE_SYSTEM_UNAVAILABLE, and after ShowScrollBar(FALSE) the same
    // bar reports STATE_SYSTEM_INVISIBLE.
    EXPECT_EQ(info.rgstate[0], STATE_SYSTEM_UNAVAILABLE);
    ShowScrollBar(c, SB_VERT, FALSE);
    ASSERT_TRUE(GetScrollBarInfo(c, OBJID_VSCROLL, &info));
    EXPECT_EQ(info.rgstate[0], STATE_SYSTEM_INVISIBLE);
}

// Each WM_VSCROLL with the track position the bar reported while it ran.
std::vector<std::pair<WPARAM, int>> gTrack;

// Procedure of ZlTestTrack: records every WM_VSCROLL in gTrack with the nTrackPos read while it is
// handled, and logs nothing to gLog.
LRESULT TrackLogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_VSCROLL) {
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd, SB_VERT, &si);
        gTrack.push_back({wParam, si.nTrackPos});
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, DraggingTheThumbTracksTheMouseAndEndsAtTheRelease) {
    WNDCLASSA wc{0, TrackLogProc, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestTrack"};
    RegisterClassA(&wc);
    HWND top = Top(200, 200);
    HWND c = Child(top, 0, 0, 100, 100, WS_CHILD | WS_VISIBLE, 0, "ZlTestTrack");
    // 0..99 with a page of 10: the thumb (8 px) runs over 60 px for positions 0..90.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
    SetScrollInfo(c, SB_VERT, &si, TRUE);
    // nTrackPos starts at -1, so the check shows that GetScrollInfo wrote the field.
    SCROLLINFO probe{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, -1};
    SetScrollPos(c, SB_VERT, 8, TRUE);
    ASSERT_TRUE(GetScrollInfo(c, SB_VERT, &probe));
    // Outside a drag, the track position equals the scroll position.
    EXPECT_EQ(probe.nTrackPos, 8);  // outside a drag: the position
    SetScrollPos(c, SB_VERT, 0, TRUE);
    const int x = 100 - GetSystemMetrics(SM_CXVSCROLL) / 2;
    // Arrows are bar-wide but at most 50 px, since two of them must fit in the 100 px bar.
    const int arrow = std::min(GetSystemMetrics(SM_CXVSCROLL), 50);
    const int grip = arrow + 4;  // inside the thumb at position 0
    gTrack.clear();
    zl::input::Press(top, x, grip);
    // Pressing on the thumb gives the bar's window the capture for the drag.
    EXPECT_EQ(GetCapture(), c);
    zl::input::MoveTo(top, x, grip + 30);
    // Far past the bar the track position clamps to the last position, 90; the sideways offset
    // does not matter during a drag.
    zl::input::MoveTo(top, x + 40, grip + 500);  // beyond the bar: the last position
    zl::input::MoveTo(top, x, grip + 20);
    // Releasing well outside the bar ends the drag at the position of the last move, not at the
    // release point.
    zl::input::Release(top, x + 60, grip + 20);
    // The thumb's free run: the bar less its arrows and the thumb.
    const int track = 100 - 2 * arrow, free = track - std::max(8, track * 10 / 100);
    // Rounds moved pixels into the 0..90 range: with 16-px arrows, track 68, thumb 8, free 60,
    // at(30) = (2700 + 30) / 60 = 45 and at(20) = (1800 + 30) / 60 = 30.
    auto at = [&](int moved) { return std::clamp((moved * 90 + free / 2) / free, 0, 90); };
    struct Want {
        WORD code;
        int pos;
    } want[] = {{SB_THUMBTRACK, 0}, {SB_THUMBTRACK, at(30)}, {SB_THUMBTRACK, 90},
                {SB_THUMBTRACK, at(20)}, {SB_THUMBPOSITION, at(20)}, {SB_ENDSCROLL, 0}};
    ASSERT_EQ(gTrack.size(), std::size(want));
    for (std::size_t i = 0; i < gTrack.size(); ++i) {
        EXPECT_EQ(LOWORD(gTrack[i].first), want[i].code) << i;
        // The high word of wParam carries the position for thumb codes and 0 for SB_ENDSCROLL.
        EXPECT_EQ(HIWORD(gTrack[i].first), want[i].code == SB_ENDSCROLL ? 0 : want[i].pos) << i;
        if (want[i].code != SB_ENDSCROLL) { EXPECT_EQ(gTrack[i].second, want[i].pos) << i; }
    }
    EXPECT_EQ(GetCapture(), 0u);
    // The position is the window's to set; afterwards the track position is it again.
    EXPECT_EQ(GetScrollPos(c, SB_VERT), 0);
    ASSERT_TRUE(GetScrollInfo(c, SB_VERT, &probe));
    EXPECT_EQ(probe.nTrackPos, 0);
    // Later moves are the windows' own again.
    Take();
    // Capture ended with the release, so a move to top's 150,150 reaches top's LogProc again.
    zl::input::MoveTo(top, 150, 150);
    EXPECT_EQ(Take(WM_MOUSEMOVE).size(), 1u);
}

TEST_F(WindowTest, MouseMovesSetTheClassCursor) {
    WNDCLASSA wc{0, LogProc, 0, 0, 0, 0, LoadCursorA(0, IDC_CROSS), 0, nullptr, "ZlTestCross"};
    RegisterClassA(&wc);
    HWND top = Top(100, 100);
    // The child uses the cross cursor registered on ZlTestCross; top's class cursor is the arrow
    // from SetUpTestSuite.
    Child(top, 50, 50, 20, 20, WS_CHILD | WS_VISIBLE, 0, "ZlTestCross");
    zl::input::MoveTo(top, 55, 55);
    EXPECT_EQ(GetCursor(), LoadCursorA(0, IDC_CROSS));
    zl::input::MoveTo(top, 5, 5);
    EXPECT_EQ(GetCursor(), LoadCursorA(0, IDC_ARROW));
}

// Captures the mouse on button-down and releases it on button-up, then logs through LogProc.
LRESULT CaptureOnPress(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN) SetCapture(hwnd);
    if (msg == WM_LBUTTONUP) ReleaseCapture();
    return LogProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, DragKeepsTheCaptureWindowOutsideItsArea) {
    WNDCLASSA wc{0, CaptureOnPress, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestCapture"};
    RegisterClassA(&wc);
    HWND top = Top(200, 200);
    HWND grip = Child(top, 10, 10, 20, 20, WS_CHILD | WS_VISIBLE, 0, "ZlTestCapture");
    Take();
    // Drags from top's 15,15 to 150,5; the press lands in grip at 10..30, which captures the
    // mouse.
    zl::input::Drag(top, 15, 15, 150, 5, 3);
    auto log = Take();
    std::vector<UINT> got = Msgs(log, grip);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got.front(), UINT(WM_MOUSEMOVE));
    EXPECT_EQ(got[1], UINT(WM_LBUTTONDOWN));
    // Capture changes once, when ReleaseCapture runs on button-up, which sends WM_CAPTURECHANGED
    // to grip.
    EXPECT_EQ(std::count(got.begin(), got.end(), UINT(WM_CAPTURECHANGED)), 1);
    const Logged* up = nullptr;
    for (const Logged& l : log)
        if (l.msg == WM_LBUTTONUP) up = &l;
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->hwnd, grip);  // released outside, still delivered to the capture window
    // The release at top's 150,5 is 140,-5 in grip's client space, outside it but still delivered
    // there because of the capture.
    EXPECT_EQ(GET_X_LPARAM(up->lParam), 140);
    EXPECT_EQ(GET_Y_LPARAM(up->lParam), -5);
    // WM_LBUTTONUP reports the key state after the release, so MK_LBUTTON is clear.
    EXPECT_EQ(up->wParam & MK_LBUTTON, 0u);
    EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(WindowTest, ScrollBarFramesRedrawWithoutAClientPaint) {
    HWND top = Top(200, 200);
    HWND c = Child(top, 0, 0, 100, 100, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
    SetScrollInfo(c, SB_VERT, &si, TRUE);
    zl::PumpMessages();
    // A pixel one column inside the bar's left edge and one row below the top arrow, read in
    // window coordinates.
    const int x = 100 - GetSystemMetrics(SM_CXVSCROLL) + 1, y = GetSystemMetrics(SM_CYVSCROLL) + 1;
    // GetWindowDC covers the non-client area, so bar pixels can be read.
    HDC dc = GetWindowDC(c);
    EXPECT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255));  // the thumb's highlight edge at the top of the track
    SetScrollPos(c, SB_VERT, 90, TRUE);
    // Pumping lets the frame redraw run after the position change.
    zl::PumpMessages();
    EXPECT_EQ(GetPixel(dc, x, y), GetSysColor(COLOR_SCROLLBAR));  // the thumb moved down
    ReleaseDC(c, dc);
}

TEST_F(WindowTest, DoubleClickNeedsTheClassStyleAndTheTime) {
    // On the test clock, time passes only through Advance, so the double-click interval is exact.
    zl::TestClock::Enable();
    HWND top = Top(100, 100);
    HWND plain = Child(top, 50, 0, 40, 40, WS_CHILD | WS_VISIBLE, 0, "ZlTestPlain");
    Take();
    zl::input::DoubleClick(top, 10, 10);
    // The second press within the interval on a CS_DBLCLKS window becomes WM_LBUTTONDBLCLK in
    // place of a second WM_LBUTTONDOWN.
    EXPECT_EQ(Msgs(Take(), top), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE,
                                                    WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    zl::input::DoubleClick(top, 60, 10);  // the plain class has no CS_DBLCLKS
    EXPECT_TRUE(Take(WM_LBUTTONDBLCLK).empty());
    zl::input::Click(top, 10, 10);
    // Moves the clock one millisecond past the double-click interval, so the next click is a
    // single click.
    zl::TestClock::Advance(GetDoubleClickTime() + 1);
    zl::input::Click(top, 10, 10);  // too late for a double click
    EXPECT_TRUE(Take(WM_LBUTTONDBLCLK).empty());
    (void)plain;
    zl::TestClock::Disable();
}

TEST_F(WindowTest, KeysGoToTheFocusWindowAndUpdateKeyState) {
    HWND top = Top();
    HWND edit = Child(top, 0, 0, 10, 10);
    SetFocus(edit);
    Take();
    zl::input::KeyDown(VK_SHIFT);
    // GetKeyState is negative while the key is down and not negative after the release.
    EXPECT_LT(GetKeyState(int(VK_SHIFT)), 0);
    EXPECT_NE(GetAsyncKeyState(int(VK_SHIFT)) & 0x8000, 0);
    zl::input::Key('A');
    zl::input::KeyUp(VK_SHIFT);
    EXPECT_GE(GetKeyState(int(VK_SHIFT)), 0);
    auto chars = Take(WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].hwnd, edit);
    // The character comes out as 'A' because Shift was down when the key was translated.
    EXPECT_EQ(chars[0].wParam, WPARAM('A'));  // TranslateMessage saw Shift down
    zl::input::Chars("\xE0z");
    chars = Take(WM_CHAR);
    ASSERT_EQ(chars.size(), 2u);
    // The injected byte arrives as the unsigned value 0xE0, not as a negative char.
    EXPECT_EQ(chars[0].wParam, 0xE0u);
}

TEST_F(WindowTest, PaintIsSynthesisedFromTheUpdateRegion) {
    HWND top = Top(100, 100);
    zl::PumpMessages();  // the first paint
    Take();
    MSG m;
    // After the first paint the update region is empty, so no WM_PAINT is pending.
    EXPECT_FALSE(PeekMessageA(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    RECT rc{10, 10, 20, 30};
    InvalidateRect(top, &rc, TRUE);
    RECT upd;
    EXPECT_TRUE(GetUpdateRect(top, &upd, FALSE));
    // The update rect is exactly the invalidated rectangle.
    EXPECT_TRUE(EqualRect(&upd, &rc));
    // A filter of 0..0 takes any message; WM_PAINT comes from the update region, as nothing else
    // is queued.
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_PAINT));
    EXPECT_EQ(m.hwnd, top);
    DispatchMessageA(&m);  // DefWindowProc paints and validates
    EXPECT_FALSE(GetUpdateRect(top, &upd, FALSE));
    EXPECT_FALSE(PeekMessageA(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // The erase filled the area with the class brush (COLOR_WINDOW).
    HDC dc = GetDC(top);
    // The erase used the class brush of ZlTestLog, COLOR_WINDOW + 1.
    EXPECT_EQ(GetPixel(dc, 15, 15), GetSysColor(COLOR_WINDOW));
    ReleaseDC(top, dc);
    // ValidateRect removes the need.
    InvalidateRect(top, nullptr, FALSE);
    ValidateRect(top, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// Paints its whole client area red through an oversized rectangle, relying on the paint DC to clip
// it; other messages get the default procedure.
LRESULT PaintRed(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT all{-100, -100, 1000, 1000};  // the DC clips to the window
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &all, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, ChildrenPaintTheirPartOfTheTopLevelSurface) {
    WNDCLASSA wc{0, PaintRed, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestRed"};
    RegisterClassA(&wc);
    HWND top = Top(60, 40, WS_POPUP | WS_VISIBLE);  // without WS_CLIPCHILDREN its DC reads the children's pixels
    HWND red = CreateWindowExA(0, "ZlTestRed", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 5, 20, 10, top, 0, 0,
                               nullptr);
    // UpdateWindow paints the top and its red child onto the one shared surface.
    UpdateWindow(top);
    HDC dc = GetDC(top);
    // The child starts at 10,5 with a 1 px border, so its client spans 11..29 by 6..14 and 15,10
    // is red.
    EXPECT_EQ(GetPixel(dc, 15, 10), RGB(255, 0, 0));   // inside the child's client area
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0, 0, 0));      // the child's border
    EXPECT_EQ(GetPixel(dc, 35, 10), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(GetPixel(dc, 31, 10), GetSysColor(COLOR_WINDOW));  // nothing spilled out
    ReleaseDC(top, dc);
    // Writes the child's surface to a temporary PNG, checks the file exists and removes it again.
    std::string path = (std::filesystem::temp_directory_path() / "zl_windows_test.png").string();
    EXPECT_TRUE(zl::SaveSurfacePng(red, path));
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

TEST_F(WindowTest, WindowTimersRunOnTheTestClock) {
    zl::TestClock::Enable();
    HWND top = Top();
    zl::PumpMessages();
    Take();
    // Timer id 7 with a 100 ms interval; the window receives the id in WM_TIMER's wParam.
    ASSERT_NE(SetTimer(top, 7, 100, nullptr), 0u);
    zl::PumpMessages();
    // Without advancing the test clock the timer cannot fire, however often messages are pumped.
    EXPECT_TRUE(Take(WM_TIMER).empty());
    // Exactly one interval passes, so one WM_TIMER arrives at the next pump.
    zl::TestClock::Advance(100);
    zl::PumpMessages();
    auto t = Take(WM_TIMER);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].wParam, 7u);
    KillTimer(top, 7);
    // After KillTimer even five intervals produce nothing.
    zl::TestClock::Advance(500);
    zl::PumpMessages();
    EXPECT_TRUE(Take(WM_TIMER).empty());
    zl::TestClock::Disable();
}

// A thread that makes one window of a class and dispatches its messages until stopped.
class UiThread {
public:
    // Creates the window on the new thread, so the window belongs to it; the constructor spins
    // until hwnd_ is set, and id_ is stored before hwnd_, so both are ready when it returns.
    explicit UiThread(const char* cls) {
        thread_ = std::thread([this, cls] {
            id_ = GetCurrentThreadId();
            HWND h = CreateWindowExA(0, cls, "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
            hwnd_ = h;
            MSG m;
            while (!quit_ && GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
            // The window is destroyed on its own thread before the thread ends.
            DestroyWindow(h);
        });
        while (!hwnd_) std::this_thread::yield();
    }
    ~UiThread() { Stop(); }
    // Safe to call twice: after the join the thread is no longer joinable, so the destructor's
    // call returns at once.
    void Stop() {
        if (!thread_.joinable()) return;
        quit_ = true;
        PostMessageA(hwnd_, WM_NULL, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    DWORD id() const { return id_; }

private:
    // Atomic because the worker writes it while the constructor polls it.
    std::atomic<HWND> hwnd_{0};
    std::atomic<DWORD> id_{0};
    // Set by Stop on the calling thread, read by the worker's loop.
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

TEST_F(WindowTest, SendMessageRunsOnTheWindowsThread) {
    UiThread ui("ZlTestLog");
    LRESULT r = SendMessageA(ui.hwnd(), WM_USER + 1, 0, 0);
    // LogProc answers WM_USER + 1 with its thread id, so this shows the procedure ran on the UI
    // thread, not the sender's.
    EXPECT_EQ(DWORD(r), ui.id());
    EXPECT_NE(DWORD(r), GetCurrentThreadId());
    EXPECT_EQ(GetWindowThreadProcessId(ui.hwnd(), nullptr), ui.id());
    // A posted message arrives through the queue.
    EXPECT_TRUE(PostMessageA(ui.hwnd(), WM_USER, 3, 4));
    // Take runs only after Stop has joined the thread that dispatched the posted message.
    ui.Stop();
    auto posted = Take(WM_USER);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 3u);
}

// Creates a top-level window and a child on the calling thread and returns without destroying
// either; the test checks that both die with the thread.
DWORD MakeWindowsAndEnd(void* p) {
    auto* made = static_cast<HWND*>(p);
    made[0] = CreateWindowExA(0, "ZlTestLog", "left open", WS_POPUP, 0, 0, 50, 50, 0, 0, 0, nullptr);
    made[1] = CreateWindowExA(0, "ZlTestLog", "child", WS_CHILD, 0, 0, 5, 5, made[0], 0, 0, nullptr);
    return 0;
}

TEST_F(WindowTest, WindowsEndWithTheirThread) {
    HWND made[2] = {0, 0};
    HANDLE t = CreateThread(nullptr, 0, &MakeWindowsAndEnd, made, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    CloseHandle(t);
    ASSERT_NE(made[0], 0u);
    EXPECT_FALSE(IsWindow(made[0]));
    EXPECT_FALSE(IsWindow(made[1]));
    auto log = Take();
    const auto msgs = Msgs(log);
    // Both windows received WM_DESTROY, and it was logged through LogProc on their thread before
    // the thread ended.
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), UINT(WM_DESTROY)), 2) << "destroyed on the thread before it ended";
}

// Atomic because the UI thread reads it inside SendsBack.
std::atomic<HWND> gCallBackTo{0};

LRESULT SendsBack(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Sends back to a window of the test thread, whose LogProc answers with that thread's id;
    // adding 1 shows the reply passed through this procedure.
    if (msg == WM_USER + 2) return SendMessageA(gCallBackTo, WM_USER + 1, 0, 0) + 1;
    return LogProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, ASendCanCallBackIntoTheWaitingThread) {
    WNDCLASSA wc{0, SendsBack, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestSendsBack"};
    RegisterClassA(&wc);
    gCallBackTo = Top(10, 10);
    UiThread ui("ZlTestSendsBack");
    // The other thread's procedure sends back to this thread's window while this thread waits.
    EXPECT_EQ(SendMessageA(ui.hwnd(), WM_USER + 2, 0, 0), LRESULT(GetCurrentThreadId()) + 1);
}

TEST_F(WindowTest, InvalidationReachesChildrenUnlessTheParentClipsThem) {
    for (DWORD clip : {DWORD(0), WS_CLIPCHILDREN}) {
        // Runs once without and once with WS_CLIPCHILDREN, each time with fresh windows.
        HWND top = Top(100, 100, WS_POPUP | WS_VISIBLE | clip);
        HWND c = Child(top, 10, 10, 20, 20);
        zl::PumpMessages();
        RECT area{0, 0, 50, 50};
        InvalidateRect(top, &area, TRUE);
        RECT upd;
        // The invalidated 0..50 square covers the child at 10..30; the child's update region is
        // set only when the parent does not clip its children.
        EXPECT_EQ(GetUpdateRect(c, &upd, FALSE) != 0, clip == 0) << clip;
        EXPECT_TRUE(GetUpdateRect(top, &upd, FALSE));
        zl::PumpMessages();
        // Pumping paints and validates everything, the child included.
        EXPECT_FALSE(GetUpdateRect(c, &upd, FALSE));
        // Hiding a child makes its parent repaint where it was.
        ShowWindow(c, SW_HIDE);
        EXPECT_TRUE(GetUpdateRect(top, &upd, FALSE));
        // Hiding the child invalidates the parent over the area the child covered, x 10 to 30.
        EXPECT_EQ(upd.left, 10);
        EXPECT_EQ(upd.right, 30);
        zl::PumpMessages();
        DestroyWindow(top);
    }
}

// Dialog procedure that accepts WM_INITDIALOG and, on WM_USER, ends the dialog with wParam as the
// result.
INT_PTR EndOnUser(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_USER) {
        EndDialog(hwnd, INT_PTR(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST_F(WindowTest, ModalLoopDisablesTheOwnerUntilEndDialog) {
    HWND owner = Top();
    HWND dlg = zl::CreateDialogWindow(owner, EndOnUser, 0, RECT{0, 0, 100, 80}, WS_POPUP | WS_CAPTION, "Ask");
    ASSERT_TRUE(IsWindow(dlg));
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), owner);
    // Posted before the loop starts, so the modal loop itself dispatches it.
    PostMessageA(dlg, WM_USER, IDYES, 0);
    // RunModalLoop returns the EndDialog value, destroys the dialog and re-enables the owner.
    EXPECT_EQ(zl::RunModalLoop(dlg), IDYES);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // WM_CLOSE on a dialog becomes IDCANCEL through the dialog procedure's WM_COMMAND.
    struct Cancel {
        // Ends the dialog only for IDCANCEL commands; TRUE for WM_INITDIALOG and FALSE otherwise,
        // so WM_CLOSE gets the default dialog handling.
        static INT_PTR Proc(HWND h, UINT m, WPARAM w, LPARAM) {
            if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
                EndDialog(h, IDCANCEL);
                return TRUE;
            }
            return m == WM_INITDIALOG;
        }
    };
    HWND d2 = zl::CreateDialogWindow(owner, Cancel::Proc, 0, RECT{0, 0, 50, 50}, WS_POPUP, "");
    PostMessageA(d2, WM_CLOSE, 0, 0);
    EXPECT_EQ(zl::RunModalLoop(d2), IDCANCEL);
}

// A dialog that runs a script of keys from inside its modal loop and hears
// its commands.
struct KeyedDialog {
    // Static because Proc is a plain function; the test sets the script before the loop and clears
    // it afterwards, since it captures locals by reference.
    static inline std::function<void(HWND)> script;
    static inline std::vector<int> commands;
    // Logs each BN_CLICKED command id and, on WM_USER, runs the script inside the modal loop
    // before ending with 0; it never ends the dialog on IDOK or IDCANCEL, so every key in the
    // script runs.
    static INT_PTR Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
        if (msg == WM_INITDIALOG) return TRUE;
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) commands.push_back(LOWORD(wParam));
        if (msg == WM_USER) {
            script(hwnd);
            EndDialog(hwnd, 0);
        }
        return msg == WM_COMMAND || msg == WM_USER;
    }
};

// The modal loop's dialog keys: the first tab stop has the focus at opening,
// Tab and Shift+Tab walk the visible, enabled tab stops and wrap, Return
// presses the focused push button or else the default one, Escape is
// IDCANCEL, and other keys still reach the control as characters.
TEST_F(WindowTest, ModalLoopRunsTheDialogKeys) {
    InitCommonControls();
    HWND owner = Top();
    HWND dlg = zl::CreateDialogWindow(owner, KeyedDialog::Proc, 0, RECT{0, 0, 300, 200}, WS_POPUP | WS_CAPTION, "");
    // Places each control at y = 20 times its id; tab order follows creation order, not y.
    auto control = [&](const char* cls, int id, DWORD style) {
        return CreateWindowExA(0, cls, "", WS_CHILD | style, 0, 20 * id, 50, 18, dlg, HMENU(intptr_t(id)), 0,
                               nullptr);
    };
    // The static has no WS_TABSTOP, so the edit is the first tab stop and takes the focus at
    // opening.
    control("Static", 20, WS_VISIBLE);
    HWND edit = control("Edit", 21, WS_VISIBLE | WS_TABSTOP);
    HWND other = control("Button", 10, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    control("Button", 11, WS_VISIBLE | WS_TABSTOP | WS_DISABLED);
    control("Button", 12, WS_TABSTOP);  // hidden
    HWND ok = control("Button", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    HWND cancel = control("Button", IDCANCEL, WS_VISIBLE | WS_TABSTOP);
    std::vector<HWND> focus;
    std::string typed;
    KeyedDialog::commands.clear();
    KeyedDialog::script = [&](HWND) {
        using zl::input::Key;
        focus.push_back(GetFocus());
        // The edit is not a button, so Return clicks the BS_DEFPUSHBUTTON, reporting IDOK.
        Key(VK_RETURN);  // in the edit: the default button
        // Without Shift the key arrives as the character x.
        Key('X');
        char text[8] = "";
        GetWindowTextA(edit, text, sizeof text);
        typed = text;
        // Tab goes edit to other, then skips the disabled 11 and the hidden 12 to ok, then cancel,
        // then wraps to edit.
        for (int i = 0; i < 4; ++i) {
            Key(VK_TAB);
            focus.push_back(GetFocus());
        }
        zl::input::KeyDown(VK_SHIFT);
        // Shift+Tab from edit wraps backwards to cancel, the last tab stop.
        Key(VK_TAB);
        focus.push_back(GetFocus());
        zl::input::KeyUp(VK_SHIFT);
        SetFocus(other);
        // A focused push button takes Return itself, reporting its own id 10.
        Key(VK_RETURN);  // the focused push button
        Key(VK_ESCAPE);
    };
    PostMessageA(dlg, WM_USER, 0, 0);
    zl::RunModalLoop(dlg);
    EXPECT_EQ(focus, (std::vector<HWND>{edit, other, ok, cancel, edit, cancel}));
    EXPECT_EQ(KeyedDialog::commands, (std::vector<int>{IDOK, 10, IDCANCEL}));
    EXPECT_EQ(typed, "x");
    KeyedDialog::script = nullptr;
}

TEST_F(WindowTest, ClipboardTextRoundTrip) {
    HWND top = Top();
    ASSERT_TRUE(OpenClipboard(top));
    EXPECT_TRUE(EmptyClipboard());
    // Six bytes, for the five letters and the terminator.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(mem), "hello", 6);
    GlobalUnlock(mem);
    // SetClipboardData returns the handle it stored; from here the clipboard holds the block.
    EXPECT_EQ(SetClipboardData(CF_TEXT, mem), mem);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    // GetClipboardData answers only while the clipboard is open, even though the format is
    // available.
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0u);  // closed
    // The clipboard can be opened without an owner window for reading.
    ASSERT_TRUE(OpenClipboard(0));
    HANDLE got = GetClipboardData(CF_TEXT);
    ASSERT_NE(got, 0u);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "hello");
    GlobalUnlock(got);
    EXPECT_EQ(GlobalSize(got), 6u);
    EmptyClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    CloseClipboard();
    // Emptying the clipboard freed the stored block, so the old handle no longer locks.
    EXPECT_EQ(GlobalLock(mem), nullptr);  // emptying freed the block
}

TEST(GlobalMemoryTest, HandleOfABlockAddress) {
    const HGLOBAL h = GlobalAlloc(GMEM_FIXED, 24);
    ASSERT_NE(h, 0u);
    void* p = GlobalLock(h);
    // GlobalHandle maps a block's start address back to its handle; an address one byte in maps to
    // nothing.
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalHandle(static_cast<char*>(p) + 1), 0u);  // only the start names the block
    // Growing to 4096 with flags 0 keeps the same handle here, and the new address maps back to
    // it.
    const HGLOBAL grown = GlobalReAlloc(h, 4096, 0);
    ASSERT_EQ(grown, h);
    EXPECT_EQ(GlobalHandle(GlobalLock(h)), h);
    // GlobalFree returns 0 on success; after it, the old start address no longer names a block.
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalHandle(p), 0u);
    EXPECT_EQ(GlobalHandle(nullptr), 0u);
}

TEST_F(WindowTest, EnumChildWindowsWalksTheWholeTreeInOrder) {
    HWND top = Top();
    HWND a = Child(top, 0, 0, 5, 5), a1 = Child(a, 0, 0, 1, 1), b = Child(top, 0, 0, 5, 5);
    std::vector<HWND> seen;
    EnumChildWindows(top, [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&seen));
    // Depth-first: a, then its child a1, then b.
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));
    POINT pt{1, 1};
    // a and b both cover 0..5 at the same spot; ChildWindowFromPoint returns a, the first in
    // z-order.
    EXPECT_EQ(ChildWindowFromPoint(top, pt), a);
    POINT outside{-1, 1};
    EXPECT_EQ(ChildWindowFromPoint(top, outside), 0u);
}

// The system menu: the standard items, appended ones, put back by revert,
// gone with its window; SC_MINIMIZE makes the window its icon and SC_RESTORE
// brings back its rectangle.
TEST_F(WindowTest, SystemMenuAndMinimisedWindow) {
    HWND top = Top(200, 150, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    // A window without WS_SYSMENU has no system menu, so GetSystemMenu returns 0.
    EXPECT_EQ(GetSystemMenu(Top(), FALSE), HMENU(0));  // no WS_SYSMENU
    const HMENU menu = GetSystemMenu(top, FALSE);
    ASSERT_NE(menu, HMENU(0));
    // Asking again returns the same menu handle, not a new copy.
    EXPECT_EQ(GetSystemMenu(top, FALSE), menu);
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetMenuItemID(menu, 0), UINT(SC_RESTORE));
    // Position 2 is a separator, whose id is 0.
    EXPECT_EQ(GetMenuItemID(menu, 2), 0u);
    EXPECT_EQ(GetMenuItemID(menu, 3), UINT(SC_CLOSE));
    EXPECT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuA(menu, MF_STRING | MF_GRAYED, 16, "&About..."));
    char text[32] = {};
    // The returned count is the text length without the terminator: "&About..." is 9 characters.
    EXPECT_EQ(GetMenuStringA(menu, 16, text, sizeof text, MF_BYCOMMAND), 9);
    EXPECT_STREQ(text, "&About...");
    EXPECT_EQ(GetMenuState(menu, 16, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 4, MF_BYPOSITION), MF_SEPARATOR);
    // For an unknown command GetMenuState returns 0xFFFFFFFF.
    EXPECT_EQ(GetMenuState(menu, 17, MF_BYCOMMAND), 0xFFFFFFFFu);
    GetSystemMenu(top, TRUE);
    // Reverting puts back the four standard items on the same handle, dropping both appended
    // items.
    EXPECT_EQ(GetMenuItemCount(menu), 4);

    RECT before;
    GetWindowRect(top, &before);
    SendMessageA(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(IsIconic(top));
    RECT client, window;
    GetClientRect(top, &client);
    GetWindowRect(top, &window);
    // Minimised, the window is only its icon: client and window size both equal the icon spacing
    // metrics.
    EXPECT_EQ(client.right, GetSystemMetrics(SM_CXICONSPACING));  // no frame, no caption
    EXPECT_EQ(client.bottom, GetSystemMetrics(SM_CYICONSPACING));
    EXPECT_EQ(window.right - window.left, client.right);
    SendMessageA(top, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(top));
    GetWindowRect(top, &window);
    // SC_RESTORE brings back exactly the rectangle from before minimising.
    EXPECT_TRUE(EqualRect(&window, &before));
    DestroyWindow(top);
    // Destroying the window destroyed its system menu, so the handle reports -1 items.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

// An icon leaves the pixels its mask marks and sets the others; a window
// keeps its large and small icons.
LRESULT AnswersNcDestroyItself(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Answers WM_NCDESTROY itself with 0 and never calls the default procedure for it; everything
    // else goes to DefWindowProcA.
    return msg == WM_NCDESTROY ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A window's icons and system menu are its own: a property of the same name
// is only a property, and the menu goes with the window even when its
// procedure answers WM_NCDESTROY without the default procedure.
TEST_F(WindowTest, IconsAndTheSystemMenuAreTheWindowsOwn) {
    WNDCLASSA wc{0, AnswersNcDestroyItself, 0, 0, 0, 0, 0, 0, nullptr, "ZlTestOwnNcDestroy"};
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_SYSMENU, 0, 0, 50, 50, 0, 0, 0, nullptr);
    ASSERT_TRUE(IsWindow(top));
    SetPropA(top, "zl.icon.big", HANDLE(0x1234));
    // A property named like an icon slot is not the icon: WM_GETICON still returns 0.
    EXPECT_EQ(SendMessageA(top, WM_GETICON, ICON_BIG, 0), 0);
    // WM_SETICON returns the previous icon, none here, and leaves the property untouched.
    EXPECT_EQ(SendMessageA(top, WM_SETICON, ICON_BIG, LPARAM(0x99)), 0);
    EXPECT_EQ(SendMessageA(top, WM_GETICON, ICON_BIG, 0), 0x99);
    EXPECT_EQ(GetPropA(top, "zl.icon.big"), HANDLE(0x1234));
    RemovePropA(top, "zl.icon.big");
    const HMENU menu = GetSystemMenu(top, FALSE);
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetSystemMenu(top, FALSE), menu);
    // A menu is no kernel object: CloseHandle does not reach it.
    EXPECT_EQ(menu % 4, 3u);
    EXPECT_FALSE(CloseHandle(HANDLE(menu)));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    DestroyWindow(top);
    // The menu dies with the window even though WM_NCDESTROY never reached the default procedure.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    // The menu is already gone, so a second destruction fails.
    EXPECT_FALSE(DestroyMenu(menu));
}

// The process's GDI and user objects are counted while they live.
TEST_F(WindowTest, GuiResourcesCountWhatTheProcessHolds) {
    const HANDLE self = GetCurrentProcess();
    const DWORD gdi = GetGuiResources(self, GR_GDIOBJECTS), user = GetGuiResources(self, GR_USEROBJECTS);
    HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    HMENU menu = CreatePopupMenu();
    HFONT font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // The window and the popup menu add two user objects; the font and brush add two GDI objects.
    EXPECT_EQ(GetGuiResources(self, GR_USEROBJECTS), user + 2);
    EXPECT_EQ(GetGuiResources(self, GR_GDIOBJECTS), gdi + 2);
    EXPECT_EQ(GetGuiResources(HANDLE(4), GR_GDIOBJECTS), 0u);  // not this process
    // The stock pen is not counted, since the totals return to the starting values after only the
    // four created objects are released.
    GetStockObject(BLACK_PEN);
    DeleteObject(font);
    DeleteObject(brush);
    DestroyMenu(menu);
    DestroyWindow(window);
    EXPECT_EQ(GetGuiResources(self, GR_USEROBJECTS), user);
    EXPECT_EQ(GetGuiResources(self, GR_GDIOBJECTS), gdi);
}

TEST_F(WindowTest, IconsDrawThroughTheirMaskAndWindowsKeepThem) {
    HDC dc = CreateCompatibleDC(0);
    // 4x4 monochrome mask and 32-bit colour bitmap, both filled below.
    ICONINFO info{TRUE, 0, 0, CreateBitmap(4, 4, 1, 1, nullptr), CreateBitmap(4, 4, 1, 32, nullptr)};
    const RECT left{0, 0, 2, 4}, right{2, 0, 4, 4};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, info.hbmMask);
    // Left half of the mask white to keep the destination, right half black to draw the colour
    // bitmap's pixels, red there.
    FillRect(dc, &left, HBRUSH(GetStockObject(WHITE_BRUSH)));
    FillRect(dc, &right, HBRUSH(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, info.hbmColor);
    FillRect(dc, &left, HBRUSH(GetStockObject(BLACK_BRUSH)));
    FillRect(dc, &right, red);
    const HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, HICON(0));
    EXPECT_FALSE(CloseHandle(HANDLE(icon)));  // no kernel object
    // The icon made its own copies, so deleting the source bitmaps does not change the drawing
    // below.
    DeleteObject(info.hbmMask);  // the icon keeps its own copies
    DeleteObject(info.hbmColor);
    HBITMAP canvas = CreateBitmap(6, 6, 1, 32, nullptr);
    SelectObject(dc, canvas);
    const RECT ground{0, 0, 6, 6};
    FillRect(dc, &ground, blue);
    EXPECT_TRUE(DrawIcon(dc, 1, 1, icon));
    // Drawn at 1,1, the icon covers 1..4; its left half (x 1..2) keeps the blue ground, its right
    // half (x 3..4) is red, and 5,5 is outside it.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 2, 4), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 3, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255));
    // DrawIcon fails for the system IDI_APPLICATION icon here.
    EXPECT_FALSE(DrawIcon(dc, 0, 0, LoadIconA(0, IDI_APPLICATION)));

    HWND top = Top();
    // WM_SETICON returns the previous big icon, none at first; the small slot stays empty.
    EXPECT_EQ(SendMessageA(top, WM_SETICON, ICON_BIG, LPARAM(icon)), 0);
    EXPECT_EQ(SendMessageA(top, WM_GETICON, ICON_BIG, 0), LRESULT(icon));
    EXPECT_EQ(SendMessageA(top, WM_GETICON, ICON_SMALL, 0), 0);
    // Setting the big icon to 0 returns the icon it replaces.
    EXPECT_EQ(SendMessageA(top, WM_SETICON, ICON_BIG, 0), LRESULT(icon));
    DestroyIcon(icon);
    DeleteDC(dc);
    DeleteObject(canvas);
    DeleteObject(red);
    DeleteObject(blue);
}

}  // namespace
