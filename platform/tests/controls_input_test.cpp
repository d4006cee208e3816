// The standard controls and the dialog keys as a user meets them: every
// case is driven with injected keys and mouse through the message loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/globalmem.h"
#include "platform/messages.h"
#include "platform/windows.h"
#include "testsupport/yes_no_dialog.h"

namespace {

using zl::input::Key;
using zl::input::KeyDown;
using zl::input::KeyUp;

std::vector<UINT> gCommands;  // WM_COMMAND ids and codes the parent heard, as MAKELONG(id, code)
std::vector<WORD> gScrolls;   // WM_VSCROLL codes
std::vector<WORD> gActivations;
std::function<void()> gRun;   // what a posted WM_APP runs, inside whatever loop is running
// What a posted WM_APP + 2 runs (its lParam the key), inside whatever loop
// is running then: each has its own, so that several can wait in the queue.
std::map<LPARAM, std::function<void()>> gRuns;
LPARAM gRunsMade = 0;

constexpr UINT_PTR kRunTimers = 0x5000;  // a run put off is a timer of its own, past this
// `later`: once the queue holds nothing more (a timer), rather than after
// what it holds now.
void PostRun(HWND to, std::function<void()> run, bool later = false) {
    gRuns.emplace(++gRunsMade, std::move(run));
    if (later) SetTimer(to, kRunTimers + UINT_PTR(gRunsMade), 1, nullptr);
    else PostMessageA(to, WM_APP + 2, 0, gRunsMade);
}

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_COMMAND: gCommands.push_back(UINT(MAKELONG(LOWORD(w), HIWORD(w)))); break;
        case WM_VSCROLL: gScrolls.push_back(LOWORD(w)); return 0;
        case WM_ACTIVATE: gActivations.push_back(LOWORD(w)); break;
        case WM_APP:
            if (auto run = std::exchange(gRun, nullptr)) run();
            return 0;
        case WM_APP + 1:  // a box the keys left open is closed unanswered
            if (IsWindow(HWND(w))) EndDialog(HWND(w), -7);
            return 0;
        case WM_APP + 2: {
            auto run = gRuns.extract(l);
            if (run) run.mapped()();
            return 0;
        }
        case WM_TIMER: {
            if (w <= kRunTimers) break;
            KillTimer(h, w);
            auto run = gRuns.extract(LPARAM(w - kRunTimers));
            if (run) run.mapped()();
            return 0;
        }
        default: break;
    }
    return DefWindowProcA(h, m, w, l);
}

// Registers a window class of the tests with its procedure.
void RegisterProc(const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// A dialog whose script runs inside its modal loop, then ends it.
std::function<void(HWND)> gScript;
INT_PTR ScriptedDialog(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND) gCommands.push_back(UINT(MAKELONG(LOWORD(wParam), HIWORD(wParam))));
    if (msg == WM_APP) {
        if (auto script = std::exchange(gScript, nullptr)) script(hwnd);
        EndDialog(hwnd, 0);
    }
    return msg == WM_COMMAND || msg == WM_APP;
}

void Loop() {
    MSG m{};
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void Chord(UINT modifier, UINT vk) {
    KeyDown(modifier);
    Key(vk);
    KeyUp(modifier);
}

std::string Text(HWND w) {
    char buf[512] = "";
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

std::pair<DWORD, DWORD> EditSel(HWND w) {
    DWORD a = 0, b = 0;
    SendMessageA(w, EM_GETSEL, WPARAM(&a), LPARAM(&b));
    return {a, b};
}

std::pair<DWORD, DWORD> ComboSel(HWND w) {
    DWORD a = 0, b = 0;
    SendMessageA(w, CB_GETEDITSEL, WPARAM(&a), LPARAM(&b));
    return {a, b};
}

// The colours of a window's client area, row by row.
std::vector<COLORREF> Pixels(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    HDC dc = GetDC(w);
    std::vector<COLORREF> out;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(w, dc);
    return out;
}

class ControlsInput : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        zl::input::Reset();
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "ControlsInputHost";
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        RegisterClassA(&wc);
        host = Window("host", 10, 10);
        gCommands.clear();
        gScrolls.clear();
        gActivations.clear();
        gRun = nullptr;
        gRuns.clear();
        gScript = nullptr;
    }
    void TearDown() override {
        for (HWND w : windows)
            if (IsWindow(w)) DestroyWindow(w);
        zl::SetMessageBoxHook(nullptr);
        zl::input::Reset();
        gRuns.clear();
        pressings_.clear();
    }
    HWND Window(const char* title, int x, int y, DWORD style = WS_POPUP | WS_VISIBLE, int w = 400, int h = 300) {
        HWND hwnd = CreateWindowExA(0, "ControlsInputHost", title, style, x, y, w, h, 0, 0, 0, nullptr);
        windows.push_back(hwnd);
        return hwnd;
    }
    HWND Child(HWND parent, const char* cls, const char* text, DWORD style, int id, RECT r) {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, HMENU(intptr_t(id)), 0, nullptr);
    }
    // A modal dialog owned by the host: `build` makes its controls, then the
    // script runs inside its loop.
    void RunDialog(const std::function<void(HWND)>& build, std::function<void(HWND)> script) {
        HWND dlg = zl::CreateDialogWindow(host, ScriptedDialog, 0, RECT{50, 50, 450, 350}, WS_POPUP | WS_CAPTION, "");
        ASSERT_NE(dlg, 0u);
        build(dlg);
        gScript = std::move(script);
        PostMessageA(dlg, WM_APP, 0, 0);
        zl::RunModalLoop(dlg);
    }
    // Presses `keys` inside the loop of `box` once the user faces it (no
    // other box over it is active), and closes the box if they left it open.
    void PressIn(HWND box, std::function<void(HWND box)> keys) {
        PostRun(host, [this, box, keys = std::move(keys)] {
            const HWND active = GetActiveWindow();
            if (IsWindow(box) && active != box && zl::InModalWindow(active)) {
                // A box over it is answered first (in keys whose own pumping
                // would otherwise meet this run again and again).
                PostRun(host, [this, box, keys] { PressIn(box, keys); }, true);
                return;
            }
            keys(box);
            PostMessageA(host, WM_APP + 1, WPARAM(box), 0);
        });
    }
    // A message box whose keys are pressed inside its own loop; a box the
    // input it dispatches shows in turn is answered in its own loop first.
    int MessageBoxPressing(HWND owner, const char* text, UINT type, std::function<void(HWND box)> keys) {
        // The boxes come up in the order they are made, one made inside
        // another's loop before that one's hook ran included.
        const int id = ++pressingsMade_;
        pressings_.emplace_back(id, std::move(keys));
        zl::SetMessageBoxHook([this](HWND box) {
            if (pressings_.empty()) return;
            auto next = std::move(pressings_.front().second);
            pressings_.pop_front();
            PressIn(box, std::move(next));
        });
        const int answer = MessageBoxA(owner, text, "Setup", type);
        std::erase_if(pressings_, [id](const auto& p) { return p.first == id; });
        if (pressings_.empty()) zl::SetMessageBoxHook(nullptr);
        return answer;
    }
    // A dialog of the program's own asking Yes or No (No the default),
    // owned by `owner` (nothing: modal to the thread, as a box owned by
    // nothing is), whose keys are pressed inside its own loop; its answer.
    INT_PTR DialogPressing(HWND owner, std::function<void(HWND dialog)> keys) {
        return testsupport::RunYesNoDialog(owner, [this, keys](HWND dialog) { PressIn(dialog, keys); });
    }
    HWND host = 0;
    std::vector<HWND> windows;
    std::deque<std::pair<int, std::function<void(HWND)>>> pressings_;
    int pressingsMade_ = 0;
};

