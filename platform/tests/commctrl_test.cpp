// The common-control stand-ins at message level: the combo box, the edit
// control, the tab control and the tree view, with the notifications they
// send their parent.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/messages.h"
#include "platform/windows.h"
#include "../src/commctrl_internal.h"

namespace {

// Each test clears this record and then checks the order and content of what the parent received.
// WM_COMMAND arrives as pairs of notification code and control id, and WM_NOTIFY arrives as its
// NMHDR code alone.
struct Received {
    std::vector<std::pair<UINT, UINT>> commands;  // (code, id)
    std::vector<UINT> notifies;
};
// There is one record for the whole program, shared by the fixture and by the test that builds its
// own parent. Each test resets it by assigning an empty Received before it looks at what the
// parent heard.
Received& Log() {
    static Received h;
    return h;
}

// The notification code sits in the high word of wParam and the control id in the low word. For
// WM_NOTIFY, lParam points to the NMHDR. Every message then goes to DefWindowProcA, so the parent
// otherwise behaves as a default window.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND) Log().commands.push_back({HIWORD(w), LOWORD(w)});
    if (m == WM_NOTIFY) Log().notifies.push_back(reinterpret_cast<NMHDR*>(l)->code);
    return DefWindowProcA(h, m, w, l);
}

class CommonControls : public ::testing::Test {
protected:
    // InitCommonControls runs before any control window is made. The record is cleared only after
    // the parent exists, so messages sent while the parent is being created never count.
    // RegisterClassA runs for every test, and its result is ignored.
    void SetUp() override {
        InitCommonControls();
        WNDCLASSA wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "CommonControlsParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, "CommonControlsParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
        Log() = Received{};
    }
    void TearDown() override { DestroyWindow(parent); }
    // Heard looks only at WM_COMMAND codes, from any control id, and never at WM_NOTIFY codes.
    bool Heard(UINT code) const {
        for (auto& c : Log().commands) {
            if (c.first == code) return true;
        }
        return false;
    }
    // Text longer than 255 characters comes back cut to fit the buffer.
    std::string Text(HWND w) {
        char buf[256] = "";
        GetWindowTextA(w, buf, sizeof buf);
        return buf;
    }
    HWND parent = 0;
};

// CBS_SORT orders the items as Apple, fig, pear, so indexes 0, 1 and 2. Nothing is selected until
// a message or a key selects something.
TEST_F(CommonControls, ComboBoxList) {
    HWND combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 200,
                                 150, parent, HMENU(7), 0, nullptr);
    for (const char* t : {"pear", "Apple", "fig"}) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(t));
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    char buf[32] = "";
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 0, LPARAM(buf)), 5);
    EXPECT_STREQ(buf, "Apple");
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 5, LPARAM(buf)), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), -1);
    // A start of -1 searches from the first item. The match is a prefix match without case, so "F"
    // finds "fig" at 1.
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRING, WPARAM(-1), LPARAM("F")), 1);
    // The search starts after index 1, so it tries "pear" first and then wraps to "Apple" at 0.
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRING, 1, LPARAM("a")), 0);  // wraps past the end
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("fi")), CB_ERR);
    // "PE" matches "pear" as a prefix. Selecting it also puts its text in the box.
    EXPECT_EQ(SendMessageA(combo, CB_SELECTSTRING, WPARAM(-1), LPARAM("PE")), 2);
    EXPECT_EQ(Text(combo), "pear");
    // An index past the end answers CB_ERR and leaves nothing selected, which also empties the
    // box's text.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(Text(combo), "");
    // Keys walk the list and tell the parent.
    SetFocus(combo);
    EXPECT_TRUE(Heard(CBN_SETFOCUS));
    // With nothing selected, VK_DOWN selects index 0, and the parent hears CBN_SELCHANGE from id
    // 7.
    zl::input::Key(VK_DOWN);
    zl::PumpMessages();
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Heard(CBN_SELCHANGE));
    EXPECT_EQ(Log().commands.back().second, 7u);
    // Dropping the list and closing it.
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    EXPECT_TRUE(Heard(CBN_DROPDOWN));
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_TRUE(Heard(CBN_CLOSEUP));
    // Typing goes nowhere in a drop-down list.
    zl::input::Chars("x");
    zl::PumpMessages();
    // "Apple" is still the text from the VK_DOWN selection, because typed characters change
    // neither the selection nor the text.
    EXPECT_EQ(Text(combo), "Apple");
}

