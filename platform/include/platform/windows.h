// The headless window system: window classes and procedures, the window
// tree, messages, painting, focus and capture, scroll bars, the clipboard,
// system metrics and colours, and input injection for tests.
//
// Names, arguments and results are those of Win32 so that code built on it
// reads like Win32 code.  Windows are 32-bit ids (2 mod 4, never equal to a
// GDI id); each belongs to the thread that created it, and its messages are
// dispatched there (see messages.h for the queue).
#pragma once

#include <functional>

#include <string>

#include "platform/gdi.h"
#include "platform/globalmem.h"
#include "platform/messages.h"

// ---------------------------------------------------------------------------
// System metrics and colours (the classic Windows scheme)
// ---------------------------------------------------------------------------
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                     SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
                     SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
                     SM_CYMENU = 15, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_MOUSEPRESENT = 19,
                     SM_CYVSCROLL = 20, SM_CXHSCROLL = 21, SM_SWAPBUTTON = 23, SM_CXMIN = 28, SM_CYMIN = 29,
                     SM_CXSIZE = 30, SM_CYSIZE = 31, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXMINTRACK = 34,
                     SM_CYMINTRACK = 35, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXICONSPACING = 38,
                     SM_CYICONSPACING = 39, SM_CMOUSEBUTTONS = 43, SM_CXEDGE = 45, SM_CYEDGE = 46,
                     SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CYSMCAPTION = 51, SM_CXMAXIMIZED = 61,
                     SM_CYMAXIMIZED = 62, SM_CXDRAG = 68, SM_CYDRAG = 69, SM_CXVIRTUALSCREEN = 78,
                     SM_CYVIRTUALSCREEN = 79, SM_CMONITORS = 80, SM_CXFIXEDFRAME = SM_CXDLGFRAME,
                     SM_CYFIXEDFRAME = SM_CYDLGFRAME, SM_CXSIZEFRAME = SM_CXFRAME, SM_CYSIZEFRAME = SM_CYFRAME;
int GetSystemMetrics(int index);

// How many GDI objects (GR_GDIOBJECTS: pens, brushes, fonts, bitmaps,
// regions, DCs; stock objects aside) or user objects (GR_USEROBJECTS:
// windows, menus, icons) this process holds; 0 for another process.
inline constexpr DWORD GR_GDIOBJECTS = 0;
inline constexpr DWORD GR_USEROBJECTS = 1;
DWORD GetGuiResources(HANDLE hProcess, DWORD uiFlags);

inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
                     COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
                     COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10,
                     COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
                     COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
                     COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
                     COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
                     COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
                     COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30, COLOR_DESKTOP = COLOR_BACKGROUND,
                     COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW,
                     COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT, COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT,
                     COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
// 0 for an index outside 0..30.
DWORD GetSysColor(int index);
// A brush of the system colour, owned by the system (DeleteObject ignores it); 0 for a bad index.
HBRUSH GetSysColorBrush(int index);