// An auto-scrolling field keeps the caret in view, so what is typed past its
// width shows; a field without auto-scroll refuses text that does not fit.
TEST_F(ControlsInput, FieldsScrollToTheCaretOrRefuseWhatDoesNotFit) {
    struct Case {
        const char* cls;
        DWORD style;
        bool scrolls;
    };
    const Case cases[] = {
        {"Edit", ES_AUTOHSCROLL, true},
        {"ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL, true},
        {"Edit", 0, false},
        {"ComboBox", CBS_DROPDOWN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + (c.scrolls ? " auto-scroll" : " fixed"));
        const int width = std::strcmp(c.cls, "Edit") == 0 ? 100 : 115;  // a 94-pixel field either way
        HWND field = Child(host, c.cls, "", c.style | WS_TABSTOP, 5, RECT{10, 10, 10 + width, 32});
        SetFocus(field);
        for (int i = 0; i < 60; ++i) Key('A');
        Loop();
        if (c.scrolls) {
            EXPECT_EQ(Text(field).size(), 60u);
            const std::vector<COLORREF> before = Pixels(field);
            for (int i = 0; i < 3; ++i) Key('W');
            Loop();
            EXPECT_EQ(Text(field).size(), 63u);
            EXPECT_NE(Pixels(field), before) << "the typed letters show at the caret";
            // Home brings the start back into view.
            const std::vector<COLORREF> atEnd = Pixels(field);
            Key(VK_HOME);
            Loop();
            EXPECT_NE(Pixels(field), atEnd);
        } else {
            const std::size_t kept = Text(field).size();
            EXPECT_GT(kept, 5u);
            EXPECT_LT(kept, 60u);
            HDC dc = GetDC(field);
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SIZE taken{}, more{};
            const std::string text = Text(field);
            GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &taken);
            GetTextExtentPoint32A(dc, (text + "a").c_str(), int(text.size()) + 1, &more);
            SelectObject(dc, old);
            ReleaseDC(field, dc);
            EXPECT_LE(taken.cx, 94);
            EXPECT_GT(more.cx, 94);
        }
        DestroyWindow(field);
    }
}

// The field of an editable combo box takes the editing keys of an edit
// control: caret keys with Shift selecting, Delete, and the clipboard keys.
TEST_F(ControlsInput, EditableComboFieldTakesTheEditingKeys) {
    HWND combo = Child(host, "ComboBox", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP, 3, RECT{10, 10, 210, 160});
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("Bergen"));
    SetWindowTextA(combo, "Bergen");
    SetFocus(combo);
    Key(VK_HOME);
    Key(VK_RIGHT);
    KeyDown(VK_SHIFT);
    Key(VK_END);
    Key(VK_LEFT);
    KeyUp(VK_SHIFT);
    Loop();
    EXPECT_EQ(ComboSel(combo), (std::pair<DWORD, DWORD>(1, 5)));
    Chord(VK_CONTROL, 'C');
    Key(VK_DELETE);
    Loop();
    EXPECT_EQ(Text(combo), "Bn");
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    Key(VK_END);
    Chord(VK_CONTROL, 'V');
    Loop();
    EXPECT_EQ(Text(combo), "Bnerge");
    KeyDown(VK_SHIFT);
    Key(VK_LEFT);
    Key(VK_LEFT);
    KeyUp(VK_SHIFT);
    Chord(VK_CONTROL, 'X');
    Key(VK_HOME);
    Key(VK_DELETE);
    Chord(VK_CONTROL, 'V');
    Loop();
    EXPECT_EQ(Text(combo), "gener");
    EXPECT_EQ(ComboSel(combo), (std::pair<DWORD, DWORD>(2, 2)));
    bool changed = false;
    for (UINT c : gCommands) changed = changed || HIWORD(c) == CBN_EDITCHANGE;
    EXPECT_TRUE(changed);
}

// A character selects the next item beginning with it, in a list box and in
// a drop-down list; Home and End move a drop-down list to its ends.
TEST_F(ControlsInput, ListsSelectByTypedCharactersAndHomeEnd) {
    struct Step {
        UINT vk;
        int selected;
    };
    const std::vector<Step> typed = {{'B', 1}, {'B', 2}, {'B', 1}, {'D', 4}, {'A', 0}, {'X', 0}};
    const std::vector<Step> ends = {{VK_END, 4}, {VK_HOME, 0}};
    const char* items[] = {"Arendal", "Bergen", "Bodo", "Cuxhaven", "Dover"};
    for (bool list : {true, false}) {
        SCOPED_TRACE(list ? "list box" : "drop-down list");
        HWND box = list ? Child(host, "ListBox", "", LBS_NOTIFY | WS_TABSTOP, 4, RECT{10, 10, 150, 200})
                        : Child(host, "ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP, 4, RECT{10, 10, 150, 200});
        for (const char* item : items) SendMessageA(box, list ? LB_ADDSTRING : CB_ADDSTRING, 0, LPARAM(item));
        SetFocus(box);
        std::vector<Step> steps = typed;
        if (!list) steps.insert(steps.end(), ends.begin(), ends.end());
        for (const Step& s : steps) {
            Key(s.vk);
            Loop();
            EXPECT_EQ(SendMessageA(box, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0), s.selected) << char(s.vk);
        }
        const WORD change = list ? LBN_SELCHANGE : CBN_SELCHANGE;
        EXPECT_TRUE(std::any_of(gCommands.begin(), gCommands.end(), [&](UINT c) { return HIWORD(c) == change; }));
        if (!list) {
            char shown[32] = "";
            GetWindowTextA(box, shown, sizeof shown);
            EXPECT_STREQ(shown, "Arendal");
        }
        DestroyWindow(box);
        gCommands.clear();
    }
}

// With its list dropped, a combo box in a dialog takes Return and Escape to
// close the list; the dialog neither ends nor is confirmed meanwhile.
TEST_F(ControlsInput, DroppedComboTakesReturnAndEscapeFromTheDialog) {
    for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE)}) {
        SCOPED_TRACE(key);
        HWND combo = 0;
        bool droppedBefore = false, droppedAfter = true;
        std::vector<UINT> whileDropped;
        gCommands.clear();
        RunDialog(
            [&](HWND dlg) {
                combo = Child(dlg, "ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP, 7, RECT{10, 10, 200, 150});
                Child(dlg, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, RECT{10, 200, 90, 225});
                Child(dlg, "Button", "Cancel", WS_TABSTOP, IDCANCEL, RECT{100, 200, 180, 225});
                for (const char* t : {"one", "two", "three"}) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(t));
            },
            [&](HWND) {
                SetFocus(combo);
                Key(VK_F4);
                Key(VK_DOWN);
                droppedBefore = SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == TRUE;
                gCommands.clear();
                Key(key);
                droppedAfter = SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == TRUE;
                whileDropped = gCommands;
                gCommands.clear();
                Key(key);  // closed, the key is the dialog's again
            });
        EXPECT_TRUE(droppedBefore);
        EXPECT_FALSE(droppedAfter);
        for (UINT c : whileDropped) EXPECT_NE(LOWORD(c), key == VK_RETURN ? IDOK : IDCANCEL) << HIWORD(c);
        const UINT expected = UINT(MAKELONG(key == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED));
        EXPECT_NE(std::find(gCommands.begin(), gCommands.end(), expected), gCommands.end());
    }
}

