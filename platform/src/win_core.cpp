// The window system core: classes, the window table and tree, creation and
// destruction, and sent and posted messages.  Window data and tree queries
// are in win_tree.cpp, visibility, enabling and geometry in win_geometry.cpp,
// the default window procedure in win_defproc.cpp.
//
// Guarantees: window ids are 2 mod 4 and never reused within the id space;
// creation and destruction send their messages in the Win32 order; a window's
// procedure always runs on the thread that created the window (sends from
// other threads are carried there by the queue layer and waited for);
// WM_SHOWWINDOW and WM_ENABLE are sent only when the state really changes.
#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "commctrl_internal.h"
#include "sync_internal.h"
#include "win_internal.h"

namespace zl::win {

namespace {

// Counts the sends from other threads that are running on this thread right now; a counter rather
// than a flag because such a send can lead to another one nested inside it. InSendMessage reports
// whether it is above zero.
thread_local int tInSend = 0;

// Passes the id space a test that reports whether a handle is still in the window table, so a
// handle that is still in use is not handed out.
HWND NewId() {
    State& s = S();
    return s.ids.Take([&](HWND h) { return s.windows.count(h) != 0; });
}

}  // namespace

// The window table, classes, atoms, top-level list and desktop handle all live in this one
// instance, shared by every thread and guarded by Mutex().
State& S() {
    static State* s = new State;  // never destroyed: windows may outlive static destruction order
    return *s;
}

// Class names are stored under this key, so lookups ignore case: "Button" and "BUTTON" fold to the
// same key.
std::string Fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = zl::AnsiToLower(c);
    return out;
}

// Recursive, so a function holding it can call another that takes it again; for example,
// SetClassLongPtrA calls GetClassLongPtrA while it holds the lock. Like S(), it is allocated once
// and never freed.
std::recursive_mutex& Mutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

// Returns a shared_ptr so the window outlives the lock and its removal from the table; an unknown
// handle gives null and sets no error.
std::shared_ptr<Window> Find(HWND hwnd) {
    auto& w = S().windows;
    auto it = w.find(hwnd);
    return it == w.end() ? nullptr : it->second;
}

