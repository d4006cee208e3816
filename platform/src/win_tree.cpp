// The window system: window data (longs, properties), queries of the window
// tree, enumeration and window text.
#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "sync_internal.h"
#include "win_internal.h"

using namespace zl::win;
using zl::gdi::Region;

// ---------------------------------------------------------------------------
// Window data
// ---------------------------------------------------------------------------
namespace {

// Reads fixed fields by their indices. Any other index of 0 or more reads a LONG_PTR from the
// extra bytes, using memcpy because the offset need not be aligned. Example: with 16 extra bytes
// and an 8-byte LONG_PTR, indices 0 to 8 are valid and 9 fails. Style values pass through LONG, so
// high bits are sign-extended.
LONG_PTR GetLong(Window& w, int index, bool* ok) {
    *ok = true;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w.proc);
    case GWLP_HINSTANCE: return LONG_PTR(w.instance);
    // A child reports its parent; a top-level window reports its owner.
    case GWLP_HWNDPARENT: return LONG_PTR(w.parent ? w.parent : w.owner);
    case GWLP_ID: return w.id;
    case GWL_STYLE: return LONG_PTR(LONG(w.style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w.exStyle));
    case GWLP_USERDATA: return w.userData;
    default:
        if (index >= 0 && std::size_t(index) + sizeof(LONG_PTR) <= w.extra.size()) {
            LONG_PTR v;
            std::memcpy(&v, &w.extra[std::size_t(index)], sizeof v);
            return v;
        }
        *ok = false;
        return 0;
    }
}

}  // namespace

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Lock lock(Mutex());
    auto w = FindOrSetError(hwnd);
    if (!w) return 0;
    bool ok;
    LONG_PTR v = GetLong(*w, index, &ok);
    // 0 is both the failure result and a possible stored value, so callers must check the last
    // error to tell them apart.
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return v;
}

// GetLong doubles as the index check, which also guards the extra-bytes write below. Non-style
// fields change immediately under the lock. Style changes are applied later, between
// WM_STYLECHANGING and WM_STYLECHANGED, both sent without the lock. Returns the old value.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    DWORD oldStyle = 0, newStyle = 0;
    bool styleChange = false;
    LONG_PTR old;
    {
        Lock lock(Mutex());
        auto w = FindOrSetError(hwnd);
        if (!w) return 0;
        bool ok;
        old = GetLong(*w, index, &ok);
        if (!ok) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        switch (index) {
        case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
        case GWLP_HINSTANCE: w->instance = HINSTANCE(value); break;
        case GWLP_HWNDPARENT:
            // On a top-level window this sets the owner. On a child it changes nothing.
            if (!w->parent) w->owner = HWND(value);
            break;
        case GWLP_ID: w->id = value; break;
        case GWLP_USERDATA: w->userData = value; break;
        case GWL_STYLE:
        case GWL_EXSTYLE:
            styleChange = true;
            oldStyle = DWORD(old);
            newStyle = DWORD(value);
            break;
        default: std::memcpy(&w->extra[std::size_t(index)], &value, sizeof value); break;
        }
    }
    if (styleChange) {
        // Matches the STYLESTRUCT layout. The WM_STYLECHANGING handler may change styleNew, and
        // the value it leaves is what gets stored.
        struct {
            DWORD styleOld, styleNew;
        } ss{oldStyle, newStyle};
        SendMessageA(hwnd, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            // If the window was destroyed during WM_STYLECHANGING, the call returns 0 and
            // WM_STYLECHANGED is not sent.
            if (!w) return 0;
            DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
            field = ss.styleNew;
            // A window that has a parent always keeps WS_CHILD. The frame is marked dirty so the
            // new style shows.
            if (index == GWL_STYLE && (w->style & WS_CHILD) == 0 && w->parent) w->style |= WS_CHILD;
            w->ncDirty = true;
        }
        SendMessageA(hwnd, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
    }
    return old;
}