// A button's mnemonic presses it: alone while the focused control wants no
// characters, with Alt always; the message box's buttons carry theirs.
TEST_F(ControlsInput, MnemonicsAnswerMessageBoxes) {
    struct Case {
        UINT type;
        bool alt;
        UINT key;
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO, false, 'N', IDNO},
        {MB_YESNO, true, 'N', IDNO},
        {MB_YESNOCANCEL, false, 'Y', IDYES},
        {MB_ABORTRETRYIGNORE, true, 'I', IDIGNORE},
        {MB_RETRYCANCEL, false, 'R', IDRETRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alt ? "Alt+" : "") + char(c.key));
        const int answer = MessageBoxPressing(host, "Go on?", c.type, [&](HWND) {
            if (c.alt) Chord(VK_MENU, c.key);
            else Key(c.key);
        });
        EXPECT_EQ(answer, c.answer);
    }
}

// The message box comes up with the focus on its default button, the first
// or the one MB_DEFBUTTON2 or 3 names; Return answers it, Tab and Space
// reach the others.
TEST_F(ControlsInput, MessageBoxesFocusTheirDefaultButton) {
    struct Case {
        UINT type;
        std::vector<UINT> keys;
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO, {VK_RETURN}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_RETURN}, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, {VK_SPACE}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {VK_TAB, VK_SPACE}, IDIGNORE},
        {MB_OK | MB_DEFBUTTON3, {VK_RETURN}, IDOK},  // a default the box lacks is its first button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        int focusedId = 0;
        const int answer = MessageBoxPressing(host, "Go on?", c.type, [&](HWND box) {
            const HWND focus = GetFocus();
            focusedId = focus && GetParent(focus) == box ? GetDlgCtrlID(focus) : 0;
            for (UINT key : c.keys) Key(key);
        });
        const int defaults[] = {IDYES, IDNO, IDCANCEL, IDCANCEL, IDRETRY, IDOK};
        EXPECT_EQ(focusedId, defaults[&c - cases]);
        EXPECT_EQ(answer, c.answer);
    }
}

// A window that takes the focus back when it loses it, a few times (as an
// editor whose end on focus loss gives its table the focus).
int gTakeBack = 0;
LRESULT TakeBackProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KILLFOCUS && gTakeBack > 0) {
        --gTakeBack;
        SetFocus(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A message box comes up with the focus on its default button whatever held
// the focus before, a window that takes it back included, so that Return
// answers the default; afterwards the focus is back in that window.
TEST_F(ControlsInput, AMessageBoxTakesTheFocusFromAWindowThatTakesItBack) {
    RegisterProc("ControlsInputTakeBack", TakeBackProc);
    const HWND field = Child(host, "ControlsInputTakeBack", "", WS_TABSTOP, 31, RECT{10, 10, 200, 30});
    for (int takeBack : {0, 1, 2}) {
        SCOPED_TRACE(takeBack);
        SetFocus(field);
        ASSERT_EQ(GetFocus(), field);
        gTakeBack = takeBack;
        int focusedId = 0;
        const int answer = MessageBoxPressing(host, "Discard the changes?", MB_YESNO | MB_DEFBUTTON2, [&](HWND box) {
            const HWND focus = GetFocus();
            focusedId = focus && GetParent(focus) == box ? GetDlgCtrlID(focus) : 0;
            Key(VK_RETURN);
        });
        gTakeBack = 0;
        EXPECT_EQ(focusedId, IDNO);
        EXPECT_EQ(answer, IDNO);
        EXPECT_EQ(GetFocus(), field);
    }
}

// Tab and Shift+Tab go round a message box's buttons only: its text is no
// tab stop, so wherever the keys leave the focus Space presses a button.
// Each key runs through the box's own loop before the focus is looked at.
TEST_F(ControlsInput, TabGoesRoundTheMessageBoxButtonsOnly) {
    struct Case {
        UINT type;
        bool back;
        std::vector<int> focus;  // after each Tab
        int answer;              // Space then
    };
    const Case cases[] = {
        {MB_YESNO, false, {IDNO, IDYES, IDNO, IDYES}, IDYES},
        {MB_YESNO, true, {IDNO, IDYES, IDNO}, IDNO},
        {MB_YESNOCANCEL, false, {IDNO, IDCANCEL, IDYES, IDNO}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, true, {IDNO, IDYES, IDCANCEL}, IDCANCEL},
        {MB_OK, false, {IDOK, IDOK}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.back ? " backwards" : ""));
        std::vector<int> seen;
        HWND box = 0;
        std::function<void(std::size_t)> step = [&](std::size_t i) {
            if (i > 0) {
                const HWND f = GetFocus();
                seen.push_back(f && GetParent(f) == box ? GetDlgCtrlID(f) : 0);
            }
            if (i == c.focus.size()) {
                if (c.back) KeyUp(VK_SHIFT);
                Key(VK_SPACE);
                PostMessageA(host, WM_APP + 1, WPARAM(box), 0);
                return;
            }
            if (c.back && i == 0) KeyDown(VK_SHIFT);
            Key(VK_TAB);
            gRun = [&step, i] { step(i + 1); };
            PostMessageA(host, WM_APP, 0, 0);
        };
        zl::SetMessageBoxHook([&](HWND b) {
            box = b;
            gRun = [&step] { step(0); };
            PostMessageA(host, WM_APP, 0, 0);
        });
        const int answer = MessageBoxA(host, "Go on?", "Setup", c.type);
        zl::SetMessageBoxHook(nullptr);
        EXPECT_EQ(seen, c.focus);
        EXPECT_EQ(answer, c.answer);
    }
}

// In a dialog whose focused edit wants characters, a letter is typed and
// Alt with it presses the button; a label's mnemonic gives the focus to the
// control after it, its text selected.
TEST_F(ControlsInput, MnemonicsInADialogWithAnEdit) {
    HWND name = 0, other = 0;
    std::string typed;
    std::pair<DWORD, DWORD> selected;
    HWND focusAfterLabel = 0;
    RunDialog(
        [&](HWND dlg) {
            Child(dlg, "Static", "&Name:", 0, -1, RECT{10, 10, 60, 30});
            name = Child(dlg, "Edit", "Atlas", WS_TABSTOP | ES_AUTOHSCROLL, 21, RECT{70, 10, 250, 30});
            other = Child(dlg, "Edit", "", WS_TABSTOP | ES_AUTOHSCROLL, 22, RECT{70, 40, 250, 60});
            Child(dlg, "Button", "&Save", WS_TABSTOP, 30, RECT{10, 200, 90, 225});
        },
        [&](HWND) {
            SetFocus(other);
            Key('S');
            typed = Text(other);
            Chord(VK_MENU, 'S');
            Chord(VK_MENU, 'N');
            focusAfterLabel = GetFocus();
            selected = EditSel(name);
        });
    EXPECT_EQ(typed, "s");
    EXPECT_EQ(std::count(gCommands.begin(), gCommands.end(), UINT(MAKELONG(30, BN_CLICKED))), 1);
    EXPECT_EQ(focusAfterLabel, name);
    EXPECT_EQ(selected, (std::pair<DWORD, DWORD>(0, 5)));
}

// The focus a box's loop gives back when the box is gone says so
// (kFocusGivenBack in WM_SETFOCUS), going to the window that had it before
// the box, or to a window of the frame that asked for it while the box was
// up (refused then, its frame disabled); a user's or a program's focus says
// nothing of the kind.
std::vector<std::pair<HWND, LPARAM>> gFocusArrivals;
LRESULT FocusRecorderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SETFOCUS) gFocusArrivals.emplace_back(h, l);
    return DefWindowProcA(h, m, w, l);
}

