// The component window procedure, the window map and the message map.
//
// The window map is module-wide and unlocked: every component window lives
// on the user-interface thread that created it.  A wrapper's liveness token
// lets the drain loop notice that a handler deleted the component (and with
// it the wrapper) and stop touching it.
#include "toolkit/event.h"

#include <cstdio>
#include <unordered_map>

#include "platform/commctrl.h"
#include "toolkit/button.h"
#include "toolkit/component.h"

namespace toolkit {
namespace {

// One row per window this module handles, whether the window was created here or is a subclassed
// control.
struct MapEntry {
    WindowWrapper* wrapper = nullptr;
    // Used to hand unhandled messages back to a control's own procedure and to restore that
    // procedure on WM_NCDESTROY.
    WNDPROC previous = nullptr;  // procedure replaced by SubclassWindowProc, or null
};

std::unordered_map<HWND, MapEntry>& WindowMap() {
    // Allocated on the heap and never freed, so the map is still usable while static objects are
    // being destroyed.
    static auto* map = new std::unordered_map<HWND, MapEntry>();
    return *map;
}

// A module-local object whose address numbers the component class, so that
// two deliverables in one process never share a class (and a procedure).
const int g_classTag = 0;

std::string& ClassNameStorage() {
    // Built once. The address is masked to 31 bits before formatting, and the result fits the
    // 64-byte buffer.
    static std::string name = [] {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Zelmar_AWTATL%u",
                      unsigned(reinterpret_cast<std::uintptr_t>(&g_classTag) & 0x7FFFFFFFu));
        return std::string(buffer);
    }();
    return name;
}

// Screen coordinates; on failure the result is 0,0.
POINT CursorPos() {
    POINT p{0, 0};
    GetCursorPos(&p);
    return p;
}

// Mouse coordinates are signed 16-bit values in lParam.
void FillMouse(ToolkitEvent& e, WPARAM, LPARAM lParam) {
    // By the convention used throughout, y goes in detail1 and x in detail3.
    e.detail3 = GET_X_LPARAM(lParam);
    e.detail1 = GET_Y_LPARAM(lParam);
}

void FillSize(ToolkitEvent& e, WPARAM, LPARAM lParam) {
    // The client width goes in detail3 and the height in detail1.
    e.detail3 = LOWORD(std::uintptr_t(lParam));
    e.detail1 = HIWORD(std::uintptr_t(lParam));
}

void FillKey(ToolkitEvent& e, WPARAM wParam, LPARAM lParam) {
    e.detail1 = std::int32_t(wParam);
    e.detail3 = std::int32_t(lParam);
}

void FillChar(ToolkitEvent& e, WPARAM wParam, LPARAM lParam) {
    // Only the low byte of the character code is kept.
    e.detail1 = std::int32_t(wParam & 0xFF);
    e.detail3 = std::int32_t(lParam);
}

void FillNone(ToolkitEvent&, WPARAM, LPARAM) {}

// detail1: 1 when the focus was given back after a box (the window goes on
// where it was), 0 when it arrives anew.
void FillFocus(ToolkitEvent& e, WPARAM, LPARAM lParam) { e.detail1 = lParam == zl::kFocusGivenBack ? 1 : 0; }

// A push button of the toolkit answers the dialog keys as a dialog's own
// button does: its mnemonic presses it.
bool PushButton(const cXComponent* owner) {
    // Only Button components whose kind is kPushButton qualify; other button kinds get no
    // dialog-key handling.
    return owner != nullptr && isA(owner, ClassId::Button) && static_cast<const Button*>(owner)->kind == kPushButton;
}

}  // namespace

const char* ComponentClassName() { return ClassNameStorage().c_str(); }

// Returns null for an unknown window and for a row whose wrapper has already been cleared.
WindowWrapper* FindWindowWrapper(HWND hwnd) {
    auto it = WindowMap().find(hwnd);
    return it == WindowMap().end() ? nullptr : it->second.wrapper;
}

// The shared token outlives the wrapper, so a drain that holds a copy can detect the wrapper's
// deletion.
WindowWrapper::WindowWrapper(cXComponent* o) : owner(o), alive_(std::make_shared<bool>(true)) {}