// The 32-bit forms truncate to LONG.
LONG GetWindowLongA(HWND hwnd, int index) { return LONG(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return LONG(SetWindowLongPtrA(hwnd, index, value)); }

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !name) return FALSE;
    // An integer atom is stored under "#" plus its number, so atom 42 and the string "#42" share a
    // key. Setting a name again overwrites its value.
    w->props[IS_INTRESOURCE(name) ? "#" + std::to_string(ULONG_PTR(name)) : std::string(name)] = value;
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !name) return 0;
    auto it = w->props.find(IS_INTRESOURCE(name) ? "#" + std::to_string(ULONG_PTR(name)) : std::string(name));
    return it == w->props.end() ? 0 : it->second;
}

// Returns the stored value and erases it. Returns 0 when the property is absent.
HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !name) return 0;
    auto it = w->props.find(IS_INTRESOURCE(name) ? "#" + std::to_string(ULONG_PTR(name)) : std::string(name));
    if (it == w->props.end()) return 0;
    HANDLE v = it->second;
    w->props.erase(it);
    return v;
}

// ---------------------------------------------------------------------------
// Tree queries
// ---------------------------------------------------------------------------
DWORD GetGuiResources(HANDLE process, DWORD flags) {
    // Any process handle other than this exact value yields 0. The USER count is the number of
    // windows plus the other user handles.
    if (process != HANDLE(0xFFFFFFFFu)) return 0;
    if (flags == GR_GDIOBJECTS) return DWORD(zl::gdi::CountObjects());
    if (flags != GR_USEROBJECTS) return 0;
    size_t windows;
    {
        Lock lock(Mutex());
        windows = S().windows.size();
    }
    return DWORD(windows + zl::CountUserHandles());
}

BOOL IsWindow(HWND hwnd) {
    Lock lock(Mutex());
    return Find(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    return w && Visible(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_MINIMIZE)) ? TRUE : FALSE; }
BOOL IsZoomed(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_MAXIMIZE)) ? TRUE : FALSE; }

// Walks up the parent chain only, ignoring owners. A window is not its own child.
BOOL IsChild(HWND parent, HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

HWND GetParent(HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return 0;
    return w->parent ? w->parent : w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return 0;
    switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : Desktop();
    case GA_ROOT: return Root(*w)->hwnd;
    // Follows owners repeatedly, taking each owner's root. Stops at a root with no owner, or one
    // whose owner is unknown.
    case GA_ROOTOWNER: {
        auto r = Root(*w);
        while (r && r->owner) {
            auto o = Find(r->owner);
            if (!o) break;
            r = Root(*o);
        }
        return r ? r->hwnd : 0;
    }
    default: return 0;
    }
}