TEST_F(ControlsInput, TheFocusGivenBackAfterABoxSaysSo) {
    RegisterProc("FocusRecorder", FocusRecorderProc);
    const HWND first = Child(host, "FocusRecorder", "", WS_TABSTOP, 40, RECT{10, 10, 100, 30});
    const HWND second = Child(host, "FocusRecorder", "", WS_TABSTOP, 41, RECT{10, 40, 100, 60});
    for (bool askedMeanwhile : {false, true}) {
        SCOPED_TRACE(askedMeanwhile ? "the second window asks for the focus under the box" : "nobody asks");
        SetFocus(first);
        gFocusArrivals.clear();
        zl::SetMessageBoxHook([&](HWND box) {
            gRun = [&, box] {
                // Refused while the box is up.
                if (askedMeanwhile) { EXPECT_EQ(SetFocus(second), HWND(0)); }
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            };
            PostMessageA(host, WM_APP, 0, 0);
        });
        EXPECT_EQ(MessageBoxA(host, "Saved.", "Setup", MB_OK), IDOK);
        zl::SetMessageBoxHook(nullptr);
        const HWND expected = askedMeanwhile ? second : first;
        EXPECT_EQ(GetFocus(), expected);
        ASSERT_FALSE(gFocusArrivals.empty());
        EXPECT_EQ(gFocusArrivals.back(), std::make_pair(expected, zl::kFocusGivenBack));
        gFocusArrivals.clear();
        SetFocus(askedMeanwhile ? first : second);
        ASSERT_EQ(gFocusArrivals.size(), 1u);
        EXPECT_EQ(gFocusArrivals.back().second, 0);
    }
}

// A window that takes the focus on input sent to it without it (as the
// toolkit's components do with keys, presses and wheel notches typed ahead
// for them, and the grid with a scroll that ends its edit), notes what it
// got (characters, "click", "wheel", "scroll"), and may ask the user in
// turn on it.
std::string gTypedAhead;
std::function<void()> gOnTypedInput;
LRESULT FocusOnInputProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    std::string got;
    switch (m) {
        case WM_KEYDOWN: break;
        case WM_CHAR: got = std::string(1, char(w)); break;
        case WM_LBUTTONDOWN: got = "click"; break;
        case WM_MOUSEWHEEL: got = "wheel"; break;
        case WM_VSCROLL:
            if (LOWORD(w) != SB_LINEDOWN) return 0;
            got = "scroll";
            break;
        default: return DefWindowProcA(h, m, w, l);
    }
    if (GetFocus() != h) SetFocus(h);
    gTypedAhead += got;
    if (m != WM_CHAR) {
        if (auto ask = std::exchange(gOnTypedInput, nullptr)) ask();
    }
    return 0;
}

// Input typed for a window before a box took the focus, as the box's loop
// hands it on: a key, a click, a press on the window's scroll bar, a wheel
// notch.
struct TypedInput {
    const char* what;
    const char* got;  // what the window notes
    void (*post)(HWND window);
};
const TypedInput kTypedInputs[] = {
    {"a key", "a",
     [](HWND w) {
         PostMessageA(w, WM_KEYDOWN, 'A', 1);
         PostMessageA(w, WM_KEYUP, 'A', LPARAM(0xC0000001u));
     }},
    {"a click", "click",
     [](HWND w) {
         PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
         PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
     }},
    {"a press on its scroll bar's lower arrow", "scroll",
     [](HWND w) {
         RECT r{};
         GetWindowRect(w, &r);
         const int cx = GetSystemMetrics(SM_CXVSCROLL);
         const POINT arrow{r.right - cx / 2, r.bottom - cx / 2};
         PostMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(arrow.x, arrow.y));
         PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(arrow.x - r.left, arrow.y - r.top));
     }},
    {"a wheel notch", "wheel",
     [](HWND w) {
         RECT r{};
         GetWindowRect(w, &r);
         PostMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-WHEEL_DELTA))), MAKELPARAM(r.left + 5, r.top + 5));
     }},
};

// Input the user typed or clicked for a window before a box took the focus
// reaches that window from the box's loop, and whatever the window does
// with it leaves the box the focus and the activation, however the box is
// owned (the frame, nothing, another window of the program, shown, hidden
// or disabled, a popup of the frame; a dialog of the program's owned by
// nothing or by another window), so that the user's Return answers the
// box's default button; a box the window shows in turn on such input takes
// the focus and gives it back to the first box.  Once the box is gone, the
// frame clicked or typed in is active and the window that asked for the
// focus has it.
TEST_F(ControlsInput, InputTypedBeforeABoxLeavesItTheFocus) {
    RegisterProc("ControlsInputFocusOnInput", FocusOnInputProc);
    const HWND field =
        Child(host, "ControlsInputFocusOnInput", "", WS_TABSTOP | WS_VSCROLL, 50, RECT{10, 10, 200, 90});
    SetScrollRange(field, SB_VERT, 0, 10, FALSE);
    const HWND start = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 51, RECT{10, 100, 200, 120});
    const HWND other = Window("other", 500, 10);
    const HWND hidden = Window("hidden", 500, 10, WS_POPUP);
    const HWND disabled = Window("disabled", 500, 10, WS_POPUP | WS_VISIBLE | WS_DISABLED);
    const HWND popup = CreateWindowExA(0, "ControlsInputHost", "popup", WS_POPUP | WS_VISIBLE, 450, 60, 100, 100,
                                       host, 0, 0, nullptr);
    windows.push_back(popup);
    struct Owner {
        const char* what;
        HWND owner;
        bool dialog;  // a dialog of the program's own rather than MessageBoxA
    };
    const Owner owners[] = {
        {"MessageBoxA owned by the frame", host, false},
        {"MessageBoxA owned by nothing", 0, false},
        {"MessageBoxA owned by another window", other, false},
        {"MessageBoxA owned by a hidden window", hidden, false},
        {"MessageBoxA owned by a disabled window", disabled, false},
        {"MessageBoxA owned by a popup of the frame", popup, false},
        {"a dialog owned by nothing", 0, true},
        {"a dialog owned by another window", other, true},
    };
    for (const TypedInput& input : kTypedInputs) {
        for (const Owner& o : owners) {
            for (bool asks : {false, true}) {
                SCOPED_TRACE(std::string(input.what) + ", " + o.what +
                             (asks ? ", the window asking with a box of its own" : ""));
                SetActiveWindow(host);
                SetFocus(start);
                gTypedAhead.clear();
                int inner = 0;
                if (asks) {
                    gOnTypedInput = [&] {
                        inner = MessageBoxPressing(other, "Saved.", MB_OK, [](HWND) { Key(VK_RETURN); });
                    };
                }
                // The box's loop hands it on (the user answers the box the
                // window shows on it), then the user presses Return.
                input.post(field);
                auto typedThenReturn = [](HWND) { Key(VK_RETURN); };
                const int answer = o.dialog ? DialogPressing(o.owner, typedThenReturn)
                                            : MessageBoxPressing(o.owner, "Discard the changes?",
                                                                 MB_YESNO | MB_DEFBUTTON2, typedThenReturn);
                gOnTypedInput = nullptr;
                Loop();
                EXPECT_EQ(answer, IDNO);
                EXPECT_EQ(inner, asks ? IDOK : 0);
                EXPECT_EQ(gTypedAhead, input.got);
                EXPECT_EQ(GetActiveWindow(), host);
                EXPECT_EQ(GetFocus(), field);
                EXPECT_EQ(GetCapture(), HWND(0));
            }
        }
    }
}