std::shared_ptr<Window> FindOrSetError(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// CreateWindowExA inserts new top-level windows at the front, so the front is treated as the top
// of the z-order by SynthesizePaint and NextToActivate.
std::vector<HWND>& TopLevels() { return S().topLevels; }

// Made on first use under the lock and marked created at once, without WM_NCCREATE or WM_CREATE.
// Its rect spans the screen, and it has no class, which is why GetClassNameA reports it as
// "#32769".
HWND Desktop() {
    Lock lock(Mutex());
    State& s = S();
    if (!s.desktop) {
        auto w = std::make_shared<Window>();
        w->hwnd = s.desktop = NewId();
        w->style = WS_VISIBLE | WS_POPUP | WS_CLIPCHILDREN;
        w->rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        w->proc = DefWindowProcA;
        w->created = true;
        s.windows[w->hwnd] = w;
    }
    return s.desktop;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------
RECT NcInsets(const Window& w) {
    if (w.style & WS_MINIMIZE) return RECT{0, 0, 0, 0};  // an icon, without a frame
    int b = 0;
    // Only one frame kind counts, in this order: a thick frame, then a dialog frame, then a plain
    // border.
    if (w.style & WS_THICKFRAME) b = GetSystemMetrics(SM_CXFRAME);
    else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) b = GetSystemMetrics(SM_CXDLGFRAME);
    else if (w.style & WS_BORDER) b = GetSystemMetrics(SM_CXBORDER);
    // Edges add to the frame width. For example, a border of 1 plus a client edge of 2 gives 3 on
    // every side.
    if (w.exStyle & WS_EX_CLIENTEDGE) b += GetSystemMetrics(SM_CXEDGE);
    if (w.exStyle & WS_EX_STATICEDGE) b += 1;
    RECT r{b, b, b, b};
    // WS_CAPTION is the pair WS_BORDER|WS_DLGFRAME, so the caption height is added only when both
    // bits are set. With a frame of 4 and a caption of 19, the insets are {4, 23, 4, 4}.
    if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
    if (w.style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

// Gives the client rect relative to the window's top-left corner and clamps it so its size is
// never negative. A 10x10 window with insets {4, 23, 4, 4} gives {4, 23, 6, -13}, clamped to {4,
// 23, 6, 23}, which is 2x0.
RECT ClientInWindow(const Window& w) {
    RECT in = NcInsets(w);
    LONG W = w.rect.right - w.rect.left, H = w.rect.bottom - w.rect.top;
    RECT c{in.left, in.top, W - in.right, H - in.bottom};
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

SIZE ClientSize(const Window& w) {
    RECT c = ClientInWindow(w);
    return {c.right - c.left, c.bottom - c.top};
}

// A child's rect is in its parent's client coordinates, so this recurses with ClientOrigin up to a
// top-level window, whose rect is already in screen coordinates. If the parent is missing from the
// table, the rect is taken as screen coordinates.
POINT WindowOrigin(const Window& w) {
    if (w.parent) {
        if (auto p = Find(w.parent)) {
            POINT o = ClientOrigin(*p);
            return {o.x + w.rect.left, o.y + w.rect.top};
        }
    }
    return {w.rect.left, w.rect.top};
}

POINT ClientOrigin(const Window& w) {
    POINT o = WindowOrigin(w);
    RECT c = ClientInWindow(w);
    return {o.x + c.left, o.y + c.top};
}

// Returns null when w itself is no longer in the table; otherwise returns the highest ancestor
// that can still be found.
std::shared_ptr<Window> Root(const Window& w) {
    std::shared_ptr<Window> cur = Find(w.hwnd);
    while (cur && cur->parent) {
        auto p = Find(cur->parent);
        if (!p) break;
        cur = p;
    }
    return cur;
}

// True only if the window and every ancestor that can be found carry WS_VISIBLE; `hold` keeps each
// ancestor alive while `cur` points into it.
bool Visible(const Window& w) {
    const Window* cur = &w;
    std::shared_ptr<Window> hold;
    while (cur) {
        if (!(cur->style & WS_VISIBLE)) return false;
        if (!cur->parent) return true;
        hold = Find(cur->parent);
        cur = hold.get();
    }
    return true;
}

// The result is in coordinates whose (0, 0) is the window's top-left corner (whole) or its client
// top-left. The window's own area is cut down by each ancestor's client area, by siblings above it
// where WS_CLIPSIBLINGS is set, and optionally by its visible children.
zl::gdi::Region VisibleRegion(const Window& w, bool whole, bool clipChildren) {
    using zl::gdi::Region;
    if (!Visible(w)) return Region();
    POINT base = whole ? WindowOrigin(w) : ClientOrigin(w);  // screen position of the result's (0, 0)
    RECT own;
    if (whole) own = {0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    else {
        SIZE s = ClientSize(w);
        own = {0, 0, s.cx, s.cy};
    }
    Region vis(own);
    auto toLocal = [&](RECT r, POINT origin) {
        OffsetRect(&r, origin.x - base.x, origin.y - base.y);
        return r;
    };
    // Ancestors' client areas, and siblings above each level that clips its siblings.
    std::shared_ptr<Window> cur = Find(w.hwnd);
    while (cur && cur->parent) {
        auto p = Find(cur->parent);
        if (!p) break;
        SIZE ps = ClientSize(*p);
        vis = vis.Intersect(Region(toLocal({0, 0, ps.cx, ps.cy}, ClientOrigin(*p))));
        if (cur->style & WS_CLIPSIBLINGS) {
            // Only siblings before cur in the parent's list are subtracted, so earlier entries
            // count as lying above later ones.
            for (HWND sib : p->children) {
                if (sib == cur->hwnd) break;
                auto sw = Find(sib);
                if (sw && (sw->style & WS_VISIBLE)) vis = vis.Subtract(Region(toLocal(sw->rect, ClientOrigin(*p))));
            }
        }
        cur = p;
    }
    if (clipChildren) {
        // Children's rects are in w's client coordinates, so they are shifted from w's client
        // origin, even when the result is based on the whole window.
        POINT co = ClientOrigin(w);
        for (HWND c : w.children) {
            auto cw = Find(c);
            if (cw && (cw->style & WS_VISIBLE)) vis = vis.Subtract(Region(toLocal(cw->rect, co)));
        }
    }
    return vis;
}

// A thread id of 0 means no thread to wake.
void WakePaint(DWORD thread) {
    if (thread) zl::WakeThread(thread, QS_PAINT);
}

// `area` is in w's client coordinates. The clipped part joins the update region and wakes w's
// thread for WM_PAINT. The same area then reaches each visible child, translated into that child's
// client coordinates. A window that is not visible, or that has a hidden ancestor, takes nothing,
// and neither do its children.
void InvalidateLocked(Window& w, const zl::gdi::Region& area, bool erase, bool allChildren, bool noChildren) {
    if (!Visible(w)) return;
    SIZE s = ClientSize(w);
    zl::gdi::Region a = area.Intersect(zl::gdi::Region(RECT{0, 0, s.cx, s.cy}));
    if (!a.Empty()) {
        w.update = w.update.Union(a);
        if (erase) w.erase = true;
        WakePaint(w.thread);
    }
    // Children are skipped when asked, or when this window clips its children and allChildren is
    // not set.
    if (noChildren || (!allChildren && (w.style & WS_CLIPCHILDREN))) return;
    for (HWND c : w.children) {
        auto cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        // the child's client area in this window's client coordinates
        RECT cc = ClientInWindow(*cw);
        // Moves the child's client rect into this window's client coordinates. A child at (10, 10)
        // with a client inset of (2, 2) gives a client rect starting at (12, 12).
        OffsetRect(&cc, cw->rect.left, cw->rect.top);
        zl::gdi::Region part = area.Intersect(zl::gdi::Region(cc));
        if (part.Empty()) continue;
        // Shifts the piece into the child's own client coordinates before recursing.
        part.Offset(-cc.left, -cc.top);
        InvalidateLocked(*cw, part, erase, allChildren, false);
        if (!(cw->style & WS_VISIBLE)) continue;
        // Marks the child's frame for redrawing; SynthesizePaint later draws it.
        cw->ncDirty = true;
    }
}

// windowRect is in the parent's client coordinates, the same space as w.rect. The parent is
// invalidated with erase, and so is the overlapping part of each visible sibling. A top-level
// window has no parent, so nothing happens.
void InvalidateParentArea(Window& w, const RECT& windowRect) {
    if (!w.parent) return;
    auto p = Find(w.parent);
    if (!p) return;
    InvalidateLocked(*p, zl::gdi::Region(windowRect), true, false, false);
    // Siblings under the area show through again.
    for (HWND sib : p->children) {
        if (sib == w.hwnd) continue;
        auto sw = Find(sib);
        if (!sw || !(sw->style & WS_VISIBLE)) continue;
        RECT i;
        if (!IntersectRect(&i, &sw->rect, &windowRect)) continue;
        RECT cc = ClientInWindow(*sw);
        // Converts the overlap from the parent's client coordinates into the sibling's client
        // coordinates. For a sibling at (10, 10) with a client inset of 2, an overlap starting at
        // (15, 15) becomes (3, 3).
        OffsetRect(&i, -(sw->rect.left + cc.left), -(sw->rect.top + cc.top));
        sw->ncDirty = true;
        InvalidateLocked(*sw, zl::gdi::Region(i), true, false, false);
    }
}

// Only windows without a parent own a pixel surface; the surface hook in InstallHooks hands a
// child its root's surface. A surface of unchanged size is kept. Any other size replaces it, and
// the old pixels are lost.
void EnsureSurface(Window& w) {
    if (w.parent) return;
    // A window may be larger than any screen; its surface keeps to a sane size
    // (parts beyond it are clipped away like parts beyond a screen).
    constexpr LONG kMaxSide = 8192;
    int W = std::clamp<LONG>(w.rect.right - w.rect.left, 0, kMaxSide);
    int H = std::clamp<LONG>(w.rect.bottom - w.rect.top, 0, kMaxSide);
    // The desktop's surface always matches the screen, whatever its rect says.
    if (w.hwnd == S().desktop) {
        W = GetSystemMetrics(SM_CXSCREEN);
        H = GetSystemMetrics(SM_CYSCREEN);
    }
    if (w.surface && w.surface->width == W && w.surface->height == H) return;
    zl::gdi::GdiLock g(zl::gdi::GdiMutex());
    w.surface = zl::gdi::Surface::Make(W, H, 32, 4, false);
    std::fill(w.surface->storage.begin(), w.surface->storage.end(), 0xFF);  // white until painted
}

// ---------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------
namespace {

// Resolution order: an integer atom is looked up in the atom table. A name is folded and looked up
// in this order: a non-system class of the same instance, then a system or global class, then the
// first class of that name. A null name, or a name whose list is empty, gives null.
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR name, HINSTANCE inst) {
    State& s = S();
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        auto it = s.atoms.find(ATOM(ULONG_PTR(name)));
        return it == s.atoms.end() ? nullptr : it->second;
    }
    auto it = s.classes.find(Fold(name));
    if (it == s.classes.end() || it->second.empty()) return nullptr;
    for (auto& c : it->second)
        if (!c->system && c->wc.hInstance == inst) return c;
    for (auto& c : it->second)
        if (c->system || (c->wc.style & CS_GLOBALCLASS)) return c;
    return it->second.front();
}

// Rejects a missing or integer name, a missing procedure, and extra byte counts outside 0..4096. A
// system registration replaces an earlier system class of the same name; windows already made keep
// their shared_ptr to the old class. A non-system registration fails only on a duplicate within
// the same instance.
ATOM RegisterLocked(const WNDCLASSEXA& wc, bool system) {
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc || wc.cbClsExtra < 0 ||
        wc.cbWndExtra < 0 || wc.cbClsExtra > 4096 || wc.cbWndExtra > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = S();
    std::string key = Fold(wc.lpszClassName);
    auto& list = s.classes[key];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (system && (*it)->system) {
            s.atoms.erase((*it)->atom);
            // erase invalidates the iterator, so the loop must stop here.
            list.erase(it);
            break;
        }
        if (!system && !(*it)->system && (*it)->wc.hInstance == wc.hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->key = key;
    c->wc = wc;
    c->wc.lpszClassName = nullptr;  // the caller's text may go away; the name is kept in `name`
    // The menu name is dropped as well, so GetClassInfoExA always reports a null menu name.
    c->wc.lpszMenuName = nullptr;
    c->classExtra.assign(std::size_t(wc.cbClsExtra), 0);
    c->system = system;
    // Atoms come from a counter that this code only ever increases.
    c->atom = s.nextAtom++;
    list.push_back(c);
    s.atoms[c->atom] = c;
    return c->atom;
}

// cbSize is filled in and the small icon is left at 0.
WNDCLASSEXA ToEx(const WNDCLASSA& wc) {
    return WNDCLASSEXA{sizeof(WNDCLASSEXA), wc.style,        wc.lpfnWndProc,   wc.cbClsExtra,
                       wc.cbWndExtra,       wc.hInstance,    wc.hIcon,         wc.hCursor,
                       wc.hbrBackground,    wc.lpszMenuName, wc.lpszClassName, 0};
}

}  // namespace

void EnsureSystemClasses() {
    // A function-local static, so the registrations run once, on the first caller's thread, while
    // other callers wait.
    static bool done = [] {
        // Buttons and static text belong to the window system itself and work
        // from the start; the common controls' classes are placeholders until
        // InitCommonControls gives them their procedures.
        const struct {
            const char* name;
            WNDPROC proc;
            HCURSOR cursor;
        } classes[] = {{"Static", zl::commctrl::StaticWindowProc(), LoadCursorA(0, IDC_ARROW)},
                       {"Button", zl::commctrl::ButtonWindowProc(), LoadCursorA(0, IDC_ARROW)},
                       {"Edit", DefWindowProcA, 0},
                       {"ComboBox", DefWindowProcA, 0},
                       {"ListBox", DefWindowProcA, 0},
                       {"ScrollBar", DefWindowProcA, 0},
                       {"SysTreeView32", DefWindowProcA, 0},
                       {"SysTabControl32", DefWindowProcA, 0},
                       {"msctls_progress32", DefWindowProcA, 0},
                       {"AtlAxWin7", AxHostWindowProc, 0}};
        for (const auto& c : classes) {
            // Every entry is global and gets double-click messages and the button-face brush.
            WNDCLASSA wc{CS_DBLCLKS | CS_GLOBALCLASS, c.proc, 0, 0, 0, 0, c.cursor,
                         HBRUSH(COLOR_BTNFACE + 1), nullptr, c.name};
            Lock lock(Mutex());
            // A class already found under this name blocks the entry; FindClassLocked falls back
            // to any class of the name, including one an application registered first.
            if (!FindClassLocked(c.name, 0)) RegisterLocked(ToEx(wc), true);
        }
        WNDCLASSA dlg{CS_DBLCLKS | CS_SAVEBITS, DefDlgProcA, 0, 24, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr,
                      "#32770"};
        Lock lock(Mutex());
        if (!FindClassLocked("#32770", 0)) RegisterLocked(ToEx(dlg), true);
        return true;
    }();
    (void)done;
}

// ---------------------------------------------------------------------------
// Calling window procedures
// ---------------------------------------------------------------------------
LRESULT SendDirect(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The procedure is read under the lock but called after it is released, so other threads are
    // not held up while it runs. An unknown window gives 0.
    WNDPROC proc;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace {

// True when any frame, edge, caption or scroll bar takes room outside the client area.
bool HasFrame(const Window& w) {
    RECT in = NcInsets(w);
    return in.left || in.top || in.right || in.bottom;
}

// Called by the queue layer to make a WM_PAINT message for `thread`. It walks the trees
// depth-first, parents before children, and picks the first window of the thread that has an
// update region or a pending internal paint and passes the filter. Frames that need drawing
// without any client paint are collected on the way.
bool SynthesizePaint(DWORD thread, const zl::MessageFilter& filter, bool remove, MSG* out) {
    std::vector<HWND> frames;  // frames to redraw whose client area needs nothing
    bool found = false;
    {
        Lock lock(Mutex());
        // Parents before children, top-level windows in z-order.
        std::vector<HWND> stack(TopLevels().rbegin(), TopLevels().rend());
        while (!stack.empty() && !found) {
            HWND h = stack.back();
            stack.pop_back();
            auto w = Find(h);
            // A hidden window is skipped before its children are pushed, so its whole subtree is
            // skipped.
            if (!w || !(w->style & WS_VISIBLE)) continue;
            // A window of another thread, or one not yet created, still has its children walked,
            // since they may belong to this thread.
            if (w->thread == thread && w->created) {
                if (!w->update.Empty() || w->internalPaint) {
                    MSG m{h, WM_PAINT, 0, 0, 0, {0, 0}};
                    if (filter.Matches(m)) {
                        *out = m;
                        // With `remove` set, an internal-paint request without an update region is
                        // used up by this message.
                        if (remove && w->update.Empty()) w->internalPaint = false;
                        found = true;
                        break;
                    }
                } else if (w->ncDirty) {
                    if (HasFrame(*w)) frames.push_back(h);
                    else w->ncDirty = false;
                }
            }
            // Pushed in reverse, so the first child is visited first.
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
        }
    }
    // A frame alone changed (a scroll bar, a caption): redraw it without a message.
    for (HWND h : frames) DrawNonClient(h);
    return found;
}

// Runs during static initialisation through kHooksInstalled and connects the queue layer, thread
// ending and GDI surfaces to this window table.
bool InstallHooks() {
    zl::WindowHooks hooks;
    // Scroll-bar thumb and arrow tracking, and a false MouseActivate result, consume the message.
    // Otherwise the procedure is called directly on the dispatching thread, with `ahead` alive for
    // the length of the call.
    hooks.dispatch = [](const MSG& m) {
        if (TrackThumb(m) || TrackArrow(m)) return LRESULT(0);
        const TypedAhead ahead(m);
        if (!MouseActivate(m)) return LRESULT(0);
        return SendDirect(m.hwnd, m.message, m.wParam, m.lParam);
    };
    hooks.synthesize = SynthesizePaint;
    // Unknown windows report thread 0.
    hooks.windowThread = [](HWND h) -> DWORD {
        Lock lock(Mutex());
        auto w = Find(h);
        return w ? w->thread : 0;
    };
    hooks.keyState = [](int vk) { return GetKeyState(vk); };
    zl::SetWindowMessageHooks(std::move(hooks));
    // A thread's windows end with it, as on Windows: the roots of its trees
    // are destroyed on the thread while it still has its queue.
    zl::sync::SetThreadEndingHook([](DWORD tid) {
        std::vector<HWND> roots;
        {
            Lock lock(Mutex());
            for (auto& [h, w] : S().windows) {
                if (w->thread != tid || h == S().desktop) continue;
                auto parent = w->parent ? Find(w->parent) : nullptr;
                if (!parent || parent->thread != tid) roots.push_back(h);
            }
        }
        // Destroying one root can take another with it, for example an owned window, so each root
        // is checked again first.
        for (HWND h : roots)
            if (IsWindow(h)) DestroyWindow(h);
    });
    // Treats `id` as a window handle and returns its root's surface. `area` is set to the window's
    // rectangle in that surface, clipped to the surface bounds. A root at (100, 100) and a 50x20
    // child whose window origin is (130, 150) give {30, 50, 80, 70}.
    zl::gdi::SetWindowSurfaceHook([](DWORD id, RECT* area) -> std::shared_ptr<zl::gdi::Surface> {
        Lock lock(Mutex());
        auto w = Find(id);
        if (!w) return nullptr;
        auto root = Root(*w);
        if (!root) return nullptr;
        EnsureSurface(*root);
        POINT o = WindowOrigin(*w), r = WindowOrigin(*root);
        *area = {o.x - r.x, o.y - r.y, o.x - r.x + (w->rect.right - w->rect.left),
                 o.y - r.y + (w->rect.bottom - w->rect.top)};
        RECT bounds{0, 0, root->surface->width, root->surface->height};
        IntersectRect(area, area, &bounds);
        return root->surface;
    });
    return true;
}

const bool kHooksInstalled = InstallHooks();

}  // namespace

}  // namespace zl::win

using namespace zl::win;
using zl::gdi::Region;

// ---------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    // A null pointer fails without setting an error.
    if (!wc) return 0;
    // System classes are put in place first, so an application class with a system name is added
    // beside the system class and, by FindClassLocked's order, is preferred for its own instance.
    EnsureSystemClasses();
    Lock lock(Mutex());
    return RegisterLocked(*wc, false);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) return 0;
    WNDCLASSEXA ex = ToEx(*wc);
    return RegisterClassExA(&ex);
}

// Always made global and registered as a system class, so it replaces any earlier system class of
// that name.
ATOM zl::RegisterSystemClass(const WNDCLASSA& wc) {
    EnsureSystemClasses();
    Lock lock(Mutex());
    WNDCLASSEXA ex = ToEx(wc);
    ex.style |= CS_GLOBALCLASS;
    return RegisterLocked(ex, true);
}

// The class is found the way CreateWindowExA finds it. A system class cannot be unregistered, and
// neither can a class whose windows still exist; the second case sets no error. The emptied name
// list stays, and FindClassLocked treats it as missing.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE hInstance) {
    Lock lock(Mutex());
    auto c = FindClassLocked(className, hInstance);
    if (!c || c->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [h, w] : S().windows)
        if (w->cls == c) return FALSE;  // windows of the class still exist
    auto& list = S().classes[c->key];
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
    S().atoms.erase(c->atom);
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE hInstance, LPCSTR className, WNDCLASSEXA* wc) {
    EnsureSystemClasses();
    Lock lock(Mutex());
    auto c = FindClassLocked(className, hInstance);
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    wc->cbSize = sizeof(WNDCLASSEXA);
    wc->lpszClassName = className;
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE hInstance, LPCSTR className, WNDCLASSA* wc) {
    WNDCLASSEXA ex{};
    if (!wc || !GetClassInfoExA(hInstance, className, &ex)) return FALSE;
    *wc = WNDCLASSA{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance,
                    ex.hIcon, ex.hCursor,     ex.hbrBackground, nullptr,   className};
    return TRUE;
}

// Copies at most maxCount - 1 characters, adds a terminator and returns the number copied.
// "Button" with maxCount 4 gives "But" and returns 3.
int GetClassNameA(HWND hwnd, LPSTR name, int maxCount) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !name || maxCount <= 0) return 0;
    std::string n = w->cls ? w->cls->name : std::string("#32769");
    int len = std::min<int>(int(n.size()), maxCount - 1);
    std::memcpy(name, n.data(), std::size_t(len));
    name[len] = 0;
    return len;
}

