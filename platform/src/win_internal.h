// Internals of the window system shared by its source files.
//
// One recursive lock guards the window table, the tree and every window's
// fields.  It is never held while a window procedure runs or while a call
// waits for another thread: callers copy what they need, unlock, then send.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handle_ids_internal.h"
#include "gdi_internal.h"
#include "platform/windows.h"

namespace zl::win {

std::recursive_mutex& Mutex();
using Lock = std::lock_guard<std::recursive_mutex>;

struct WindowClass {
    std::string name;
    std::string key;  // folded name
    WNDCLASSEXA wc{};
    std::vector<std::uint8_t> classExtra;
    bool system = false;
    ATOM atom = 0;
};

struct ScrollBar {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 0, 0, 0};
    UINT disabledArrows = 0;
    bool used = false;  // set by a scroll call or by the style at creation
    bool tracking = false;  // the thumb is being dragged; si.nTrackPos follows the mouse
};

struct Window {
    HWND hwnd = 0;
    DWORD thread = 0;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = 0;  // WS_CHILD windows only
    HWND owner = 0;   // top-level windows only
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = 0;
    std::vector<HWND> children;  // z-order, top first (creation order)
    RECT rect{};                 // parent client coordinates (children) or screen coordinates
    RECT restoreRect{};
    std::string text;
    std::vector<std::uint8_t> extra;
    std::map<std::string, HANDLE> props;
    zl::gdi::Region update;  // client coordinates
    bool erase = false;
    bool internalPaint = false;
    bool ncDirty = true;
    std::shared_ptr<zl::gdi::Surface> surface;  // top-level windows
    ScrollBar bars[3];
    bool destroying = false;
    bool created = false;
    // icons set by WM_SETICON and the system menu: the window's own, dropped
    // when it goes (whatever its procedure does with WM_NCDESTROY)
    HICON bigIcon = 0, smallIcon = 0;
    HMENU systemMenu = 0;
    // dialogs
    bool dialogEnded = false;
    INT_PTR dialogResult = -1;
    HWND dialogFocus = 0;  // the control that had the focus when the dialog was last deactivated
    HWND focusBefore = 0;  // the window that had the focus when the dialog was made (a modal loop takes it)
};

std::shared_ptr<Window> Find(HWND hwnd);  // under the lock
void DropSystemMenu(HWND hwnd);           // a destroyed window's system menu goes with it (not under the lock)
std::vector<HWND>& TopLevels();           // z-order, top first
HWND Desktop();

// The window and class table (win_core.cpp), under the lock.
struct State {
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevels;
    std::map<std::string, std::vector<std::shared_ptr<WindowClass>>> classes;  // by folded name
    std::map<ATOM, std::shared_ptr<WindowClass>> atoms;
    ATOM nextAtom = 0xC000;
    HandleIds ids{0x10002};
    HWND desktop = 0;
};
State& S();

std::string Fold(const std::string& s);  // a class name as the table keys it

// Window coordinates stay within 27 bits, as on Windows, so sums never overflow.
inline int Coord(int v) { return std::clamp(v, -(1 << 27), 1 << 27); }

// Find for the API entry points: a handle that names no window sets
// ERROR_INVALID_WINDOW_HANDLE, and the caller returns its failure value.
std::shared_ptr<Window> FindOrSetError(HWND hwnd);

// Geometry (under the lock).
RECT NcInsets(const Window& w);
RECT ClientInWindow(const Window& w);  // client rectangle in window coordinates
POINT WindowOrigin(const Window& w);   // screen position of the window's top-left
POINT ClientOrigin(const Window& w);   // screen position of the client area's top-left
std::shared_ptr<Window> Root(const Window& w);
bool Visible(const Window& w);  // WS_VISIBLE up to the root
SIZE ClientSize(const Window& w);