WindowWrapper::~WindowWrapper() {
    *alive_ = false;
    // The token is cleared first, so a drain that is still running stops delivering events.
    owner = nullptr;
    if (hoverTimer != 0 && hwnd != 0) KillTimer(hwnd, hoverTimer);
    hoverTimer = 0;
    // Destroying the window runs WM_NCDESTROY in SubclassWindowProc, which removes the window's
    // row and zeroes hwnd.
    if (hwnd != 0 && IsWindow(hwnd)) DestroyWindow(hwnd);
    // Any map entries still naming this wrapper (subclassed controls whose
    // window outlived it) must not reach it any more.
    for (auto& [window, entry] : WindowMap()) {
        if (entry.wrapper == this) entry.wrapper = nullptr;
    }
    // Events still waiting in the queue are freed without being delivered.
    for (ToolkitEvent* e : eventQueue) delete e;
    eventQueue.clear();
}

const WNDCLASSEXA& WindowWrapper::classDescription() const {
    // Built once per process. CS_DBLCLKS is needed for the double-click messages that mouseStep
    // handles.
    static const WNDCLASSEXA description = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(WNDCLASSEXA);
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = SubclassWindowProc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = 0;
        wc.hIcon = 0;
        wc.hCursor = LoadCursorA(0, IDC_ARROW);
        // A system color index plus one is the standard way to name a system-color brush for a
        // class.
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = ComponentClassName();
        wc.hIconSm = 0;
        return wc;
    }();
    return description;
}

// Refuses when the wrapper already has a live window. The class is registered only when it is not
// yet known to the process.
bool WindowWrapper::registerAndCreate(HWND parent, const RECT& rect, DWORD style) {
    if (hwnd != 0 && IsWindow(hwnd)) return false;
    WNDCLASSEXA known{};
    known.cbSize = sizeof known;
    if (!GetClassInfoExA(0, ComponentClassName(), &known)) {
        if (RegisterClassExA(&classDescription()) == 0) return false;
    }
    const HWND w = CreateWindowExA(0, ComponentClassName(), "", style, rect.left, rect.top, rect.right - rect.left,
                                   rect.bottom - rect.top, parent, 0, 0, nullptr);
    if (w == 0) return false;
    hwnd = w;
    // The new window already uses SubclassWindowProc, so its row gets no previous procedure.
    // Messages sent during CreateWindowExA, before the row exists, go to DefWindowProcA.
    return subclassControl(w);
}

// A control with its own procedure gets that procedure recorded as previous; an existing row for
// the same window is replaced.
bool WindowWrapper::subclassControl(HWND control) {
    if (control == 0 || !IsWindow(control)) return false;
    MapEntry entry{this, nullptr};
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
    if (current != SubclassWindowProc) {
        entry.previous = current;
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassWindowProc));
    }
    WindowMap()[control] = entry;
    return true;
}

void WindowWrapper::enqueue(ToolkitEvent* e) {
    if (e != nullptr) eventQueue.push_back(e);
}

// Takes the whole queue at once, so events queued by handlers wait for the next drain.
std::int32_t WindowWrapper::drain() {
    std::vector<ToolkitEvent*> batch;
    batch.swap(eventQueue);
    // A local copy of the token, because the wrapper may be deleted during processEvent.
    const std::shared_ptr<bool> alive = alive_;
    std::int32_t consumed = 0;
    for (ToolkitEvent* e : batch) {
        // After a handler deleted the component, the rest is dropped.
        if (*alive && owner != nullptr) {
            owner->processEvent(e);
            // The result is the consumed flag of the last event processed. For example, when an
            // enter and a move are drained together, the move's flag decides.
            consumed = e->consumed;
        }
        // Each event is freed whether or not it was delivered.
        delete e;
    }
    return consumed;
}

void WindowWrapper::event(std::int32_t type, HWND w, bool* handled, void (*fill)(ToolkitEvent&, WPARAM, LPARAM),
                          WPARAM wParam, LPARAM lParam) {
    if (owner == nullptr) return;
    auto* e = new ToolkitEvent(owner, type, w);
    fill(*e, wParam, lParam);
    enqueue(e);
    *handled = drain() != 0;
}