// ---------------------------------------------------------------------------
// Messages (those not in messages.h)
// ---------------------------------------------------------------------------
inline constexpr UINT WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                      WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                      WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                      WM_CLOSE = 0x0010, WM_ERASEBKGND = 0x0014, WM_SYSCOLORCHANGE = 0x0015,
                      WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C, WM_CANCELMODE = 0x001F,
                      WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024,
                      WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_DELETEITEM = 0x002D,
                      WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_COMPAREITEM = 0x0039,
                      WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E,
                      WM_NOTIFYFORMAT = 0x0055, WM_CONTEXTMENU = 0x007B, WM_STYLECHANGING = 0x007C,
                      WM_STYLECHANGED = 0x007D, WM_GETICON = 0x007F, WM_SETICON = 0x0080, WM_NCCREATE = 0x0081,
                      WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084, WM_NCPAINT = 0x0085,
                      WM_NCACTIVATE = 0x0086, WM_GETDLGCODE = 0x0087, WM_NCMOUSEMOVE = 0x00A0,
                      WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2, WM_NCLBUTTONDBLCLK = 0x00A3,
                      WM_NCRBUTTONDOWN = 0x00A4, WM_NCRBUTTONUP = 0x00A5, WM_NCMBUTTONDOWN = 0x00A7,
                      WM_KEYFIRST = 0x0100, WM_DEADCHAR = 0x0103, WM_SYSKEYUP = 0x0105, WM_KEYLAST = 0x0109,
                      WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112,
                      WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_INITMENU = 0x0116, WM_INITMENUPOPUP = 0x0117,
                      WM_MENUSELECT = 0x011F, WM_ENTERIDLE = 0x0121, WM_CTLCOLORMSGBOX = 0x0132,
                      WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134, WM_CTLCOLORBTN = 0x0135,
                      WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSCROLLBAR = 0x0137, WM_CTLCOLORSTATIC = 0x0138,
                      WM_MOUSEFIRST = 0x0200, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
                      WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
                      WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207,
                      WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
                      WM_MOUSELAST = 0x020A, WM_PARENTNOTIFY = 0x0210, WM_CAPTURECHANGED = 0x0215,
                      WM_MOUSEHOVER = 0x02A1, WM_MOUSELEAVE = 0x02A3, WM_CUT = 0x0300, WM_COPY = 0x0301,
                      WM_PASTE = 0x0302, WM_CLEAR = 0x0303, WM_UNDO = 0x0304;

inline constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2, SIZE_MAXSHOW = 3,
                        SIZE_MAXHIDE = 4;
inline constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                      SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
                      SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
inline constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                        MK_MBUTTON = 0x10;
inline constexpr int WHEEL_DELTA = 120;
inline constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                         HTHSCROLL = 6, HTVSCROLL = 7, HTBORDER = 18;
inline constexpr LRESULT MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4;
inline constexpr WPARAM SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027, WM_QUERYDRAGICON = 0x0037;
inline constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;
inline constexpr LRESULT DLGC_WANTARROWS = 0x01, DLGC_WANTTAB = 0x02, DLGC_WANTALLKEYS = 0x04,
                         DLGC_WANTMESSAGE = 0x04, DLGC_HASSETSEL = 0x08, DLGC_DEFPUSHBUTTON = 0x10,
                         DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_RADIOBUTTON = 0x40, DLGC_WANTCHARS = 0x80,
                         DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;

// Virtual keys (those not in messages.h).
inline constexpr UINT VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_CLEAR = 0x0C,
                      VK_PAUSE = 0x13, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                      VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                      VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F2 = 0x71,
                      VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F10 = 0x79, VK_F12 = 0x7B, VK_NUMLOCK = 0x90,
                      VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;

// ---------------------------------------------------------------------------
// Styles
// ---------------------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                       WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                       WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                       WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                       WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                       WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                       WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000, WS_CHILDWINDOW = WS_CHILD,
                       WS_SIZEBOX = WS_THICKFRAME,
                       WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                             WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                       WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_NOPARENTNOTIFY = 0x00000004,
                       WS_EX_TOPMOST = 0x00000008, WS_EX_TRANSPARENT = 0x00000020, WS_EX_TOOLWINDOW = 0x00000080,
                       WS_EX_WINDOWEDGE = 0x00000100, WS_EX_CLIENTEDGE = 0x00000200, WS_EX_CONTROLPARENT = 0x00010000,
                       WS_EX_STATICEDGE = 0x00020000, WS_EX_APPWINDOW = 0x00040000;
inline constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020,
                      CS_CLASSDC = 0x0040, CS_PARENTDC = 0x0080, CS_NOCLOSE = 0x0200, CS_SAVEBITS = 0x0800,
                      CS_GLOBALCLASS = 0x4000;