// The visible part of a window in its own client (or, whole = true, window)
// coordinates, clipped by its ancestors, siblings (WS_CLIPSIBLINGS) and
// children (WS_CLIPCHILDREN, when clipChildren).
zl::gdi::Region VisibleRegion(const Window& w, bool whole, bool clipChildren);

// Adds an area (client coordinates) to the update region of the window and,
// unless it clips its children or noChildren, of the children under it.
void InvalidateLocked(Window& w, const zl::gdi::Region& area, bool erase, bool allChildren, bool noChildren);
// Invalidates the area of the parent (or nothing for a top-level window)
// that a child's window rectangle covers.
void InvalidateParentArea(Window& w, const RECT& windowRect);
void WakePaint(DWORD thread);
void EnsureSurface(Window& w);

// Painting helpers (win_paint.cpp).
void DrawNonClient(HWND hwnd);
// A one-pixel two-colour frame just inside r: `tl` on the top and left
// edges, `br` on the bottom and right ones.
void Edge(HDC hdc, RECT r, COLORREF tl, COLORREF br);

// The parts of a scroll bar laid out in `bar` (the same coordinates out).
struct BarParts {
    RECT first;  // up / left arrow
    RECT last;   // down / right arrow
    RECT thumb;  // empty when the bar shows no thumb
};
BarParts ScrollBarParts(RECT bar, bool vertical, const ScrollBar& sb);
// The window's SB_HORZ / SB_VERT bar in window coordinates; false when not shown.
bool ScrollBarRect(const Window& w, int bar, RECT* rc);

// Focus and capture bookkeeping when windows disappear (win_input.cpp).
HWND FocusWindow();
void SetFocusWindow(HWND hwnd);
HWND CaptureWindow();
void ClearCapture();
// The top-level window of this thread, highest in z-order, that takes the
// activation when `going` is hidden or destroyed: visible, enabled, not a
// tool window, neither `going` nor owned by it; 0 when there is none
// (win_core.cpp).
HWND NextToActivate(HWND going);
// The window that takes the activation when the active window `going` is
// hidden or destroyed: its owner when that is shown and enabled, else
// LastWorkedIn, else the innermost modal box still up that can take it,
// else NextToActivate; 0 when there is none, or when a modal loop that
// disabled the heir gives the activation once it ends (win_core.cpp).
HWND ActivationHeir(HWND going);
// The window of this thread the user worked in last, other than `going` and
// the windows it owns, that can take the activation: alive, shown and
// enabled; a window that a modal loop still running keeps disabled yields
// the innermost box that can take it, or, when there is none (the box is
// going), 0 with the loop told to give the activation when it ends
// (*deferred set).  0 when there is none (win_core.cpp).
HWND LastWorkedIn(HWND going, bool* deferred);
// The top-level windows activated, most recent first (win_input.cpp).
std::vector<HWND> ActivationHistory();
// A window that goes leaves the history (win_input.cpp).
void ForgetActivation(HWND hwnd);
// Makes the root of `hwnd` the active window, telling it how (WA_ACTIVE,
// WA_CLICKACTIVE); the window active before.
HWND ActivateWindow(HWND hwnd, WORD how);
// A button press about to be dispatched activates the top-level window
// under it, as its WM_MOUSEACTIVATE answer asks; false when that answer
// eats the press (win_defproc.cpp).
bool MouseActivate(const MSG& m);
// A press held on a scroll bar's arrow or page area repeats its step until
// the release (win_defproc.cpp); true when the message was consumed.
bool TrackArrow(const MSG& m);
// True for a live window that neither it nor an ancestor is disabled: only
// such a window takes mouse and keyboard input or the focus.
bool TakesInput(HWND hwnd);

