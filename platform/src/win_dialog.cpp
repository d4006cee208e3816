// Dialog windows and the modal loop.
//
// A "#32770" window keeps its DLGPROC in its window data (DWLP_DLGPROC);
// DefDlgProcA asks the procedure first and falls back to DefWindowProcA, as
// Win32 does.  RunModalLoop is the DialogBox loop: the owner is disabled
// while the dialog runs and enabled again before the dialog is destroyed, so
// the owner gets the activation back.  IsDialogMessageA is the dialog
// keyboard interface the modal loop runs every message through.  A dialog
// keeps the control that had the focus when it was deactivated and gives it
// the focus back when it is activated again.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/threads.h"
#include "win_internal.h"

using namespace zl::win;

namespace {

// Gives a control the focus as the dialog keys do: a control that takes a
// selection gets its whole text selected, so that typing replaces it.
void FocusControl(HWND control) {
    SetFocus(control);
    if (GetFocus() == control && (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessageA(control, EM_SETSEL, 0, -1);
}

void SaveDialogFocus(HWND dialog) {
    const HWND focus = GetFocus();
    if (!focus || !IsChild(dialog, focus)) return;
    Lock lock(Mutex());
    if (auto w = Find(dialog)) w->dialogFocus = focus;
}

// The focus goes back to the control that had it, else to the first tab
// stop; false when there is neither.
bool RestoreDialogFocus(HWND dialog) {
    HWND saved;
    {
        Lock lock(Mutex());
        auto w = Find(dialog);
        saved = w ? w->dialogFocus : 0;
    }
    if (saved && IsWindow(saved) && IsChild(dialog, saved) && IsWindowVisible(saved) && TakesInput(saved)) {
        zl::GiveFocusBack(saved);
        return true;
    }
    if (HWND first = GetNextDlgTabItem(dialog, 0, FALSE)) {
        FocusControl(first);
        return true;
    }
    return false;
}

}  // namespace

LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
    if (proc) {
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(hwnd, msg, wParam, lParam);
        if (handled) {
            switch (msg) {
            case WM_INITDIALOG:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM: return handled;
            default: return IsWindow(hwnd) ? GetWindowLongPtrA(hwnd, DWLP_MSGRESULT) : 0;
            }
        }
    }
    switch (msg) {
    case WM_CLOSE:
        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_INITDIALOG: return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) SaveDialogFocus(hwnd);
        else if (!IsIconic(hwnd) && !RestoreDialogFocus(hwnd)) SetFocus(hwnd);
        return 0;
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

BOOL EndDialog(HWND hwnd, INT_PTR result) {
    DWORD thread;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        w->dialogEnded = true;
        w->dialogResult = result;
        thread = w->thread;
    }
    zl::PostToThread(thread, MSG{hwnd, WM_NULL, 0, 0, 0, {0, 0}});  // wakes the modal loop
    return TRUE;
}

HWND zl::CreateDialogWindow(HWND owner, DLGPROC proc, LPARAM param, const RECT& rc, DWORD style, LPCSTR title) {
    const HWND focusBefore = GetFocus();
    HWND hwnd = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, "#32770", title,
                                (style & ~WS_VISIBLE) | WS_CLIPCHILDREN, rc.left, rc.top, rc.right - rc.left,
                                rc.bottom - rc.top, owner, 0, 0, nullptr);
    if (!hwnd) return 0;
    {
        Lock lock(Mutex());
        if (auto w = Find(hwnd)) w->focusBefore = focusBefore;
    }
    SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessageA(hwnd, WM_INITDIALOG, 0, param);
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : 0;
}

namespace {

bool IsPushButton(HWND hwnd) {
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    const DWORD type = DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & 0xF;
    return std::strcmp(name, "Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The dialog's tab stops in tab order: its children in z-order, walking into
// those that hold controls of their own (WS_EX_CONTROLPARENT).
void CollectTabStops(HWND parent, std::vector<HWND>* stops) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c) || !IsWindowEnabled(c)) continue;
        if (GetWindowLongA(c, GWL_EXSTYLE) & LONG(WS_EX_CONTROLPARENT)) CollectTabStops(c, stops);
        else if (GetWindowLongA(c, GWL_STYLE) & LONG(WS_TABSTOP)) stops->push_back(c);
    }
}

