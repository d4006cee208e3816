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
#include "platform/interrupt.h"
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

// A frame buffer object with its colour and depth-stencil renderbuffers.
struct FrameBuffer {
    GLuint framebuffer = 0, colour = 0, depthStencil = 0;
    int width = 0, height = 0;  // its storage's size; 0 x 0: none
    uint64_t lastFrame = 0;     // the context's frame that last drew in it
    int64_t Area() const { return int64_t(width) * height; }
};

// The frame buffers a context holds at most: one for a window's recent
// sizes, or two for a window that takes two shapes in turn.
constexpr int kFrameBuffers = 2;

struct Context {
    OSMesaContext mesa = nullptr;
    // The driver's own colour buffer: one pixel, bound once.  The driver
    // keeps a colour and depth set for every size a context was bound at,
    // until the context goes, and a context started afresh costs its first
    // frame the driver's whole preparation of its drawing code; frames are
    // therefore drawn into frame buffer objects of the one context instead,
    // whose buffers are given back when they take another size.
    GLubyte own[4] = {};
    FrameBuffer buffers[kFrameBuffers];
    int current = -1;           // the frame buffer drawn into; -1: none
    uint64_t frames = 0;        // the frames drawn
    int width = 0, height = 0;  // the window's size: the frame's lower-left part of the frame buffer
    std::deque<std::pair<int, int>> recent;  // the window's size at each of the last kRecentFrames frames
    // The frame read back (RGBA, bottom-up rows of `width` pixels), turned
    // into the DIB's order in place on its way to the window; room for a
    // frame of the largest frame buffer.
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

// Puts storage of width x height behind one of a frame buffer's
// renderbuffers (0 x 0: none).
void Storage(GLuint renderbuffer, GLenum format, int width, int height) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

// Lets the driver free a frame buffer's storage with the storage it puts in
// its place.  Its frame buffer state and the frame last read back hold the
// storage until a clear or a draw takes another frame buffer, and a frame's
// rendering until it is done: a clear of the context's own one-pixel buffer
// lets them go.  Without it the old storage would still hold its memory
// while the new one is allocated - both at once, where the heap might have
// served the new from the old one's pages - and would be freed only during
// the next frame, after the heap's free memory was given back: a window
// turned from very wide to very tall kept both.
void LetGo() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
}

// Gives a frame buffer of the current context storage of width x height
// (the old storage freed first); false when the driver refused it.  The
// frame buffer is left bound.
bool StoreFrameBuffer(FrameBuffer& b, int width, int height) {
    if (zl::faults::Check("wgl.buffer")) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    if (b.Area() > 0) LetGo();
    glBindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
    Storage(b.colour, GL_RGBA8, width, height);
    Storage(b.depthStencil, GL_DEPTH24_STENCIL8, width, height);
    b.width = width;
    b.height = height;
    if (glGetError() == GL_NO_ERROR && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    Storage(b.colour, GL_RGBA8, 0, 0);
    Storage(b.depthStencil, GL_DEPTH24_STENCIL8, 0, 0);
    b.width = b.height = 0;
    return false;
}

// Gives a frame buffer's storage back.
void ReleaseFrameBuffer(FrameBuffer& b) {
    if (b.Area() == 0) return;
    LetGo();
    Storage(b.colour, GL_RGBA8, 0, 0);
    Storage(b.depthStencil, GL_DEPTH24_STENCIL8, 0, 0);
    b.width = b.height = 0;
}

// Makes the current context's frame buffer objects, drawn into and read
// from, each without storage yet.
bool MakeFrameBuffers(Context& c) {
    for (FrameBuffer& b : c.buffers) {
        glGenFramebuffers(1, &b.framebuffer);
        glGenRenderbuffers(1, &b.colour);
        glGenRenderbuffers(1, &b.depthStencil);
        if (!b.framebuffer || !b.colour || !b.depthStencil) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, b.colour);
        glBindRenderbuffer(GL_RENDERBUFFER, b.depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, b.colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, b.depthStencil);
    }
    glEnable(GL_SCISSOR_TEST);
    return true;
}