// A click typed for a window of the frame before a box owned by a popup of
// the frame came: the window asks in turn, with a box over the first, and
// the popup closes while that box is up, taking both boxes with it.  The
// frame is active then, with the focus on the window clicked, as without
// the boxes.
TEST_F(ControlsInput, AFocusAskedUnderBoxesThatGoWithTheirOwnerIsGrantedAfterThem) {
    RegisterProc("ControlsInputFocusOnInput", FocusOnInputProc);
    const HWND field = Child(host, "ControlsInputFocusOnInput", "", WS_TABSTOP, 50, RECT{10, 10, 200, 90});
    const HWND start = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 51, RECT{10, 100, 200, 120});
    const HWND popup = CreateWindowExA(0, "ControlsInputHost", "popup", WS_POPUP, 450, 60, 100, 100, host, 0, 0,
                                       nullptr);
    ShowWindow(popup, SW_SHOWNA);
    SetActiveWindow(host);
    SetFocus(start);
    gTypedAhead.clear();
    gOnTypedInput = [] { MessageBoxA(GetActiveWindow(), "Saved.", "Setup", MB_OK); };
    int shown = 0;
    zl::SetMessageBoxHook([&](HWND) {
        // The second box up: the popup goes.
        if (++shown == 2) DestroyWindow(popup);
    });
    kTypedInputs[1].post(field);
    MessageBoxA(popup, "Discard the changes?", "Setup", MB_YESNO | MB_DEFBUTTON2);
    zl::SetMessageBoxHook(nullptr);
    gOnTypedInput = nullptr;
    Loop();
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(gTypedAhead, "click");
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_EQ(GetFocus(), field);
}

// The user types in the frame's edit, then clicks the edit of a second
// window of the program and types there just as a box owned by nothing
// comes, which keeps every window of the program disabled while it is up;
// or the program gives that edit the focus under the box.  Once the box is
// gone, the second window is active with the focus in its edit, as without
// the box, so that the user's next key goes on there.
TEST_F(ControlsInput, AFocusAskedUnderABoxOwnedByNothingIsGrantedAfterIt) {
    const HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    const HWND second = Window("second", 500, 10);
    const HWND secondEdit = Child(second, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 9, RECT{10, 10, 300, 30});
    enum class Asked { kNoBox, kClick, kProgram, kClickUnderADialog };
    const std::pair<Asked, const char*> cases[] = {
        {Asked::kNoBox, "no box"},
        {Asked::kClick, "a click typed before MessageBoxA owned by nothing"},
        {Asked::kProgram, "the program's SetFocus under MessageBoxA owned by nothing"},
        {Asked::kClickUnderADialog, "a click typed before a dialog owned by nothing"},
    };
    for (const auto& c : cases) {
        const Asked asked = c.first;
        SCOPED_TRACE(c.second);
        SetWindowTextA(edit, "");
        SetWindowTextA(secondEdit, "");
        SetActiveWindow(host);
        SetFocus(edit);
        Key('A');
        Key('B');
        // Typed before the box came, which the box's loop hands on.
        auto typeAhead = [&] {
            if (asked != Asked::kProgram) {
                PostMessageA(secondEdit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                PostMessageA(secondEdit, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
            }
            PostMessageA(secondEdit, WM_CHAR, 'p', 1);
            PostMessageA(secondEdit, WM_CHAR, 'q', 1);
        };
        auto answer = [&](HWND) {
            if (asked == Asked::kProgram) {
                EXPECT_EQ(SetFocus(secondEdit), HWND(0));
            }
            Key(VK_RETURN);
        };
        int answered = IDOK;
        switch (asked) {
            case Asked::kNoBox:
                zl::input::Click(secondEdit, 5, 5);
                zl::input::Chars("pq");
                break;
            case Asked::kClick:
            case Asked::kProgram:
                typeAhead();
                answered = MessageBoxPressing(0, "Failed.", MB_OK, answer);
                break;
            case Asked::kClickUnderADialog:
                typeAhead();
                answered = DialogPressing(0, answer) == IDNO ? IDOK : -1;
                break;
        }
        Loop();
        EXPECT_EQ(answered, IDOK);
        EXPECT_EQ(GetActiveWindow(), second);
        EXPECT_EQ(GetFocus(), secondEdit);
        Key('D');
        Loop();
        EXPECT_EQ(Text(secondEdit), "pqd");
        EXPECT_EQ(Text(edit), "ab");
        EXPECT_TRUE(IsWindowEnabled(host));
        EXPECT_TRUE(IsWindowEnabled(second));
    }
}

// While a box is up that leaves a second window of the program enabled
// (owned by another window, shown or hidden, or by the frame; a dialog
// owned by another window), the user clicks that window's edit or presses
// its field's scroll bar: the window is active and the one pressed has the
// focus at once, the box left up behind them, and stays so when the box is
// closed.  The same press given before the box came waits for it: the box
// keeps the activation and the focus while its loop hands the press on,
// and once the box is answered the window pressed is active and the one
// pressed has the focus.  Either way the user's next key goes there.
TEST_F(ControlsInput, APressOnAnotherWindowWhileABoxIsUpGoesThereAtOnce) {
    RegisterProc("ControlsInputFocusOnInput", FocusOnInputProc);
    const HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    const HWND second = Window("second", 500, 10);
    const HWND secondEdit = Child(second, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 9, RECT{10, 10, 300, 30});
    const HWND field =
        Child(second, "ControlsInputFocusOnInput", "", WS_TABSTOP | WS_VSCROLL, 10, RECT{10, 40, 200, 120});
    SetScrollRange(field, SB_VERT, 0, 10, FALSE);
    const HWND third = Window("third", 300, 400);
    const HWND hidden = Window("hidden", 300, 400, WS_POPUP);
    struct Owner {
        const char* what;
        HWND owner;
        bool dialog;
    };
    const Owner owners[] = {
        {"MessageBoxA owned by another window", third, false},
        {"MessageBoxA owned by a hidden window", hidden, false},
        {"MessageBoxA owned by the frame", host, false},
        {"a dialog owned by another window", third, true},
    };
    struct Press {
        const char* what;
        HWND target;
        void (*typedBefore)(HWND target);  // posted as the box's loop will find it
        void (*given)(HWND target);        // the user's, through the input path
        const char* got;                   // what the field notes of it
    };
    const Press presses[] = {
        {"a click on its edit", secondEdit, kTypedInputs[1].post, [](HWND t) { zl::input::Click(t, 5, 5); }, ""},
        {"a press on its field's scroll bar", field, kTypedInputs[2].post,
         [](HWND t) {
             RECT client{};
             GetClientRect(t, &client);
             const int cx = GetSystemMetrics(SM_CXVSCROLL);
             zl::input::Click(t, client.right + cx / 2, client.bottom - cx / 2);
         },
         "scroll"},
    };
    for (const Press& press : presses) {
        for (const Owner& o : owners) {
            for (bool afterBox : {true, false}) {
                SCOPED_TRACE(std::string(press.what) + ", " + o.what +
                             (afterBox ? ", with the box up" : ", before the box came"));
                SetWindowTextA(secondEdit, "");
                SetActiveWindow(host);
                SetFocus(edit);
                gTypedAhead.clear();
                HWND activeUnder = 0, focusUnder = 0;
                bool boxUp = false;
                auto keys = [&](HWND box) {
                    if (afterBox) press.given(press.target);
                    Loop();
                    activeUnder = GetActiveWindow();
                    focusUnder = GetFocus();
                    boxUp = IsWindow(box) && IsWindowVisible(box);
                    if (afterBox) return;  // the box is closed unanswered
                    EXPECT_TRUE(focusUnder != 0 && (focusUnder == box || IsChild(box, focusUnder)));
                    Key(VK_RETURN);
                };
                if (!afterBox) press.typedBefore(press.target);
                const int answer = o.dialog ? int(DialogPressing(o.owner, keys))
                                            : MessageBoxPressing(o.owner, "Discard the changes?",
                                                                 MB_YESNO | MB_DEFBUTTON2, keys);
                Loop();
                EXPECT_TRUE(boxUp);
                EXPECT_EQ(answer, afterBox ? -7 : IDNO);
                if (afterBox) {
                    EXPECT_EQ(activeUnder, second);
                    EXPECT_EQ(focusUnder, press.target);
                } else {
                    EXPECT_NE(activeUnder, second);
                }
                EXPECT_EQ(gTypedAhead, press.got);
                EXPECT_EQ(GetActiveWindow(), second);
                EXPECT_EQ(GetFocus(), press.target);
                Key('D');
                Loop();
                EXPECT_EQ(press.target == field ? gTypedAhead : Text(secondEdit), std::string(press.got) + "d");
                EXPECT_TRUE(IsWindowEnabled(host));
                EXPECT_TRUE(IsWindowEnabled(second));
                EXPECT_EQ(GetCapture(), HWND(0));
            }
        }
    }
}

// While the box it shows over the frame is up, the program activates a
// second window of its own and gives the activation back to the box: once
// the user has answered the box, the frame he was typing in is active
// again, with the focus in its edit, so that his next key goes on there.
TEST_F(ControlsInput, AWindowTheProgramActivatesUnderItsBoxIsNotWhereTheUserWorked) {
    const HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    const HWND second = Window("second", 500, 10);
    Child(second, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 9, RECT{10, 10, 300, 30});
    SetActiveWindow(host);
    SetFocus(edit);
    const int answer = MessageBoxPressing(host, "Discard the changes?", MB_YESNO | MB_DEFBUTTON2, [&](HWND box) {
        SetActiveWindow(second);
        SetActiveWindow(box);
        Key(VK_RETURN);
    });
    Loop();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_EQ(GetFocus(), edit);
    Key('K');
    Loop();
    EXPECT_EQ(Text(edit), "k");
}

// Held, a scroll arrow repeats its line step until the release, and the
// scroll ends at the release.
TEST_F(ControlsInput, HeldScrollArrowRepeatsUntilTheRelease) {
    HWND w = Window("scrolled", 20, 20, WS_POPUP | WS_VISIBLE | WS_VSCROLL, 200, 200);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    RECT client{};
    GetClientRect(w, &client);
    const int x = client.right + 3, y = client.bottom - 4;  // on the down arrow
    zl::input::Press(w, x, y);
    Loop();
    ASSERT_EQ(gScrolls, (std::vector<WORD>{SB_LINEDOWN})) << "no end of the scroll while the arrow is held";
    ASSERT_EQ(GetCapture(), w);
    MSG m{};
    while (std::count(gScrolls.begin(), gScrolls.end(), WORD(SB_LINEDOWN)) < 3 && GetMessageA(&m, 0, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(std::count(gScrolls.begin(), gScrolls.end(), WORD(SB_ENDSCROLL)), 0);
    zl::input::Release(w, x, y);
    Loop();
    ASSERT_FALSE(gScrolls.empty());
    EXPECT_EQ(gScrolls.back(), WORD(SB_ENDSCROLL));
    EXPECT_EQ(std::count(gScrolls.begin(), gScrolls.end(), WORD(SB_ENDSCROLL)), 1);
    EXPECT_EQ(GetCapture(), 0u);
}

// The clipboard's text formats are made from each other on demand: an edit
// pastes what a Unicode program copied, and what an edit copies reads as
// Unicode text.
TEST_F(ControlsInput, ClipboardConvertsBetweenTextFormats) {
    HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    const std::u16string wide = u"Pier \u041C\u0443\u0440\u043C\u0430\u043D\u0441\u043A";
    ASSERT_TRUE(OpenClipboard(host));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T((wide.size() + 1) * 2));
    std::memcpy(GlobalLock(block), wide.c_str(), (wide.size() + 1) * 2);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    SetFocus(edit);
    Chord(VK_CONTROL, 'V');
    Loop();
    EXPECT_EQ(Text(edit), zl::Utf16ToAnsi(wide));

    SetWindowTextA(edit, "Kiel");
    SendMessageA(edit, EM_SETSEL, 0, -1);
    Chord(VK_CONTROL, 'C');
    Loop();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(host));
    HANDLE got = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(got, 0u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(got))), u"Kiel");
    GlobalUnlock(got);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), got);  // made once, kept with the clipboard
    // Text set anew replaces what was made from the old.
    HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 5);
    std::memcpy(GlobalLock(again), "Riga", 5);
    GlobalUnlock(again);
    SetClipboardData(CF_TEXT, again);
    HANDLE remade = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(remade, 0u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(remade))), u"Riga");
    GlobalUnlock(remade);
    EmptyClipboard();
    CloseClipboard();
}