void WindowWrapper::mouseStep(HWND w, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    if (owner == nullptr) return;
    // The first mouse message with no hover timer running starts the timer and queues an enter
    // event, with screen cursor coordinates, ahead of the move event.
    if (hoverTimer == 0 && SetTimer(w, kHoverTimerId, kHoverTimerPeriodMs, nullptr) != 0) {
        hoverTimer = kHoverTimerId;
        auto* enter = new ToolkitEvent(owner, TE_MOUSE_ENTER, eventWindow(w));
        const POINT p = CursorPos();
        enter->detail3 = p.x;
        enter->detail1 = p.y;
        enqueue(enter);
    }
    auto* e = new ToolkitEvent(owner, TE_MOUSE_MOVE, eventWindow(w));
    FillMouse(*e, wParam, lParam);
    // The raw key-state flags of the message are kept for the handler.
    e->keyState = std::int32_t(wParam);
    switch (msg) {
        case WM_MOUSEMOVE:
            // A move with either button held becomes a drag, and detail4 is 1 when the right
            // button is among those held.
            if (wParam & (MK_LBUTTON | MK_RBUTTON)) {
                e->type = TE_MOUSE_DRAG;
                e->detail4 = (wParam & MK_RBUTTON) ? 1 : 0;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            e->type = TE_MOUSE_DOWN;
            e->detail4 = (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) ? 1 : 0;
            // detail2 marks a double click and detail4 the right button.
            e->detail2 = (msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK) ? 1 : 0;
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            e->type = TE_MOUSE_UP;
            e->detail4 = msg == WM_RBUTTONUP ? 1 : 0;
            break;
        case WM_MOUSEWHEEL:
            e->type = TE_MOUSE_WHEEL;
            // The whole wParam is kept: the wheel delta is in the high word and the key state in
            // the low word.
            e->detail4 = std::int32_t(wParam);
            break;
        default:
            break;
    }
    enqueue(e);
    *handled = drain() != 0;
}

void WindowWrapper::hoverCheck(HWND w, bool* handled) {
    if (!IsWindow(w)) return;
    const POINT p = CursorPos();
    RECT r{};
    GetWindowRect(w, &r);
    // The component keeps hover while the cursor is inside its screen rectangle or while it holds
    // the mouse capture.
    if (PtInRect(&r, p) || GetCapture() == w) return;
    KillTimer(w, kHoverTimerId);
    hoverTimer = 0;
    if (owner == nullptr) return;
    auto* e = new ToolkitEvent(owner, TE_MOUSE_EXIT, eventWindow(w));
    e->detail3 = p.x;
    e->detail1 = p.y;
    enqueue(e);
    *handled = drain() != 0;
}

bool WindowWrapper::DispatchToolkitMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result,
                                           DWORD mapId) {
    // Only message map 0 is handled here.
    if (mapId != 0) return false;
    // Cases that do not go through an event, such as WM_ENABLE and BM_CLICK, count as handled.
    bool handled = true;
    *result = 0;
    const HWND ew = eventWindow(w);
    switch (msg) {
        case WM_CREATE: event(TE_CREATED, ew, &handled, FillNone, wParam, lParam); break;
        case WM_DESTROY:
            if (hoverTimer != 0) KillTimer(w, hoverTimer);
            hoverTimer = 0;
            event(TE_DESTROY, ew, &handled, FillNone, wParam, lParam);
            break;
        case WM_MOVE: event(TE_MOVED, ew, &handled, FillMouse, wParam, lParam); break;
        case WM_SIZE: {
            // SIZE_RESTORED and the other size codes all become TE_RESIZED.
            const std::int32_t type = wParam == SIZE_MAXIMIZED   ? TE_MAXIMIZED
                                      : wParam == SIZE_MINIMIZED ? TE_MINIMIZED
                                                                 : TE_RESIZED;
            event(type, ew, &handled, FillSize, wParam, lParam);
            break;
        }
        case WM_ACTIVATE: {
            const WORD how = LOWORD(wParam);
            if (how == WA_INACTIVE) event(TE_DEACTIVATED, ew, &handled, FillNone, wParam, lParam);
            else if (how == WA_ACTIVE || how == WA_CLICKACTIVE) event(TE_ACTIVATED, ew, &handled, FillNone, wParam, lParam);
            break;
        }
        case WM_SETFOCUS: event(TE_FOCUS_GAINED, ew, &handled, FillFocus, wParam, lParam); break;
        case WM_KILLFOCUS: event(TE_FOCUS_LOST, ew, &handled, FillNone, wParam, lParam); break;
        case WM_ENABLE:
            // The state change is passed on as a setEnabled call, not queued as an event.
            if (owner != nullptr) owner->setEnabled(wParam != 0 ? 1 : 0);
            break;
        case WM_PAINT: event(TE_PAINT, ew, &handled, FillNone, wParam, lParam); break;
        case WM_CLOSE: event(TE_CLOSE, ew, &handled, FillNone, wParam, lParam); break;
        case WM_ERASEBKGND:
            event(TE_ERASE, ew, &handled, [](ToolkitEvent& e, WPARAM wp, LPARAM) { e.detail1 = std::int32_t(wp); },
                  wParam, lParam);
            break;
        case WM_SETCURSOR:
            event(TE_SET_CURSOR, ew, &handled, [](ToolkitEvent& e, WPARAM wp, LPARAM) { e.detail1 = std::int32_t(wp); },
                  wParam, lParam);
            break;
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_NOTIFY: {
            if (owner == nullptr) break;
            auto* e = new ToolkitEvent(owner, TE_NOTIFY, ew);
            // detail4 names the source message, and detail5 to detail7 carry the raw message and
            // its parameters for the handler.
            e->detail4 = msg == WM_NOTIFY ? kNotifyFromNotify
                         : msg == WM_DRAWITEM ? kNotifyFromDrawItem
                                              : kNotifyFromMeasureItem;
            e->detail5 = std::int32_t(msg);
            e->detail6 = std::int32_t(wParam);
            e->detail7 = std::intptr_t(lParam);
            enqueue(e);
            handled = drain() != 0;
            break;
        }
        case WM_GETFONT: *result = owner != nullptr ? LRESULT(owner->getFont()) : 0; break;
        case WM_GETDLGCODE:
            // Any owner other than a push button returns false, so the message takes the normal
            // unhandled path.
            if (!PushButton(owner)) return false;
            *result = DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            break;
        case BM_CLICK:
            if (!PushButton(owner)) return false;
            owner->fireAction();
            break;
        case WM_KEYDOWN: event(TE_KEY_DOWN, ew, &handled, FillKey, wParam, lParam); break;
        case WM_KEYUP: event(TE_KEY_UP, ew, &handled, FillKey, wParam, lParam); break;
        case WM_CHAR: event(TE_KEY_CHAR, ew, &handled, FillChar, wParam, lParam); break;
        case WM_COMMAND:
            event(TE_COMMAND, ew, &handled,
                  [](ToolkitEvent& e, WPARAM wp, LPARAM lp) {
                      // The words are swapped, so the notification code ends up in the low word
                      // and the identifier in the high word. For example, wParam 0x00020065 gives
                      // 0x00650002.
                      e.detail5 = std::int32_t(MAKELONG(HIWORD(wp), LOWORD(wp)));
                      e.detail6 = std::int32_t(lp);
                  },
                  wParam, lParam);
            break;
        case WM_TIMER:
            // The hover timer is used internally and never reaches the component as a TE_TIMER
            // event.
            if (wParam == kHoverTimerId) {
                hoverCheck(w, &handled);
            } else {
                event(TE_TIMER, ew, &handled,
                      [](ToolkitEvent& e, WPARAM wp, LPARAM) { e.detail1 = std::int32_t(wp); }, wParam, lParam);
            }
            break;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            // Only presses on the window's own scroll bars become events; other non-client presses
            // still count as handled.
            if (wParam != WPARAM(HTVSCROLL) && wParam != WPARAM(HTHSCROLL)) break;
            event(TE_SCROLL_PRESS, ew, &handled,
                  +[](ToolkitEvent& e, WPARAM wp, LPARAM lp) {
                      e.detail3 = GET_X_LPARAM(lp);
                      e.detail1 = GET_Y_LPARAM(lp);
                      e.detail4 = wp == WPARAM(HTHSCROLL) ? 1 : 0;
                  },
                  wParam, lParam);
            break;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            std::int32_t type = -1;
            switch (LOWORD(wParam)) {
                case SB_LINEUP: type = TE_SCROLL_LINE_UP; break;
                case SB_LINEDOWN: type = TE_SCROLL_LINE_DOWN; break;
                case SB_PAGEUP: type = TE_SCROLL_PAGE_UP; break;
                case SB_PAGEDOWN: type = TE_SCROLL_PAGE_DOWN; break;
                case SB_THUMBTRACK: type = TE_SCROLL_THUMB; break;
                default: break;
            }
            // Other scroll codes, such as SB_THUMBPOSITION and SB_ENDSCROLL, are not turned into
            // events.
            if (type < 0) break;
            const bool horizontal = msg == WM_HSCROLL;
            // A thumb dragged on the window's own bar is where the bar tracks
            // it as the message comes, with all its bits when the message's
            // 16 are its low ones (else a sender's own position): a handler
            // that first runs other code (the grid ends an edit, whose owner
            // may show a box that takes the mouse and so ends the drag, after
            // which the bar reports its old position) still scrolls where the
            // user dragged.
            LPARAM position = HIWORD(wParam);
            // lParam 0 means the window's own bar sent the message; a scroll-bar control passes
            // its handle in lParam. For example, a track position of 70000 arrives as 4464, its
            // low 16 bits match, so 70000 is used.
            if (type == TE_SCROLL_THUMB && lParam == 0) {
                SCROLLINFO si{};
                si.cbSize = sizeof si;
                si.fMask = SIF_TRACKPOS;
                if (GetScrollInfo(w, horizontal ? SB_HORZ : SB_VERT, &si) && WORD(si.nTrackPos) == HIWORD(wParam)) {
                    position = si.nTrackPos;
                }
            }
            event(type, ew, &handled,
                  horizontal ? +[](ToolkitEvent& e, WPARAM wp, LPARAM at) {
                      e.detail1 = HIWORD(wp);
                      e.detail3 = std::int32_t(at);
                      e.detail4 = 1;
                  }
                             : +[](ToolkitEvent& e, WPARAM wp, LPARAM at) {
                                   e.detail1 = HIWORD(wp);
                                   e.detail3 = std::int32_t(at);
                                   e.detail4 = 0;
                               },
                  wParam, position);
            break;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MOUSEWHEEL: mouseStep(w, msg, wParam, lParam, &handled); break;
        case kToolkitWakeMessage:
            // Delivers events queued by postEvent/sendEvent.
            if (owner != nullptr && !eventQueue.empty()) handled = drain() != 0;
            break;
        default: return false;
    }
    return handled;
}

