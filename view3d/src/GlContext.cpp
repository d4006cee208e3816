// OSMesa contexts over windows (see GlContext.h).
#include "GlContext.h"

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sanitizers.h"
#include "platform/faults.h"
#include "platform/heap.h"
#include "platform/windows.h"

namespace view3d {

namespace {

// The frames that count as a window's recent ones.
constexpr size_t kRecentFrames = 8;

struct Context {
    OSMesaContext mesa = nullptr;
    std::vector<GLubyte> buffer;  // RGBA, bottom-up rows of boundWidth pixels
    int width = 0, height = 0;            // the window's size: the frame's lower-left part of the buffer
    int boundWidth = 0, boundHeight = 0;  // the buffer's size, as the driver knows it
    std::deque<std::pair<int, int>> recent;  // the window's size at each of the last kRecentFrames frames
    bool renewed = false;                    // the driver's context was started afresh since the owner last asked
    ~Context() {
        if (mesa) OSMesaDestroyContext(mesa);
        zl::GiveBackFreeHeap();
    }
};

struct Table {
    std::mutex lock;
    std::map<HGLRC, std::shared_ptr<Context>> contexts;
    HGLRC next = 1;
};
Table& Contexts() {
    static Table table;
    return table;
}

struct Current {
    HGLRC context = 0;
    HDC dc = 0;
    std::shared_ptr<Context> bound;
};
thread_local Current t_current;

constexpr int kOnlyFormat = 1;

// Whether this build runs under the leak checker, which stops every thread
// of the process at exit to scan them.
constexpr bool kLeakChecked = zl::kLeakChecked;

// The driver reads its settings once, when the first context loads it.
// It keeps the shaders it compiles in an on-disk cache, by default in the
// user's home (~/.cache); the view keeps no file of its own there, so the
// cache is off, unless the user chose it (MESA_SHADER_CACHE_DISABLE set, or
// a folder for it in MESA_SHADER_CACHE_DIR).
// llvmpipe starts a rendering thread and a compute thread per processor, and
// the on-disk shader cache a writer thread; all of them belong to the
// driver's screen, which no call ends: they outlive every context and are
// stopped only by the driver's own exit handlers, at the moment the leak
// checker stops the process's threads to scan them, and a thread ending
// meanwhile can bring the checker down.  Under the leak checker the view
// therefore renders on the calling thread and keeps no shader cache, so no
// driver thread is ever started; elsewhere the threads stay (they halve a
// frame's time on several processors, and ending with the process is
// harmless there).  A setting the user made stays.
void PrepareDriver() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (kLeakChecked || !getenv("MESA_SHADER_CACHE_DIR")) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if (kLeakChecked) setenv("LP_NUM_THREADS", "0", 0);
    });
}

// A buffer's sides are steps of a short ladder - a power of two or one and a
// half times one, from 64 (64, 96, 128, 192, 256, 384, ...) - at least the
// window's own width and height, and a frame takes its lower-left part: a
// window resized within its buffer binds nothing anew.
int BufferSide(int side) {
    int ladder = 64;
    while (ladder < side && ladder < (1 << 28)) ladder = (ladder & (ladder - 1)) ? ladder / 3 * 4 : ladder / 2 * 3;
    return ladder < side ? side : ladder;
}

// The buffer covers the widest and the tallest of the window's recent
// frames, so that a window maximised and restored, or dragged between wide
// and tall, keeps one buffer - unless that cover is more than this many
// times the window's own present area (a window very wide, then very tall):
// then the frame takes a buffer of its own size.
constexpr int64_t kCoverRatio = 4;
// A buffer is given back for a smaller one once it holds this many times
// the cover of the window's recent frames: a window left small (after a
// single very large frame, say) does not keep the large one.
constexpr int64_t kShrinkRatio = 4;

int64_t Area(std::pair<int, int> size) { return int64_t(size.first) * size.second; }

// The largest side the driver draws a buffer of (its viewport and render
// buffer limits, the same for every context of the process), asked once of
// the first context bound, through a one-pixel buffer; 0 when unknown.
std::atomic<int> g_maxSide{0};

int DriverMaxSide(Context& c) {
    if (const int known = g_maxSide.load()) return known;
    static GLubyte scratch[4];
    if (!OSMesaMakeCurrent(c.mesa, scratch, GL_UNSIGNED_BYTE, 1, 1)) return 0;
    GLint viewport[2] = {0, 0}, renderbuffer = 0, width = 0, height = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    OSMesaGetIntegerv(OSMESA_MAX_WIDTH, &width);
    OSMesaGetIntegerv(OSMESA_MAX_HEIGHT, &height);
    int side = 0;
    for (GLint v : {viewport[0], viewport[1], renderbuffer, width, height})
        if (v > 0) side = side == 0 ? int(v) : std::min(side, int(v));
    // A driver that names no limit is held to what every OpenGL driver draws.
    if (side == 0) side = 4096;
    g_maxSide.store(side);
    return side;
}

