// Choice, tab container, ActiveX hosting and the message and input boxes.
#include <functional>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "fixture.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/commctrl.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "toolkit/axcomponent.h"
#include "toolkit/button.h"
#include "toolkit/choice.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit2.h"
#include "toolkit/tabcontainer.h"

using namespace toolkit::base;

namespace toolkit {
namespace {

using toolkit::testing::HostWindowTest;
using toolkit::testing::Pump;
using toolkit::testing::Recorder;
namespace input = zl::input;

// Records the type of every event that reaches this container, then handles it as usual. The tests
// use it to see which key events a child passes up to its parent.
class RecordingContainer : public Container {
public:
    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr) types.push_back(e->type);
        return Container::processEvent(e);
    }
    std::vector<int> types;
};

using Controls = HostWindowTest;

TEST_F(Controls, ChoiceKeepsItemsUntilItHasAWindow) {
    struct Case {
        int sorted;
        std::vector<std::string> expected;
    } cases[] = {{0, {"pear", "Apple", "fig"}}, {1, {"Apple", "fig", "pear"}}};
    // Before the choice has a window, addItem returns -1 but keeps each item, and the items go
    // into the window when it is created. Unsorted keeps the order of adding, and sorted orders
    // without regard to case.
    for (const Case& c : cases) {
        Container root;
        root.setHostWindow(host);
        auto* choice = new Choice(0, 0, 0);
        choice->sorted = c.sorted;
        EXPECT_EQ(choice->addItem("pear"), -1);
        choice->addItem("Apple");
        choice->addItem("fig");
        // Before creation, index 1 is the second item added, "Apple".
        choice->select(1);
        EXPECT_STREQ(choice->getSelectedText().c_str(), "Apple");
        root.add("", choice, "choice");
        ASSERT_TRUE(choice->isCreated());
        ASSERT_EQ(choice->itemCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(choice->getItemText(i).c_str(), c.expected[std::size_t(i)].c_str());
        // The selection is rechecked only for the unsorted choice.
        if (c.sorted == 0) {
            EXPECT_STREQ(choice->getSelectedText().c_str(), "Apple");
        }
        // With a window, addItem returns the item's index: "kiwi" sorts to 2, or is appended at 3.
        EXPECT_EQ(choice->addItem("kiwi"), c.sorted ? 2 : 3);
        // An index past the items gives "".
        EXPECT_STREQ(choice->getItemText(9).c_str(), "");
    }
}

TEST_F(Controls, ChoiceDisabledBeforeItsWindowStaysDisabled) {
    Container root;
    root.setHostWindow(host);
    auto* choice = new Choice(0, 0, 0);
    // The disabled state set before creation is carried over to the window that is created later.
    choice->setEnabled(0);
    root.add("", choice, "choice");
    ASSERT_TRUE(choice->isCreated());
    EXPECT_EQ(choice->isEnabled(), 0);
    EXPECT_FALSE(IsWindowEnabled(choice->getOuterWindow()));
}

TEST_F(Controls, ChoiceSizes) {
    Choice choice(0, 0, 1);
    for (const char* t : {"a", "b", "c"}) choice.addItem(t);
    HDC dc = GetDC(0);
    // The font's metrics are measured on a screen DC, so the expected size follows the choice's
    // own font.
    HGDIOBJ old = SelectObject(dc, choice.getFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    const SIZE s = choice.getPreferredSize(0, 0, 0, 0);
    const int scroll = GetSystemMetrics(SM_CXVSCROLL);
    // Width is ten average character widths plus two scroll-bar widths, held to 20..250. Height is
    // three line heights, one per item, plus four scroll-bar widths, held to 100..200.
    EXPECT_EQ(s.cx, std::clamp(10 * tm.tmAveCharWidth + 2 * scroll, 20, 250));
    EXPECT_EQ(s.cy, std::clamp(3 * int(tm.tmHeight) + 4 * scroll, 100, 200));
    // Twenty items reach the upper bound.
    for (int i = 0; i < 17; ++i) choice.addItem("more");
    choice.setInsets(0, 0, 0, 0);  // clears the cached size
    EXPECT_EQ(choice.getPreferredSize(0, 0, 0, 0).cy, 200);
}

TEST_F(Controls, ChoiceKeepsOrdinaryKeysFromItsParent) {
    RecordingContainer root;
    root.setHostWindow(host);
    auto* choice = new Choice(0, 0, 1);
    choice->addItem("Alpha");
    root.add("", choice, nullptr);
    SetFocus(choice->getWindow());
    Pump();
    // Events from focusing are dropped, so only those caused by the keys below are checked.
    root.types.clear();
    input::Chars("al");
    Pump();
    EXPECT_STREQ(choice->getText().c_str(), "al");  // completion is off by default
    input::Key(VK_DOWN);  // the combo box's own key: it selects the first item
    Pump();
    EXPECT_STREQ(choice->getText().c_str(), "Alpha");
    // The typed characters and the arrow key stay in the combo box, and no key event reaches the
    // parent.
    for (int t : root.types) {
        EXPECT_NE(t, TE_KEY_DOWN);
        EXPECT_NE(t, TE_KEY_CHAR);
    }
    // Return is not kept by the combo box and reaches the parent as a key-down event.
    input::Key(VK_RETURN);
    Pump();
    EXPECT_NE(std::find(root.types.begin(), root.types.end(), int(TE_KEY_DOWN)), root.types.end());
}

TEST_F(Controls, TabContainerPagesAddedBeforeCreateGetNoTab) {
    Container root;
    root.setHostWindow(host);
    auto* tabs = new TabContainer;
    // A page added before the container has a window is kept as a child.
    tabs->add("", new Button("early"), "Early");
    // Without setLayout, doLayout does nothing and returns 0.
    EXPECT_EQ(tabs->doLayout(), 0);  // no layout until setLayout
    root.add("", tabs, "tabs");
    ASSERT_TRUE(tabs->isCreated());
    EXPECT_EQ(tabs->childCount(), 1);
    // The early page never gets a tab, even after creation.
    EXPECT_EQ(SendMessageA(tabs->tabControl(), TCM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(Controls, TabContainerPages) {
    Container root;
    root.setHostWindow(host);
    auto* tabs = new TabContainer;
    root.add("", tabs, "tabs");
    // After setLayout(nullptr), the container's layout is a TabLayout, as the cast further down
    // expects.
    tabs->setLayout(nullptr);
    Button* pages[3];
    const char* names[3] = {"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i) {
        pages[i] = new Button(names[i]);
        // add returns the index of the new page, which is also the index of its tab.
        EXPECT_EQ(tabs->add("", pages[i], names[i]), i);
    }
    EXPECT_EQ(SendMessageA(tabs->tabControl(), TCM_GETITEMCOUNT, 0, 0), 3);
    tabs->moveWindow(0, 0, 300, 200, 1);
    tabs->doLayout();
    // The display area lies below the tab strip.
    const RECT area = tabs->getClientRect();
    // For a 300 by 200 container, the page area starts 2 pixels below the tab strip and ends 2
    // pixels before the right edge.
    EXPECT_EQ(area.top, kTabStripHeight + 2);
    EXPECT_EQ(area.right, 298);
    EXPECT_TRUE(IsWindowVisible(pages[0]->getWindow()));
    // Clicking the second tab shows its page at once and hides the others.
    RECT tab{};
    SendMessageA(tabs->tabControl(), TCM_GETITEMRECT, 1, LPARAM(&tab));
    input::Reset();
    // The click lands in the middle of the rectangle of the second tab.
    input::Click(tabs->tabControl(), (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    Pump();
    EXPECT_EQ(static_cast<TabLayout*>(tabs->layout())->active, 1);
    EXPECT_TRUE(IsWindowVisible(pages[1]->getWindow()));
    EXPECT_FALSE(IsWindowVisible(pages[0]->getWindow()));
    EXPECT_FALSE(IsWindowVisible(pages[2]->getWindow()));
    // TAB in the last page selects the first tab.
    EXPECT_EQ(tabs->transferFocus(pages[2]->getWindow()), 1);
    EXPECT_EQ(SendMessageA(tabs->tabControl(), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(pages[0]->getWindow()));
    // Removing the page at 1 removes the second tab; the third moves up in both.
    tabs->removeAt(1, 1);
    // The third page moves into child index 1, and its tab moves into tab index 1.
    EXPECT_EQ(tabs->childAt(1), pages[2]);
    EXPECT_EQ(SendMessageA(tabs->tabControl(), TCM_GETITEMCOUNT, 0, 0), 2);
    char label[16] = "";
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = label;
    item.cchTextMax = sizeof label;
    SendMessageA(tabs->tabControl(), TCM_GETITEMA, 1, LPARAM(&item));
    EXPECT_STREQ(label, "Third");
}

// A ContainedWindow is created as a tree view with a client edge, buttons, lines and lines at the
// root. Its WM_NOTIFY messages arrive in notify, with the message in detail5 and the NMHDR pointer
// in detail7.
TEST_F(Controls, ContainedWindowIsATreeView) {
    class Tree : public ContainedWindow {
    public:
        int notify(ToolkitEvent* e) override {
            if (e->detail5 == int(WM_NOTIFY)) codes.push_back(reinterpret_cast<const NMHDR*>(e->detail7)->code);
            return 1;
        }
        std::vector<UINT> codes;
    };
    Container root;
    root.setHostWindow(host);
    auto* tree = new Tree;
    root.add("", tree, "tree");
    const HWND control = tree->getWindow();
    ASSERT_NE(control, 0u);
    char cls[32] = "";
    GetClassNameA(control, cls, sizeof cls);
    EXPECT_STREQ(cls, "SysTreeView32");
    EXPECT_NE(GetWindowLongA(control, GWL_EXSTYLE) & LONG(WS_EX_CLIENTEDGE), 0);
    EXPECT_EQ(GetWindowLongA(control, GWL_STYLE) & LONG(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT),
              LONG(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT));
    // The tree view's indent reads back as 0.
    EXPECT_EQ(SendMessageA(control, TVM_GETINDENT, 0, 0), 0);
    TVINSERTSTRUCTA ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<char*>("Legend");
    const LRESULT item = SendMessageA(control, TVM_INSERTITEMA, 0, LPARAM(&ins));
    // Selecting the item sends a selection-changed notification, and the test expects it to be the
    // only one recorded.
    SendMessageA(control, TVM_SELECTITEM, TVGN_CARET, item);
    ASSERT_EQ(tree->codes.size(), 1u);
    EXPECT_EQ(tree->codes[0], TVN_SELCHANGEDA);
}

// ---------------------------------------------------------------------------
// ActiveX hosting
// ---------------------------------------------------------------------------
constexpr CLSID kHostedClsid{0x5A1E7001, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};
// The two class ids differ only in their first field.
constexpr CLSID kPlainClsid{0x5A1E7002, 0x1234, 0x4321, {0x80, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66}};

// Counts the calls that reach HostedControl. Hosting::SetUp resets it for each test.
struct HostedLog {
    int colours = 0;
    int fonts = 0;
    IFont* lastFont = nullptr;
};
// A single function-local log is shared by every HostedControl.
HostedLog& Log() {
    static HostedLog log;
    return log;
}

class HostedControl : public zl::ComObject<HostedControl, IHostedControl> {
public:
    // Only a VARIANT carrying an array is counted. Anything else returns E_INVALIDARG without
    // touching the log.
    HRESULT SetColors(VARIANT colors) override {
        if (!(colors.vt & VT_ARRAY)) return E_INVALIDARG;
        ++Log().colours;
        return S_OK;
    }
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    // Only the first font is kept, so the test can compare it with the font it passed.
    HRESULT SetFonts(IFont* a, IFont*, IFont*) override {
        ++Log().fonts;
        Log().lastFont = a;
        return S_OK;
    }
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override {
        *cx = 120;
        *cy = 40;
        return S_OK;
    }
};

// Offers IDispatch only, with every method but the count unimplemented. It stands for a hosted
// control that lacks IHostedControl.
class PlainControl : public zl::ComObject<PlainControl, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

class Hosting : public HostWindowTest {
protected:
    // The class factories are registered within the process after apartment-threaded COM starts,
    // so AXComponent can create both controls by class id.
    void SetUp() override {
        HostWindowTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        Register(kHostedClsid, &HostedControl::CreateObject<>);
        Register(kPlainClsid, &PlainControl::CreateObject<>);
        Log() = HostedLog{};
    }
    // The classes are revoked before the base teardown, and CoUninitialize runs last.
    void TearDown() override {
        zl::RevokeClassObject(kHostedClsid);
        zl::RevokeClassObject(kPlainClsid);
        HostWindowTest::TearDown();
        CoUninitialize();
    }
    template <typename Create>
    void Register(const CLSID& clsid, Create create) {
        ComPtr<IClassFactory> factory;
        // The factory creates objects through the given function, and registering the class below
        // publishes it.
        ASSERT_EQ(zl::CreateClassFactory(create, &zl::ThisModule(), IClassFactory::iid, factory.put_void()), S_OK);
        ASSERT_EQ(zl::RegisterClassObject(clsid, factory.get()), S_OK);
    }
};

TEST_F(Hosting, PaletteAndFontsReachAHostedControl) {
    AXComponent ax(kHostedClsid, IUnknown::iid, 7);
    // The 7 given to the constructor becomes the dialog id of the host window.
    ASSERT_EQ(ax.create(host), 1);
    ASSERT_NE(ax.control(), nullptr);
    ASSERT_NE(ax.hostedControl(), nullptr);
    EXPECT_EQ(GetDlgCtrlID(ax.getWindow()), 7);
    // The palette is a 20-element array of VT_I4.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 20);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = sa;
    ax.setColors(v);
    EXPECT_EQ(Log().colours, 1);
    // VariantClear frees the array once the call has returned.
    VariantClear(&v);
    ComPtr<IFont> font;
    ASSERT_EQ(OleCreateFontIndirect(nullptr, IFont::iid, font.put_void()), S_OK);
    // The IFont passed arrives as the first font of SetFonts.
    ax.setOleFont(font.get());
    EXPECT_EQ(Log().fonts, 1);
    EXPECT_EQ(Log().lastFont, font.get());
    ax.moveWindow(5, 5, 100, 50, 1);
    RECT placed{};
    GetWindowRect(ax.getWindow(), &placed);
    EXPECT_EQ(placed.right - placed.left, 100);
    ax.setVisible(0);
    EXPECT_FALSE(ax.isVisible());
    ax.setVisible(0);  // a hidden window asked to hide stays hidden
    EXPECT_FALSE(ax.isVisible());
    // Destroying the window also drops both the control pointer and the interface pointer.
    EXPECT_EQ(ax.destroyWindow(), 1);
    EXPECT_EQ(ax.control(), nullptr);
    EXPECT_EQ(ax.hostedControl(), nullptr);
}

// A layout places a hosted control like any other child.
TEST_F(Hosting, LayoutsSizeAHostedControl) {
    Container root;
    root.setHostWindow(host);
    // The button goes north and the hosted control goes in the center.
    root.setLayout(new BorderLayout(0, 0, false));
    auto* top = new Button("top");
    auto* ax = new AXComponent(kHostedClsid, IUnknown::iid, 4);
    root.add("north", top, nullptr);
    root.add("center", ax, nullptr);
    ASSERT_EQ(ax->isCreated(), 1);
    ASSERT_EQ(root.doLayout(), 1);
    const RECT t = top->getWindowRect();
    RECT placed{};
    GetWindowRect(ax->getWindow(), &placed);
    // The expected values give the host a client area at kHostX, kHostY of 400 by 300. The control
    // fills it from the bottom of the button down.
    EXPECT_EQ(placed.left, kHostX);
    EXPECT_EQ(placed.top, t.bottom);
    EXPECT_EQ(placed.right, kHostX + 400);
    EXPECT_EQ(placed.bottom, kHostY + 300);
    // bounds() agrees: 300 pixels of height minus the button's.
    EXPECT_EQ(ax->bounds().bottom - ax->bounds().top, 300 - (t.bottom - t.top));
}

TEST_F(Hosting, AControlWithoutTheInterfaceIsHostedAndIgnoresChanges) {
    AXComponent ax(kPlainClsid, IDispatch::iid, 1);
    ASSERT_EQ(ax.create(host), 1);
    EXPECT_NE(ax.control(), nullptr);
    // A control without IHostedControl is still created, but hostedControl() stays null.
    EXPECT_EQ(ax.hostedControl(), nullptr);
    VARIANT v;
    VariantInit(&v);
    ax.setColors(v);  // nothing to call, nothing breaks
    ax.setOleFont(nullptr);
    // An unknown class: a host window without a control.
    AXComponent none({0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 9}}, IUnknown::iid, 2);
    EXPECT_EQ(none.create(host), 1);
    EXPECT_EQ(none.control(), nullptr);
    // With no parent window, create returns 0.
    EXPECT_EQ(AXComponent(kPlainClsid, IUnknown::iid, 3).create(0), 0);
}

// ---------------------------------------------------------------------------
// Message and input boxes
// ---------------------------------------------------------------------------
class Boxes : public HostWindowTest {
protected:
    void TearDown() override {
        // The hook is cleared, so no lambda from a finished test runs when a later box is shown.
        SetDialogShownHook(nullptr);
        HostWindowTest::TearDown();
    }
    // Clicks the named button once the box is shown, after typing `text`.
    void Answer(const char* button, const char* text = nullptr) {
        // The hook runs when the box is shown. It types into the input field, found by
        // kInputBoxEditId, then clicks the middle of the named button. The captured pointers must
        // outlive the box.
        SetDialogShownHook([button, text](HWND dialog, MessageBoxDialog* root) {
            if (text != nullptr) {
                SetFocus(GetDlgItem(dialog, kInputBoxEditId));
                input::Chars(text);
            }
            cXComponent* b = root->findComponent(button);
            ASSERT_NE(b, nullptr);
            const RECT r = b->getClientRect();
            input::Reset();
            input::Click(b->getWindow(), r.right / 2, r.bottom / 2);
        });
    }
};

TEST_F(Boxes, MessageBoxAnswers) {
    struct Case {
        int style;
        const char* button;
        int expected;
    } cases[] = {{4, "OK", IDYES}, {4, "NO", IDNO}, {0, "OK", IDOK}, {3, "CANCEL", IDCANCEL}, {1, "OK", IDOK}};
    Recorder owner;
    ASSERT_EQ(owner.create(host), 1);
    owner.moveWindow(10, 10, 300, 150, 1);
    for (const Case& c : cases) {
        Answer(c.button);
        EXPECT_EQ(ShowMessageBox(&owner, "Save the route?", c.style), c.expected) << c.style << c.button;
    }
    // The box covers the owner's window.
    RECT covered{};
    // This hook records the box's rectangle and closes the box with IDOK, with no click.
    SetDialogShownHook([&covered](HWND dialog, MessageBoxDialog* root) {
        GetWindowRect(dialog, &covered);
        EndDialog(dialog, IDOK);
        (void)root;
    });
    ShowMessageBox(&owner, "x", 0);
    const RECT r = owner.getWindowRect();
    EXPECT_EQ(covered.left, r.left);
    EXPECT_EQ(covered.bottom, r.bottom);
}

// A box shown while no window is active is owned by nothing: it is modal to
// its task, the program's windows disabled while it is up and enabled again
// after (a window disabled before stays so), and it answers the user's
// Return with its default button.
TEST_F(Boxes, ABoxOwnedByNothingKeepsTheProgramsWindowsWaiting) {
    // A window disabled before the box, which must still be disabled after it.
    const HWND disabled = CreateWindowExA(0, "ToolkitTestHost", "disabled", WS_POPUP | WS_VISIBLE | WS_DISABLED, 500,
                                          80, 100, 80, 0, 0, 0, nullptr);
    // With no active window, the box gets no owner.
    SetActiveWindow(0);
    ASSERT_EQ(GetActiveWindow(), HWND(0));
    bool ownerless = false, hostDisabled = false;
    // While the box is up, the hook checks that it has no owner and that the host is disabled,
    // then presses Return.
    SetDialogShownHook([&](HWND dialog, MessageBoxDialog*) {
        ownerless = GetWindow(dialog, GW_OWNER) == 0;
        hostDisabled = !IsWindowEnabled(host);
        input::Reset();
        input::Key(VK_RETURN);
    });
    // MB_DEFBUTTON2 makes NO the default button, so Return answers IDNO.
    EXPECT_EQ(ShowMessageBox(nullptr, "Archive failed.", 4 | int(MB_DEFBUTTON2)), IDNO);
    EXPECT_TRUE(ownerless);
    EXPECT_TRUE(hostDisabled);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_FALSE(IsWindowEnabled(disabled));
    DestroyWindow(disabled);
}

TEST_F(Boxes, LogBookLook) {
    std::string caption;
    int left = -1;
    SetDialogShownHook([&](HWND dialog, MessageBoxDialog* root) {
        cXComponent* ok = root->findComponent("OK");
        caption = ok->storedText();
        left = ok->insets().left;
        EndDialog(dialog, IDOK);
    });
    // Built directly, the box shows "Close" on its OK button, with a left inset of 20 when the
    // last argument is true. RunDialogBox returns its answer.
    MessageBoxDialog root(nullptr, "Archive written", 0, "Close", true);
    EXPECT_EQ(RunDialogBox(&root), IDOK);
    EXPECT_EQ(caption, "Close");
    EXPECT_EQ(left, 20);
}

TEST_F(Boxes, InputBoxAnswers) {
    StringBuffer result("stale");
    Answer("CANCEL", "typed");
    // Cancel empties the result, replacing "stale" and discarding the typed text.
    EXPECT_EQ(ShowInputBox(nullptr, "Name:", result, 1), IDCANCEL);
    EXPECT_STREQ(result.c_str(), "");
    Answer("OK");
    // 6 is the value of IDYES. The input box's OK answers it for styles 1 and 0, not IDOK.
    EXPECT_EQ(ShowInputBox(nullptr, "Name:", result, 1), 6);  // OK answers 6, also with an empty field
    EXPECT_STREQ(result.c_str(), "");
    Answer("OK", "Route 7");
    EXPECT_EQ(ShowInputBox(nullptr, "Name:", result, 0), 6);
    EXPECT_STREQ(result.c_str(), "Route 7");
    Answer("OK", "yes");
    EXPECT_EQ(ShowInputBox(nullptr, "Sure?", result, 4), IDYES);
    EXPECT_STREQ(result.c_str(), "yes");
    // NO also empties the result, as Cancel does.
    Answer("NO", "no");
    EXPECT_EQ(ShowInputBox(nullptr, "Sure?", result, 3), IDNO);
    EXPECT_STREQ(result.c_str(), "");
}

// Every component shows the two boxes over itself.
TEST_F(Boxes, ComponentShowsBoxesOverItself) {
    Recorder owner;
    ASSERT_EQ(owner.create(host), 1);
    owner.moveWindow(10, 10, 300, 150, 1);
    const RECT r = owner.getWindowRect();
    RECT covered{};
    Answer("NO");
    // showMessageBox on a component shows the box over that component.
    EXPECT_EQ(owner.showMessageBox("Delete the route?", 4), IDNO);
    SetDialogShownHook([&covered](HWND dialog, MessageBoxDialog*) {
        GetWindowRect(dialog, &covered);
        // The text is typed, but EndDialog with IDCANCEL ends the box without keeping it.
        SetFocus(GetDlgItem(dialog, kInputBoxEditId));
        input::Chars("Route 9");
        input::Reset();
        EndDialog(dialog, IDCANCEL);
    });
    StringBuffer result("stale");
    EXPECT_EQ(owner.showInputBox("Name:", result, 1), IDCANCEL);
    EXPECT_STREQ(result.c_str(), "");
    // The input box covers the owner's whole window rectangle.
    EXPECT_EQ(covered.left, r.left);
    EXPECT_EQ(covered.top, r.top);
    EXPECT_EQ(covered.right, r.right);
    EXPECT_EQ(covered.bottom, r.bottom);
    Answer("OK", "Route 9");
    EXPECT_EQ(owner.showInputBox("Name:", result, 1), 6);
    EXPECT_STREQ(result.c_str(), "Route 9");
}

// The boxes answer the keyboard: Return answers the button with the focus,
// else the default one (OK or YES); Escape cancels.
TEST_F(Boxes, ReturnAndEscapeAnswer) {
    struct Case {
        bool input;
        int style;
        const char* typed;    // into the input box's field first
        const char* focused;  // the button given the focus first
        UINT key;
        int expected;
        const char* result;
    } cases[] = {
        {false, 0, nullptr, nullptr, VK_RETURN, IDOK, ""},
        {false, 4, nullptr, nullptr, VK_RETURN, IDYES, ""},
        {false, 4, nullptr, "NO", VK_RETURN, IDNO, ""},
        {false, 3, nullptr, "CANCEL", VK_RETURN, IDCANCEL, ""},
        {false, 3, nullptr, nullptr, VK_ESCAPE, IDCANCEL, ""},
        {false, 0, nullptr, nullptr, VK_ESCAPE, IDCANCEL, ""},
        {true, 1, "Route 7", nullptr, VK_RETURN, 6, "Route 7"},
        {true, 1, "Route 7", nullptr, VK_ESCAPE, IDCANCEL, ""},
        {true, 4, "yes", nullptr, VK_RETURN, IDYES, "yes"},
        {true, 0, "", nullptr, VK_RETURN, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input ? "input box " : "message box ") + std::to_string(c.style) + " key " +
                     std::to_string(c.key) + " on " + (c.focused != nullptr ? c.focused : "-"));
        // c is captured by reference. It lives for the whole iteration, and the box closes before
        // the iteration ends.
        SetDialogShownHook([&c](HWND dialog, MessageBoxDialog* root) {
            input::Reset();
            if (c.typed != nullptr) {
                SetFocus(GetDlgItem(dialog, kInputBoxEditId));
                input::Chars(c.typed);
            }
            // Where a button is named, it takes the focus after any typing, so Return answers that
            // button rather than the default one.
            if (c.focused != nullptr) SetFocus(root->findComponent(c.focused)->getWindow());
            input::Key(c.key);
        });
        StringBuffer result("stale");
        const int answer = c.input ? ShowInputBox(nullptr, "Name:", result, c.style)
                                   : ShowMessageBox(nullptr, "Save the route?", c.style);
        EXPECT_EQ(answer, c.expected);
        // Only the input box has a result to check.
        if (c.input) { EXPECT_STREQ(result.c_str(), c.result); }
    }
}

// YES and NO answer their letters, with Alt or (the focus on a button) alone,
// as the platform's box answers them.
TEST_F(Boxes, YesAndNoAnswerTheirLetters) {
    // 99 answers none of the buttons, so a key that leaves the box open fails the test with 99
    // instead of leaving it waiting.
    static constexpr int kNoAnswer = 99;
    struct Case {
        bool input;
        int style;
        bool alt;
        UINT letter;
        int expected;
    } cases[] = {
        {false, 4, true, 'N', IDNO},  {false, 4, false, 'N', IDNO},  {false, 4, true, 'Y', IDYES},
        {false, 4, false, 'Y', IDYES}, {false, 3, false, 'N', IDNO}, {false, 3 | int(MB_DEFBUTTON2), true, 'Y', IDYES},
        {true, 4, true, 'N', IDNO},   {true, 3, true, 'Y', IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.input ? "input box " : "message box ") << c.style
                                          << (c.alt ? " Alt+" : " ") << char(c.letter));
        SetDialogShownHook([&c](HWND dialog, MessageBoxDialog*) {
            // A box the keys leave open ends after them, answering none of its buttons.
            SetTimer(dialog, 1, 1, [](HWND box, UINT, UINT_PTR, DWORD) { EndDialog(box, kNoAnswer); });
            input::Reset();
            // Alt is held down around the letter and released after it.
            if (c.alt) input::KeyDown(VK_MENU);
            input::Key(c.letter);
            if (c.alt) input::KeyUp(VK_MENU);
        });
        StringBuffer result;
        const int answer = c.input ? ShowInputBox(nullptr, "Delete the route?", result, c.style)
                                   : ShowMessageBox(nullptr, "Delete the route?", c.style);
        EXPECT_EQ(answer, c.expected);
    }
}

// An editor or an editable choice of a form, typed into in two parts with a
// box between them (one the program shows from its own code, answered by
// the user's Return): the field ends as it does without the box, whether
// the focus came to it by a click or from the program.  Given back after
// the box, the field goes on where the user was instead of selecting its
// text or putting its caret at the start.
TEST_F(Boxes, TypingInAFormAroundABoxEndsAsWithoutIt) {
    // Each field starts with a value ("east", 7 or 0.0). before and after are the two parts typed
    // into it.
    struct Field {
        const char* what;
        int kind;  // 0: an editable choice
        const char* before;
        const char* after;
    } fields[] = {
        {"text", kEditText, "w", "z"},          {"integer", kEditInteger, "5", "12"},
        {"decimal", kEditDecimal, "2", "5"},    {"latitude", kEditLatitude, "51", "20"},
        {"longitude", kEditLongitude, "005", "30"}, {"choice", 0, "w", "z"},
    };
    enum class Box { kNone, kToolkitMessage, kToolkitInput, kPlatform };
    auto type = [](const char* text) {
        // Each character is sent as the virtual key of its upper-case form. For letters and
        // digits, that code equals the character.
        for (const char* p = text; *p != 0; ++p) input::Key(UINT(std::toupper(static_cast<unsigned char>(*p))));
        Pump();
    };
    // A fresh form is built for each run. The field is given the focus by a click at (4, 8) or by
    // requestFocus, and the two parts are typed with any box between them. The run returns the
    // field's text and whether the field holds the focus at the end.
    auto run = [&](const Field& f, bool click, Box box) {
        Panel form(nullptr, 0);
        EXPECT_EQ(form.create(host), 1);
        form.moveWindow(0, 0, 400, 300, 1);
        cXComponent* field = nullptr;
        if (f.kind == 0) {
            auto* choice = new Choice(0, 0, 1);
            form.addChild(choice, "field");
            choice->addItem("north");
            choice->addItem("south");
            choice->setText("east");
            field = choice;
        } else {
            auto* editor = new cXEdit2(0);
            form.addChild(editor, "field");
            const char* picture = f.kind == kEditLatitude    ? kLatitudePicture
                                  : f.kind == kEditLongitude ? kLongitudePicture
                                                             : nullptr;
            editor->setKind(f.kind, picture);
            if (f.kind == kEditText) editor->setTextValue("east");
            else if (f.kind == kEditInteger) editor->setIntValue(7);
            else editor->setValue(0.0);
            field = editor;
        }
        field->moveWindow(10, 10, 200, 100, 1);
        Pump();
        input::Reset();
        if (click) input::Click(field->getWindow(), 4, 8);
        else field->requestFocus();
        Pump();
        type(f.before);
        if (box != Box::kNone) {
            auto shown = [](HWND dialog) {
                // Timer 1 kills itself so that Return is pressed once. Timer 2 ends a box that
                // Return left open with -7, which the check below rejects.
                SetTimer(dialog, 1, 1, [](HWND b, UINT, UINT_PTR, DWORD) {
                    KillTimer(b, 1);
                    input::Reset();
                    input::Key(VK_RETURN);
                    SetTimer(b, 2, 1, [](HWND b2, UINT, UINT_PTR, DWORD) { EndDialog(b2, -7); });
                });
            };
            // The same routine goes to both the toolkit's hook and the platform's message box
            // hook, so all three kinds of box are answered alike.
            SetDialogShownHook([shown](HWND dialog, MessageBoxDialog*) { shown(dialog); });
            zl::SetMessageBoxHook(shown);
            StringBuffer typed;
            const int answer = box == Box::kToolkitMessage ? ShowMessageBox(&form, "Route saved", 0)
                               : box == Box::kToolkitInput ? ShowInputBox(&form, "Name:", typed, 1)
                                                           : MessageBoxA(host, "Route saved", "Form", MB_OK);
            zl::SetMessageBoxHook(nullptr);
            SetDialogShownHook(nullptr);
            EXPECT_NE(answer, -7);
            Pump();
        }
        type(f.after);
        // The text and focus are read before deleteChildren destroys the field.
        const std::string text = field->getText().c_str();
        const bool focused = GetFocus() == field->getWindow();
        form.deleteChildren();
        return std::make_pair(text, focused);
    };
    for (const Field& f : fields) {
        for (bool click : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (click ? ", clicked" : ", focused by the program"));
            // Without a box, the field must end with the focus, and each run with a box must equal
            // this one in both text and focus.
            const auto alone = run(f, click, Box::kNone);
            EXPECT_TRUE(alone.second);
            for (Box box : {Box::kToolkitMessage, Box::kToolkitInput, Box::kPlatform}) {
                SCOPED_TRACE(box == Box::kToolkitMessage ? "toolkit message box"
                             : box == Box::kToolkitInput ? "toolkit input box"
                                                         : "MessageBoxA");
                EXPECT_EQ(run(f, click, box), alone);
            }
        }
    }
}

// The boxes come up with the focus on their default button (the first, or
// the one MB_DEFBUTTON2 or 3 names; the input box in its field), and the
// keyboard reaches every button: Tab moves the focus on, Space presses the
// focused button, Return the focused or the default one.
TEST_F(Boxes, TheFocusStartsOnTheDefaultButtonAndTheKeysReachTheOthers) {
    static constexpr int kNoAnswer = 99;
    struct Case {
        bool input;
        int style;
        const char* focusedFirst;  // the button with the focus when shown (null: the input field)
        std::vector<UINT> keys;
        int expected;
    } cases[] = {
        {false, 4, "OK", {VK_SPACE}, IDYES},
        {false, 4, "OK", {VK_TAB, VK_SPACE}, IDNO},
        {false, 3, "OK", {VK_TAB, VK_TAB, VK_RETURN}, IDCANCEL},
        {false, 4 | 0x100, "NO", {VK_RETURN}, IDNO},
        {false, 3 | 0x200, "CANCEL", {VK_SPACE}, IDCANCEL},
        {false, 0 | 0x200, "OK", {VK_RETURN}, IDOK},
        {true, 1, nullptr, {VK_TAB, VK_TAB, VK_SPACE}, IDCANCEL},
        {true, 1 | 0x100, nullptr, {VK_RETURN}, IDCANCEL},
        {true, 4, nullptr, {VK_TAB, VK_SPACE}, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input ? "input box " : "message box ") + std::to_string(c.style));
        HWND focusedFirst = 0, expectedFirst = 0;
        SetDialogShownHook([&](HWND dialog, MessageBoxDialog* root) {
            // The focus is read when the box is shown, before any key is pressed.
            focusedFirst = GetFocus();
            expectedFirst = c.focusedFirst != nullptr ? root->findComponent(c.focusedFirst)->getWindow()
                                                      : GetDlgItem(dialog, kInputBoxEditId);
            input::Reset();
            for (UINT key : c.keys) input::Key(key);
            // A box the keys leave open ends after them, answering none of its buttons.
            SetTimer(dialog, 1, 1, [](HWND box, UINT, UINT_PTR, DWORD) { EndDialog(box, kNoAnswer); });
        });
        StringBuffer result;
        const int answer = c.input ? ShowInputBox(nullptr, "Name:", result, c.style)
                                   : ShowMessageBox(nullptr, "Save the route?", c.style);
        EXPECT_EQ(focusedFirst, expectedFirst);
        EXPECT_EQ(answer, c.expected);
    }
}

// Tab and Shift+Tab go round a box's buttons (and the input box's field)
// only: its text is no tab stop, so wherever the keys leave the focus,
// Space presses a button.  Each key runs through the box's own loop before
// the focus is looked at.
std::function<void()> gBoxStep;
// On WM_APP it takes the pending step and clears it, then runs it. Because the step is cleared
// first, it may set the next step itself. Other messages get the default handling.
LRESULT BoxStepperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) {
        if (auto step = std::exchange(gBoxStep, nullptr)) step();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(Boxes, TabGoesRoundTheButtonsNotTheText) {
    static constexpr int kNoAnswer = 99;
    ASSERT_TRUE(toolkit::testing::RegisterTestClass("BoxStepper", BoxStepperProc));
    // A hidden 1 by 1 popup. Messages posted to it are taken by whatever loop is running, the
    // box's own loop included.
    const HWND stepper = CreateWindowExA(0, "BoxStepper", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_NE(stepper, 0u);
    struct Case {
        bool input;
        int style;
        bool back;
        std::vector<std::string> focus;  // after each Tab: a button's name, or "EDIT"
        int answer;                      // Space then
    } cases[] = {
        {false, 4, false, {"NO", "OK", "NO", "OK"}, IDYES},
        {false, 4, true, {"NO", "OK", "NO"}, IDNO},
        {false, 3, false, {"NO", "CANCEL", "OK", "NO"}, IDNO},
        {false, 3 | 0x200, true, {"NO", "OK", "CANCEL"}, IDCANCEL},
        {false, 0, false, {"OK", "OK"}, IDOK},
        {true, 1, false, {"OK", "CANCEL", "EDIT", "OK"}, 6},  // the input box's OK answers 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.input ? "input box " : "message box ") << c.style
                                        << (c.back ? " backwards" : ""));
        std::vector<std::string> seen;
        // Step i records where the previous Tab left the focus (none for i 0). It then presses Tab
        // and posts the next step. After the last entry it presses Space instead.
        std::function<void(HWND, MessageBoxDialog*, std::size_t)> step = [&](HWND dialog, MessageBoxDialog* root,
                                                                             std::size_t i) {
            if (i > 0) {
                const HWND f = GetFocus();
                std::string name = "text or other";
                for (const char* n : {"OK", "NO", "CANCEL"})
                    if (cXComponent* b = root->findComponent(n); b != nullptr && b->getWindow() == f) name = n;
                // The input field is recognized by its id. Anything else keeps the name "text or
                // other", which no case expects.
                if (f != 0 && f == GetDlgItem(dialog, kInputBoxEditId)) name = "EDIT";
                seen.push_back(name);
            }
            if (i == c.focus.size()) {
                // Shift is released first, so Space is pressed alone.
                if (c.back) input::KeyUp(VK_SHIFT);
                input::Key(VK_SPACE);
                // A box Space left open ends after it, answering none of its buttons.
                gBoxStep = [dialog] {
                    // Space may already have ended the box, so the window is checked before
                    // EndDialog.
                    if (IsWindow(dialog)) EndDialog(dialog, kNoAnswer);
                };
                PostMessageA(stepper, WM_APP, 0, 0);
                return;
            }
            // Shift is pressed once, before the first Tab, and stays down for every Tab that
            // follows.
            if (c.back && i == 0) input::KeyDown(VK_SHIFT);
            input::Key(VK_TAB);
            // step is captured by reference. It lives until the box's function returns, which is
            // after its last step.
            gBoxStep = [&step, dialog, root, i] { step(dialog, root, i + 1); };
            PostMessageA(stepper, WM_APP, 0, 0);
        };
        SetDialogShownHook([&](HWND dialog, MessageBoxDialog* root) {
            input::Reset();
            step(dialog, root, 0);
        });
        StringBuffer result;
        const int answer = c.input ? ShowInputBox(nullptr, "Name:", result, c.style)
                                   : ShowMessageBox(nullptr, "Save the route?", c.style);
        EXPECT_EQ(seen, c.focus);
        EXPECT_EQ(answer, c.answer);
        // Messages still posted are handled before the next case shows its box.
        Pump();
    }
    DestroyWindow(stepper);
}

// A long typed text comes back whole.
TEST_F(Boxes, InputBoxReturnsAllTheTypedText) {
    std::string typed;
    // 3000 characters of a to z, repeated, which shows that the result is not cut to some fixed
    // length.
    for (int i = 0; i < 3000; ++i) typed += char('a' + i % 26);
    StringBuffer result;
    Answer("OK", typed.c_str());
    ShowInputBox(nullptr, "Name:", result, 1);
    EXPECT_EQ(std::string(result.c_str()), typed);
}

}  // namespace
}  // namespace toolkit