TEST_F(CommonControls, EditableComboBox) {
    HWND combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0, 200, 150, parent,
                                 HMENU(3), 0, nullptr);
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("Bergen"));
    SetFocus(combo);
    zl::input::Chars("Ber");
    zl::PumpMessages();
    EXPECT_EQ(Text(combo), "Ber");
    EXPECT_TRUE(Heard(CBN_EDITCHANGE));
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), -1);
    // A selection inside the edit text is replaced by what is typed.
    SendMessageA(combo, CB_SETEDITSEL, 0, MAKELPARAM(1, WORD(-1)));
    DWORD start = 0, end = 0;
    SendMessageA(combo, CB_GETEDITSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    // "a" replaces the selected "er", giving "Ba", and backspace then removes the 'a'.
    zl::input::Chars("a");
    zl::input::Key(VK_BACK);
    zl::PumpMessages();
    EXPECT_EQ(Text(combo), "B");
}

// The dropped list of a box inside a container smaller than the list: the
// list shows whole above everything and the click on an item reaches it.
TEST_F(CommonControls, DroppedListIsAPopupAboveItsParentsAndTakesTheClick) {
    // The holder is only 30 pixels high while the combo asks for 150. A list kept inside the
    // holder would therefore be cut off.
    HWND holder = CreateWindowExA(0, "CommonControlsParent", "", WS_CHILD | WS_VISIBLE, 20, 20, 200, 30, parent, 0, 0,
                                  nullptr);
    HWND combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 200, 150, holder,
                                 HMENU(9), 0, nullptr);
    for (const char* t : {"one", "two", "three", "four", "five"}) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(t));
    // Click takes the parent's client coordinates. The holder sits at (20, 20), so x = 215 falls
    // 195 pixels into the 200-wide box, at its right end.
    zl::input::Click(parent, 20 + 195, 20 + 8);  // the button
    zl::PumpMessages();
    ASSERT_EQ(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    RECT list{}, box{};
    ASSERT_EQ(SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&list)), TRUE);
    GetWindowRect(holder, &box);
    EXPECT_GT(list.bottom, box.bottom + 40);  // not cut at the container's edge
    // This assumes one pixel of border at the top and at the bottom, with the five rows sharing
    // the rest. A list 102 pixels high gives rows of 20.
    const int item = (list.bottom - list.top - 2) / 5;
    ASSERT_GT(item, 0);
    // This is the middle of the third row (index 2): 1 pixel of border, two whole rows, then half
    // a row.
    POINT third{(list.left + list.right) / 2, list.top + 1 + 2 * item + item / 2};
    // The window under the point is neither the holder nor the parent but a separate window owned
    // by the top-level parent. That is how it can reach past the holder's edges.
    const HWND under = WindowFromPoint(third);
    EXPECT_NE(under, holder);
    EXPECT_NE(under, parent);
    EXPECT_EQ(GetWindow(under, GW_OWNER), parent);
    // The record is cleared so that only the notifications from this click are compared below.
    Log() = Received{};
    POINT client = third;
    ScreenToClient(parent, &client);
    zl::input::Click(parent, client.x, client.y);
    zl::PumpMessages();
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Text(combo), "three");
    EXPECT_EQ(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    // Closing the list destroys its popup, so the handle found earlier is no longer a window.
    EXPECT_FALSE(IsWindow(under));
    std::vector<UINT> codes;
    for (auto& c : Log().commands) codes.push_back(c.first);
    EXPECT_EQ(codes, (std::vector<UINT>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    EXPECT_EQ(GetFocus(), combo);
    // A list that goes with its box.
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&list));
    const HWND popup = WindowFromPoint(POINT{list.left + 5, list.top + 5});
    // Destroying the container while the list is dropped must also take the popup window with it.
    DestroyWindow(holder);
    EXPECT_FALSE(IsWindow(popup));
}