// Negative indexes name class fields. A non-negative index reads pointer-size bytes from the class
// extra bytes only when all of them lie inside; memcpy allows unaligned offsets. With 8 extra
// bytes and 8-byte pointers, index 0 is read, while index 1 gives 0 because 1 + 8 > 8.
ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !w->cls) return 0;
    const WNDCLASSEXA& wc = w->cls->wc;
    switch (index) {
    case GCLP_HBRBACKGROUND: return wc.hbrBackground;
    case GCLP_HCURSOR: return wc.hCursor;
    case GCLP_HICON: return wc.hIcon;
    case GCL_CBWNDEXTRA: return ULONG_PTR(wc.cbWndExtra);
    case GCL_CBCLSEXTRA: return ULONG_PTR(wc.cbClsExtra);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
    case GCL_STYLE: return wc.style;
    default:
        if (index >= 0 && std::size_t(index) + sizeof(ULONG_PTR) <= w->cls->classExtra.size()) {
            ULONG_PTR v;
            std::memcpy(&v, &w->cls->classExtra[std::size_t(index)], sizeof v);
            return v;
        }
        return 0;
    }
}

// Changes the class shared by all its windows. Each window copied its procedure at creation, so
// setting GCLP_WNDPROC affects only windows made later.
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !w->cls) return 0;
    WNDCLASSEXA& wc = w->cls->wc;
    // Read first so the old value can be returned; the recursive mutex lets this call lock again.
    ULONG_PTR old = GetClassLongPtrA(hwnd, index);
    switch (index) {
    case GCLP_HBRBACKGROUND: wc.hbrBackground = HBRUSH(value); break;
    case GCLP_HCURSOR: wc.hCursor = HCURSOR(value); break;
    case GCLP_HICON: wc.hIcon = HICON(value); break;
    case GCLP_WNDPROC: wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: wc.style = UINT(value); break;
    // The extra byte counts are not settable: their negative indexes land here and return 0.
    default:
        if (index >= 0 && std::size_t(index) + sizeof(ULONG_PTR) <= w->cls->classExtra.size())
            std::memcpy(&w->cls->classExtra[std::size_t(index)], &value, sizeof value);
        else return 0;
    }
    return old;
}