inline constexpr int CW_USEDEFAULT = int(0x80000000u);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = std::intptr_t (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using ATOM = WORD;
using HDWP = HANDLE;
using INT_PTR = std::intptr_t;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // a brush, or COLOR_xxx + 1
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// In-memory record: lpCreateParams and the name pointers are pointer-sized.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

// A window's bar as laid out on screen: its rectangle, the length of each
// arrow and where the thumb lies (from the bar's top or left; top == bottom
// when it shows none).  rgstate[0] holds STATE_SYSTEM_INVISIBLE for a bar not
// shown, STATE_SYSTEM_UNAVAILABLE for a disabled one.
inline constexpr int CCHILDREN_SCROLLBAR = 5;
struct SCROLLBARINFO {
    DWORD cbSize;
    RECT rcScrollBar;
    int dxyLineButton;
    int xyThumbTop;
    int xyThumbBottom;
    int reserved;
    DWORD rgstate[CCHILDREN_SCROLLBAR + 1];
};
inline constexpr LONG OBJID_VSCROLL = LONG(0xFFFFFFFB), OBJID_HSCROLL = LONG(0xFFFFFFFA);
inline constexpr DWORD STATE_SYSTEM_UNAVAILABLE = 0x1, STATE_SYSTEM_INVISIBLE = 0x8000;

// In-memory record: idFrom is pointer-sized.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// ---------------------------------------------------------------------------
// Constants for the calls below
// ---------------------------------------------------------------------------
inline constexpr int GWL_WNDPROC = -4, GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8,
                     GWL_ID = -12, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_USERDATA = -21,
                     GWLP_USERDATA = -21, DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16;
inline constexpr int GCLP_MENUNAME = -8, GCLP_HBRBACKGROUND = -10, GCLP_HCURSOR = -12, GCLP_HICON = -14,
                     GCL_CBWNDEXTRA = -18, GCL_CBCLSEXTRA = -20, GCLP_WNDPROC = -24, GCL_STYLE = -26;
inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
                      GW_CHILD = 5, GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
                     SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7,
                     SW_SHOWNA = 8, SW_RESTORE = 9, SW_SHOWDEFAULT = 10;
inline constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
                      SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040,
                      SWP_HIDEWINDOW = 0x0080, SWP_NOCOPYBITS = 0x0100, SWP_NOOWNERZORDER = 0x0200,
                      SWP_NOSENDCHANGING = 0x0400, SWP_DEFERERASE = 0x2000, SWP_ASYNCWINDOWPOS = 0x4000;
inline constexpr HWND HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = 0xFFFFFFFFu, HWND_NOTOPMOST = 0xFFFFFFFEu,
                      HWND_MESSAGE = 0xFFFFFFFDu;
inline constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004,
                      RDW_VALIDATE = 0x0008, RDW_NOINTERNALPAINT = 0x0010, RDW_NOERASE = 0x0020,
                      RDW_NOCHILDREN = 0x0040, RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100,
                      RDW_ERASENOW = 0x0200, RDW_FRAME = 0x0400, RDW_NOFRAME = 0x0800;
inline constexpr UINT SW_SCROLLCHILDREN = 0x0001, SW_INVALIDATE = 0x0002, SW_ERASE = 0x0004;
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                      SIF_TRACKPOS = 0x10, SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
inline constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LEFT = 1, ESB_DISABLE_UP = 1, ESB_DISABLE_RIGHT = 2,
                      ESB_DISABLE_DOWN = 2, ESB_DISABLE_BOTH = 3;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
inline constexpr UINT MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                      MB_RETRYCANCEL = 5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                      MB_ICONINFORMATION = 0x40, MB_TYPEMASK = 0xF, MB_ICONMASK = 0xF0, MB_TASKMODAL = 0x2000,
                      MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000, MB_DEFBUTTON1 = 0, MB_DEFBUTTON2 = 0x100,
                      MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00;
inline constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_UNICODETEXT = 13;
inline constexpr UINT CWP_ALL = 0, CWP_SKIPINVISIBLE = 1, CWP_SKIPDISABLED = 2, CWP_SKIPTRANSPARENT = 4;

// Declared by both windows.h and module.h, as each may be included alone.
#ifndef ZL_MAKEINTRESOURCEA_DECLARED
#define ZL_MAKEINTRESOURCEA_DECLARED
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(ULONG_PTR(id)); }
#endif
inline bool IS_INTRESOURCE(LPCSTR p) { return (ULONG_PTR(p) >> 16) == 0; }
// Cursor and icon resource ids.
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512), IDC_IBEAM = MAKEINTRESOURCEA(32513),
                    IDC_WAIT = MAKEINTRESOURCEA(32514), IDC_CROSS = MAKEINTRESOURCEA(32515),
                    IDC_UPARROW = MAKEINTRESOURCEA(32516), IDC_SIZENWSE = MAKEINTRESOURCEA(32642),
                    IDC_SIZENESW = MAKEINTRESOURCEA(32643), IDC_SIZEWE = MAKEINTRESOURCEA(32644),
                    IDC_SIZENS = MAKEINTRESOURCEA(32645), IDC_SIZEALL = MAKEINTRESOURCEA(32646),
                    IDC_NO = MAKEINTRESOURCEA(32648), IDC_HAND = MAKEINTRESOURCEA(32649),
                    IDC_APPSTARTING = MAKEINTRESOURCEA(32650), IDI_APPLICATION = MAKEINTRESOURCEA(32512);

