// Tooltip popups, the module-wide tooltip registry and its poll timer.
//
// The registry maps popup windows to the records inside their components.
// Its 50 ms poll runs as a thread timer while the registry holds entries;
// each popup's 20 ms rest timer decides when to show and hide it.  A record
// is reached only through the registry, so a component that goes away (and
// removes its entry) is never touched afterwards, even from its own notify
// handler.
#include "toolkit/tooltip.h"

#include <vector>

#include "platform/gdi.h"

namespace toolkit {
namespace {

// Ties one popup window to the record it serves; the record pointer must stay valid until
// DetachTooltip removes the entry.
struct Entry {
    HWND popup;
    TooltipRecord* record;
};

// The vector is allocated once and never deleted, so it stays usable even while static objects are
// being destroyed.
std::vector<Entry>& Registry() {
    static auto* entries = new std::vector<Entry>();
    return *entries;
}

// Id of the thread timer that drives Poll, or 0 while no poll timer runs; UpdatePollTimer alone
// sets and clears it.
UINT_PTR g_pollTimer = 0;
constexpr UINT_PTR kRestTimerId = 1;

// Linear lookup by popup handle; a popup whose entry was removed yields nullptr, which every
// caller treats as "ignore this popup".
TooltipRecord* FindRecord(HWND popup) {
    for (const Entry& e : Registry()) {
        if (e.popup == popup) return e.record;
    }
    return nullptr;
}

// True when the cursor lies over the owner window: the owner's parent's
// child window at the cursor is the owner (a top-level owner: the cursor is
// inside its window rectangle).
bool CursorOverOwner(HWND owner) {
    if (owner == 0 || !IsWindow(owner)) return false;
    POINT p{0, 0};
    GetCursorPos(&p);
    const HWND parent = GetParent(owner);
    if (parent == 0) {
        RECT r{};
        GetWindowRect(owner, &r);
        return PtInRect(&r, p) != 0;
    }
    // ChildWindowFromPoint takes client coordinates of the parent, so the screen position from
    // GetCursorPos must be converted first.
    ScreenToClient(parent, &p);
    return ChildWindowFromPoint(parent, p) == owner;
}

// The high bit of GetAsyncKeyState is set while the key is down at the moment of the call; either
// button pressed counts.
bool MouseButtonDown() {
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0 || (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
}

void StartRest(TooltipRecord& r) {
    // Does nothing while a rest timer already runs, so the 50 ms poll does not reset hoverStart on
    // every tick and the show delay can elapse.
    if (r.tipWindow == 0 || r.timerId != 0) return;
    // On SetTimer failure timerId stays 0, so the next poll tries again.
    if (SetTimer(r.tipWindow, kRestTimerId, kTooltipRestTimerMs, nullptr) == 0) return;
    r.timerId = kRestTimerId;
    r.hoverStart = GetTickCount();
}

void Poll(HWND, UINT, UINT_PTR, DWORD) {
    // Copy: StartRest never changes the registry, but stay safe anyway.
    const std::vector<Entry> entries = Registry();
    // Only the first registered record whose owner is under the cursor gets its rest timer started
    // on this tick.
    for (const Entry& e : entries) {
        if (CursorOverOwner(e.record->ownerWindow)) {
            StartRest(*e.record);
            return;
        }
    }
}

void UpdatePollTimer() {
    if (!Registry().empty() && g_pollTimer == 0) {
        // With no window the call returns a fresh id, which must be kept for KillTimer; if
        // SetTimer returns 0 the id stays 0 and the next registry change retries.
        g_pollTimer = SetTimer(0, 0, kTooltipPollMs, Poll);
    } else if (Registry().empty() && g_pollTimer != 0) {
        KillTimer(0, g_pollTimer);
        g_pollTimer = 0;
    }
}

void Show(HWND popup) {
    TooltipRecord* r = FindRecord(popup);
    if (r == nullptr || r->shown || r->ownerWindow == 0) return;
    NMHDR header{};
    header.hwndFrom = popup;
    header.idFrom = kTooltipNotifyId;
    header.code = kTooltipNotifyCode;
    SendMessageA(r->ownerWindow, WM_NOTIFY, kTooltipNotifyId, LPARAM(&header));
    // The owner may have changed the text, or gone away entirely.
    r = FindRecord(popup);
    if (r == nullptr) return;
    // A record without text or size is not placed or shown, but is still marked shown below.
    if (!r->text.empty() && r->width != 0 && r->height != 0) {
        POINT p{0, 0};
        GetCursorPos(&p);
        r->x = p.x;
        r->y = p.y;
        const int screenW = GetSystemMetrics(SM_CXFULLSCREEN);
        const int screenH = GetSystemMetrics(SM_CYFULLSCREEN);
        const int cursorH = GetSystemMetrics(SM_CYCURSOR);
        int left = p.x;
        // Clamps to the right edge: a 106-pixel tip at x 1000 on a 1024-wide screen gives 1106 >
        // 1024, so left becomes 918.
        if (p.x + r->width > screenW) left = screenW - r->width;
        int top = p.y + cursorH;
        // Below the cursor by its height unless that overflows: y 700, height 19, cursor 32,
        // screen 740 gives 751 > 740, so top becomes 700 - 19 - 3 = 678.
        if (p.y + r->height + cursorH > screenH) top = p.y - r->height - 3;
        SetWindowPos(popup, 0, left, top, r->width, r->height, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    // RestTick calls Show only while shown is 0, so the owner is notified once per hover even when
    // nothing is displayed.
    r->shown = 1;
}

void RestTick(HWND popup, TooltipRecord& r) {
    const bool buttons = MouseButtonDown();
    // Leaving the owner or pressing a button ends the hover: the rest timer stops and the popup
    // hides, and only the next Poll starts a new hover.
    if (!CursorOverOwner(r.ownerWindow) || buttons) {
        if (r.timerId != 0) KillTimer(popup, r.timerId);
        r.timerId = 0;
        if (GetWindowLongA(popup, GWL_STYLE) & WS_VISIBLE) ShowWindow(popup, SW_HIDE);
        r.shown = 0;
        return;
    }
    // The unsigned DWORD subtraction still gives the elapsed time when GetTickCount wraps around.
    if (GetTickCount() - r.hoverStart > kTooltipDelayMs && !r.shown) Show(popup);
}

void PaintTip(HWND popup, const TooltipRecord& r) {
    PAINTSTRUCT ps{};
    const HDC hdc = BeginPaint(popup, &ps);
    if (hdc != 0 && !r.text.empty()) {
        const int saved = SaveDC(hdc);
        RECT rc{};
        GetClientRect(popup, &rc);
        // The 3-pixel inset on each side matches the 6 pixels MeasureTip adds to the text size.
        InflateRect(&rc, -3, -3);
        SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(hdc, TRANSPARENT);
        DrawTextA(hdc, r.text.c_str(), -1, &rc, DT_WORDBREAK);
        RestoreDC(hdc, saved);
    }
    EndPaint(popup, &ps);
}

LRESULT EraseTip(HWND popup, HDC hdc) {
    if (hdc == 0) return 1;
    RECT rc{};
    GetClientRect(popup, &rc);
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_INFOBK));
    const HGDIOBJ old = SelectObject(hdc, GetSysColorBrush(COLOR_INFOTEXT));
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    // Four 1-pixel PATCOPY strips in the info-text colour draw a border around the info-background
    // fill.
    PatBlt(hdc, rc.left, rc.top, w, 1, PATCOPY);
    PatBlt(hdc, rc.left, rc.bottom - 1, w, 1, PATCOPY);
    PatBlt(hdc, rc.left, rc.top, 1, h, PATCOPY);
    PatBlt(hdc, rc.right - 1, rc.top, 1, h, PATCOPY);
    SelectObject(hdc, old);
    return 1;
}

LRESULT TooltipWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages sent during CreateWindowExA arrive before the entry is pushed, and messages after
    // DetachTooltip arrive after it is erased; both fall to DefWindowProcA.
    TooltipRecord* r = FindRecord(hwnd);
    if (r == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_DESTROY:
            // Runs only for a popup still registered when destroyed, as when its owner is
            // destroyed; DetachTooltip erases the entry before DestroyWindow.
            if (r->timerId != 0) KillTimer(hwnd, r->timerId);
            r->timerId = 0;
            return 0;
        case WM_PAINT: PaintTip(hwnd, *r); return 0;
        case WM_ERASEBKGND: return EraseTip(hwnd, HDC(wParam));
        case WM_TIMER: RestTick(hwnd, *r); return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

bool RegisterTooltipClass() {
    WNDCLASSEXA known{};
    known.cbSize = sizeof known;
    // An already registered class is accepted, so every attach after the first skips registration.
    if (GetClassInfoExA(0, kTooltipClassName, &known)) return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = TooltipWindowProc;
    wc.hInstance = 0;
    wc.hCursor = LoadCursorA(0, IDC_CROSS);
    wc.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
    wc.lpszClassName = kTooltipClassName;
    return RegisterClassExA(&wc) != 0;
}

void MeasureTip(TooltipRecord& r) {
    if (r.tipWindow == 0 || !IsWindow(r.tipWindow) || r.text.empty()) return;
    const HDC hdc = GetDC(r.tipWindow);
    if (hdc == 0) return;
    const HGDIOBJ old = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    RECT rc{0, 0, 0, 0};
    // With DT_CALCRECT and no DT_WORDBREAK, the empty rectangle is widened to the text's extent
    // and nothing is drawn.
    DrawTextA(hdc, r.text.c_str(), -1, &rc, DT_CALCRECT);
    SelectObject(hdc, old);
    ReleaseDC(r.tipWindow, hdc);
    // Adds the two 3-pixel insets PaintTip removes, so text measuring 100 by 13 gives a 106 by 19
    // popup.
    r.width = (rc.right - rc.left) + 6;
    r.height = (rc.bottom - rc.top) + 6;
}

}  // namespace

HWND AttachTooltip(TooltipRecord& r, HWND ownerWindow, const char* text) {
    // A popup destroyed with an earlier owner window is replaced.
    if (r.tipWindow != 0 && !IsWindow(r.tipWindow)) DetachTooltip(r);
    // An existing live popup is kept as is; only the owner and text below change.
    if (r.tipWindow == 0 && ownerWindow != 0 && RegisterTooltipClass()) {
        const HWND popup = CreateWindowExA(0, kTooltipClassName, "", WS_POPUP, 0, 0, 0, 0, ownerWindow, 0, 0, nullptr);
        if (popup != 0) {
            // Stores the address of r, so r must not move or be destroyed before DetachTooltip.
            Registry().push_back(Entry{popup, &r});
            UpdatePollTimer();
        }
        // Left at 0 when creation fails, so a later attach tries again.
        r.tipWindow = popup;
    }
    r.ownerWindow = ownerWindow;
    // A null text keeps the previous text and size.
    if (text != nullptr) {
        r.text = text;
        MeasureTip(r);
    }
    return r.tipWindow;
}

void DetachTooltip(TooltipRecord& r) {
    const HWND popup = r.tipWindow;
    // Cleared first so that r no longer names the popup while it is being destroyed.
    r.tipWindow = 0;
    auto& entries = Registry();
    // Erases every entry pointing at r, not only the first.
    for (auto it = entries.begin(); it != entries.end();) {
        it = it->record == &r ? entries.erase(it) : it + 1;
    }
    UpdatePollTimer();
    // Destroyed after the registry no longer knows it, so its WM_DESTROY finds no record.
    if (popup != 0 && IsWindow(popup)) DestroyWindow(popup);
}

int TooltipRegistryCount() { return int(Registry().size()); }

}  // namespace toolkit