// An edit (or an editable combo box) the dialog keys give the focus to has
// its whole text selected, so what is typed replaces it.
TEST_F(ControlsInput, DialogKeysSelectTheTextOfTheControlTheyFocus) {
    HWND first = 0, combo = 0;
    std::pair<DWORD, DWORD> atOpen, afterTab;
    std::string firstText, comboText;
    RunDialog(
        [&](HWND dlg) {
            first = Child(dlg, "Edit", "Old name", WS_TABSTOP | ES_AUTOHSCROLL, 21, RECT{10, 10, 200, 30});
            Child(dlg, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, RECT{10, 200, 90, 225});
            combo = Child(dlg, "ComboBox", "", WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, 22, RECT{10, 40, 200, 150});
            SetWindowTextA(combo, "Harbour");
        },
        [&](HWND) {
            atOpen = EditSel(first);
            Key('N');
            Key('E');
            Key('W');
            Key(VK_TAB);
            Key(VK_TAB);
            afterTab = ComboSel(combo);
            Key('Q');
            firstText = Text(first);
            comboText = Text(combo);
        });
    EXPECT_EQ(atOpen, (std::pair<DWORD, DWORD>(0, 8)));
    EXPECT_EQ(firstText, "new");
    EXPECT_EQ(afterTab, (std::pair<DWORD, DWORD>(0, 7)));
    EXPECT_EQ(comboText, "q");
}

// A message box shows its text as given: an ampersand is drawn, not taken
// for a mnemonic prefix.
TEST_F(ControlsInput, MessageBoxShowsAnAmpersandAsGiven) {
    std::vector<COLORREF> shown, expected;
    MessageBoxPressing(host, "Salt & Pepper", MB_OK, [&](HWND box) {
        HWND text = 0;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) <= 0) text = c;
        ASSERT_NE(text, 0u);
        UpdateWindow(text);
        shown = Pixels(text);
        // The same text drawn as it stands.
        RECT r{};
        GetClientRect(text, &r);
        HDC screen = GetDC(text);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, r.right, r.bottom);
        HGDIOBJ oldBmp = SelectObject(dc, bmp);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, "Salt & Pepper", -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) expected.push_back(GetPixel(dc, x, y));
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBmp);
        DeleteObject(bmp);
        DeleteDC(dc);
        ReleaseDC(text, screen);
        Key(VK_RETURN);
    });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, expected);
}