// ---------------------------------------------------------------------------
// Classes and windows
// ---------------------------------------------------------------------------
// Class names compare without regard to case.  A class is looked up by name
// for the given instance first, then among global and system classes.
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE hInstance);
BOOL GetClassInfoA(HINSTANCE hInstance, LPCSTR className, WNDCLASSA* wc);
BOOL GetClassInfoExA(HINSTANCE hInstance, LPCSTR className, WNDCLASSEXA* wc);
int GetClassNameA(HWND hwnd, LPSTR name, int maxCount);
ULONG_PTR GetClassLongPtrA(HWND hwnd, int index);
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);

// Creation: WM_NCCREATE (0 fails the creation), WM_CREATE (-1 fails it), then
// WM_SIZE and WM_MOVE, then WM_SHOWWINDOW when WS_VISIBLE was asked for.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE hInstance, LPVOID param);
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menuOrId, HINSTANCE hInstance, LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menuOrId, hInstance, param);
}
// WM_DESTROY goes to the window and then to its descendants (parents first);
// WM_NCDESTROY goes to the descendants first and the window last.
BOOL DestroyWindow(HWND hwnd);

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Same thread: the window procedure runs at once.  Another thread: the call
// is queued to the window's thread and waited for (the caller keeps running
// calls sent to it meanwhile).  0 for a window that does not exist.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hwnd, msg, wParam, lParam);
}
inline BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(hwnd, msg, wParam, lParam);
}
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageA(msg); }
inline BOOL GetMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi) { return GetMessageA(msg, hwnd, lo, hi); }
inline BOOL PeekMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
    return PeekMessageA(msg, hwnd, lo, hi, remove);
}
BOOL InSendMessage();

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
inline LONG_PTR GetWindowLongPtr(HWND hwnd, int index) { return GetWindowLongPtrA(hwnd, index); }
inline LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtrA(hwnd, index, value); }
inline LONG GetWindowLong(HWND hwnd, int index) { return GetWindowLongA(hwnd, index); }
inline LONG SetWindowLong(HWND hwnd, int index, LONG value) { return SetWindowLongA(hwnd, index, value); }
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value);
HANDLE GetPropA(HWND hwnd, LPCSTR name);
HANDLE RemovePropA(HWND hwnd, LPCSTR name);

BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);  // WS_VISIBLE on the window and every ancestor
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND GetParent(HWND hwnd);  // the parent of a child, the owner of a top-level window
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);
HWND GetDesktopWindow();
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);  // depth first, in z-order
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);

BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
int GetWindowTextLengthA(HWND hwnd);
inline BOOL SetWindowText(HWND hwnd, LPCSTR text) { return SetWindowTextA(hwnd, text); }
inline int GetWindowText(HWND hwnd, LPSTR text, int maxCount) { return GetWindowTextA(hwnd, text, maxCount); }