// The driver makes a set of frame buffers (colour, depth and stencil: about 8
// bytes a pixel) each time a context is bound at another size, and in a
// process with a busy heap it keeps the set of every size the context was
// bound at before until the context is destroyed (it drops a left set only
// when that set's record address is no longer in use, and the record of
// the set that follows is mostly given the same address).  Maximised and
// restored twenty times, a view took 700 MB that way.  A buffer of another
// size is therefore bound on a context started afresh, and the old context
// goes with all its sets; its owner is told (TakeContextRenewal) to set its
// lasting state again.  That costs the next frame the driver's preparation
// of its drawing code, which the ladder and the cover keep rare.
bool Renew(Context& c, std::vector<GLubyte>& buffer, int width, int height) {
    const OSMesaContext fresh = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!fresh) return false;
    if (!OSMesaMakeCurrent(fresh, buffer.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(fresh);
        return false;
    }
    // Destroying a context unbinds it if it is current: the fresh one is
    // bound again after (same size and buffer: nothing new is made).
    OSMesaDestroyContext(c.mesa);
    c.mesa = fresh;
    c.renewed = true;
    return OSMesaMakeCurrent(fresh, buffer.data(), GL_UNSIGNED_BYTE, width, height) != 0;
}

// The widest and the tallest of the window's recent frames (pixels).
std::pair<int, int> RecentCover(const Context& c) {
    std::pair<int, int> cover{0, 0};
    for (const auto& size : c.recent) cover = {std::max(cover.first, size.first), std::max(cover.second, size.second)};
    return cover;
}

// The buffer for `size` (pixels): each side a ladder step, up to `maxSide`.
std::pair<int, int> BufferFor(std::pair<int, int> size, int maxSide) {
    return {std::min(BufferSide(size.first), maxSide), std::min(BufferSide(size.second), maxSide)};
}

// Binds the context to the calling thread (`anew`), or only when its buffer
// must change, for a window of width x height; false (the context as it
// was) when the driver refuses.  The buffer holds the window up to the
// driver's largest side: a window beyond it is drawn clipped to its lower-left
// part (the top left of the window), never past what the driver can make.
bool Bind(Context& c, int width, int height, bool anew) {
    const int maxSide = DriverMaxSide(c);
    if (maxSide <= 0) return false;
    width = std::min(width, maxSide);
    height = std::min(height, maxSide);
    const std::pair<int, int> own = BufferFor({width, height}, maxSide);
    c.recent.push_back({width, height});
    if (c.recent.size() > kRecentFrames) c.recent.pop_front();
    const std::pair<int, int> cover = RecentCover(c);
    const std::pair<int, int> coverBuffer = BufferFor(cover, maxSide);
    const bool coverFair = Area(cover) <= Area({width, height}) * kCoverRatio;
    const std::pair<int, int> wanted = coverFair ? coverBuffer : own;
    const bool bound = !c.buffer.empty();
    const bool fits = bound && own.first <= c.boundWidth && own.second <= c.boundHeight;
    const bool tooLarge = Area(coverBuffer) * kShrinkRatio <= Area({c.boundWidth, c.boundHeight});
    if (fits && !tooLarge) {
        if (anew && !OSMesaMakeCurrent(c.mesa, c.buffer.data(), GL_UNSIGNED_BYTE, c.boundWidth, c.boundHeight))
            return false;
        c.width = width;
        c.height = height;
        return true;
    }
    std::vector<GLubyte> buffer(size_t(wanted.first) * wanted.second * 4, 0);
    // A context's first buffer is bound on it as it is (its first size).
    const bool first = !bound;
    if (first ? !OSMesaMakeCurrent(c.mesa, buffer.data(), GL_UNSIGNED_BYTE, wanted.first, wanted.second)
              : !Renew(c, buffer, wanted.first, wanted.second)) {
        // The old buffer stays bound: rebind it so the context never points at freed memory.
        if (bound) OSMesaMakeCurrent(c.mesa, c.buffer.data(), GL_UNSIGNED_BYTE, c.boundWidth, c.boundHeight);
        return false;
    }
    c.buffer = std::move(buffer);
    c.boundWidth = wanted.first;
    c.boundHeight = wanted.second;
    c.width = width;
    c.height = height;
    if (!first) zl::GiveBackFreeHeap();
    return true;
}