// The text of an editable box takes clicks for the caret; its list drops
// from the button, F4 or Alt+Down.
TEST_F(CommonControls, EditableComboDropsFromItsButtonAndKeysOnly) {
    // The box is made with "Bergen" as its text and again gets it through WM_SETTEXT. The caret
    // positions below are counted in that 6-letter text.
    HWND combo = CreateWindowExA(0, "ComboBox", "Bergen", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0, 200, 150, parent,
                                 HMENU(3), 0, nullptr);
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("Bergen"));
    SendMessageA(combo, WM_SETTEXT, 0, LPARAM("Bergen"));
    auto dropped = [&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == TRUE; };
    auto caret = [&] {
        DWORD a = 0, b = 0;
        SendMessageA(combo, CB_GETEDITSEL, WPARAM(&a), LPARAM(&b));
        return std::pair<DWORD, DWORD>(a, b);
    };
    // The same click is made twice to show that a second click on the text neither drops the list
    // nor moves the caret.
    for (int i = 0; i < 2; ++i) {
        zl::input::Click(parent, 3, 8);  // before the first letter
        zl::PumpMessages();
        EXPECT_FALSE(dropped()) << i;
        EXPECT_EQ(caret(), (std::pair<DWORD, DWORD>(0, 0))) << i;
    }
    // A click right of the last letter puts the caret after it, at 6, the length of "Bergen".
    zl::input::Click(parent, 150, 8);  // past the text
    zl::PumpMessages();
    EXPECT_FALSE(dropped());
    EXPECT_EQ(caret(), (std::pair<DWORD, DWORD>(6, 6)));
    EXPECT_FALSE(Heard(CBN_DROPDOWN));
    // x = 195 lies on the button at the right end of the 200-wide box. A second click there closes
    // the list again.
    zl::input::Click(parent, 195, 8);
    zl::PumpMessages();
    EXPECT_TRUE(dropped());
    zl::input::Click(parent, 195, 8);
    zl::PumpMessages();
    EXPECT_FALSE(dropped());
    zl::input::Key(VK_F4);
    zl::PumpMessages();
    EXPECT_TRUE(dropped());
    zl::input::Key(VK_F4);
    zl::PumpMessages();
    EXPECT_FALSE(dropped());
    // Bit 29 of lParam is the context code of WM_SYSKEYDOWN and marks the Alt key as held, so this
    // is Alt+Down.
    PostMessageA(combo, WM_SYSKEYDOWN, VK_DOWN, LPARAM(0x20000000));
    MSG m{};
    // The loop drains the queue, translating and dispatching every message, including the key
    // posted just above.
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    EXPECT_TRUE(dropped());
}

TEST_F(CommonControls, EditControl) {
    HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent, HMENU(201), 0, nullptr);
    // The limit of 4 keeps "abcd" from the six typed characters and drops the rest.
    SendMessageA(edit, EM_LIMITTEXT, 4, 0);
    SetFocus(edit);
    zl::input::Chars("abcdef");
    zl::PumpMessages();
    EXPECT_EQ(Text(edit), "abcd");
    EXPECT_TRUE(Heard(EN_CHANGE));
    char buf[16] = "";
    // GetDlgItemTextA finds the edit by its id, 201, under the parent and answers the copied
    // length.
    EXPECT_EQ(GetDlgItemTextA(parent, 201, buf, sizeof buf), 4u);
    // 0 to -1 selects all the text, so the next character replaces it.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    zl::input::Chars("z");
    zl::PumpMessages();
    EXPECT_EQ(Text(edit), "z");
}