// Visibility and enabling send WM_SHOWWINDOW / WM_ENABLE only on a real change.
BOOL ShowWindow(HWND hwnd, int cmd);  // nonzero when the window was visible before
BOOL EnableWindow(HWND hwnd, BOOL enable);  // nonzero when the window was disabled before

// Geometry.  A child's position is in its parent's client coordinates; a
// top-level window's in screen coordinates.  The frame is WS_BORDER 1 pixel,
// WS_DLGFRAME 3, WS_THICKFRAME 4, WS_EX_CLIENTEDGE 2 more, WS_EX_STATICEDGE 1
// more, a caption SM_CYCAPTION and each scroll bar SM_CXVSCROLL / SM_CYHSCROLL.
BOOL GetWindowRect(HWND hwnd, RECT* rc);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rc);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);  // MAKELONG(dx, dy) of the shift
BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL menu, DWORD exStyle);
HWND WindowFromPoint(POINT pt);  // the deepest visible, enabled window at a screen point
HWND ChildWindowFromPoint(HWND parent, POINT pt);  // parent client coordinates; immediate children
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags);
// Sends WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED; DefWindowProcA turns
// the latter into WM_MOVE and WM_SIZE.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

// Painting.  The update region lives in client coordinates; WM_PAINT is
// synthesised by the queue of the window's thread while it is not empty.
BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase);  // hwnd 0: every window
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rc);
BOOL ValidateRgn(HWND hwnd, HRGN rgn);
BOOL UpdateWindow(HWND hwnd);  // paints the window and then its children now
BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);        // client area; hwnd 0: the screen
HDC GetWindowDC(HWND hwnd);  // the whole window rectangle
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags);

// Focus, activation, capture (messages as Win32 sends them).
HWND SetFocus(HWND hwnd);  // returns the window that had the focus
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Keyboard and mouse state, as the injected input left it.
SHORT GetKeyState(int vk);       // high bit: down; low bit: toggled
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE* state);  // 256 bytes
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
UINT GetDoubleClickTime();  // 500 ms

// Timers: SetTimer/KillTimer are in messages.h.

// Caret (state only: the headless screen shows no caret).
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* pt);
UINT GetCaretBlinkTime();

// Cursors and icons: stand-in handles that remember their resource id.
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR name);
HICON LoadIconA(HINSTANCE hInstance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous cursor
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);
BOOL DestroyIcon(HICON icon);
int ShowCursor(BOOL show);

// Clipboard: one process-wide clipboard.  SetClipboardData takes ownership
// of a global memory block; CF_TEXT is NUL-terminated Windows-1251 text,
// CF_UNICODETEXT NUL-terminated UTF-16, and either is made from the other
// when only that one was set.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();

// Scroll bars of a window (SB_HORZ, SB_VERT) or of a scroll-bar control
// (SB_CTL).  The position is clamped to [nMin, nMax - max(nPage, 1) + 1] and
// the page to [0, nMax - nMin + 1].  A window bar is shown while its range
// exceeds its page and hidden otherwise (disabled instead with
// SIF_DISABLENOSCROLL).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw);  // the new position
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
BOOL GetScrollBarInfo(HWND hwnd, LONG idObject, SCROLLBARINFO* sbi);  // OBJID_VSCROLL, OBJID_HSCROLL
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);  // the previous position
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