// When the active window goes, another top-level window is activated and
// takes the focus; a click activates the window clicked.
TEST_F(ControlsInput, ActivationFollowsDestroyedWindowsAndClicks) {
    HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    SetFocus(edit);
    ASSERT_EQ(GetActiveWindow(), host);
    // An owner-less box.
    EXPECT_EQ(MessageBoxPressing(0, "Installed.", MB_OK, [](HWND) { Key(VK_RETURN); }), IDOK);
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_NE(GetFocus(), 0u);
    Key('K');
    Loop();
    EXPECT_NE(GetFocus(), 0u);

    HWND other = Window("other", 500, 10);  // shown, it is active
    ASSERT_EQ(GetActiveWindow(), other);
    for (HWND clicked : {host, other}) {
        gActivations.clear();
        zl::input::Click(clicked, 200, 200);
        Loop();
        EXPECT_EQ(GetActiveWindow(), clicked);
        EXPECT_EQ(gActivations, (std::vector<WORD>{WA_INACTIVE, WA_CLICKACTIVE}));
    }
    // Hidden or destroyed, the active window hands the activation on.
    ShowWindow(other, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), host);
    ShowWindow(other, SW_SHOW);
    ASSERT_EQ(GetActiveWindow(), other);
    DestroyWindow(other);
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_EQ(GetFocus(), host);
}

// A dialog activated again after a box it owns gives the focus back to the
// control that had it.
TEST_F(ControlsInput, DialogGetsItsFocusBackAfterItsBox) {
    HWND dlg = zl::CreateDialogWindow(host, ScriptedDialog, 0, RECT{50, 50, 450, 350},
                                      WS_POPUP | WS_CAPTION | WS_VISIBLE, "Setup");
    ASSERT_NE(dlg, 0u);
    windows.push_back(dlg);
    Child(dlg, "Edit", "", WS_TABSTOP | ES_AUTOHSCROLL, 21, RECT{10, 10, 200, 30});
    HWND second = Child(dlg, "Edit", "", WS_TABSTOP | ES_AUTOHSCROLL, 22, RECT{10, 40, 200, 60});
    SetFocus(second);
    EXPECT_EQ(MessageBoxPressing(dlg, "About", MB_OK, [](HWND) { Key(VK_RETURN); }), IDOK);
    EXPECT_EQ(GetActiveWindow(), dlg);
    EXPECT_EQ(GetFocus(), second);
    Key('Z');
    Loop();
    EXPECT_EQ(Text(second), "z");
}

// A window goes while a box over the frame is up, and the user's Return
// meant for the box follows: a second box the frame's program shows from
// inside the first one's loop (over the frame, which the first box disabled,
// answered by Return; or a dialog over the first box, whose controls take
// the focus only as it shows), or a popup of the frame destroyed or hidden.
// The activation goes back to the box, never to the disabled frame, with
// the focus on the box's button that had it; once the box is gone, the
// focus is where it was in the frame, or on the control of the frame that
// asked for it while the second box was up.
TEST_F(ControlsInput, AWindowGoingOverABoxGivesItTheActivationBack) {
    HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    HWND other = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 9, RECT{10, 40, 300, 60});
    enum class Going { kBox, kBoxAsked, kDialogOverTheBox, kDestroyed, kHidden };
    struct Case {
        Going going;
        const char* what;
    };
    const Case cases[] = {
        {Going::kBox, "a second box"},
        {Going::kBoxAsked, "a second box, the frame asking for the focus under it"},
        {Going::kDialogOverTheBox, "a dialog over the box"},
        {Going::kDestroyed, "a popup destroyed"},
        {Going::kHidden, "a popup hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Going going = c.going;
        SetFocus(edit);
        HWND box = 0, activeAfter = 0;
        int second = 0;
        const int answer = MessageBoxPressing(host, "Discard the changes?", MB_YESNO | MB_DEFBUTTON2, [&](HWND b) {
            box = b;
            if (going == Going::kBox || going == Going::kBoxAsked) {
                second = MessageBoxPressing(host, "Saved.", MB_OK, [&](HWND) {
                    // Refused while the frame is disabled.
                    if (going == Going::kBoxAsked) {
                        EXPECT_EQ(SetFocus(other), HWND(0));
                    }
                    Key(VK_RETURN);
                });
            } else if (going == Going::kDialogOverTheBox) {
                HWND dlg = zl::CreateDialogWindow(b, ScriptedDialog, 0, RECT{60, 60, 300, 200}, WS_POPUP, "");
                Child(dlg, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, RECT{10, 10, 90, 35});
                gScript = [](HWND) { Key(VK_RETURN); };
                PostMessageA(dlg, WM_APP, 0, 0);
                zl::RunModalLoop(dlg);
                second = IDOK;
            } else {
                HWND popup = CreateWindowExA(0, "ControlsInputHost", "popup", WS_POPUP | WS_VISIBLE, 60, 60, 100, 100,
                                             host, 0, 0, nullptr);
                windows.push_back(popup);
                ASSERT_EQ(GetActiveWindow(), popup);
                if (going == Going::kDestroyed) DestroyWindow(popup);
                else ShowWindow(popup, SW_HIDE);
                second = IDOK;
            }
            activeAfter = GetActiveWindow();
            Key(VK_RETURN);
        });
        EXPECT_EQ(activeAfter, box);
        EXPECT_EQ(second, IDOK);
        EXPECT_EQ(answer, IDNO);
        EXPECT_EQ(GetActiveWindow(), host);
        EXPECT_EQ(GetFocus(), going == Going::kBoxAsked ? other : edit);
    }
}

