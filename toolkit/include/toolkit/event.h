// Toolkit events and the component window's message dispatch.
//
// Every component window (and every standard control a component subclasses)
// runs through SubclassWindowProc.  It finds the window's WindowWrapper in
// the module-wide window map, whose message map turns the Win32 message into
// a heap-allocated ToolkitEvent, queues it and drains the queue into the
// owning component's processEvent.  Whether the Win32 message counts as
// handled is the `consumed` word of the last event dispatched, never the
// handler results.
//
// Guarantees beyond the plain message map:
// - events given to postEvent/sendEvent are delivered by a wake message of
//   their own, so they never wait for some unrelated message;
// - mouse and move coordinates are signed (a captured drag left of or above
//   the window gives negative values);
// - a handler may delete its own component (or the component's window) while
//   an event is being dispatched: the rest of the queue is dropped and no
//   freed object is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/windows.h"

namespace toolkit {

class cXComponent;

enum ToolkitEventType : std::int32_t {
    TE_ACTION = 0,
    TE_COMMAND = 1,
    TE_NOTIFY = 2,
    TE_FOCUS_GAINED = 3,
    TE_KEY_DOWN = 4,
    TE_KEY_UP = 5,
    TE_KEY_CHAR = 6,
    TE_FOCUS_LOST = 7,
    TE_MOUSE_DOWN = 8,
    TE_MOUSE_DRAG = 9,
    TE_MOUSE_ENTER = 10,
    TE_MOUSE_EXIT = 11,
    TE_MOUSE_MOVE = 12,
    TE_MOUSE_UP = 13,
    TE_MOUSE_WHEEL = 14,
    TE_SCROLL_THUMB = 15,
    TE_SCROLL_LINE_DOWN = 16,
    TE_SCROLL_LINE_UP = 17,
    TE_SCROLL_PAGE_DOWN = 18,
    TE_SCROLL_PAGE_UP = 19,
    // A press on the window's own scroll bar (detail3, detail1: its screen
    // point; detail4: 1 on the horizontal bar), before the bar makes a step
    // of it; one a component consumes never reaches the bar.
    TE_SCROLL_PRESS = 20,
    TE_DESTROY = 21,
    TE_MAXIMIZED = 22,
    TE_MINIMIZED = 23,
    TE_MOVED = 24,
    TE_CLOSE = 25,
    TE_RESIZED = 26,
    TE_PAINT = 27,
    TE_ERASE = 28,
    TE_ACTIVATED = 29,
    TE_DEACTIVATED = 30,
    TE_CREATED = 31,
    TE_TIMER = 33,
    TE_SET_CURSOR = 34,
};

// Sub-codes of TE_NOTIFY in detail4.
inline constexpr std::int32_t kNotifyFromNotify = 1;
inline constexpr std::int32_t kNotifyFromDrawItem = 2;
inline constexpr std::int32_t kNotifyFromMeasureItem = 3;

// One event: sixteen words.  On 64-bit builds the words that can hold a
// pointer are pointer-sized: `source`, `detail7` (the NMHDR / DRAWITEMSTRUCT
// / MEASUREITEMSTRUCT address of a forwarded WM_NOTIFY, WM_DRAWITEM or
// WM_MEASUREITEM) and `detail8` (the pointer argument of grid
// notifications).  The record is therefore wider than sixteen 32-bit words
// and nothing may depend on its byte size.
struct ToolkitEvent {
    ToolkitEvent(cXComponent* src, std::int32_t t, HWND w) : source(src), type(t), window(w) {}

    cXComponent* source = nullptr;  // component that received or fires the event
    std::int32_t type = 0;
    HWND window = 0;                // component window of `source`
    std::int32_t consumed = 0;      // 1: the Win32 message counts as handled
    std::int32_t detail1 = 0;
    std::int32_t detail2 = 0;
    std::int32_t detail3 = 0;
    std::int32_t detail4 = 0;
    std::int32_t detail5 = 0;
    std::int32_t detail6 = 0;
    std::intptr_t detail7 = 0;      // pointer-sized (see above)
    std::intptr_t detail8 = 0;      // pointer-sized (see above)
    std::int32_t detail9 = 0;
    std::int32_t detail10 = 0;
    std::int32_t reserved = 0;
    std::int32_t keyState = -1;     // -1, or the wParam of a mouse message
};

// Identifier of the hover timer on every component window.
inline constexpr UINT_PTR kHoverTimerId = 0xF000;
inline constexpr UINT kHoverTimerPeriodMs = 20;

// Message by which postEvent/sendEvent wake a component window.  It is in
// the application range so that no standard control reads it.
inline constexpr UINT kToolkitWakeMessage = WM_APP + 0x3FF0;

// One per component: the window, the owner back-pointer, the hover timer and
// the queue of events waiting for dispatch (owned).
class WindowWrapper {
public:
    explicit WindowWrapper(cXComponent* owner);
    virtual ~WindowWrapper();
    WindowWrapper(const WindowWrapper&) = delete;
    WindowWrapper& operator=(const WindowWrapper&) = delete;

    // The message map.  Returns handled; *result receives the handler value.
    virtual bool DispatchToolkitMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result,
                                        DWORD mapId);
    // The module's component window class description.
    virtual const WNDCLASSEXA& classDescription() const;

    // Registers the component class on first use and creates the window.
    // False when the wrapper already has a window or anything fails.
    bool registerAndCreate(HWND parent, const RECT& rect, DWORD style);
    // Routes a standard child control's messages through this wrapper, so
    // they become events of the owner.
    bool subclassControl(HWND control);

    // Takes ownership of the event and appends it to the queue.
    void enqueue(ToolkitEvent* event);
    // Dispatches every queued event to the owner, oldest first.  Returns the
    // `consumed` word of the last one (0 when none ran).
    std::int32_t drain();
    // Forgets the owner: from now on messages make no events.
    void detachOwner() { owner = nullptr; }

    HWND hwnd = 0;
    cXComponent* owner = nullptr;
    UINT_PTR hoverTimer = 0;
    std::vector<ToolkitEvent*> eventQueue;

private:
    // Events of a subclassed control are events of the component window.
    HWND eventWindow(HWND received) const { return hwnd != 0 ? hwnd : received; }
    void mouseStep(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
    void hoverCheck(HWND hwnd, bool* handled);
    void event(std::int32_t type, HWND hwnd, bool* handled, void (*fill)(ToolkitEvent&, WPARAM, LPARAM),
               WPARAM wParam, LPARAM lParam);

    std::shared_ptr<bool> alive_;
};

// The window procedure of every component window.
LRESULT SubclassWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Name of the module's component window class ("Zelmar_AWTATL" and a number).
const char* ComponentClassName();

// The wrapper entered for a window, or null.
WindowWrapper* FindWindowWrapper(HWND hwnd);

}  // namespace toolkit