// The edit control as a user corrects a pre-filled field: keys, the caret by
// click, the clipboard, and what WM_SETTEXT and EM_REPLACESEL do.
TEST_F(CommonControls, EditControlTakesKeysClicksAndTheClipboard) {
    HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 20, parent, HMENU(202), 0, nullptr);
    auto sel = [&] {
        DWORD a = 0, b = 0;
        SendMessageA(edit, EM_GETSEL, WPARAM(&a), LPARAM(&b));
        return std::pair<DWORD, DWORD>(a, b);
    };
    auto loop = [] {
        MSG m{};
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    };
    // The record is cleared so that only what SetWindowTextA sends is compared: EN_UPDATE first,
    // then EN_CHANGE.
    Log() = Received{};
    SetWindowTextA(edit, "hello world");
    EXPECT_EQ(sel(), (std::pair<DWORD, DWORD>(0, 0)));  // the caret at the start
    std::vector<UINT> codes;
    for (auto& c : Log().commands) codes.push_back(c.first);
    EXPECT_EQ(codes, (std::vector<UINT>{EN_UPDATE, EN_CHANGE}));
    // The edit sits at the parent's origin, so parent coordinates are edit coordinates here.
    zl::input::Click(parent, 3, 10);  // takes the focus, caret before 'h'
    zl::input::Key(VK_DELETE);
    loop();
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Text(edit), "ello world");
    zl::input::Click(parent, 290, 10);  // past the end
    zl::input::Key(VK_BACK);
    loop();
    EXPECT_EQ(Text(edit), "ello worl");
    // Characters 0 to 4 are "ello". They are copied, the selection is dropped, and the paste lands
    // after "ello worl".
    SendMessageA(edit, EM_SETSEL, 0, 4);
    SendMessageA(edit, WM_COPY, 0, 0);
    SendMessageA(edit, EM_SETSEL, WPARAM(-1), 0);
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), "ello worlello");
    // The Ctrl+V character pastes "ello" again at the caret left after the last paste.
    PostMessageA(edit, WM_CHAR, 0x16, 0);  // Ctrl+V
    loop();
    EXPECT_EQ(Text(edit), "ello worlelloello");
    // Characters 4 to 9 of "ello worlelloello" are " worl", so deleting them leaves
    // "elloelloello".
    SendMessageA(edit, EM_SETSEL, 4, 9);
    zl::input::Key(VK_DELETE);
    loop();
    EXPECT_EQ(Text(edit), "elloelloello");
    SendMessageA(edit, EM_SETSEL, 0, 4);
    // "h" replaces "ello", and the caret ends just after the inserted text, at 1.
    SendMessageA(edit, EM_REPLACESEL, 0, LPARAM("h"));
    EXPECT_EQ(Text(edit), "helloello");
    EXPECT_EQ(sel(), (std::pair<DWORD, DWORD>(1, 1)));
    // The limit cuts what is pasted.
    SendMessageA(edit, EM_LIMITTEXT, 11, 0);
    SendMessageA(edit, EM_SETSEL, WPARAM(-1), 0);
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), "helloelloel");
    // Read-only: no typing, deleting or pasting; the program may still replace.
    SendMessageA(edit, EM_LIMITTEXT, 0, 0);
    SetWindowLongA(edit, GWL_STYLE, GetWindowLongA(edit, GWL_STYLE) | LONG(ES_READONLY));
    SendMessageA(edit, EM_SETSEL, 0, 2);
    zl::input::Key(VK_DELETE);
    loop();
    SendMessageA(edit, WM_PASTE, 0, 0);
    PostMessageA(edit, WM_CHAR, 'x', 0);
    loop();
    EXPECT_EQ(Text(edit), "helloelloel");
    // EM_REPLACESEL still works when read-only: "J" replaces the selected "he", leaving 10
    // characters.
    SendMessageA(edit, EM_REPLACESEL, 0, LPARAM("J"));
    EXPECT_EQ(Text(edit), "Jlloelloel");
}