// The window that is to have the focus once a box over its frame is gone
// (the one that had it before the box, or one that asked for it while the
// box was up) is destroyed or hidden under the box: the focus goes to its
// parent then, as it would have gone without the box.
TEST_F(ControlsInput, TheFocusAWindowGoneUnderABoxWasToHaveGoesToItsParent) {
    RegisterProc("FocusRecorder", FocusRecorderProc);
    struct Case {
        const char* what;
        bool asked;
        bool destroyed;
    };
    const Case cases[] = {
        {"the window that had it destroyed", false, true},
        {"the window that had it hidden", false, false},
        {"the window that asked for it destroyed", true, true},
        {"the window that asked for it hidden", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HWND panel = Child(host, "FocusRecorder", "", WS_TABSTOP, 60, RECT{10, 10, 310, 110});
        const HWND edit = Child(panel, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 61, RECT{10, 10, 200, 30});
        const HWND other = Child(panel, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 62, RECT{10, 40, 200, 60});
        SetFocus(edit);
        const int answer = MessageBoxPressing(host, "Discard the changes?", MB_YESNO | MB_DEFBUTTON2, [&](HWND) {
            if (c.asked) {
                EXPECT_EQ(SetFocus(other), HWND(0));
            }
            const HWND gone = c.asked ? other : edit;
            if (c.destroyed) DestroyWindow(gone);
            else ShowWindow(gone, SW_HIDE);
            Key(VK_RETURN);
        });
        Loop();
        EXPECT_EQ(answer, IDNO);
        EXPECT_EQ(GetActiveWindow(), host);
        EXPECT_EQ(GetFocus(), panel);
        DestroyWindow(panel);
    }
}

// A box over the frame the user types in, owned by whatever the program
// hands it (nothing, another of its windows, shown, hidden or disabled), or
// one under which the program hides the frame, destroys a window or asks
// the focus for a disabled control: once the box is gone, the window the
// user worked in last that can take it is active (never a hidden, disabled
// or destroyed one, nor another window higher up), with the focus where it
// was; a box owned by nothing keeps the thread's windows disabled while it
// is up, and every window is as enabled as it was before.
TEST_F(ControlsInput, AfterABoxTheWindowTheUserWorkedInIsActive) {
    HWND edit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 8, RECT{10, 10, 300, 30});
    HWND disabledEdit = Child(host, "Edit", "", ES_AUTOHSCROLL | WS_TABSTOP | WS_DISABLED, 9, RECT{10, 40, 300, 60});
    HWND hidden = Window("hidden", 500, 10, WS_POPUP);
    HWND disabled = Window("disabled", 500, 10, WS_POPUP | WS_VISIBLE | WS_DISABLED);
    HWND above = Window("above", 500, 10);  // highest of the program's windows
    enum class Under {
        kOwnedByNothing, kOwnedByAnother, kOwnedByAHiddenWindow, kOwnedByADisabledWindow, kFrameHidden,
        kPopupDestroyed, kOwnedDialogDestroyed, kOuterBoxDestroyed, kDialogDestroyedInItsLoop,
        kDisabledControlAsked,
    };
    const std::pair<Under, const char*> cases[] = {
        {Under::kOwnedByNothing, "a box owned by nothing"},
        {Under::kOwnedByAnother, "a box owned by another window"},
        {Under::kOwnedByAHiddenWindow, "a box owned by a hidden window"},
        {Under::kOwnedByADisabledWindow, "a box owned by a disabled window"},
        {Under::kFrameHidden, "the frame hidden under its box"},
        {Under::kPopupDestroyed, "a popup destroyed under its box"},
        {Under::kOwnedDialogDestroyed, "a dialog destroyed under its box"},
        {Under::kOuterBoxDestroyed, "an outer box destroyed under a box"},
        {Under::kDialogDestroyedInItsLoop, "a dialog destroyed in its own loop"},
        {Under::kDisabledControlAsked, "a disabled control asked for the focus under a box"},
    };
    auto pressReturn = [](HWND) { Key(VK_RETURN); };
    for (const auto& c : cases) {
        const Under under = c.first;
        SCOPED_TRACE(c.second);
        ShowWindow(host, SW_SHOW);
        SetFocus(edit);
        ASSERT_EQ(GetActiveWindow(), host);
        bool disabledWhileUp = false;
        switch (under) {
            case Under::kOwnedByNothing:
                MessageBoxPressing(0, "Failed.", MB_OK, [&](HWND) {
                    disabledWhileUp = !IsWindowEnabled(host) && !IsWindowEnabled(above);
                    Key(VK_RETURN);
                });
                EXPECT_TRUE(disabledWhileUp);
                break;
            case Under::kOwnedByAnother: MessageBoxPressing(above, "Failed.", MB_OK, pressReturn); break;
            case Under::kOwnedByAHiddenWindow: MessageBoxPressing(hidden, "Failed.", MB_OK, pressReturn); break;
            case Under::kOwnedByADisabledWindow: MessageBoxPressing(disabled, "Failed.", MB_OK, pressReturn); break;
            case Under::kFrameHidden:
                MessageBoxPressing(host, "Failed.", MB_OK, [&](HWND) {
                    ShowWindow(host, SW_HIDE);
                    Key(VK_RETURN);
                });
                break;
            case Under::kPopupDestroyed: {
                HWND popup = CreateWindowExA(0, "ControlsInputHost", "popup", WS_POPUP | WS_VISIBLE, 60, 60, 100,
                                             100, host, 0, 0, nullptr);
                MessageBoxPressing(popup, "Failed.", MB_OK, [popup](HWND) { DestroyWindow(popup); });
                break;
            }
            case Under::kOwnedDialogDestroyed:
            case Under::kOuterBoxDestroyed:
            case Under::kDialogDestroyedInItsLoop: {
                gRun = [&, under] {
                    // Inside the loop of the outer window, owned by the frame.
                    HWND outer = GetActiveWindow();
                    if (under == Under::kDialogDestroyedInItsLoop) DestroyWindow(outer);
                    else MessageBoxPressing(outer, "Failed.", MB_OK, [outer](HWND) { DestroyWindow(outer); });
                };
                if (under == Under::kOuterBoxDestroyed) {
                    zl::SetMessageBoxHook([this](HWND) { PostMessageA(host, WM_APP, 0, 0); });
                    MessageBoxA(host, "Discard?", "Setup", MB_YESNO);
                } else {
                    auto stays = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
                    HWND dlg = zl::CreateDialogWindow(host, stays, 0, RECT{50, 50, 450, 350}, WS_POPUP, "");
                    PostMessageA(host, WM_APP, 0, 0);
                    zl::RunModalLoop(dlg);
                }
                break;
            }
            case Under::kDisabledControlAsked:
                MessageBoxPressing(host, "Failed.", MB_OK, [&](HWND) {
                    SetFocus(disabledEdit);
                    Key(VK_RETURN);
                });
                break;
        }
        Loop();
        const HWND active = GetActiveWindow();
        if (under == Under::kFrameHidden) {
            EXPECT_NE(active, host);
            EXPECT_TRUE(active == 0 || (IsWindowVisible(active) && IsWindowEnabled(active)));
        } else {
            EXPECT_EQ(active, host);
            // The user worked in the popup last: the frame has it.
            if (under != Under::kPopupDestroyed) {
                EXPECT_EQ(GetFocus(), edit);
            }
        }
        EXPECT_TRUE(IsWindowEnabled(host));
        EXPECT_TRUE(IsWindowEnabled(above));
        EXPECT_FALSE(IsWindowEnabled(disabled));
    }
}

// The arrow keys move the check among the option buttons of a group,
// wrapping within it; other controls keep them.
TEST_F(ControlsInput, ArrowKeysMoveAmongTheOptionButtonsOfAGroup) {
    HWND options[3] = {};
    std::vector<int> checked;
    std::vector<HWND> focus;
    RunDialog(
        [&](HWND dlg) {
            options[0] = Child(dlg, "Button", "&Metres", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 40,
                               RECT{10, 10, 150, 30});
            options[1] = Child(dlg, "Button", "&Feet", BS_AUTORADIOBUTTON, 41, RECT{10, 40, 150, 60});
            options[2] = Child(dlg, "Button", "Fa&thoms", BS_AUTORADIOBUTTON, 42, RECT{10, 70, 150, 90});
            Child(dlg, "Button", "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, IDOK, RECT{10, 200, 90, 225});
            SendMessageA(options[0], BM_SETCHECK, BST_CHECKED, 0);
        },
        [&](HWND) {
            SetFocus(options[0]);
            for (UINT key : {VK_DOWN, VK_RIGHT, VK_DOWN, VK_UP, VK_LEFT}) {
                Key(key);
                focus.push_back(GetFocus());
                int which = -1;
                for (int i = 0; i < 3; ++i)
                    if (SendMessageA(options[i], BM_GETCHECK, 0, 0) == BST_CHECKED) which = which < 0 ? i : 9;
                checked.push_back(which);
            }
        });
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 0, 2, 1}));
    EXPECT_EQ(focus, (std::vector<HWND>{options[1], options[2], options[0], options[2], options[1]}));
    EXPECT_EQ(std::count(gCommands.begin(), gCommands.end(), UINT(MAKELONG(41, BN_CLICKED))), 2);
}

}  // namespace