void SizeOf(HDC hdc, int& width, int& height) {
    RECT rc{};
    if (HWND hwnd = WindowFromDC(hdc); hwnd && GetClientRect(hwnd, &rc)) {
        width = rc.right - rc.left;
        height = rc.bottom - rc.top;
        return;
    }
    width = GetDeviceCaps(hdc, HORZRES);
    height = GetDeviceCaps(hdc, VERTRES);
}

}  // namespace

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) {
    if (!hdc || !pfd || zl::faults::Check("wgl.choose")) return 0;
    return kOnlyFormat;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    return hdc && format == kOnlyFormat ? TRUE : FALSE;
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
    if (!hdc || format != kOnlyFormat) return 0;
    if (pfd && bytes >= sizeof *pfd) {
        *pfd = PIXELFORMATDESCRIPTOR{};
        pfd->nSize = sizeof *pfd;
        pfd->nVersion = 1;
        pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd->iPixelType = PFD_TYPE_RGBA;
        pfd->cColorBits = 32;
        pfd->cDepthBits = 24;
        pfd->cStencilBits = zl::faults::Check("wgl.stencil") ? 0 : 8;
    }
    return 1;  // the number of formats
}

HGLRC wglCreateContext(HDC hdc) {
    if (!hdc || zl::faults::Check("wgl.create")) return 0;
    PrepareDriver();
    auto c = std::make_shared<Context>();
    c->mesa = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!c->mesa) return 0;
    Table& t = Contexts();
    std::lock_guard lock(t.lock);
    const HGLRC id = t.next++;
    t.contexts[id] = std::move(c);
    return id;
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context) {
    if (!context) {
        t_current = Current{};
        OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
        return TRUE;
    }
    std::shared_ptr<Context> c;
    {
        Table& t = Contexts();
        std::lock_guard lock(t.lock);
        auto it = t.contexts.find(context);
        if (it == t.contexts.end()) return FALSE;
        c = it->second;
    }
    int width = 0, height = 0;
    SizeOf(hdc, width, height);
    // A window not sized yet is drawn on through a one-pixel buffer until it
    // has a size: the buffer follows the window (FollowWindowSize).
    if (width <= 0 || height <= 0) width = height = 1;
    if (!Bind(*c, width, height, true)) return FALSE;
    t_current = Current{context, hdc, c};
    return TRUE;
}

BOOL FollowWindowSize() {
    const std::shared_ptr<Context> c = t_current.bound;
    if (!c) return FALSE;
    int width = 0, height = 0;
    SizeOf(t_current.dc, width, height);
    if (width <= 0 || height <= 0) return FALSE;
    return Bind(*c, width, height, false) ? TRUE : FALSE;
}

BOOL wglDeleteContext(HGLRC context) {
    Table& t = Contexts();
    std::lock_guard lock(t.lock);
    if (t_current.context == context) {
        OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
        t_current = Current{};
    }
    return t.contexts.erase(context) ? TRUE : FALSE;
}

BOOL TakeContextRenewal() {
    const std::shared_ptr<Context>& c = t_current.bound;
    if (!c || !c->renewed) return FALSE;
    c->renewed = false;
    return TRUE;
}

BOOL CurrentBufferSize(int* width, int* height) {
    const std::shared_ptr<Context>& c = t_current.bound;
    if (!c || !width || !height) return FALSE;
    *width = c->boundWidth;
    *height = c->boundHeight;
    return TRUE;
}

HGLRC wglGetCurrentContext() { return t_current.context; }
HDC wglGetCurrentDC() { return t_current.dc; }

BOOL SwapBuffers(HDC hdc) {
    const std::shared_ptr<Context>& c = t_current.bound;
    if (!hdc || !c) return FALSE;
    glFinish();
    // The frame is the buffer's lower-left width x height.
    std::vector<BYTE> bgr(size_t(c->width) * c->height * 4);
    for (size_t row = 0; row < size_t(c->height); ++row) {
        const GLubyte* from = c->buffer.data() + row * size_t(c->boundWidth) * 4;
        BYTE* to = bgr.data() + row * size_t(c->width) * 4;
        for (size_t p = 0; p < size_t(c->width); ++p) {
            to[4 * p] = from[4 * p + 2];
            to[4 * p + 1] = from[4 * p + 1];
            to[4 * p + 2] = from[4 * p];
            to[4 * p + 3] = 0;
        }
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = c->width;
    bmi.bmiHeader.biHeight = c->height;  // bottom-up, as OpenGL reads
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    // A DC kept since Create still shows the window as it was then: a resized
    // window is reached through a DC of its present surface.
    const HWND window = WindowFromDC(hdc);
    const HDC target = window ? GetDC(window) : hdc;
    if (!target) return FALSE;
    const int lines = SetDIBitsToDevice(target, 0, 0, DWORD(c->width), DWORD(c->height), 0, 0, 0, UINT(c->height),
                                        bgr.data(), &bmi, DIB_RGB_COLORS);
    if (target != hdc) ReleaseDC(window, target);
    return lines > 0 ? TRUE : FALSE;
}

const char* GlRendererName() {
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

}  // namespace view3d