// A replaced procedure that keeps every message from the control.
LRESULT KeepsEverything(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The edit's own state must be freed when its window goes away. That holds even when the window
// procedure has been replaced by one that never passes messages on to the edit.
TEST_F(CommonControls, ControlStateGoesWithItsWindowWhateverItsProcedure) {
    const std::size_t before = zl::commctrl::EditStateCount();
    for (int i = 0; i < 20; ++i) {
        HWND edit = CreateWindowExA(0, "Edit", "x", WS_CHILD, 0, 0, 50, 20, parent, 0, 0, nullptr);
        ASSERT_EQ(zl::commctrl::EditStateCount(), before + 1);
        if (i % 2 == 0) SetWindowLongPtrA(edit, GWLP_WNDPROC, LONG_PTR(&KeepsEverything));
        DestroyWindow(edit);
    }
    EXPECT_EQ(zl::commctrl::EditStateCount(), before);
    // With its parent.
    HWND holder = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 50, 20, parent, 0, 0, nullptr);
    HWND edit = CreateWindowExA(0, "Edit", "x", WS_CHILD, 0, 0, 50, 20, holder, 0, 0, nullptr);
    SetWindowLongPtrA(edit, GWLP_WNDPROC, LONG_PTR(&KeepsEverything));
    DestroyWindow(holder);
    EXPECT_EQ(zl::commctrl::EditStateCount(), before);
}

// The list box as a user picks from it: a click selects the item under the
// mouse and takes the focus, the keys move the selection, the parent hears
// of each change the user makes and of none the program makes.
TEST_F(CommonControls, ListBoxSelectsByMouseAndKeys) {
    // The list is 60 pixels high, so with rows of h pixels, rows = 60 / h whole rows show. For h =
    // 16 that is 3 rows.
    HWND list = CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 10, 10, 150, 60,
                                parent, HMENU(221), 0, nullptr);
    for (int i = 0; i < 10; ++i) {
        const std::string t = "db" + std::to_string(i);
        // Without LBS_SORT, each string goes in at the end and LB_ADDSTRING answers its index.
        EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, LPARAM(t.c_str())), i);
    }
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // Selection changes made by the program never send LBN_SELCHANGE, not even those that clear
    // the selection.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 12, 0), LB_ERR);  // out of range: none selected
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_FALSE(Heard(LBN_SELCHANGE));
    char buf[16] = "";
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 3, LPARAM(buf)), 3);
    EXPECT_STREQ(buf, "db3");
    // The exact match ignores case, so "DB7" finds "db7".
    EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("DB7")), 7);
    const int h = int(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(h, 0);
    const int rows = 60 / h;
    auto loop = [] {
        MSG m{};
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    };
    Log() = Received{};
    // The list sits at (10, 10). y = 10 + h + h/2 is the middle of the second row, which is index
    // 1.
    zl::input::Click(parent, 10 + 20, 10 + h + h / 2);  // the second row
    loop();
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    ASSERT_FALSE(Log().commands.empty());
    EXPECT_EQ(Log().commands.back(), (std::pair<UINT, UINT>(LBN_SELCHANGE, 221)));
    // The fourth step presses Up at index 0: nothing changes, so the parent hears nothing. Page
    // Down from 0 goes to the last whole row shown, rows - 1.
    struct Step {
        UINT key;
        int want;
        bool told;  // a change the parent hears of
    } steps[] = {{VK_DOWN, 2, true}, {VK_UP, 1, true},  {VK_UP, 0, true},         {VK_UP, 0, false},
                 {VK_END, 9, true},  {VK_HOME, 0, true}, {VK_NEXT, rows - 1, true}};
    for (const Step& k : steps) {
        Log() = Received{};
        zl::input::Key(k.key);
        loop();
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), k.want) << k.key;
        EXPECT_EQ(Heard(LBN_SELCHANGE), k.told) << k.key;
    }
    // The end shown: the list scrolled to it, and a click picks what is shown there.
    zl::input::Key(VK_END);
    loop();
    // After End, the list scrolls so that the last item sits on the bottom visible row. With 3
    // rows that puts index 7 at the top.
    EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 10 - rows);
    // A click on the first visible row picks the top index, not item 0.
    zl::input::Click(parent, 10 + 20, 10 + h / 2);
    loop();
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 10 - rows);
    // Removing the selected item leaves none selected.
    SendMessageA(list, LB_DELETESTRING, WPARAM(10 - rows), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 9);
}