// Each new frame buffer costs its frame the first touch of all its memory
// (the driver clears it), and where pages are dear that is most of the
// frame's time: 48 MB, a frame buffer of 6912 x 864, take 150 ms and more.
// So a window keeps the frame buffers it has while they hold it: a window
// maximised and restored, or made small for a few frames, draws on in the
// large one.  A window that outgrows them takes, while that holds at most
// kHeldRatio times the pixels of the largest of its recent frames, either
// one frame buffer covering the widest and the tallest of those frames,
// which a window dragged or resized at random soon stops outgrowing, or -
// where that holds fewer pixels - a frame buffer of its own size beside the
// one it has, for a window that takes two shapes in turn (1920 x 300 and
// 300 x 1080: 1 million pixels where a cover would hold 2.5); else a frame
// buffer of its own size alone.  The bound keeps what the view holds near
// what its frames need: a window very wide, then very tall (6000 x 800 and
// 800 x 6000) takes a frame buffer of each new shape alone, at the cost of
// its first touch each turn, where a cover or a pair would hold 7.5 or 2.5
// times what one frame needs.
constexpr int64_t kHeldRatio = 2;
// A frame buffer is given back for a smaller one once it holds this many
// times the cover of the window's recent frames: a window left small (after
// a single very large frame, say) does not keep the large one.  A frame
// buffer not drawn in for kRecentFrames frames is given back.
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

// The area of the largest of the window's recent frames (pixels).
int64_t RecentLargest(const Context& c) {
    int64_t largest = 0;
    for (const auto& size : c.recent) largest = std::max(largest, Area(size));
    return largest;
}

// Makes the room for the frame read back fit the frame buffers; false when
// the system has none.
bool FitRoom(Context& c) {
    int64_t largest = 0;
    for (const FrameBuffer& b : c.buffers) largest = std::max(largest, b.Area());
    // The room for the frame read back is the view's own memory, mapped
    // ahead of the frame buffer as a window grows (kRoomAhead times what
    // the frame buffer needs: a page not yet touched holds no memory), so
    // that a window growing again finds its pages there; it is kept until
    // it holds kRoomKept times what the frame buffer needs.
    const size_t frameBytes = size_t(largest) * 4;
    const bool outgrown = c.pixels.Bytes() < frameBytes;
    if (!outgrown && c.pixels.Bytes() / kRoomKept <= frameBytes) return true;
    return c.pixels.Take(outgrown ? frameBytes * kRoomAhead : frameBytes);
}

