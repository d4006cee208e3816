// The window system core: classes, the window table and tree, creation and
// destruction, sent and posted messages, window data, visibility, enabling,
// geometry and the default window procedure.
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
#include "sync_internal.h"
#include "win_internal.h"

namespace zl::win {

namespace {

struct State {
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevels;
    std::map<std::string, std::vector<std::shared_ptr<WindowClass>>> classes;  // by folded name
    std::map<ATOM, std::shared_ptr<WindowClass>> atoms;
    ATOM nextAtom = 0xC000;
    HWND next = 0x10002;
    HWND desktop = 0;
};

State& S() {
    static State* s = new State;  // never destroyed: windows may outlive static destruction order
    return *s;
}

thread_local int tInSend = 0;

std::string Fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = zl::AnsiToLower(c);
    return out;
}

// Window coordinates stay within 27 bits, as on Windows, so sums never overflow.
int Coord(int v) { return std::clamp(v, -(1 << 27), 1 << 27); }

HWND NewId() {
    State& s = S();
    HWND h;
    do {
        h = s.next;
        s.next += 4;
        if (s.next >= 0xFFFFFFF0u) s.next = 0x10002;
    } while (s.windows.count(h));
    return h;
}

}  // namespace

std::recursive_mutex& Mutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

std::shared_ptr<Window> Find(HWND hwnd) {
    auto& w = S().windows;
    auto it = w.find(hwnd);
    return it == w.end() ? nullptr : it->second;
}

namespace {

// Find for the API entry points: a handle that names no window sets
// ERROR_INVALID_WINDOW_HANDLE, and the caller returns its failure value.
std::shared_ptr<Window> FindOrSetError(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

}  // namespace

std::vector<HWND>& TopLevels() { return S().topLevels; }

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
    int b = 0;
    if (w.style & WS_THICKFRAME) b = GetSystemMetrics(SM_CXFRAME);
    else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) b = GetSystemMetrics(SM_CXDLGFRAME);
    else if (w.style & WS_BORDER) b = GetSystemMetrics(SM_CXBORDER);
    if (w.exStyle & WS_EX_CLIENTEDGE) b += GetSystemMetrics(SM_CXEDGE);
    if (w.exStyle & WS_EX_STATICEDGE) b += 1;
    RECT r{b, b, b, b};
    if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
    if (w.style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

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

std::shared_ptr<Window> Root(const Window& w) {
    std::shared_ptr<Window> cur = Find(w.hwnd);
    while (cur && cur->parent) {
        auto p = Find(cur->parent);
        if (!p) break;
        cur = p;
    }
    return cur;
}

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
            for (HWND sib : p->children) {
                if (sib == cur->hwnd) break;
                auto sw = Find(sib);
                if (sw && (sw->style & WS_VISIBLE)) vis = vis.Subtract(Region(toLocal(sw->rect, ClientOrigin(*p))));
            }
        }
        cur = p;
    }
    if (clipChildren) {
        POINT co = ClientOrigin(w);
        for (HWND c : w.children) {
            auto cw = Find(c);
            if (cw && (cw->style & WS_VISIBLE)) vis = vis.Subtract(Region(toLocal(cw->rect, co)));
        }
    }
    return vis;
}

void WakePaint(DWORD thread) {
    if (thread) zl::WakeThread(thread, QS_PAINT);
}

void InvalidateLocked(Window& w, const zl::gdi::Region& area, bool erase, bool allChildren, bool noChildren) {
    if (!Visible(w)) return;
    SIZE s = ClientSize(w);
    zl::gdi::Region a = area.Intersect(zl::gdi::Region(RECT{0, 0, s.cx, s.cy}));
    if (!a.Empty()) {
        w.update = w.update.Union(a);
        if (erase) w.erase = true;
        WakePaint(w.thread);
    }
    if (noChildren || (!allChildren && (w.style & WS_CLIPCHILDREN))) return;
    for (HWND c : w.children) {
        auto cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        // the child's client area in this window's client coordinates
        RECT cc = ClientInWindow(*cw);
        OffsetRect(&cc, cw->rect.left, cw->rect.top);
        zl::gdi::Region part = area.Intersect(zl::gdi::Region(cc));
        if (part.Empty()) continue;
        part.Offset(-cc.left, -cc.top);
        InvalidateLocked(*cw, part, erase, allChildren, false);
        if (!(cw->style & WS_VISIBLE)) continue;
        cw->ncDirty = true;
    }
}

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
        OffsetRect(&i, -(sw->rect.left + cc.left), -(sw->rect.top + cc.top));
        sw->ncDirty = true;
        InvalidateLocked(*sw, zl::gdi::Region(i), true, false, false);
    }
}