// ---------------------------------------------------------------------------
// Sending and posting
// ---------------------------------------------------------------------------
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null procedure gives 0.
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// A window with no thread, or one on the calling thread, has its procedure called directly.
// Otherwise the call is carried to the window's thread, which runs it with tInSend raised, and the
// caller waits for the result. An unknown window sets an error and returns 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD thread;
    {
        Lock lock(Mutex());
        auto w = FindOrSetError(hwnd);
        if (!w) return 0;
        thread = w->thread;
    }
    if (thread == 0 || thread == GetCurrentThreadId()) return SendDirect(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    zl::SendToThreadAndWait(
        thread,
        [=] {
            ++tInSend;
            LRESULT r = SendDirect(hwnd, msg, wParam, lParam);
            --tInSend;
            return r;
        },
        &result);
    return result;
}

// Runs synchronously only on the window's own thread. Otherwise the message is posted and not
// waited for, so a window with thread 0 fails in PostMessageA.
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD thread;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        thread = w->thread;
    }
    if (thread == GetCurrentThreadId()) {
        SendDirect(hwnd, msg, wParam, lParam);
        return TRUE;
    }
    return PostMessageA(hwnd, msg, wParam, lParam);
}

BOOL InSendMessage() { return tInSend > 0 ? TRUE : FALSE; }

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window posts a thread message to the calling thread.
    if (hwnd == 0) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    DWORD thread;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w || !w->thread) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        thread = w->thread;
    }
    POINT pt;
    GetCursorPos(&pt);
    // The message carries the cursor position now and a time of 0.
    return zl::PostToThread(thread, MSG{hwnd, msg, wParam, lParam, 0, pt}) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE hInstance, LPVOID param) {
    EnsureSystemClasses();
    GetQueueStatus(0);  // the creating thread needs a queue before anyone posts to its windows
    auto w = std::make_shared<Window>();
    {
        Lock lock(Mutex());
        auto cls = FindClassLocked(className, hInstance);
        if (!cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return 0;
        }
        // A child needs a live parent that is not being destroyed; for any other window, a given
        // parent need only exist and becomes the owner's source.
        if (style & WS_CHILD) {
            auto p = Find(parent);
            if (!p || p->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
        } else if (parent) {
            if (!Find(parent)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
        }
        // CW_USEDEFAULT in x places the window at (0, 0). A default width gives 640x480 for a
        // top-level window and 0x0 for a child.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = (style & WS_CHILD) ? 0 : 640;
            height = (style & WS_CHILD) ? 0 : 480;
        }
        w->hwnd = NewId();
        w->thread = GetCurrentThreadId();
        w->cls = cls;
        w->proc = cls->wc.lpfnWndProc;
        // Starts hidden even if WS_VISIBLE was asked for; ShowWindow at the end shows it, so the
        // visible state really changes and WM_SHOWWINDOW is sent.
        w->style = (style & ~WS_VISIBLE);
        if (!(style & WS_CHILD)) w->style |= WS_CLIPSIBLINGS;
        w->exStyle = exStyle;
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = LONG_PTR(menuOrId);
        } else {
            if (parent) {  // the owner is the top-level window of the given one
                auto p = Find(parent);
                auto r = Root(*p);
                w->owner = r ? r->hwnd : parent;
            }
        }
        w->instance = hInstance;
        x = Coord(x), y = Coord(y), width = Coord(width), height = Coord(height);
        // A negative width or height becomes zero.
        w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->restoreRect = w->rect;
        w->extra.assign(std::size_t(cls->wc.cbWndExtra), 0);
        w->bars[SB_HORZ].used = (style & WS_HSCROLL) != 0;
        w->bars[SB_VERT].used = (style & WS_VSCROLL) != 0;
        S().windows[w->hwnd] = w;
        if (w->parent) Find(w->parent)->children.push_back(w->hwnd);
        else TopLevels().insert(TopLevels().begin(), w->hwnd);
        // Does nothing for a child, since only windows without a parent own a surface.
        EnsureSurface(*w);
    }
    HWND hwnd = w->hwnd;
    // Carries the style the caller passed, WS_VISIBLE included, and the final position and size.
    CREATESTRUCTA cs{param, hInstance, menuOrId, parent, height, width, y, x, LONG(style), windowName, className,
                     exStyle};
    // WM_NCCREATE returning 0 or WM_CREATE returning -1 fails the creation. The procedure may also
    // destroy the window during either message, so each step checks IsWindow.
    bool ok = SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
    if (ok && IsWindow(hwnd)) ok = SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
    if (!ok || !IsWindow(hwnd)) {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        return 0;
    }
    {
        Lock lock(Mutex());
        // Until this is set, SynthesizePaint and NextToActivate pass over the window.
        w->created = true;
    }
    SIZE cs2;
    POINT pos;
    {
        Lock lock(Mutex());
        cs2 = ClientSize(*w);
        RECT c = ClientInWindow(*w);
        // The client origin in the parent's client coordinates, as WM_MOVE reports it.
        pos = {w->rect.left + c.left, w->rect.top + c.top};
    }
    // MAKELPARAM keeps the low 16 bits of each value, so a position of -5 travels as 0xFFFB.
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(cs2.cx), WORD(cs2.cy)));
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(pos.x), WORD(pos.y)));
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    // The procedure may destroy the window during WM_SIZE, WM_MOVE or the show; in that case the
    // caller gets 0.
    return IsWindow(hwnd) ? hwnd : 0;
}