TEST_F(CommonControls, TabControl) {
    HWND tabs = CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent, 0, 0, nullptr);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    for (const char* label : {"One", "Two", "Three"}) {
        item.pszText = const_cast<char*>(label);
        // Inserting at the current count appends the tab.
        SendMessageA(tabs, TCM_INSERTITEMA, SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), LPARAM(&item));
    }
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 0);
    // TCM_SETCURFOCUS sends TCN_SELCHANGING and then TCN_SELCHANGE. Only these two are in the
    // record, because SetUp cleared it.
    SendMessageA(tabs, TCM_SETCURFOCUS, 2, 0);
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 2);
    ASSERT_EQ(Log().notifies.size(), 2u);
    EXPECT_EQ(Log().notifies[0], TCN_SELCHANGING);
    EXPECT_EQ(Log().notifies[1], TCN_SELCHANGE);
    // TCM_SETCURSEL selects without telling anyone.
    SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
    EXPECT_EQ(Log().notifies.size(), 2u);
    RECT area{0, 0, 300, 200};
    // FALSE turns the window rectangle into the display area below the strip. TRUE turns it back,
    // so the top returns to 0.
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&area));
    EXPECT_EQ(area.top, kTabStripHeight + 2);
    SendMessageA(tabs, TCM_ADJUSTRECT, TRUE, LPARAM(&area));
    EXPECT_EQ(area.top, 0);
    // Tab 1 was selected. Once tab 0 is gone, the test expects index 0 to be the selection.
    EXPECT_EQ(SendMessageA(tabs, TCM_DELETEITEM, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 0);
    // An index outside the three tabs deletes nothing and answers FALSE.
    EXPECT_EQ(SendMessageA(tabs, TCM_DELETEITEM, 7, 0), FALSE);
    SetFocus(tabs);
    // With the tab control focused, a key press reaches the parent as TCN_KEYDOWN.
    zl::input::Key(VK_TAB);
    zl::PumpMessages();
    EXPECT_EQ(Log().notifies.back(), TCN_KEYDOWN);
}

TEST_F(CommonControls, TreeView) {
    HWND tree = CreateWindowExA(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, parent, 0, 0, nullptr);
    TVINSERTSTRUCTA ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<char*>("Charts");
    ins.item.lParam = 11;
    const HTREEITEM root = HTREEITEM(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(&ins)));
    ASSERT_NE(root, 0u);
    // The same structure is reused with the root as parent, so the child also gets lParam 11.
    ins.hParent = root;
    ins.item.pszText = const_cast<char*>("Plan 1");
    const HTREEITEM child = HTREEITEM(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(&ins)));
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(root))), child);
    EXPECT_EQ(HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(child))), root);
    SendMessageA(tree, TVM_SETINDENT, 0, 0);
    EXPECT_EQ(SendMessageA(tree, TVM_GETINDENT, 0, 0), 0);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(child));
    EXPECT_EQ(Log().notifies.back(), TVN_SELCHANGEDA);
    char buf[16] = "";
    TVITEMA item{};
    item.mask = TVIF_TEXT | TVIF_PARAM;
    item.hItem = root;
    item.pszText = buf;
    // cchTextMax bounds the copy into the 16-character buffer.
    item.cchTextMax = sizeof buf;
    ASSERT_EQ(SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(&item)), TRUE);
    EXPECT_STREQ(buf, "Charts");
    EXPECT_EQ(item.lParam, 11);
    // Deleting the root removes its child as well, so the count drops from 2 to 0.
    SendMessageA(tree, TVM_DELETEITEM, 0, LPARAM(root));  // the subtree goes with it
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 0);
}

}  // namespace