HWND FindDefaultButton(HWND parent) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (IsPushButton(c) && (DWORD(GetWindowLongA(c, GWL_STYLE)) & 0xF) == BS_DEFPUSHBUTTON) return c;
        if (GetWindowLongA(c, GWL_EXSTYLE) & LONG(WS_EX_CONTROLPARENT))
            if (HWND inner = FindDefaultButton(c)) return inner;
    }
    return 0;
}

// Return presses the push button with the focus, else the dialog's default
// button, else stands for IDOK; a disabled default button only beeps.
void PressDefault(HWND dialog) {
    HWND button = GetFocus();
    if (!button || !IsPushButton(button) || !IsChild(dialog, button)) button = FindDefaultButton(dialog);
    const int id = button ? GetDlgCtrlID(button) : IDOK;
    if (button && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    // A button tells its own parent, as its click would (a page inside the dialog).
    SendMessageA(button ? GetParent(button) : dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(button));
}

// Every visible control of the dialog in tab order, inside
// WS_EX_CONTROLPARENT children too.
void CollectControls(HWND parent, std::vector<HWND>* controls) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        if (GetWindowLongA(c, GWL_EXSTYLE) & LONG(WS_EX_CONTROLPARENT)) CollectControls(c, controls);
        else controls->push_back(c);
    }
}

// The mnemonic of a control's text: the character after a single '&', or 0.
char Mnemonic(HWND control) {
    const DWORD code = DWORD(SendMessageA(control, WM_GETDLGCODE, 0, 0));
    if (!(code & (DLGC_BUTTON | DLGC_STATIC))) return 0;
    char name[16] = "";
    GetClassNameA(control, name, sizeof name);
    if (std::strcmp(name, "Static") == 0 && (GetWindowLongA(control, GWL_STYLE) & LONG(SS_NOPREFIX))) return 0;
    const int n = GetWindowTextLengthA(control);
    std::string text(std::size_t(n) + 1, '\0');
    text.resize(std::size_t(std::max(GetWindowTextA(control, text.data(), n + 1), 0)));
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return zl::AnsiToUpper(text[i + 1]);
        ++i;
    }
    return 0;
}