void EnsureSurface(Window& w) {
    if (w.parent) return;
    // A window may be larger than any screen; its surface keeps to a sane size
    // (parts beyond it are clipped away like parts beyond a screen).
    constexpr LONG kMaxSide = 8192;
    int W = std::clamp<LONG>(w.rect.right - w.rect.left, 0, kMaxSide);
    int H = std::clamp<LONG>(w.rect.bottom - w.rect.top, 0, kMaxSide);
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
    c->wc.lpszMenuName = nullptr;
    c->classExtra.assign(std::size_t(wc.cbClsExtra), 0);
    c->system = system;
    c->atom = s.nextAtom++;
    list.push_back(c);
    s.atoms[c->atom] = c;
    return c->atom;
}

WNDCLASSEXA ToEx(const WNDCLASSA& wc) {
    return WNDCLASSEXA{sizeof(WNDCLASSEXA), wc.style,        wc.lpfnWndProc,   wc.cbClsExtra,
                       wc.cbWndExtra,       wc.hInstance,    wc.hIcon,         wc.hCursor,
                       wc.hbrBackground,    wc.lpszMenuName, wc.lpszClassName, 0};
}

}  // namespace

void EnsureSystemClasses() {
    static bool done = [] {
        for (const char* name : {"Static", "Button", "Edit", "ComboBox", "ListBox", "ScrollBar", "SysTreeView32",
                                 "SysTabControl32", "msctls_progress32", "AtlAxWin7"}) {
            bool host = std::strcmp(name, "AtlAxWin7") == 0;
            WNDCLASSA wc{CS_DBLCLKS | CS_GLOBALCLASS, host ? AxHostWindowProc : DefWindowProcA, 0, 0, 0, 0, 0,
                         HBRUSH(COLOR_BTNFACE + 1), nullptr, name};
            Lock lock(Mutex());
            if (!FindClassLocked(name, 0)) RegisterLocked(ToEx(wc), true);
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

bool HasFrame(const Window& w) {
    RECT in = NcInsets(w);
    return in.left || in.top || in.right || in.bottom;
}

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
            if (!w || !(w->style & WS_VISIBLE)) continue;
            if (w->thread == thread && w->created) {
                if (!w->update.Empty() || w->internalPaint) {
                    MSG m{h, WM_PAINT, 0, 0, 0, {0, 0}};
                    if (filter.Matches(m)) {
                        *out = m;
                        if (remove && w->update.Empty()) w->internalPaint = false;
                        found = true;
                        break;
                    }
                } else if (w->ncDirty) {
                    if (HasFrame(*w)) frames.push_back(h);
                    else w->ncDirty = false;
                }
            }
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
        }
    }
    // A frame alone changed (a scroll bar, a caption): redraw it without a message.
    for (HWND h : frames) DrawNonClient(h);
    return found;
}

bool InstallHooks() {
    zl::WindowHooks hooks;
    hooks.dispatch = [](const MSG& m) { return SendDirect(m.hwnd, m.message, m.wParam, m.lParam); };
    hooks.synthesize = SynthesizePaint;
    hooks.windowThread = [](HWND h) -> DWORD {
        Lock lock(Mutex());
        auto w = Find(h);
        return w ? w->thread : 0;
    };
    hooks.shiftDown = [] { return (GetKeyState(int(VK_SHIFT)) & 0x8000) != 0; };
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
        for (HWND h : roots)
            if (IsWindow(h)) DestroyWindow(h);
    });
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
    if (!wc) return 0;
    EnsureSystemClasses();
    Lock lock(Mutex());
    return RegisterLocked(*wc, false);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) return 0;
    WNDCLASSEXA ex = ToEx(*wc);
    return RegisterClassExA(&ex);
}