namespace {

// Option buttons of one group exclude each other up to the next WS_GROUP
// sibling; check boxes toggle; each click is BN_CLICKED to the parent.
TEST_F(CommonControls, ButtonsClickCheckAndKeepTheirGroups) {
    // Each button sits 20 pixels below the last one at y = 20 * id. Its id is the one the parent
    // hears with BN_CLICKED.
    auto make = [&](DWORD style, int id) {
        return CreateWindowExA(0, "Button", "x", WS_CHILD | WS_VISIBLE | style, 0, 20 * id, 100, 20, parent,
                               HMENU(intptr_t(id)), 0, nullptr);
    };
    // WS_GROUP on a and on c starts two groups: a with b, and c alone. Checking b therefore
    // unchecks a but leaves c alone.
    HWND a = make(BS_AUTORADIOBUTTON | WS_GROUP, 1), b = make(BS_AUTORADIOBUTTON, 2);
    HWND c = make(BS_AUTORADIOBUTTON | WS_GROUP, 3), box = make(BS_AUTOCHECKBOX, 4), push = make(BS_PUSHBUTTON, 5);
    // A check set by the program sends no BN_CLICKED, which is why id 3 is missing from the
    // expected list.
    SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(a, BM_CLICK, 0, 0);
    zl::input::Click(b, 5, 5);
    EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));  // another group
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    // A press released outside is no click.
    zl::input::Press(push, 5, 5);
    zl::input::Release(push, 200, 5);
    zl::input::Click(push, 5, 5);
    std::vector<std::pair<UINT, UINT>> expected{{BN_CLICKED, 1}, {BN_CLICKED, 2}, {BN_CLICKED, 4}, {BN_CLICKED, 4},
                                                {BN_CLICKED, 5}};
    EXPECT_EQ(Log().commands, expected);
}

// Buttons are the window system's own: a window made before (and without)
// InitCommonControls already clicks, checks itself and tells its parent.
TEST(WindowSystemClasses, ButtonsWorkWithoutCommonControls) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "WindowSystemClassesParent";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
    // This test has no fixture, so it makes its own parent and clears the shared record itself.
    Log() = Received{};
    HWND box = CreateWindowExA(0, "Button", "x", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 100, 20, parent,
                               HMENU(7), 0, nullptr);
    zl::input::Reset();
    zl::input::Click(box, 5, 5);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    const std::vector<std::pair<UINT, UINT>> expected{{BN_CLICKED, 7}};
    EXPECT_EQ(Log().commands, expected);
    // Destroying the parent also takes the check box with it.
    DestroyWindow(parent);
}

// The progress bar's range, step, wrap past the upper end and its drawing.
TEST_F(CommonControls, ProgressBarStepsThroughItsRange) {
    // A 102-pixel width gives 100 inner pixels inside a one-pixel border. That is why the pixel
    // checks add 1.
    HWND bar = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 0, 0, 102, 10, parent, HMENU(9), 0,
                               nullptr);
    // With no range set, the range is 0 to 100. TRUE answers the low end and FALSE the high end.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);
    // PBM_SETSTEP answers the step it replaces, which is 10 by default.
    EXPECT_EQ(SendMessageA(bar, PBM_SETSTEP, 1, 0), 10);
    SendMessageA(bar, PBM_SETRANGE32, 0, 4);
    for (int i = 0; i < 3; ++i) SendMessageA(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
    UpdateWindow(parent);
    zl::PumpMessages();
    HDC dc = GetDC(bar);
    // Position 3 in a range of 0 to 4 fills 75 of the 100 inner pixels. Pixel 74 is filled and
    // pixel 76 is not; pixel 75 at the boundary is not tested.
    EXPECT_EQ(GetPixel(dc, 1 + 74, 5), GetSysColor(COLOR_HIGHLIGHT));  // three quarters of 100 inner pixels
    EXPECT_EQ(GetPixel(dc, 1 + 76, 5), GetSysColor(COLOR_BTNFACE));
    ReleaseDC(bar, dc);
    SendMessageA(bar, PBM_STEPIT, 0, 0);
    // The position goes from 4 to 5, past the upper end 4, and comes back as 1.
    EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 4);  // answers the position before
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 1);  // past the end: from the start again
    // PBM_SETPOS answers the old position 1, and 9 is clamped to the upper end 4.
    EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, 9, 0), 1);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 4);  // clamped
}