// Makes the current context draw the window's frame of width x height into
// one of its frame buffers (see kHeldRatio), bound; false (the frame
// buffers as they were) when the driver refuses a new one.
bool FollowSize(Context& c, int width, int height, int maxSide) {
    ++c.frames;
    c.recent.push_back({width, height});
    if (c.recent.size() > kRecentFrames) c.recent.pop_front();
    const std::pair<int, int> cover = RecentCover(c);
    // The held frame buffer with the fewest pixels that holds the frame.
    int fit = -1;
    for (int i = 0; i < kFrameBuffers; ++i) {
        const FrameBuffer& b = c.buffers[i];
        if (b.Area() > 0 && width <= b.width && height <= b.height && (fit < 0 || b.Area() < c.buffers[fit].Area()))
            fit = i;
    }
    bool freed = false;
    int use = fit;
    if (fit < 0 || Area(cover) * kShrinkRatio <= c.buffers[fit].Area()) {
        // A pair keeps the frame buffer drawn in most recently, but for one
        // that holds the frame and is far too large.
        int partner = -1;
        for (int i = 0; i < kFrameBuffers; ++i)
            if (i != fit && c.buffers[i].Area() > 0 &&
                (partner < 0 || c.buffers[i].lastFrame > c.buffers[partner].lastFrame))
                partner = i;
        const int64_t partnerArea = partner >= 0 ? c.buffers[partner].Area() : 0;
        const auto ladder = [maxSide](std::pair<int, int> size) {
            return std::pair{LadderSide(size.first, maxSide), LadderSide(size.second, maxSide)};
        };
        const std::pair<int, int> own = ladder({width, height}), covering = ladder(cover);
        const int64_t allowed = RecentLargest(c) * kHeldRatio;
        const bool pair = partner >= 0 && partnerArea + Area(own) <= allowed &&
                          !(Area(covering) <= partnerArea + Area(own));
        const std::pair<int, int> wanted = pair || Area(covering) > allowed ? own : covering;
        // A frame buffer alone takes the place of the largest one held, whose
        // memory its storage can take again (StoreFrameBuffer); a pair's
        // second one the place of the other.
        int replaced = 0;
        for (int i = 0; i < kFrameBuffers; ++i)
            if (pair ? i != partner : c.buffers[i].Area() > c.buffers[replaced].Area()) replaced = i;
        const int kept = pair ? -1 : (replaced + 1) % kFrameBuffers;
        FrameBuffer& b = c.buffers[replaced];
        const std::pair<int, int> old{b.width, b.height};
        if (!StoreFrameBuffer(b, wanted.first, wanted.second)) {
            // Without even the old size back the frame buffer is empty.
            if (Area(old) == 0 || !StoreFrameBuffer(b, old.first, old.second)) {
                b.width = b.height = 0;
                if (c.current == replaced) c.current = -1;
            }
            if (c.current >= 0) glBindFramebuffer(GL_FRAMEBUFFER, c.buffers[c.current].framebuffer);
            if (c.current < 0) {
                c.pixels.Release();
                c.width = c.height = 0;
            }
            return false;
        }
        freed = Area(wanted) <= Area(old);
        if (kept >= 0 && c.buffers[kept].Area() > 0) {
            ReleaseFrameBuffer(c.buffers[kept]);
            freed = true;
        }
        use = replaced;
        c.current = -1;  // bound anew below
    }
    // A frame buffer the window left for kRecentFrames frames is given back.
    for (int i = 0; i < kFrameBuffers; ++i)
        if (i != use && c.buffers[i].Area() > 0 && c.frames - c.buffers[i].lastFrame > kRecentFrames) {
            ReleaseFrameBuffer(c.buffers[i]);
            c.current = -1;
            freed = true;
        }
    FrameBuffer& b = c.buffers[use];
    b.lastFrame = c.frames;
    if (c.current != use) {
        glBindFramebuffer(GL_FRAMEBUFFER, b.framebuffer);
        c.current = use;
        c.width = c.height = 0;  // the scissor is set anew
    }
    if (!FitRoom(c)) {
        c.width = c.height = 0;
        return false;
    }
    // The memory of a frame buffer given back, or replaced by one no
    // larger, went back to the heap, which keeps it: given back to the
    // system now, so that a window that grew large and was made small
    // again, or turned from very wide to very tall, does not hold what only
    // the old frame buffer needed.  A walk of the free lists, once such a
    // change, and no setting of the host's heap.  A frame buffer that grows
    // may take the old one's memory again, which is left to it.
    if (freed) zl::GiveBackFreeHeap();
    return true;
}

// Binds the context to the calling thread (`anew`), and makes it draw the
// window's frame into a frame buffer that holds it (FollowSize); false
// when the driver refuses.  The frame buffer holds the window up to the
// driver's largest side: a window beyond it is drawn clipped to its
// lower-left part (the top left of the window), never past what the driver
// can make.  A frame smaller than the frame buffer is drawn in its
// lower-left part: the scissor keeps the clear and the drawing to it.
bool Bind(Context& c, int width, int height, bool anew) {
    if (anew) {
        if (!OSMesaMakeCurrent(c.mesa, c.own, GL_UNSIGNED_BYTE, 1, 1)) return false;
        if (!c.buffers[0].framebuffer && !MakeFrameBuffers(c)) return false;
        if (c.current >= 0) glBindFramebuffer(GL_FRAMEBUFFER, c.buffers[c.current].framebuffer);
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
    {
        // The driver's drawing threads are started with the context.
        const zl::ThreadsStartedHereTakeNoStop noStops;
        c->mesa = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    }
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
    const FrameBuffer* const b = c->current >= 0 ? &c->buffers[c->current] : nullptr;
    *width = b ? b->width : 0;
    *height = b ? b->height : 0;
    return TRUE;
}

int64_t HeldBufferPixels() {
    const Current* const current = ThisThread();
    const Context* const c = current ? current->bound.get() : nullptr;
    if (!c) return -1;
    int64_t pixels = 0;
    for (const FrameBuffer& b : c->buffers) pixels += b.Area();
    return pixels;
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