ATOM zl::RegisterSystemClass(const WNDCLASSA& wc) {
    EnsureSystemClasses();
    Lock lock(Mutex());
    WNDCLASSEXA ex = ToEx(wc);
    ex.style |= CS_GLOBALCLASS;
    return RegisterLocked(ex, true);
}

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

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !w->cls) return 0;
    WNDCLASSEXA& wc = w->cls->wc;
    ULONG_PTR old = GetClassLongPtrA(hwnd, index);
    switch (index) {
    case GCLP_HBRBACKGROUND: wc.hbrBackground = HBRUSH(value); break;
    case GCLP_HCURSOR: wc.hCursor = HCURSOR(value); break;
    case GCLP_HICON: wc.hIcon = HICON(value); break;
    case GCLP_WNDPROC: wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: wc.style = UINT(value); break;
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
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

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
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = (style & WS_CHILD) ? 0 : 640;
            height = (style & WS_CHILD) ? 0 : 480;
        }
        w->hwnd = NewId();
        w->thread = GetCurrentThreadId();
        w->cls = cls;
        w->proc = cls->wc.lpfnWndProc;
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
        w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->restoreRect = w->rect;
        w->extra.assign(std::size_t(cls->wc.cbWndExtra), 0);
        w->bars[SB_HORZ].used = (style & WS_HSCROLL) != 0;
        w->bars[SB_VERT].used = (style & WS_VSCROLL) != 0;
        S().windows[w->hwnd] = w;
        if (w->parent) Find(w->parent)->children.push_back(w->hwnd);
        else TopLevels().insert(TopLevels().begin(), w->hwnd);
        EnsureSurface(*w);
    }
    HWND hwnd = w->hwnd;
    CREATESTRUCTA cs{param, hInstance, menuOrId, parent, height, width, y, x, LONG(style), windowName, className,
                     exStyle};
    bool ok = SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
    if (ok && IsWindow(hwnd)) ok = SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
    if (!ok || !IsWindow(hwnd)) {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        return 0;
    }
    {
        Lock lock(Mutex());
        w->created = true;
    }
    SIZE cs2;
    POINT pos;
    {
        Lock lock(Mutex());
        cs2 = ClientSize(*w);
        RECT c = ClientInWindow(*w);
        pos = {w->rect.left + c.left, w->rect.top + c.top};
    }
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(cs2.cx), WORD(cs2.cy)));
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(pos.x), WORD(pos.y)));
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : 0;
}

namespace {

bool InSubtree(HWND root, HWND h) {
    Lock lock(Mutex());
    for (auto w = Find(h); w; w = w->parent ? Find(w->parent) : nullptr)
        if (w->hwnd == root) return true;
    return false;
}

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

BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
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
        for (auto& [h, o] : S().windows)
            if (o->owner == hwnd) owned.push_back(h);
        if (Visible(*w)) InvalidateParentArea(*w, w->rect);
    }
    for (HWND o : owned) DestroyWindow(o);
    // Capture, focus and activation leave the dying tree first.
    HWND cap = CaptureWindow();
    if (cap && InSubtree(hwnd, cap)) ReleaseCapture();
    HWND focus = FocusWindow();
    if (focus && InSubtree(hwnd, focus)) {
        SetFocusWindow(0);
        SendMessageA(focus, WM_KILLFOCUS, 0, 0);
    }
    if (GetActiveWindow() == hwnd) {
        HWND owner = GetWindow(hwnd, GW_OWNER);
        SetActiveWindow(owner && IsWindowVisible(owner) ? owner : 0);
    }
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Window data
// ---------------------------------------------------------------------------
namespace {

LONG_PTR GetLong(Window& w, int index, bool* ok) {
    *ok = true;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w.proc);
    case GWLP_HINSTANCE: return LONG_PTR(w.instance);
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
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return v;
}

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
        struct {
            DWORD styleOld, styleNew;
        } ss{oldStyle, newStyle};
        SendMessageA(hwnd, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w) return 0;
            DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
            field = ss.styleNew;
            if (index == GWL_STYLE && (w->style & WS_CHILD) == 0 && w->parent) w->style |= WS_CHILD;
            w->ncDirty = true;
        }
        SendMessageA(hwnd, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
    }
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index) { return LONG(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return LONG(SetWindowLongPtrA(hwnd, index, value)); }

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !name) return FALSE;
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
        w->surface.reset();
    } else {
        TopLevels().insert(TopLevels().begin(), hwnd);
        EnsureSurface(*w);
    }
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
    if (processId) *processId = GetCurrentProcessId();
    return w->thread;
}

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
        if (text && maxCount > 0) text[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextA(item, text, maxCount));
}