// Moving to the desktop makes the window top-level. An unknown parent, the window itself, or one
// of its descendants is refused, since any of these would break the tree. The window goes to the
// front of its new sibling list, which is the top of the z-order. Returns the old parent, or the
// desktop.
HWND SetParent(HWND hwnd, HWND newParent) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return 0;
    HWND old = w->parent ? w->parent : Desktop();
    if (newParent == Desktop()) newParent = 0;
    if (newParent && (!Find(newParent) || newParent == hwnd || IsChild(hwnd, newParent))) return 0;
    if (Visible(*w)) InvalidateParentArea(*w, w->rect);
    if (w->parent) {
        auto p = Find(w->parent);
        p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
    } else {
        TopLevels().erase(std::remove(TopLevels().begin(), TopLevels().end(), hwnd), TopLevels().end());
    }
    w->parent = newParent;
    if (newParent) {
        Find(newParent)->children.insert(Find(newParent)->children.begin(), hwnd);
        // A child draws on its root's surface, so its own surface is dropped. Becoming top-level
        // gives it one.
        w->surface.reset();
    } else {
        TopLevels().insert(TopLevels().begin(), hwnd);
        EnsureSurface(*w);
    }
    // When visible, the whole client area and all children are invalidated with erase, and the
    // frame is marked dirty.
    if (Visible(*w)) {
        SIZE s = ClientSize(*w);
        InvalidateLocked(*w, Region(RECT{0, 0, s.cx, s.cy}), true, true, false);
        w->ncDirty = true;
    }
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return 0;
    // Sibling lists run from top to bottom, so GW_CHILD and GW_HWNDFIRST return the topmost
    // window. GW_OWNER is 0 for child windows.
    if (cmd == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
    if (cmd == GW_OWNER) return w->parent ? 0 : w->owner;
    const std::vector<HWND>* sibs = &TopLevels();
    if (w->parent) sibs = &Find(w->parent)->children;
    auto it = std::find(sibs->begin(), sibs->end(), hwnd);
    if (it == sibs->end()) return 0;
    switch (cmd) {
    case GW_HWNDFIRST: return sibs->front();
    case GW_HWNDLAST: return sibs->back();
    case GW_HWNDNEXT: return it + 1 == sibs->end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == sibs->begin() ? 0 : *(it - 1);
    default: return 0;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd || hwnd == GetDesktopWindow()) {
        Lock lock(Mutex());
        return TopLevels().empty() ? 0 : TopLevels().front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow() { return Desktop(); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return 0;
    // Every window reports the current process id.
    if (processId) *processId = GetCurrentProcessId();
    return w->thread;
}

// Searches direct children only, and returns the first with a matching id.
HWND GetDlgItem(HWND dialog, int id) {
    Lock lock(Mutex());
    auto w = Find(dialog);
    if (!w) return 0;
    for (HWND c : w->children)
        if (auto cw = Find(c); cw && cw->id == id) return c;
    return 0;
}

int GetDlgCtrlID(HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    // A top-level window has no control id, so it gives 0.
    return w && w->parent ? int(w->id) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // When the item is missing, the buffer is still set to an empty string.
        if (text && maxCount > 0) text[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextA(item, text, maxCount));
}

namespace {
// Visits windows depth-first, each before its children. Each child list is copied under the lock
// and proc is called without it, so a callback may create or destroy windows; destroyed ones are
// skipped. As soon as proc returns FALSE, every level stops.
bool EnumTree(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lParam, bool recurse) {
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!proc(h, lParam)) return false;
        if (recurse) {
            std::vector<HWND> kids;
            {
                Lock lock(Mutex());
                if (auto w = Find(h)) kids = w->children;
            }
            if (!EnumTree(kids, proc, lParam, true)) return false;
        }
    }
    return true;
}
}  // namespace

// A null parent enumerates every top-level window and all of its descendants. The result is TRUE
// even when the callback stopped early.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> kids;
    {
        Lock lock(Mutex());
        auto w = Find(parent ? parent : Desktop());
        if (!w) return FALSE;
        kids = parent ? w->children : TopLevels();
    }
    EnumTree(kids, proc, lParam, true);
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> tops;
    {
        Lock lock(Mutex());
        tops = TopLevels();
    }
    EnumTree(tops, proc, lParam, false);
    return TRUE;
}

// Only top-level windows of the thread are visited. Unlike EnumWindows, this returns FALSE when
// the callback stops early.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> tops;
    {
        Lock lock(Mutex());
        for (HWND h : TopLevels())
            if (auto w = Find(h); w && w->thread == threadId) tops.push_back(h);
    }
    return EnumTree(tops, proc, lParam, false) ? TRUE : FALSE;
}

// Searches one sibling list, starting after childAfter; if childAfter is not in the list, nothing
// is found. The class name is case-folded and compared with the class key. Integer atoms, and
// windows without a class, pass the class filter. The title must match exactly. A null filter
// matches everything.
HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    Lock lock(Mutex());
    const std::vector<HWND>* list = &TopLevels();
    if (parent && parent != S().desktop) {
        auto p = Find(parent);
        if (!p) return 0;
        list = &p->children;
    }
    bool started = childAfter == 0;
    for (HWND h : *list) {
        if (!started) {
            started = h == childAfter;
            continue;
        }
        auto w = Find(h);
        if (!w) continue;
        if (className && w->cls && !IS_INTRESOURCE(className) && Fold(className) != w->cls->key) continue;
        if (windowName && w->text != windowName) continue;
        return h;
    }
    return 0;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) { return FindWindowExA(0, 0, className, windowName); }

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    // The text is set through WM_SETTEXT, so the window procedure decides what is stored. A null
    // text is sent as an empty string.
    if (!IsWindow(hwnd)) return FALSE;
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    // The buffer is emptied first, so a failure still leaves a valid empty string. The result is
    // whatever WM_GETTEXT returns.
    text[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