// Acts on the control whose mnemonic is `ch`, looking from the one after
// the focus round the dialog: a button is pressed (an option or check box
// takes the focus first), a label or a group box gives the focus to the tab
// stop after it.  False when no control has it.
bool RunMnemonic(HWND dialog, char ch) {
    if (static_cast<unsigned char>(ch) <= ' ') return false;
    const char key = zl::AnsiToUpper(ch);
    std::vector<HWND> controls;
    CollectControls(dialog, &controls);
    const std::size_t n = controls.size();
    const auto focus = std::find(controls.begin(), controls.end(), GetFocus());
    const std::size_t start = focus == controls.end() ? n - 1 : std::size_t(focus - controls.begin());
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (start + k) % n;
        const HWND c = controls[i];
        if (Mnemonic(c) != key) continue;
        const DWORD code = DWORD(SendMessageA(c, WM_GETDLGCODE, 0, 0));
        const bool group = (code & DLGC_BUTTON) == 0;  // a label or a group box
        if (group) {
            for (std::size_t j = i + 1; j < n; ++j) {
                const HWND next = controls[j];
                if ((GetWindowLongA(next, GWL_STYLE) & LONG(WS_TABSTOP)) && IsWindowEnabled(next)) {
                    FocusControl(next);
                    return true;
                }
            }
            return true;
        }
        if (!IsWindowEnabled(c)) return true;
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(c);
        SendMessageA(c, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

// The arrow keys: the focus moves within the control's group, checking an
// automatic option button it reaches.
bool MoveInGroup(HWND dialog, WPARAM key) {
    const HWND focus = GetFocus();
    if (!focus || !IsChild(dialog, focus)) return false;
    const HWND next = GetNextDlgGroupItem(dialog, focus, key == VK_LEFT || key == VK_UP);
    if (!next || next == focus) return true;
    FocusControl(next);
    if ((SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
        (DWORD(GetWindowLongA(next, GWL_STYLE)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageA(next, BM_CLICK, 0, 0);
    return true;
}

// Runs the dialog keys; false for any other message and for a key the
// control with the focus wants for itself.
bool DialogKey(HWND dialog, const MSG& msg) {
    if (msg.message == WM_SYSCHAR) return RunMnemonic(dialog, char(msg.wParam));
    // A window of the program's own that answers no dialog code at all
    // keeps its characters and arrow keys.
    if (msg.message == WM_CHAR) {
        const LRESULT code = SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, LPARAM(&msg));
        if ((code == 0 && msg.hwnd != dialog) || (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))) return false;
        return RunMnemonic(dialog, char(msg.wParam));
    }
    if (msg.message != WM_KEYDOWN) return false;
    const WPARAM key = msg.wParam;
    const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE && !arrow) return false;
    const LRESULT code = SendMessageA(msg.hwnd, WM_GETDLGCODE, key, LPARAM(&msg));
    if ((code & DLGC_WANTALLKEYS) || (key == VK_TAB && (code & DLGC_WANTTAB))) return false;
    if (arrow) return (code & DLGC_WANTARROWS) || (code == 0 && msg.hwnd != dialog) ? false : MoveInGroup(dialog, key);
    if (key == VK_TAB) {
        const HWND focus = GetFocus();
        const HWND from = focus && IsChild(dialog, focus) ? focus : 0;
        if (HWND next = GetNextDlgTabItem(dialog, from, GetKeyState(int(VK_SHIFT)) < 0)) FocusControl(next);
    } else if (key == VK_ESCAPE) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
    } else {
        PressDefault(dialog);
    }
    return true;
}

// A modal loop running on this thread.
struct ModalLoop {
    HWND window = 0;
    // The windows the loop disabled, enabled again when it ends.
    std::vector<HWND> disabled;
    // The window that would take the activation was disabled by the loop
    // (the loop's window went while active): it gives it when it ends.
    bool activateAtEnd = false;
    // The window that had the focus when the loop's window was made, and
    // one that asked for it meanwhile, refused under the loop (it takes the
    // place of the first while it lives); either, hidden or destroyed
    // meanwhile, hands its place to its parent.
    HWND focusBefore = 0;
    HWND focusAsked = 0;
    // The top-level window a press typed before the box asked to activate
    // (the box kept the activation): it takes it when the loop ends, unless
    // a window asked for the focus since, whose frame takes it then.
    HWND activateAsked = 0;
    // MSG::queued of the last message on the thread's queue when the loop
    // began: input queued up to it was typed before the box was up.
    ULONGLONG began = 0;
};

// Innermost last.
thread_local std::vector<ModalLoop*> tModalLoops;

}  // namespace

HWND zl::win::RunningModalDialog() {
    for (auto it = tModalLoops.rbegin(); it != tModalLoops.rend(); ++it)
        if (IsWindow((*it)->window)) return (*it)->window;
    return 0;
}

HWND zl::win::ModalDialogToActivate(HWND going) {
    for (auto it = tModalLoops.rbegin(); it != tModalLoops.rend(); ++it) {
        const HWND w = (*it)->window;
        if (w != going && IsWindow(w) && IsWindowVisible(w) && TakesInput(w)) return w;
    }
    return 0;
}

bool zl::win::DisabledByModalLoop(HWND hwnd) {
    return std::any_of(tModalLoops.begin(), tModalLoops.end(),
                       [hwnd](const ModalLoop* l) { return std::ranges::count(l->disabled, hwnd) > 0; });
}

bool zl::win::ModalLoopGivesActivation(HWND going) {
    for (ModalLoop* l : tModalLoops) {
        if (l->window != going) continue;
        l->activateAtEnd = true;
        return true;
    }
    return false;
}

void zl::win::ActivateAtModalLoopEnd(HWND hwnd) {
    for (auto it = tModalLoops.rbegin(); it != tModalLoops.rend(); ++it) {
        if (std::ranges::count((*it)->disabled, hwnd) == 0) continue;
        (*it)->activateAtEnd = true;
        return;
    }
}

void zl::win::FocusAskedUnderModalLoop(HWND hwnd) {
    // A window disabled itself (or inside its frame) waits for no box.
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    for (HWND w = hwnd; w && w != root; w = GetParent(w))
        if (!IsWindowEnabled(w)) return;
    for (auto it = tModalLoops.rbegin(); it != tModalLoops.rend(); ++it) {
        if (!IsWindow((*it)->window) || std::ranges::count((*it)->disabled, root) == 0) continue;
        (*it)->focusAsked = hwnd;
        return;
    }
}

void zl::win::FocusForModalLoopHidden(HWND hidden) {
    // The window that had the focus before a box, or that asked for it under
    // the box, holds it for its frame until the box is gone: hidden or
    // destroyed meanwhile, it leaves it to its parent, where the focus it
    // would have held without the box goes (a control whose field went,
    // say, keeps the keys the field had).
    const HWND parent = GetParent(hidden);
    for (ModalLoop* l : tModalLoops) {
        for (HWND* held : {&l->focusBefore, &l->focusAsked})
            if (*held && (*held == hidden || IsChild(hidden, *held))) *held = parent;
    }
}

namespace {

// The box the input being dispatched was typed before (TypedAhead), or 0.
thread_local HWND tTypedBefore = 0;
// The input being dispatched was queued while a box was up (TypedAhead).
thread_local bool tAfterBox = false;

// True when `hwnd` lies in `box` or in a window it owns.
bool InBox(HWND hwnd, HWND box) {
    for (HWND root = GetAncestor(hwnd, GA_ROOT); root; root = GetWindow(root, GW_OWNER))
        if (root == box) return true;
    return false;
}

// The innermost loop, when the input being dispatched was typed before its
// box and `hwnd` lies outside that box; else null.
ModalLoop* LoopTypedBefore(HWND hwnd) {
    if (!tTypedBefore || tModalLoops.empty() || tModalLoops.back()->window != tTypedBefore) return nullptr;
    if (!IsWindow(tTypedBefore) || InBox(hwnd, tTypedBefore)) return nullptr;
    return tModalLoops.back();
}

}  // namespace

bool zl::win::OutsideRunningBox(HWND hwnd) {
    const HWND box = RunningModalDialog();
    return box && !InBox(hwnd, box);
}

zl::win::TypedAhead::TypedAhead(const MSG& m) : savedBox_(tTypedBefore), savedAfter_(tAfterBox) {
    // Keys go to the window with the focus, presses and wheel notches to the
    // window under the mouse or with the focus: input for a window outside
    // the box that has the focus (or, with none focused, the activation)
    // was typed before the box came.  Whatever else the window does with
    // it, the user's next input is the box's.  Input queued once the box's
    // loop ran, for a window outside the box that takes input (a click on
    // another window the box leaves enabled), is the user going on
    // elsewhere with the box left up: it goes as without the box.  What
    // reaches a window the box holds back after that was never the user's
    // doing there; it waits for the box as what he typed before it does.
    tTypedBefore = 0;
    tAfterBox = false;
    if (!IsInputMessage(m.message)) return;
    auto loop = std::find_if(tModalLoops.rbegin(), tModalLoops.rend(),
                             [](const ModalLoop* l) { return IsWindow(l->window); });
    if (loop == tModalLoops.rend()) return;
    const HWND box = (*loop)->window;
    if (InBox(m.hwnd, box)) return;
    if (m.queued > (*loop)->began && TakesInput(m.hwnd)) {
        tAfterBox = true;
        return;
    }
    const HWND focus = FocusWindow();
    const HWND holder = focus ? focus : GetActiveWindow();
    if (holder && InBox(holder, box)) tTypedBefore = box;
}

zl::win::TypedAhead::~TypedAhead() {
    tTypedBefore = savedBox_;
    tAfterBox = savedAfter_;
}

bool zl::win::InputAfterBox() { return tAfterBox; }

bool zl::win::FocusKeptForBox(HWND hwnd) {
    // A box shown meanwhile (the input's window asks the user in turn) takes
    // the focus as any box does, and gives it as it found it.
    ModalLoop* loop = LoopTypedBefore(hwnd);
    if (!loop) return false;
    loop->focusAsked = hwnd;
    return true;
}

bool zl::win::ActivationKeptForBox(HWND root) {
    ModalLoop* loop = LoopTypedBefore(root);
    if (!loop) return false;
    // A window an outer box keeps disabled is activated when that box ends.
    for (auto it = tModalLoops.rbegin(); it != tModalLoops.rend(); ++it) {
        if (std::ranges::count((*it)->disabled, root) == 0) continue;
        loop = *it;
        break;
    }
    loop->activateAsked = root;
    // The click comes after a window of another frame asked for the focus:
    // the frame clicked is the one the user goes on in.
    if (loop->focusAsked && GetAncestor(loop->focusAsked, GA_ROOT) != root) loop->focusAsked = 0;
    return true;
}

bool zl::InModalWindow(HWND hwnd) {
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    if (!root) return false;
    for (const ModalLoop* l : tModalLoops) {
        if (!IsWindow(l->window)) continue;
        if (root == l->window) return true;
        for (HWND o = GetWindow(root, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
            if (o == l->window) return true;
    }
    return false;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    CollectTabStops(dialog, &stops);
    if (stops.empty()) return 0;
    const auto at = std::find(stops.begin(), stops.end(), control);
    if (at == stops.end()) return previous ? stops.back() : stops.front();
    const std::size_t i = std::size_t(at - stops.begin()), n = stops.size();
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!dialog || !control || !IsChild(dialog, control)) return 0;
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(GetParent(control), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
    const auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end()) return 0;
    auto first = at;
    while (first != siblings.begin() && !(GetWindowLongA(*first, GWL_STYLE) & LONG(WS_GROUP))) --first;
    auto last = at + 1;
    while (last != siblings.end() && !(GetWindowLongA(*last, GWL_STYLE) & LONG(WS_GROUP))) ++last;
    std::vector<HWND> group;
    for (auto it = first; it != last; ++it)
        if (*it == control || (IsWindowVisible(*it) && IsWindowEnabled(*it))) group.push_back(*it);
    const std::size_t n = group.size(), i = std::size_t(std::find(group.begin(), group.end(), control) - group.begin());
    return group[previous ? (i + n - 1) % n : (i + 1) % n];
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (DialogKey(dialog, *msg)) return TRUE;
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

namespace {

// The windows a modal loop disables: its owner, or, for a window owned by
// nothing that is modal to its thread, every top-level window of the thread;
// only those enabled now (those it disabled it enables again).
std::vector<HWND> WindowsToDisable(HWND hwnd, zl::ModalScope scope) {
    std::vector<HWND> out;
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    if (owner) {
        if (IsWindowEnabled(owner)) out.push_back(owner);
        return out;
    }
    if (scope != zl::ModalScope::kThread) return out;
    Lock lock(Mutex());
    const DWORD thread = GetCurrentThreadId();
    for (HWND h : TopLevels()) {
        auto w = Find(h);
        if (h == hwnd || h == S().desktop || !w || w->thread != thread || w->destroying) continue;
        if (!(w->style & WS_DISABLED)) out.push_back(h);
    }
    return out;
}

// The window that takes the activation back once the loop of `hwnd` has
// ended: the one the user worked in last, else the one that inherits it
// from a window that goes; 0 when a loop still running gives it later.
HWND ActivationAfterLoop(HWND hwnd) {
    bool deferred = false;
    if (const HWND last = LastWorkedIn(hwnd, &deferred)) return last;
    return deferred ? 0 : ActivationHeir(hwnd);
}

// What was asked for while a box kept the focus and the activation: the
// window that asked for the focus last (its frame takes the activation),
// else the top-level window a press asked to activate.
struct KeptRequest {
    HWND focus = 0;
    HWND activate = 0;
    bool clicked = false;  // the activation is a press of the user's
};

KeptRequest Kept(const ModalLoop& loop) {
    auto shown = [](HWND h) { return h && IsWindow(h) && IsWindowVisible(h); };
    KeptRequest k;
    if (shown(loop.focusAsked)) {
        k.focus = loop.focusAsked;
        k.activate = GetAncestor(k.focus, GA_ROOT);
        k.clicked = k.activate == loop.activateAsked;
    } else if (shown(loop.activateAsked)) {
        k.activate = loop.activateAsked;
        k.clicked = true;
    }
    return k;
}

// A box still up around the one that ended keeps what was asked for a
// window outside it, until it ends in turn, as it would have without the
// inner box.  True when it took the request.
bool HandOn(const KeptRequest& k) {
    if (tModalLoops.empty() || !k.activate) return false;
    ModalLoop* outer = tModalLoops.back();
    if (!IsWindow(outer->window) || InBox(k.focus ? k.focus : k.activate, outer->window)) return false;
    if (k.focus) outer->focusAsked = k.focus;
    if (k.clicked) outer->activateAsked = k.activate;
    return true;
}

// A box whose window went with the box around it (their owner closed under
// them, taking both along) leaves the activation and the focus to the loop
// of that box, which ends right after it, with what it kept: that loop
// gives them as it would have without the inner box.  True when it did.
bool LeaveToGoneOuterLoop(bool alive, bool wasActive, const KeptRequest& kept) {
    if (alive || tModalLoops.empty() || IsWindow(tModalLoops.back()->window)) return false;
    ModalLoop* outer = tModalLoops.back();
    outer->activateAtEnd = outer->activateAtEnd || wasActive;
    if (kept.focus) outer->focusAsked = kept.focus;
    if (kept.clicked) outer->activateAsked = kept.activate;
    return true;
}

// The activation once the loop of `hwnd` has ended: the frame of what was
// asked for under the box, as without the box, else the window the user
// worked in last.
void ActivateAfterLoop(HWND hwnd, const KeptRequest& kept) {
    if (kept.activate && IsWindowVisible(kept.activate) && TakesInput(kept.activate)) {
        ActivateWindow(kept.activate, kept.clicked ? WA_CLICKACTIVE : WA_ACTIVE);
        return;
    }
    if (const HWND next = ActivationAfterLoop(hwnd)) SetActiveWindow(next);
}

}  // namespace

INT_PTR zl::RunModalLoop(HWND hwnd, HWND initialFocus, ModalScope scope) {
    if (!IsWindow(hwnd)) return -1;
    ModalLoop loop;
    loop.window = hwnd;
    loop.disabled = WindowsToDisable(hwnd, scope);
    {
        Lock lock(Mutex());
        if (auto w = Find(hwnd)) loop.focusBefore = w->focusBefore;
    }
    // Disabled, a window loses the focus before the new window takes the
    // activation from it: a dialog keeps the control that had it, to be
    // given it back when the new window is gone.
    for (HWND h : loop.disabled) SaveDialogFocus(h);
    for (HWND h : loop.disabled) EnableWindow(h, FALSE);
    tModalLoops.push_back(&loop);
    ShowWindow(hwnd, SW_SHOW);
    if (initialFocus && IsChild(hwnd, initialFocus)) {
        // The window that loses the focus may act on that (end an edit) and
        // move it on again: it is given until it stays, a few times at most.
        for (int i = 0; i < 3 && GetFocus() != initialFocus && IsWindow(initialFocus); ++i) FocusControl(initialFocus);
    }
    const HWND focus = IsWindow(hwnd) ? GetFocus() : 0;
    if (IsWindow(hwnd) && (!focus || !IsChild(hwnd, focus)))
        if (HWND first = GetNextDlgTabItem(hwnd, 0, FALSE)) FocusControl(first);
    if (IsWindow(hwnd)) UpdateWindow(hwnd);
    // Input the user gave until now, the box not yet before him, was typed
    // before it.
    loop.began = zl::QueuedSoFar();
    auto ended = [hwnd] {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        return !w || w->dialogEnded;
    };
    while (!ended()) {
        MSG m;
        BOOL r = GetMessageA(&m, 0, 0, 0);
        if (r == 0) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (IsDialogMessageA(hwnd, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    std::erase(tModalLoops, &loop);
    INT_PTR result = -1;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (w && w->dialogEnded) result = w->dialogResult;
    }
    for (HWND h : loop.disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    const KeptRequest kept = Kept(loop);
    const bool alive = IsWindow(hwnd);
    const bool wasActive = alive ? GetActiveWindow() == hwnd : loop.activateAtEnd;
    if (LeaveToGoneOuterLoop(alive, wasActive, kept)) return result;
    const bool handedOn = HandOn(kept);
    const HWND asked = handedOn ? 0 : kept.focus;
    const HWND focusBefore = asked ? asked : loop.focusBefore;
    // What was asked for under the box has its way now, else the window the
    // user worked in last takes the activation back, unless a box that is
    // still up keeps it disabled: a disabled, hidden or destroyed window is
    // never activated.
    if (wasActive) ActivateAfterLoop(hwnd, handedOn ? KeptRequest{} : kept);
    if (alive) DestroyWindow(hwnd);
    // The window that asked for the focus under the box gets it, as it
    // would have without the box; the one that had it before the dialog was
    // made gets it back when the activation left it with its frame (or with
    // nobody) and it still takes keys: the user goes on typing where he was.
    // A window whose frame a box still up keeps disabled gets it once that
    // box is gone.
    const HWND focusNow = GetFocus();
    if (wasActive && focusBefore && focusBefore != hwnd && IsWindow(focusBefore) && IsWindowVisible(focusBefore)) {
        if (TakesInput(focusBefore) && (asked || !focusNow || focusNow == GetAncestor(focusBefore, GA_ROOT)))
            zl::GiveFocusBack(focusBefore);
        else if (!IsWindowEnabled(GetAncestor(focusBefore, GA_ROOT)))
            FocusAskedUnderModalLoop(focusBefore);
    }
    return result;
}