// Dialogs: "#32770" windows run a DLGPROC through DefDlgProcA.
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL EndDialog(HWND hwnd, INT_PTR result);
// The dialog keyboard interface for a message of `dialog` or of a window
// inside it: Tab and Shift+Tab move the focus through the WS_TABSTOP controls
// (visible and enabled, inside WS_EX_CONTROLPARENT children too), selecting
// the whole text of a control that answers DLGC_HASSETSEL; Return is
// WM_COMMAND of the default button (the focused push button, else the
// BS_DEFPUSHBUTTON one, else IDOK), Escape WM_COMMAND IDCANCEL; the arrow
// keys move the focus within the control's group (checking an automatic
// option button); a control's mnemonic (the character after '&' in its text)
// typed with Alt, or alone when the focused control wants no characters,
// presses a button or focuses the control after a label.  A control whose
// WM_GETDLGCODE wants the key (DLGC_WANTTAB, DLGC_WANTARROWS,
// DLGC_WANTCHARS, DLGC_WANTALLKEYS) keeps it, and a window that answers no
// dialog code at all keeps its characters and arrow keys.  Every other
// message of the dialog is translated and dispatched.
// FALSE (nothing done) for a message of another window.
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND dialog, MSG* msg) { return IsDialogMessageA(dialog, msg); }
// The WS_TABSTOP control after (or, previous, before) `control` in the
// dialog's tab order, wrapping; the first (last) with no control given.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The visible, enabled control after (or, previous, before) `control` in its
// group (from a WS_GROUP control up to the next one), wrapping within it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL MessageBeep(UINT type);

// Names without the "A" suffix, as code written for ANSI builds uses them.
using WNDCLASS = WNDCLASSA;
using WNDCLASSEX = WNDCLASSEXA;
using CREATESTRUCT = CREATESTRUCTA;
inline ATOM RegisterClass(const WNDCLASSA* wc) { return RegisterClassA(wc); }
inline ATOM RegisterClassEx(const WNDCLASSEXA* wc) { return RegisterClassExA(wc); }
inline BOOL UnregisterClass(LPCSTR name, HINSTANCE inst) { return UnregisterClassA(name, inst); }
inline BOOL GetClassInfo(HINSTANCE inst, LPCSTR name, WNDCLASSA* wc) { return GetClassInfoA(inst, name, wc); }
inline BOOL GetClassInfoEx(HINSTANCE inst, LPCSTR name, WNDCLASSEXA* wc) { return GetClassInfoExA(inst, name, wc); }
inline int GetClassName(HWND hwnd, LPSTR name, int max) { return GetClassNameA(hwnd, name, max); }
inline HWND CreateWindowEx(DWORD exStyle, LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h,
                           HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    return CreateWindowExA(exStyle, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
inline HWND CreateWindow(LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h, HWND parent, HMENU menu,
                         HINSTANCE inst, LPVOID param) {
    return CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
inline LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }
inline LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return CallWindowProcA(proc, hwnd, msg, wp, lp);
}
inline LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProcA(hwnd, msg, wp, lp); }
inline int GetWindowTextLength(HWND hwnd) { return GetWindowTextLengthA(hwnd); }
inline HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) { return LoadCursorA(inst, name); }
inline HICON LoadIcon(HINSTANCE inst, LPCSTR name) { return LoadIconA(inst, name); }
inline HWND FindWindow(LPCSTR cls, LPCSTR name) { return FindWindowA(cls, name); }
inline LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    return SendDlgItemMessageA(dlg, id, msg, wp, lp);
}
inline BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text) { return SetDlgItemTextA(dlg, id, text); }
inline UINT GetDlgItemText(HWND dlg, int id, LPSTR text, int max) { return GetDlgItemTextA(dlg, id, text, max); }
inline BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value) { return SetPropA(hwnd, name, value); }
inline HANDLE GetProp(HWND hwnd, LPCSTR name) { return GetPropA(hwnd, name); }
inline HANDLE RemoveProp(HWND hwnd, LPCSTR name) { return RemovePropA(hwnd, name); }
inline ULONG_PTR GetClassLongPtr(HWND hwnd, int index) { return GetClassLongPtrA(hwnd, index); }
inline ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) { return SetClassLongPtrA(hwnd, index, value); }
inline BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return SendNotifyMessageA(hwnd, msg, wp, lp); }