// The dialog of the innermost modal loop running on this thread, or 0
// (win_dialog.cpp).
HWND RunningModalDialog();
// True when a modal loop runs on this thread and `hwnd` lies outside its
// window and the windows that window owns (win_dialog.cpp).
bool OutsideRunningBox(HWND hwnd);
// The innermost dialog of the modal loops running on this thread, other
// than `going`, that can take the activation (shown and enabled), or 0
// (win_dialog.cpp).
HWND ModalDialogToActivate(HWND going);
// A window refused the focus because a modal loop disabled its frame (and
// only its frame): the innermost such loop gives it the focus when it ends,
// in place of the window that had it before (win_dialog.cpp).
void FocusAskedUnderModalLoop(HWND hwnd);
// The child `hidden` is hidden (or destroyed): the focus a modal loop running
// on this thread is to give back when it ends, held by it or by a window
// inside it, is held by its parent instead, as the focus itself goes to the
// parent of a child hidden with it (win_dialog.cpp).
void FocusForModalLoopHidden(HWND hidden);
// True when a modal loop running on this thread disabled `hwnd` and enables
// it again when it ends (win_dialog.cpp).
bool DisabledByModalLoop(HWND hwnd);
// The innermost modal loop that disabled `hwnd` gives the activation when
// it ends: the window that would take it now is disabled until then
// (win_dialog.cpp).
void ActivateAtModalLoopEnd(HWND hwnd);
// The window of a modal loop running on this thread is destroyed while
// active: its loop, which ends with it, gives the activation and the focus
// back as when it ends otherwise; false when `going` runs no loop
// (win_dialog.cpp).
bool ModalLoopGivesActivation(HWND going);
// SetFocus with the lParam its WM_SETFOCUS carries (zl::kFocusGivenBack for
// a focus given back, else 0) (win_input.cpp).
HWND MoveFocus(HWND hwnd, LPARAM how);
// A mouse message, of the client area or the frame.
inline bool IsMouseMessage(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDOWN + 2);
}
// Input the user typed or clicked: a key or a mouse message.
inline bool IsInputMessage(UINT msg) { return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || IsMouseMessage(msg); }
// Held around the dispatch of a message: input (a key, a press, a wheel
// notch) for a window outside the innermost box while that box has the
// focus (or, with no window focused, the activation) was typed before the
// box came, and whatever its window does with it moves neither the focus
// nor the activation out of the box (FocusKeptForBox, ActivationKeptForBox).
// Input queued once the box's loop ran (MSG::queued) for such a window that
// takes input is the user going on elsewhere with the box up: it goes as
// without the box, and what its window activates is where the user works
// (InputAfterBox) (win_dialog.cpp).
class TypedAhead {
public:
    explicit TypedAhead(const MSG& m);
    ~TypedAhead();
    TypedAhead(const TypedAhead&) = delete;
    TypedAhead& operator=(const TypedAhead&) = delete;

private:
    HWND savedBox_;
    bool savedAfter_;
};
// True while input queued after the innermost box came up is dispatched
// (TypedAhead) (win_dialog.cpp).
bool InputAfterBox();
// Asked while input typed before a box is dispatched (TypedAhead) for a
// window outside the box, the focus stays with the box, as it does for a
// window whose frame the box disabled: the box's loop gives it to the
// window that asked last once it ends, activating that window's frame.
// True when the request was kept for then (win_dialog.cpp).
bool FocusKeptForBox(HWND hwnd);
// A press typed before a box asks to activate the top-level window `root`
// (its WM_MOUSEACTIVATE answer): the box keeps the activation, and the loop
// that keeps `root` from the user (the box's own, or an outer one that
// disabled it) activates it once it ends, as the click would have without
// the box.  True when the request was kept for then (win_dialog.cpp).
bool ActivationKeptForBox(HWND root);

// A mouse message of this thread taken by a thumb drag in progress
// (win_defproc.cpp); true when it was consumed.
bool TrackThumb(const MSG& m);

// System classes (win_core.cpp).
void EnsureSystemClasses();
// The window procedure of "AtlAxWin7" (axhost.cpp).
LRESULT AxHostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendDirect(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace zl::win