// The widest range and the largest steps stay in the range without
// overflowing (the arithmetic is 64-bit).
TEST_F(CommonControls, ProgressBarArithmeticAtTheEndsOfInt) {
    HWND bar = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 0, 0, 102, 10, parent, HMENU(9), 0,
                               nullptr);
    SendMessageA(bar, PBM_SETRANGE32, WPARAM(INT_MIN), LPARAM(INT_MAX));
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    UpdateWindow(parent);
    zl::PumpMessages();
    HDC dc = GetDC(bar);
    // Position 0 lies 2^31 steps above INT_MIN in a span of 2^32 - 1, just over half. So pixels up
    // to 49 are filled and pixel 50 is not.
    EXPECT_EQ(GetPixel(dc, 1 + 49, 5), GetSysColor(COLOR_HIGHLIGHT));  // half of 100 inner pixels
    EXPECT_EQ(GetPixel(dc, 1 + 50, 5), GetSysColor(COLOR_BTNFACE));
    ReleaseDC(bar, dc);
    // Traced from 0: adding INT_MAX gives INT_MAX, and adding it again stays clamped. Adding
    // INT_MIN gives -1, and adding it again clamps to INT_MIN. After a step of INT_MAX, stepping
    // gives -1, then INT_MAX - 1, then wraps to -2.
    struct Step {
        UINT msg;
        WPARAM wParam;
        LRESULT pos;  // after
    } steps[] = {
        {PBM_DELTAPOS, WPARAM(INT_MAX), INT_MAX},
        {PBM_DELTAPOS, WPARAM(INT_MAX), INT_MAX},  // beyond the end: clamped
        {PBM_DELTAPOS, WPARAM(INT_MIN), -1},
        {PBM_DELTAPOS, WPARAM(INT_MIN), INT_MIN},  // beyond the start: clamped
        {PBM_SETSTEP, WPARAM(INT_MAX), INT_MIN},
        {PBM_STEPIT, 0, -1},
        {PBM_STEPIT, 0, INT_MAX - 1},
        {PBM_STEPIT, 0, INT_MIN + INT_MAX - 1},  // past the end: from the start again
    };
    for (const Step& st : steps) {
        SendMessageA(bar, st.msg, st.wParam, 0);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), st.pos) << st.msg;
    }
}

// A message box shows its caption, text and the buttons of its type, and
// answers the button pressed; a box of one button answers it when closed.
TEST_F(CommonControls, MessageBoxAnswersTheButtonPressed) {
    // press is the button id the hook posts. answer is what MessageBoxA must return. For MB_OK,
    // pressing Cancel still answers IDOK.
    struct Case {
        UINT type;
        int press;
        std::vector<std::string> buttons;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDCANCEL, {"OK"}, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDNO, {"&Yes", "&No"}, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, IDRETRY, {"&Abort", "&Retry", "&Ignore"}, IDRETRY},
        {MB_OKCANCEL, IDCANCEL, {"OK", "Cancel"}, IDCANCEL},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the box type under test.
        SCOPED_TRACE(c.type);
        std::string caption, text;
        std::vector<std::string> buttons;
        // The hook receives the box window. Children with a positive control id count as buttons,
        // and the other child is taken as the text.
        zl::SetMessageBoxHook([&](HWND box) {
            caption = Text(box);
            for (HWND w = GetWindow(box, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
                (GetDlgCtrlID(w) > 0 ? buttons.push_back(Text(w)) : void(text = Text(w)));
            // The command is posted, not sent, so the box handles it from its queue once the hook
            // has returned.
            PostMessageA(box, WM_COMMAND, WPARAM(c.press), 0);
        });
        EXPECT_EQ(MessageBoxA(parent, "Go on?", "Voyage", c.type), c.answer);
        EXPECT_EQ(caption, "Voyage");
        EXPECT_EQ(text, "Go on?");
        EXPECT_EQ(buttons, c.buttons);
    }
    // The hook is cleared so that later message boxes run without it.
    zl::SetMessageBoxHook(nullptr);
}

}  // namespace