namespace {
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
    if (!IsWindow(hwnd)) return FALSE;
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    text[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------
// Visibility and enabling
// ---------------------------------------------------------------------------
namespace {

void SendWindowPosChanged(HWND hwnd, UINT flags) {
    WINDOWPOS wp{hwnd, 0, 0, 0, 0, 0, flags};
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return;
        wp.x = w->rect.left;
        wp.y = w->rect.top;
        wp.cx = w->rect.right - w->rect.left;
        wp.cy = w->rect.bottom - w->rect.top;
    }
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

void ShowState(HWND hwnd, bool show) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w) return;
    if (show) {
        w->style |= WS_VISIBLE;
        w->ncDirty = true;
        SIZE s = ClientSize(*w);
        InvalidateLocked(*w, Region(RECT{0, 0, s.cx, s.cy}), true, true, false);
        for (HWND c : w->children)
            if (auto cw = Find(c)) cw->ncDirty = true;
    } else {
        if (Visible(*w)) InvalidateParentArea(*w, w->rect);
        w->style &= ~WS_VISIBLE;
        w->update = Region();
    }
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible, show, topLevel;
    DWORD style;
    {
        Lock lock(Mutex());
        auto w = FindOrSetError(hwnd);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        show = cmd != SW_HIDE;
        topLevel = w->parent == 0;
        style = w->style;
    }
    // Minimised and maximised states.
    if (cmd == SW_MAXIMIZE || cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE ||
        ((cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && (style & (WS_MINIMIZE | WS_MAXIMIZE)))) {
        RECT target;
        WPARAM kind;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restoreRect = w->rect;
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            if (cmd == SW_MAXIMIZE) {
                w->style |= WS_MAXIMIZE;
                kind = SIZE_MAXIMIZED;
                if (w->parent) {
                    SIZE ps = ClientSize(*Find(w->parent));
                    target = {0, 0, ps.cx, ps.cy};
                } else {
                    target = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
                }
            } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
                kind = SIZE_RESTORED;
                target = w->restoreRect;
            } else {
                w->style |= WS_MINIMIZE;
                kind = SIZE_MINIMIZED;
                target = {w->rect.left, w->rect.top, w->rect.left + 160, w->rect.top + 24};
            }
        }
        if (!wasVisible) {
            SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
            ShowState(hwnd, true);
        }
        SetWindowPos(hwnd, 0, target.left, target.top, target.right - target.left, target.bottom - target.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (kind == SIZE_MINIMIZED) SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        if (topLevel && kind != SIZE_MINIMIZED && cmd != SW_SHOWMINNOACTIVE) SetActiveWindow(hwnd);
        return wasVisible ? TRUE : FALSE;
    }
    if (show == wasVisible) {
        if (show && topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && GetActiveWindow() != hwnd)
            SetActiveWindow(hwnd);
        return wasVisible ? TRUE : FALSE;
    }
    SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hwnd)) return wasVisible ? TRUE : FALSE;
    HWND focus = FocusWindow();
    ShowState(hwnd, show);
    SendWindowPosChanged(hwnd, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    if (!show) {
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(topLevel ? 0 : GetParent(hwnd));
        if (topLevel && GetActiveWindow() == hwnd) {
            HWND owner = GetWindow(hwnd, GW_OWNER);
            SetActiveWindow(owner && IsWindowVisible(owner) ? owner : 0);
        }
    } else if (topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
        SetActiveWindow(hwnd);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    if (!enable) {
        HWND focus = FocusWindow();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(0);
        HWND cap = CaptureWindow();
        if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------
BOOL GetWindowRect(HWND hwnd, RECT* rc) {
    Lock lock(Mutex());
    auto w = Find(hwnd ? hwnd : Desktop());
    if (!w || !rc) return FALSE;
    POINT o = WindowOrigin(*w);
    *rc = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rc) {
    Lock lock(Mutex());
    auto w = Find(hwnd ? hwnd : Desktop());
    if (!w || !rc) return FALSE;
    SIZE s = ClientSize(*w);
    *rc = {0, 0, s.cx, s.cy};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = ClientOrigin(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    Lock lock(Mutex());
    auto w = Find(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = ClientOrigin(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
    Lock lock(Mutex());
    POINT a{0, 0}, b{0, 0};
    if (from && from != S().desktop) {
        auto w = Find(from);
        if (!w) return 0;
        a = ClientOrigin(*w);
    }
    if (to && to != S().desktop) {
        auto w = Find(to);
        if (!w) return 0;
        b = ClientOrigin(*w);
    }
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    SetLastError(0);
    return int(MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy))));
}

BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL, DWORD exStyle) {
    if (!rc) return FALSE;
    Window w;
    w.style = style;
    w.exStyle = exStyle;
    RECT in = NcInsets(w);
    rc->left -= in.left;
    rc->top -= in.top;
    rc->right += in.right;
    rc->bottom += in.bottom;
    return TRUE;
}

namespace {

// The deepest child of w (screen point inside w's client area) matching the filters.
HWND HitChild(const Window& w, POINT screen, UINT flags) {
    POINT co = ClientOrigin(w);
    for (HWND c : w.children) {
        auto cw = Find(c);
        if (!cw) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
        RECT r = cw->rect;
        OffsetRect(&r, co.x, co.y);
        if (PtInRect(&r, screen)) return c;
    }
    return 0;
}

}  // namespace

HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
    Lock lock(Mutex());
    auto p = Find(parent);
    if (!p) return 0;
    SIZE s = ClientSize(*p);
    RECT cr{0, 0, s.cx, s.cy};
    if (!PtInRect(&cr, pt)) return 0;
    if ((flags & CWP_SKIPINVISIBLE) && !(p->style & WS_VISIBLE)) return 0;
    POINT co = ClientOrigin(*p);
    HWND c = HitChild(*p, {pt.x + co.x, pt.y + co.y}, flags);
    return c ? c : parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

HWND WindowFromPoint(POINT pt) {
    Lock lock(Mutex());
    for (HWND h : TopLevels()) {
        auto w = Find(h);
        if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, pt)) continue;
        if (w->style & WS_DISABLED) return h;
        while (true) {
            SIZE s = ClientSize(*w);
            POINT co = ClientOrigin(*w);
            RECT cr{co.x, co.y, co.x + s.cx, co.y + s.cy};
            if (!PtInRect(&cr, pt)) return w->hwnd;
            HWND c = HitChild(*w, pt, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
            if (!c) return w->hwnd;
            w = Find(c);
        }
    }
    return 0;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    {
        Lock lock(Mutex());
        auto w = FindOrSetError(hwnd);
        if (!w) return FALSE;
        if (flags & SWP_NOMOVE) { wp.x = w->rect.left; wp.y = w->rect.top; }
        if (flags & SWP_NOSIZE) { wp.cx = w->rect.right - w->rect.left; wp.cy = w->rect.bottom - w->rect.top; }
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    UINT outFlags = wp.flags;
    bool sized = false;
    {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        RECT old = w->rect;
        SIZE oldClient = ClientSize(*w);
        wp.x = Coord(wp.x), wp.y = Coord(wp.y), wp.cx = Coord(wp.cx), wp.cy = Coord(wp.cy);
        RECT nr{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
        bool moved = nr.left != old.left || nr.top != old.top;
        sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
        bool wasVisible = Visible(*w);
        if ((moved || sized) && wasVisible && !(wp.flags & SWP_NOREDRAW)) InvalidateParentArea(*w, old);
        w->rect = nr;
        if (!moved) outFlags |= SWP_NOMOVE;
        if (!sized) outFlags |= SWP_NOSIZE;
        // z-order
        if (!(wp.flags & SWP_NOZORDER)) {
            std::vector<HWND>& sibs = w->parent ? Find(w->parent)->children : TopLevels();
            sibs.erase(std::remove(sibs.begin(), sibs.end(), hwnd), sibs.end());
            HWND after = wp.hwndInsertAfter;
            if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) sibs.insert(sibs.begin(), hwnd);
            else if (after == HWND_BOTTOM) sibs.push_back(hwnd);
            else {
                auto it = std::find(sibs.begin(), sibs.end(), after);
                sibs.insert(it == sibs.end() ? sibs.begin() : it + 1, hwnd);
            }
        }
        if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (wp.flags & SWP_HIDEWINDOW) {
            if (wasVisible) InvalidateParentArea(*w, old);
            w->style &= ~WS_VISIBLE;
        }
        EnsureSurface(*w);
        SIZE newClient = ClientSize(*w);
        if (newClient.cx != oldClient.cx || newClient.cy != oldClient.cy) outFlags &= ~SWP_NOSIZE;
        bool redraw = !(wp.flags & SWP_NOREDRAW) &&
                      (sized || moved || (wp.flags & (SWP_FRAMECHANGED | SWP_SHOWWINDOW)) || !wasVisible);
        if (Visible(*w) && (redraw || (w->parent == 0 && sized))) {
            w->ncDirty = true;
            InvalidateLocked(*w, Region(RECT{0, 0, newClient.cx, newClient.cy}), true, true, false);
        }
        if (wp.flags & SWP_FRAMECHANGED) w->ncDirty = true;
    }
    wp.flags = outFlags;
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE) && GetParent(hwnd) == 0) SetActiveWindow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {
struct DeferBatch : zl::KernelObject {
    std::mutex lock;
    std::vector<WINDOWPOS> entries;
};
}  // namespace

HDWP BeginDeferWindowPos(int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto b = std::make_shared<DeferBatch>();
    b->entries.reserve(std::size_t(std::min(count, 1024)));
    return zl::InsertHandle(b);
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto b = zl::LookupHandleAs<DeferBatch>(batch);
    if (!b) return 0;
    if (!IsWindow(hwnd)) {  // as on Windows, a failed entry ends the batch
        zl::RemoveHandle(batch);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard guard(b->lock);
    for (WINDOWPOS& e : b->entries) {
        if (e.hwnd != hwnd) continue;
        if (!(flags & SWP_NOMOVE)) { e.x = x; e.y = y; e.flags &= ~SWP_NOMOVE; }
        if (!(flags & SWP_NOSIZE)) { e.cx = cx; e.cy = cy; e.flags &= ~SWP_NOSIZE; }
        if (!(flags & SWP_NOZORDER)) { e.hwndInsertAfter = insertAfter; e.flags &= ~SWP_NOZORDER; }
        e.flags |= flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED);
        return batch;
    }
    b->entries.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    auto b = zl::LookupHandleAs<DeferBatch>(batch);
    if (!b) return FALSE;
    std::vector<WINDOWPOS> entries;
    {
        std::lock_guard guard(b->lock);
        entries = b->entries;
    }
    zl::RemoveHandle(batch);
    for (const WINDOWPOS& e : entries)
        if (IsWindow(e.hwnd)) SetWindowPos(e.hwnd, e.hwndInsertAfter, e.x, e.y, e.cx, e.cy, e.flags);
    return TRUE;
}

// ---------------------------------------------------------------------------
// The default window procedure
// ---------------------------------------------------------------------------
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            Lock lock(Mutex());
            if (auto w = Find(hwnd)) w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_SETTEXT: {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if ((w->style & WS_CAPTION) == WS_CAPTION) w->ncDirty = true;
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<char*>(lParam);
        if (!buf || wParam == 0) return 0;
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w || !w->cls) return 0;
            brush = w->cls->wc.hbrBackground;
        }
        if (!brush || !wParam) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(HDC(wParam), &rc, brush);
        return 1;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp) return 0;
        if (!(wp->flags & SWP_NOMOVE)) {
            POINT pos;
            {
                Lock lock(Mutex());
                auto w = Find(hwnd);
                if (!w) return 0;
                RECT c = ClientInWindow(*w);
                pos = {w->rect.left + c.left, w->rect.top + c.top};
            }
            SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(pos.x), WORD(pos.y)));
        }
        if (!(wp->flags & SWP_NOSIZE)) {
            SIZE s;
            WPARAM kind = SIZE_RESTORED;
            {
                Lock lock(Mutex());
                auto w = Find(hwnd);
                if (!w) return 0;
                s = ClientSize(*w);
                if (w->style & WS_MAXIMIZE) kind = SIZE_MAXIMIZED;
                if (w->style & WS_MINIMIZE) return 0;
            }
            SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(WORD(s.cx), WORD(s.cy)));
        }
        return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETREDRAW: {
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return 0;
        if (wParam) w->style |= WS_VISIBLE;
        else w->style &= ~WS_VISIBLE;
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
        return 0;
    case WM_MOUSEWHEEL: {
        HWND parent = 0;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (w) parent = w->parent;
        }
        return parent ? SendMessageA(parent, msg, wParam, lParam) : 0;
    }
    case WM_NCHITTEST: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w) return HTNOWHERE;
        POINT o = WindowOrigin(*w);
        RECT wr{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
        if (!PtInRect(&wr, pt)) return HTNOWHERE;
        RECT c = ClientInWindow(*w);
        OffsetRect(&c, o.x, o.y);
        if (PtInRect(&c, pt)) return HTCLIENT;
        if ((w->style & WS_VSCROLL) && pt.x >= c.right && pt.y >= c.top && pt.y < c.bottom) return HTVSCROLL;
        if ((w->style & WS_HSCROLL) && pt.y >= c.bottom && pt.x >= c.left && pt.x < c.right) return HTHSCROLL;
        if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < c.top) return HTCAPTION;
        return HTBORDER;
    }
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        if (wParam != WPARAM(HTVSCROLL) && wParam != WPARAM(HTHSCROLL)) return 0;
        int bar = wParam == WPARAM(HTVSCROLL) ? SB_VERT : SB_HORZ;
        WORD code;
        int pos;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            RECT r;
            if (!w || !ScrollBarRect(*w, bar, &r)) return 0;
            const ScrollBar& sb = w->bars[bar];
            if (sb.disabledArrows == ESB_DISABLE_BOTH) return 0;
            POINT o = WindowOrigin(*w);
            POINT pt{GET_X_LPARAM(lParam) - o.x, GET_Y_LPARAM(lParam) - o.y};
            BarParts parts = ScrollBarParts(r, bar == SB_VERT, sb);
            pos = sb.si.nPos;
            if (PtInRect(&parts.first, pt)) code = SB_LINEUP;
            else if (PtInRect(&parts.last, pt)) code = SB_LINEDOWN;
            else if (IsRectEmpty(&parts.thumb)) return 0;
            else if (PtInRect(&parts.thumb, pt)) code = SB_THUMBPOSITION;
            else code = (bar == SB_VERT ? pt.y < parts.thumb.top : pt.x < parts.thumb.left) ? SB_PAGEUP : SB_PAGEDOWN;
        }
        UINT scrollMsg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        if (code == SB_THUMBPOSITION) SendMessageA(hwnd, scrollMsg, MAKEWPARAM(SB_THUMBTRACK, WORD(pos)), 0);
        SendMessageA(hwnd, scrollMsg, MAKEWPARAM(code, code == SB_THUMBPOSITION ? WORD(pos) : 0), 0);
        SendMessageA(hwnd, scrollMsg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        return 0;
    }
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
        SetTextColor(HDC(wParam), GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(HDC(wParam), GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_NOTIFYFORMAT: return 1;  // ANSI
    case WM_SETCURSOR: {
        // The parent may decide first; the cursor is the class cursor of the
        // window under the mouse (wParam), whoever answers.
        HWND parent = 0;
        HCURSOR cursor = 0;
        {
            Lock lock(Mutex());
            auto w = Find(hwnd);
            if (!w) return FALSE;
            parent = w->parent;
            auto under = Find(HWND(wParam));
            if (under && under->cls) cursor = under->cls->wc.hCursor;
        }
        if (parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        if (LOWORD(lParam) == HTCLIENT && cursor) {
            SetCursor(cursor);
            return TRUE;
        }
        return FALSE;
    }
    default: return 0;
    }
}
