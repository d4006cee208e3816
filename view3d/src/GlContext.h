// The 3D view's stand-in for WGL: a rendering context over a window is an
// off-screen OSMesa context (RGBA, 24 depth bits, 8 stencil bits) that draws
// into a frame buffer object of the window's client size; SwapBuffers reads
// that frame back and copies it into the window's device context through
// GDI.  There is one pixel format (double-buffered RGBA with depth and
// stencil).  Handles are 32-bit ids.
//
// Failure points: "wgl.choose" (no pixel format), "wgl.stencil" (the format
// is described without a stencil buffer), "wgl.create" (no context),
// "wgl.buffer" (the driver refuses a frame buffer of a new size).
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/wintypes.h"

namespace view3d {

using HGLRC = DWORD;

inline constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr BYTE PFD_MAIN_PLANE = 0;

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift, cAlphaBits, cAlphaShift;
    BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd);
int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd);
HGLRC wglCreateContext(HDC hdc);
// Binds the context to the calling thread with a frame buffer of the DC's
// window client size (a DC without a window: its surface size; a window
// without an area yet: one pixel, until FollowWindowSize meets it sized).
// 0 and 0 unbind.
BOOL wglMakeCurrent(HDC hdc, HGLRC context);
// A window's own framebuffer follows the window's size; the frame buffer is
// made to: when the current DC's window outgrows the frame buffers it has,
// it takes one covering the widest and the tallest of its recent frames, or
// for a window that takes two shapes in turn one of its own size beside the
// one it has - while that holds at most twice the pixels of the largest of
// those frames - or else one of its own size alone; a frame buffer far
// larger than the window's recent frames need, or left for a few frames,
// is given back.  The window's frame is the frame buffer's lower-left part.
// The driver's context stays, with all its GL state.  A window wider or
// taller than the driver draws is drawn clipped to what it can.  Call once a
// frame.  FALSE when nothing is current, the window has no area, or the
// driver refused a new frame buffer (those held stay, unless it refuses
// even the old size back).
BOOL FollowWindowSize();
// The width and height in pixels of the current context's frame buffer
// (the window's frame is its lower-left part); FALSE when nothing is
// current.
BOOL CurrentBufferSize(int* width, int* height);
// The pixels of all the frame buffers the current context holds (the one
// drawn into and one kept beside it); -1 when nothing is current.
int64_t HeldBufferPixels();
BOOL wglDeleteContext(HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// Copies the current context's buffer into the DC (rows flipped, RGBA to BGR);
// a window's DC is taken afresh, so that a resized window shows the frame.
BOOL SwapBuffers(HDC hdc);
// The renderer's name ("llvmpipe ..."), for reports.
const char* GlRendererName();

}  // namespace view3d
