// The 3D view's stand-in for WGL: a rendering context over a window is an
// off-screen OSMesa context (RGBA, 24 depth bits, 8 stencil bits) drawing
// into a buffer of the window's client size; SwapBuffers copies that buffer
// into the window's device context through GDI.  There is one pixel format
// (double-buffered RGBA with depth and stencil).  Handles are 32-bit ids.
//
// Failure points: "wgl.choose" (no pixel format), "wgl.stencil" (the format
// is described without a stencil buffer), "wgl.create" (no context).
#pragma once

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
// Binds the context to the calling thread with a buffer of the DC's window
// client size (a DC without a window: its surface size; a window without an
// area yet: one pixel, until FollowWindowSize meets it sized).  0 and 0 unbind.
BOOL wglMakeCurrent(HDC hdc, HGLRC context);
// A window's own framebuffer follows the window's size; the off-screen
// buffer is made to: when the current DC's window outgrows the buffer, or
// its last few frames all needed much less of it, the context gets a buffer
// for the window's recent sizes (the widest and the tallest of them, unless
// that is much more than any one of them needed).  A buffer of another size
// is bound on a driver context started afresh, so that the driver gives back
// all it held for the old one: the GL state set before is gone then, and
// TakeContextRenewal says so.  A window wider or taller than the driver
// draws is drawn clipped to what it can.  Call once a frame.  FALSE when
// nothing is current, the window has no area, or the driver refused a new
// buffer (the old one stays).
BOOL FollowWindowSize();
// TRUE once after the current context was started afresh by wglMakeCurrent
// or FollowWindowSize (its GL state back at the defaults): the owner sets
// its lasting state (enabled features, textures) again before drawing.
BOOL TakeContextRenewal();
// The width and height in pixels of the current context's off-screen
// buffer (the window's frame is its lower-left part); FALSE when nothing is
// current.
BOOL CurrentBufferSize(int* width, int* height);
BOOL wglDeleteContext(HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// Copies the current context's buffer into the DC (rows flipped, RGBA to BGR);
// a window's DC is taken afresh, so that a resized window shows the frame.
BOOL SwapBuffers(HDC hdc);
// The renderer's name ("llvmpipe ..."), for reports.
const char* GlRendererName();

}  // namespace view3d