LRESULT SubclassWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& map = WindowMap();
    auto it = map.find(hwnd);
    if (it == map.end()) return DefWindowProcA(hwnd, msg, wParam, lParam);
    // The row is copied by value because a handler may erase it or replace it.
    const MapEntry entry = it->second;
    const bool foreignPrevious = entry.previous != nullptr && entry.previous != SubclassWindowProc;

    // The window's last message: the previous procedure is restored, the row is dropped, and a
    // wrapper still naming this window forgets it.
    if (msg == WM_NCDESTROY) {
        if (entry.previous != nullptr) {
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.previous));
        }
        map.erase(it);
        if (entry.wrapper != nullptr && entry.wrapper->hwnd == hwnd) entry.wrapper->hwnd = 0;
        // A subclassed control frees its own data on WM_NCDESTROY.
        if (foreignPrevious) return CallWindowProcA(entry.previous, hwnd, msg, wParam, lParam);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    // A row whose wrapper has been cleared only passes messages on to the control or to the
    // default procedure.
    if (entry.wrapper == nullptr) {
        if (foreignPrevious) return CallWindowProcA(entry.previous, hwnd, msg, wParam, lParam);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    LRESULT result = 0;
    const bool handled = entry.wrapper->DispatchToolkitMessage(hwnd, msg, wParam, lParam, &result, 0);
    // The wrapper may be gone now (a handler deleted its component); only
    // the locals above are used from here on.
    if (msg == WM_GETFONT || (msg == WM_GETDLGCODE && handled)) return result;
    // Wake messages always report 1, whether or not anything was drained.
    if (msg == kToolkitWakeMessage) return 1;
    // A handler destroyed the window, so nothing more may be sent to it.
    if (!IsWindow(hwnd)) return result;
    if (handled) {
        switch (msg) {
            case WM_KEYDOWN:
            case WM_KEYUP:
            // A handled key is passed on with code 0, so the default procedure takes no action for
            // it.
            case WM_CHAR: wParam = 0; break;
            case WM_ERASEBKGND:
            case WM_SETCURSOR:
            case WM_DRAWITEM:
            case WM_MEASUREITEM:
            case WM_NOTIFY: return 1;
            case WM_MOUSEWHEEL: return 0;
            // A press on the bar the component took (held for later) is
            // not the bar's to step now.
            case WM_NCLBUTTONDOWN:
            case WM_NCLBUTTONDBLCLK: return 0;
            default: break;
        }
        // Handled messages go to DefWindowProcA, not to the control's previous procedure.
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    // Unhandled messages reach a subclassed control's own procedure, so the control keeps working
    // normally.
    if (foreignPrevious) {
        return CallWindowProcA(entry.previous, hwnd, msg, wParam, lParam);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace toolkit
