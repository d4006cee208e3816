// OSMesa contexts over windows (see GlContext.h).
#include "GlContext.h"

// The frame buffer object calls of OpenGL 3.0, which the driver exports.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/faults.h"
#include "platform/heap.h"
#include "platform/windows.h"

namespace view3d {

namespace {

// The frames that count as a window's recent ones.
constexpr size_t kRecentFrames = 8;

// Memory for the frames read back: mapped of its own and given back to the
// system whole, in huge pages where the system has them, since a page
// touched for the first time costs more than the copy into it (a frame of
// 1920 x 1200 is 9 MB: 2,250 pages, or five huge ones).
class FrameMemory {
public:
    FrameMemory() = default;
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;
    ~FrameMemory() { Release(); }

    GLubyte* Data() const { return data_; }
    size_t Bytes() const { return bytes_; }
    explicit operator bool() const { return data_ != nullptr; }

    // Room for `bytes` (the old room given back first); false when the
    // system has none.
    bool Take(size_t bytes) {
        Release();
        const size_t mapped = bytes + kHugePage;
        void* const map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return false;
        map_ = map;
        mapped_ = mapped;
        // A huge page holds only an aligned stretch of the mapping.
        data_ = reinterpret_cast<GLubyte*>((reinterpret_cast<uintptr_t>(map) + kHugePage - 1) & ~(kHugePage - 1));
        bytes_ = bytes;
        madvise(data_, bytes_, MADV_HUGEPAGE);
        return true;
    }
    void Release() {
        if (map_) munmap(map_, mapped_);
        map_ = nullptr;
        data_ = nullptr;
        mapped_ = bytes_ = 0;
    }

private:
    static constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    void* map_ = nullptr;
    size_t mapped_ = 0;
    GLubyte* data_ = nullptr;
    size_t bytes_ = 0;
};

struct Context {
    OSMesaContext mesa = nullptr;
    // The driver's own colour buffer: one pixel, bound once.  The driver
    // keeps a colour and depth set for every size a context was bound at,
    // until the context goes, and a context started afresh costs its first
    // frame the driver's whole preparation of its drawing code; frames are
    // therefore drawn into a frame buffer object of the one context instead,
    // whose buffers are given back when they take another size.
    GLubyte own[4] = {};
    GLuint framebuffer = 0, colour = 0, depthStencil = 0;
    int storeWidth = 0, storeHeight = 0;  // the frame buffer's size
    int width = 0, height = 0;            // the window's size: the frame's lower-left part of the frame buffer
    std::deque<std::pair<int, int>> recent;  // the window's size at each of the last kRecentFrames frames
    // The frame read back (RGBA, bottom-up rows of `width` pixels), turned
    // into the DIB's order in place on its way to the window; room for a
    // frame of the whole frame buffer.
    FrameMemory pixels;
    ~Context();
};

// Whether the process's exit has begun, past the point where the driver
// ends its own shared state.  The driver registers that ending as an exit
// handler when its first context is made; a context destroyed after it ran
// reaches freed memory.  The view's own handler, registered just after the
// driver's, runs just before it (exit runs them in reverse): from then on a
// context deleted - by a host's static engine - is left to the process's end.
std::atomic<bool> g_exiting{false};

void NoteTheExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { g_exiting = true; }); });
}

Context::~Context() {
    if (mesa && !g_exiting) OSMesaDestroyContext(mesa);
    zl::GiveBackFreeHeap();
}

struct Table {
    std::mutex lock;
    std::map<HGLRC, std::shared_ptr<Context>> contexts;
    HGLRC next = 1;
};
// Never destroyed, on purpose: a host may delete its last context from the
// destructor of a static object, after every table of this library that
// was destroyed at exit would be gone.  The contexts a host never deleted
// stay with it until the process ends, as the driver's own screen does.
Table& Contexts() {
    static Table* const table = new Table;
    return *table;
}

// The calling thread's current context, one object on each thread, never
// copied, so that its destructor runs once: at the thread's end (the main
// thread's when exit begins, before any static object is destroyed).  A
// host's static engine may still unbind and delete its context after that:
// from then on the thread has none.
struct Current {
    HGLRC context = 0;
    HDC dc = 0;
    std::shared_ptr<Context> bound;
    Current() = default;
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    ~Current();
    void Set(HGLRC c, HDC d, std::shared_ptr<Context> b) {
        context = c;
        dc = d;
        bound = std::move(b);
    }
    void Clear() { Set(0, 0, nullptr); }
};
thread_local Current t_current;
thread_local bool t_currentGone = false;  // trivially destroyed: readable to the thread's last instruction
Current::~Current() { t_currentGone = true; }

// The calling thread's current context, or null once the thread's end
// destroyed it.
Current* ThisThread() { return t_currentGone ? nullptr : &t_current; }