namespace {

// True when h is root or any descendant of it, found by walking the parent links upward.
bool InSubtree(HWND root, HWND h) {
    Lock lock(Mutex());
    for (auto w = Find(h); w; w = w->parent ? Find(w->parent) : nullptr)
        if (w->hwnd == root) return true;
    return false;
}

// Marks the window as being destroyed, sends WM_DESTROY, then does the same for each child, so
// parents get the message before their children. The children are read after the window's own
// message, so changes the procedure made to the list are seen.
void SendDestroy(HWND h) {
    {
        Lock lock(Mutex());
        auto w = Find(h);
        if (!w) return;
        w->destroying = true;
    }
    SendMessageA(h, WM_DESTROY, 0, 0);
    std::vector<HWND> kids;
    {
        Lock lock(Mutex());
        if (auto w = Find(h)) kids = w->children;
    }
    for (HWND c : kids) SendDestroy(c);
}

// What other parts of the platform drop when a window goes.
struct WindowGoneHooks {
    std::mutex mutex;
    std::vector<void (*)(HWND)> hooks;
    // Returns a copy so the hooks run without this mutex held.
    std::vector<void (*)(HWND)> list() {
        std::lock_guard<std::mutex> lock(mutex);
        return hooks;
    }
};
WindowGoneHooks& GoneHooks() {
    static WindowGoneHooks* hooks = new WindowGoneHooks;
    return *hooks;
}

// Children go first, then this window gets WM_NCDESTROY, loses its timers and system menu, and
// every gone hook runs. Last, it is taken out of its parent's list or the top-level list and out
// of the table. An unknown window is skipped.
void SendNcDestroy(HWND h) {
    std::vector<HWND> kids;
    {
        Lock lock(Mutex());
        if (auto w = Find(h)) kids = w->children;
        else return;
    }
    for (HWND c : kids) SendNcDestroy(c);
    SendMessageA(h, WM_NCDESTROY, 0, 0);
    zl::KillWindowTimers(h);
    DropSystemMenu(h);
    for (auto hook : GoneHooks().list()) hook(h);
    Lock lock(Mutex());
    auto w = Find(h);
    if (!w) return;
    if (w->parent) {
        if (auto p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    } else {
        TopLevels().erase(std::remove(TopLevels().begin(), TopLevels().end(), h), TopLevels().end());
    }
    S().windows.erase(h);
}

}  // namespace

// Hooks are never removed; a hook added twice runs twice.
void zl::commctrl::AddWindowGoneHook(void (*hook)(HWND)) {
    std::lock_guard<std::mutex> lock(GoneHooks().mutex);
    GoneHooks().hooks.push_back(hook);
}

// Gives the topmost window in TopLevels that is on this thread, made, visible, enabled, not a tool
// window and not owned by `going`.
HWND zl::win::NextToActivate(HWND going) {
    Lock lock(Mutex());
    const DWORD thread = GetCurrentThreadId();
    for (HWND h : TopLevels()) {
        if (h == going || h == S().desktop) continue;
        auto w = Find(h);
        if (!w || w->thread != thread || w->destroying || !w->created) continue;
        if (!(w->style & WS_VISIBLE) || (w->style & (WS_DISABLED | WS_CHILD))) continue;
        if (w->exStyle & WS_EX_TOOLWINDOW) continue;
        if (w->owner == going) continue;
        return h;
    }
    return 0;
}

namespace {

// Walks the whole owner chain, so windows owned indirectly count too.
bool OwnedBy(HWND hwnd, HWND owner) {
    for (HWND o = GetWindow(hwnd, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
        if (o == owner) return true;
    return false;
}

// Alive on this thread, made, not going, shown: a window that may be given the
// activation once it is enabled.
bool ShownHere(HWND hwnd) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    return w && w->thread == GetCurrentThreadId() && w->created && !w->destroying && Visible(*w);
}

}  // namespace

// Walks the activation history and passes over `going`, windows it owns and windows not shown
// here. The first window that takes input wins. A window disabled by a modal loop yields the modal
// box if one can take activation; otherwise activation is deferred to the end of that loop and 0
// is returned. Windows disabled in any other way are passed over.
HWND zl::win::LastWorkedIn(HWND going, bool* deferred) {
    *deferred = false;
    for (HWND h : ActivationHistory()) {
        if (h == going || OwnedBy(h, going) || !ShownHere(h)) continue;
        if (TakesInput(h)) return h;
        if (!DisabledByModalLoop(h)) continue;
        // Under a box still up: the box takes it, as the user's next keys
        // are meant for it; with none left that can, the loop that keeps
        // the window disabled gives it the activation once it ends.
        if (const HWND box = ModalDialogToActivate(going)) return box;
        ActivateAtModalLoopEnd(h);
        *deferred = true;
        return 0;
    }
    return 0;
}

// Choices in order: a visible, enabled owner; the last window worked in; nothing if that was
// deferred; a modal box still up; then the next top-level window.
HWND zl::win::ActivationHeir(HWND going) {
    const HWND owner = GetWindow(going, GW_OWNER);
    if (owner && IsWindowVisible(owner) && IsWindowEnabled(owner)) return owner;
    bool deferred = false;
    if (const HWND last = LastWorkedIn(going, &deferred)) return last;
    if (deferred) return 0;
    // An owner disabled under a box that is still up: the box takes it, as
    // the user's next keys are meant for it.
    if (const HWND box = ModalDialogToActivate(going)) return box;
    return NextToActivate(going);
}

// Only the creating thread may destroy a window, and the desktop cannot be destroyed. A second
// call during destruction returns TRUE at once. Owned windows go first, then capture, focus and
// activation move away, then WM_DESTROY runs top-down and WM_NCDESTROY bottom-up.
BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
    bool hideFirst = false;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w || hwnd == S().desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;
        // Owned windows are collected under the lock but destroyed after it is released, each
        // through this same function.
        for (auto& [h, o] : S().windows)
            if (o->owner == hwnd) owned.push_back(h);
        // Repaints what the window covered in its parent and siblings; a top-level window has no
        // parent, so nothing is repainted.
        if (Visible(*w)) InvalidateParentArea(*w, w->rect);
        // A visible child is hidden first, as SW_HIDE hides it, so that the
        // focus it holds goes to its parent rather than to nobody.
        auto parent = w->parent ? Find(w->parent) : nullptr;
        hideFirst = parent && !parent->destroying && (w->style & WS_VISIBLE);
    }
    for (HWND o : owned) DestroyWindow(o);
    if (hideFirst && IsWindow(hwnd)) ShowWindow(hwnd, SW_HIDE);
    // Destroying an owned window, or the hide, may already have destroyed this one.
    if (!IsWindow(hwnd)) return TRUE;
    // Capture, focus and activation leave the dying tree first.
    HWND cap = CaptureWindow();
    if (cap && InSubtree(hwnd, cap)) ReleaseCapture();
    HWND focus = FocusWindow();
    if (focus && InSubtree(hwnd, focus)) {
        // Focus is cleared before WM_KILLFOCUS, so during that message no window reports having
        // focus.
        SetFocusWindow(0);
        SendMessageA(focus, WM_KILLFOCUS, 0, 0);
    }
    // If a modal loop hands out the activation when it ends, no window is made active now.
    if (GetActiveWindow() == hwnd) SetActiveWindow(ModalLoopGivesActivation(hwnd) ? 0 : ActivationHeir(hwnd));
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
    ForgetActivation(hwnd);
    return TRUE;
}