// Icons: a colour image and a monochrome mask of one size.  DrawIcon leaves
// the pixels where the mask is 1 and sets the others from the colour image
// (AND with the mask, then XOR with the colour), as Win32 does.  The icon
// keeps copies of the bitmaps; a handle that LoadIconA gave (a cursor id)
// draws nothing.  WM_SETICON (ICON_BIG, ICON_SMALL) keeps a window's icons
// for WM_GETICON; a minimised window has no frame and is
// SM_CXICONSPACING x SM_CYICONSPACING.
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// Menus: lists of items (text, command id, flags).  A window with
// WS_SYSMENU has a system menu (Restore, Minimize, a separator, Close);
// GetSystemMenu(hwnd, TRUE) puts it back as it was.  DefWindowProcA carries
// out SC_MINIMIZE, SC_RESTORE and SC_CLOSE.  A separator's id is 0.
inline constexpr UINT MF_STRING = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_BYCOMMAND = 0x0000,
                      MF_BYPOSITION = 0x0400, MF_SEPARATOR = 0x0800;
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
int GetMenuItemCount(HMENU menu);         // -1 for a handle that is no menu
UINT GetMenuItemID(HMENU menu, int pos);  // 0xFFFFFFFF past the end
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int max, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // its flags, 0xFFFFFFFF when missing

// The message box: a modal dialog captioned `caption` ("Error" when null)
// with the icon of the MB_ICON style, the text and the buttons of the MB_
// type (the default one, which has the focus, by MB_DEFBUTTON1 to 3); answers the id of the button pressed (IDOK,
// IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO), or 0 when it cannot be
// shown.  MB_TOPMOST makes it WS_EX_TOPMOST.  It is modal to its owner's
// frame; owned by nothing (0), to its task: every top-level window of the
// thread is disabled while it is up (MB_TASKMODAL is what such a box is).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace zl {

// Test seam: called with each message box once it is shown, from its modal
// loop, after the input queued before the box came (a test reads it and
// posts WM_COMMAND with a button's id).
// Null removes it.
void SetMessageBoxHook(std::function<void(HWND box)> hook);

// The lParam of WM_SETFOCUS when the focus is given back to a window that had
// it before a modal window (a box) took it, rather than moved there by the
// user or the program: the window goes on where it was (a caret and
// selection kept) instead of acting as on a new arrival (selecting all).
inline constexpr LPARAM kFocusGivenBack = 1;
// SetFocus whose WM_SETFOCUS says kFocusGivenBack.
HWND GiveFocusBack(HWND hwnd);
// Calls of MessageBeep so far in the process (a test sees input refused).
unsigned MessageBeeps();

// Registers a predefined (system) class, replacing an earlier one of the same
// name; every instance finds it.  "Static", "Button", "Edit", "ComboBox",
// "ListBox", "ScrollBar", "SysTreeView32", "SysTabControl32" and
// "msctls_progress32" start as stubs with DefWindowProcA (a control
// implementation replaces its stub); "AtlAxWin7" hosts controls (olectl.h).
ATOM RegisterSystemClass(const WNDCLASSA& wc);