constexpr int kOnlyFormat = 1;

// The view is a guest in its host's process: it sets neither the C
// library's heap nor the environment the driver reads its settings from
// (its shader cache, its rendering threads).  Those are the host's to set,
// before its first view is made: chart-host turns the driver's on-disk
// shader cache off (it would live in the user's home), and the tests run
// the driver on the calling thread under the leak checker.

// The largest side the driver draws a buffer of (its viewport and render
// buffer limits, the same for every context of the process), asked once of
// the first context bound.
std::atomic<int> g_maxSide{0};

int DriverMaxSide() {
    if (const int known = g_maxSide.load()) return known;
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

// Gives the current context's frame buffer width x height; false when the
// driver refused it.
bool StoreFrameBuffer(Context& c, int width, int height) {
    if (zl::faults::Check("wgl.buffer")) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindRenderbuffer(GL_RENDERBUFFER, c.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, c.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return glGetError() == GL_NO_ERROR && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Makes the current context's frame buffer object, drawn into and read from.
bool MakeFrameBuffer(Context& c) {
    glGenFramebuffers(1, &c.framebuffer);
    glGenRenderbuffers(1, &c.colour);
    glGenRenderbuffers(1, &c.depthStencil);
    if (!c.framebuffer || !c.colour || !c.depthStencil) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, c.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, c.depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, c.depthStencil);
    glEnable(GL_SCISSOR_TEST);
    return true;
}

// The frame buffer covers the widest and the tallest of the window's recent
// frames, so that a window maximised and restored, dragged between wide and
// tall, or made small for a few frames, draws on in one frame buffer (each
// new one costs the frame the first touch of its memory) - unless that
// cover is more than this many times the window's own present area (a
// window very wide, then very tall): then the frame takes a frame buffer of
// its own size.
constexpr int64_t kCoverRatio = 4;
// A frame buffer is given back for a smaller one once it holds this many
// times the cover of the window's recent frames: a window left small (after
// a single very large frame, say) does not keep the large one.
constexpr int64_t kShrinkRatio = 8;

// The room for the frame read back: mapped at this many times the frame
// buffer's need when the frame buffer outgrows it, given back for a smaller
// one once it holds this many times the need.
constexpr size_t kRoomAhead = 2;
constexpr size_t kRoomKept = 4;

int64_t Area(std::pair<int, int> size) { return int64_t(size.first) * size.second; }

// A frame buffer's sides are steps of a short ladder - each power of two
// from 64 and three steps between (64, 76, 92, 108, 128, 152, ...), at most
// about a fifth more than the window's side - so that a window dragged a few
// pixels a frame draws on in the frame buffer it has for most frames.
int LadderSide(int side, int maxSide) {
    for (int power = 64; power < (1 << 28); power *= 2)
        for (const int sixteenths : {16, 19, 23, 27})
            if (const int step = power / 16 * sixteenths; step >= side) return std::min(step, maxSide);
    return std::min(side, maxSide);
}

// The widest and the tallest of the window's recent frames (pixels).
std::pair<int, int> RecentCover(const Context& c) {
    std::pair<int, int> cover{0, 0};
    for (const auto& size : c.recent) cover = {std::max(cover.first, size.first), std::max(cover.second, size.second)};
    return cover;
}

// Gives the frame buffer another size when the window's no longer fits it,
// or it is far larger than the window's recent frames need; false (the
// frame buffer as it was) when the driver refuses.
bool FollowSize(Context& c, int width, int height, int maxSide) {
    c.recent.push_back({width, height});
    if (c.recent.size() > kRecentFrames) c.recent.pop_front();
    const std::pair<int, int> cover = RecentCover(c);
    const std::pair<int, int> store{c.storeWidth, c.storeHeight};
    const bool fits = width <= store.first && height <= store.second;
    if (fits && Area(cover) * kShrinkRatio > Area(store)) return true;
    const bool coverFair = Area(cover) <= Area({width, height}) * kCoverRatio;
    const std::pair<int, int> sides = coverFair ? cover : std::pair{width, height};
    const std::pair<int, int> wanted{LadderSide(sides.first, maxSide), LadderSide(sides.second, maxSide)};
    if (!StoreFrameBuffer(c, wanted.first, wanted.second)) {
        // Without even the old size back there is no frame to show until a
        // later frame gets a frame buffer.
        if (Area(store) == 0 || !StoreFrameBuffer(c, store.first, store.second)) {
            c.pixels.Release();
            c.storeWidth = c.storeHeight = c.width = c.height = 0;
        }
        return false;
    }
    // The room for the frame read back is the view's own memory, mapped
    // ahead of the frame buffer as a window grows (kRoomAhead times what
    // the frame buffer needs: a page not yet touched holds no memory), so
    // that a window growing again finds its pages there; it is kept until
    // it holds kRoomKept times what the frame buffer needs.
    const size_t frameBytes = size_t(Area(wanted)) * 4;
    const bool outgrown = c.pixels.Bytes() < frameBytes;
    if ((outgrown || c.pixels.Bytes() / kRoomKept > frameBytes) &&
        !c.pixels.Take(outgrown ? frameBytes * kRoomAhead : frameBytes)) {
        c.storeWidth = c.storeHeight = c.width = c.height = 0;
        return false;
    }
    // The driver freed the old frame buffer's memory into the heap, where the
    // C library keeps blocks of that size once it has seen them freed (its
    // threshold for mapping them on their own follows them up): given back
    // now, so that a window dragged between very wide and very tall does not
    // hold every size it passed.  A walk of the free lists, once a buffer
    // change, and no setting of the host's heap.
    if (Area(store) > 0) zl::GiveBackFreeHeap();
    c.storeWidth = wanted.first;
    c.storeHeight = wanted.second;
    return true;
}

// Binds the context to the calling thread (`anew`), and gives its frame
// buffer another size when the window's asks for one (FollowSize); false
// when the driver refuses.  The frame buffer holds the window up to the
// driver's largest side: a window beyond it is drawn clipped to its
// lower-left part (the top left of the window), never past what the driver
// can make.  A frame smaller than the frame buffer is drawn in its
// lower-left part: the scissor keeps the clear and the drawing to it.
bool Bind(Context& c, int width, int height, bool anew) {
    if (anew) {
        if (!OSMesaMakeCurrent(c.mesa, c.own, GL_UNSIGNED_BYTE, 1, 1)) return false;
        if (!c.framebuffer && !MakeFrameBuffer(c)) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    }
    const int maxSide = DriverMaxSide();
    width = std::min(width, maxSide);
    height = std::min(height, maxSide);
    if (!FollowSize(c, width, height, maxSide)) return false;
    if (width != c.width || height != c.height) glScissor(0, 0, width, height);
    c.width = width;
    c.height = height;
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
    auto c = std::make_shared<Context>();
    c->mesa = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!c->mesa) return 0;
    NoteTheExit();
    Table& t = Contexts();
    std::lock_guard lock(t.lock);
    const HGLRC id = t.next++;
    t.contexts[id] = std::move(c);
    return id;
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context) {
    if (!context) {
        if (Current* const current = ThisThread()) current->Clear();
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
    Current* const current = ThisThread();
    if (!current) return FALSE;
    current->Set(context, hdc, std::move(c));
    return TRUE;
}

BOOL FollowWindowSize() {
    const Current* const current = ThisThread();
    const std::shared_ptr<Context> c = current ? current->bound : nullptr;
    if (!c) return FALSE;
    int width = 0, height = 0;
    SizeOf(current->dc, width, height);
    if (width <= 0 || height <= 0) return FALSE;
    return Bind(*c, width, height, false) ? TRUE : FALSE;
}

BOOL wglDeleteContext(HGLRC context) {
    Table& t = Contexts();
    std::lock_guard lock(t.lock);
    Current* const current = ThisThread();
    if (current && current->context == context) {
        OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
        current->Clear();
    }
    return t.contexts.erase(context) ? TRUE : FALSE;
}

BOOL CurrentBufferSize(int* width, int* height) {
    const Current* const current = ThisThread();
    const Context* const c = current ? current->bound.get() : nullptr;
    if (!c || !width || !height) return FALSE;
    *width = c->storeWidth;
    *height = c->storeHeight;
    return TRUE;
}

HGLRC wglGetCurrentContext() {
    const Current* const current = ThisThread();
    return current ? current->context : 0;
}
HDC wglGetCurrentDC() {
    const Current* const current = ThisThread();
    return current ? current->dc : 0;
}

BOOL SwapBuffers(HDC hdc) {
    const Current* const current = ThisThread();
    const Context* const c = current ? current->bound.get() : nullptr;
    if (!hdc || !c) return FALSE;
    if (!c->pixels) return FALSE;
    // The frame as GDI takes it: BGR and a zero byte a pixel, bottom-up.
    const size_t pixels = size_t(c->width) * size_t(c->height);
    GLubyte* const frame = c->pixels.Data();
    glReadPixels(0, 0, c->width, c->height, GL_RGBA, GL_UNSIGNED_BYTE, frame);
    for (size_t p = 0; p < pixels; ++p) {
        GLubyte* const px = frame + 4 * p;
        std::swap(px[0], px[2]);
        px[3] = 0;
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
                                        frame, &bmi, DIB_RGB_COLORS);
    if (target != hdc) ReleaseDC(window, target);
    return lines > 0 ? TRUE : FALSE;
}

const char* GlRendererName() {
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

}  // namespace view3d