// Makes a "#32770" dialog window (hidden) whose DefDlgProcA calls `proc`, and
// sends it WM_INITDIALOG with `param`.  rc: the window rectangle.
HWND CreateDialogWindow(HWND owner, DLGPROC proc, LPARAM param, const RECT& rc, DWORD style, LPCSTR title);
// Which windows a modal window keeps from the user: its owner (kOwner); or,
// for a box owned by nothing, which is modal to its task (kThread), every
// top-level window of the calling thread.
enum class ModalScope { kOwner, kThread };
// Runs the window modally (DialogBox-style): the owner (or, for kThread and
// no owner, every enabled top-level window of the thread) is disabled, the
// window shown with its first tab stop focused, and messages run through the
// dialog keys (IsDialogMessageA) and dispatched until EndDialog is called for
// it (or it is destroyed, or WM_QUIT arrives, which is posted again).  The
// windows it disabled are then enabled, and the window the user worked in
// last that can take the activation (shown, enabled, alive) takes it back:
// not the owner when the user was typing in another window, and when a box
// still up keeps that window disabled, that box; the same holds when the
// window was destroyed inside its loop while active.  The window is then
// destroyed and the EndDialog result returned (-1 when the window ended
// without EndDialog); the window that had the focus when the dialog was made
// (CreateDialogWindow) gets it back when it still takes keys and the
// activation left the focus with its frame (given back: kFocusGivenBack); a
// window of a frame the loop disabled that asked for the focus while the
// loop ran (refused, its frame disabled, itself enabled) gets it instead,
// once the frame is enabled again, while it is still there; so does a window
// outside the box that asked for it while handling input typed for it before
// the box came (a key, a press, a wheel notch, which the loop dispatches to
// it): the box keeps the focus and the activation meanwhile, whoever owns
// it, so that the user's next keys reach the box.  A window that asked for
// the focus so has it when the loop ends, its frame activated (a frame the
// loop kept disabled included), as without the box; else the frame such a
// press clicked is activated.  A window outside the box that the program
// activates while the box is up does not count as the one the user worked
// in; a box around this one keeps what was asked for outside it until it
// ends in turn, and one that goes with this one (their owner closed under
// them) gives the activation and the focus when its own loop ends, right
// after this one's.
// `focus`, a control of the window (a message box's default button), takes
// the focus once the window is shown, wherever the focus went while the
// window was built (a window that lost it may have taken it back); 0: the
// control that has it inside the window keeps it, else the first tab stop
// takes it.
INT_PTR RunModalLoop(HWND hwnd, HWND focus = 0, ModalScope scope = ModalScope::kOwner);
// True when the window lies in the window of a modal loop running on the
// calling thread (a box), or in a window that one owns.
bool InModalWindow(HWND hwnd);

// Dispatches every message now pending on the calling thread's queue
// (TranslateMessage + DispatchMessageA, paint messages included), as the
// loop running on the thread would: inside a modal loop, through its
// dialog keys.
void PumpMessages();

// Test input.  Points are client coordinates of `hwnd`; the messages go to
// the deepest enabled visible window under the point, or to the capture
// window when one is set, and are posted to that window's thread (and
// dispatched at once when that is the calling thread).  Coordinates in mouse
// messages are signed.  Without capture, WM_SETCURSOR (hit-test code and
// mouse message in lParam) is sent before each mouse message; DefWindowProcA
// lets the parent answer first, then sets the class cursor in the client
// area.  A point on a window's frame or scroll bar (by
// WM_NCHITTEST) gives the WM_NCxxx messages with screen coordinates instead,
// and DefWindowProcA turns a press on a scroll bar into WM_VSCROLL/WM_HSCROLL
// (arrow: SB_LINEUP/DOWN, track: SB_PAGEUP/DOWN, thumb: SB_THUMBTRACK then
// SB_THUMBPOSITION at the current position), each followed by SB_ENDSCROLL.  A second button press within GetDoubleClickTime and
// SM_CXDOUBLECLK of the first, on a window whose class has CS_DBLCLKS, becomes
// WM_xBUTTONDBLCLK, as on Windows.  Keys go to the focus window.
namespace input {
enum class Button { Left, Right, Middle };
void MoveTo(HWND hwnd, int x, int y);
void Press(HWND hwnd, int x, int y, Button button = Button::Left);
void Release(HWND hwnd, int x, int y, Button button = Button::Left);
void Click(HWND hwnd, int x, int y, Button button = Button::Left);
void DoubleClick(HWND hwnd, int x, int y, Button button = Button::Left);
void Drag(HWND hwnd, int x0, int y0, int x1, int y1, int steps = 4, Button button = Button::Left);
void Wheel(HWND hwnd, int x, int y, int delta);
void KeyDown(UINT vk);
void KeyUp(UINT vk);
void Key(UINT vk);                    // down then up
void Chars(const std::string& ansi);  // WM_CHAR for each byte
// Forgets pressed keys, buttons and the double-click history.
void Reset();
}  // namespace input

}  // namespace zl
