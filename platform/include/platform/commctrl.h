// The common controls the toolkit relies on: image lists, and at message
// level the combo box ("ComboBox"), the single-line edit control ("Edit"),
// the list box ("ListBox"), the tab control ("SysTabControl32") and the tree
// view ("SysTreeView32");
// and the plain controls of dialogs: the static text ("Static"), the push
// button, check box, option button and group box ("Button") and the
// progress bar ("msctls_progress32").
//
// An image list holds images of one size side by side in a colour bitmap,
// with an optional monochrome mask (1 = transparent) when made with
// ILC_MASK.  Handles are 32-bit ids in the kernel handle table.
//
// Each control answers the messages below with Win32's results and sends its
// parent the notifications Win32 sends (WM_COMMAND with CBN_ / EN_ codes,
// WM_NOTIFY with TCN_ / TVN_ / NM_ codes).  They paint plainly (face, text,
// selection) so that a surface saved as PNG shows their state.
// InitCommonControls installs them in place of the window system's stubs;
// it is idempotent and safe to call from any thread.
#pragma once

#include <string>

#include "platform/windows.h"

using HIMAGELIST = HANDLE;

inline constexpr UINT ILC_COLOR = 0x0000, ILC_MASK = 0x0001, ILC_COLOR4 = 0x0004, ILC_COLOR8 = 0x0008,
                      ILC_COLOR16 = 0x0010, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_MASK = 0x0010;

struct IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;  // the image's place in hbmImage
};

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the images of a bitmap as wide as a multiple of cx; returns the index of the first, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, the mask made from the pixels of colour `maskColor`.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
BOOL ImageList_Remove(HIMAGELIST list, int index);  // -1: all
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);
// ILD_NORMAL / ILD_TRANSPARENT: masked pixels leave the destination alone
// (with a mask); ILD_MASK draws the mask.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);

void InitCommonControls();
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

// ---------------------------------------------------------------------------
// Combo box
// ---------------------------------------------------------------------------
inline constexpr DWORD CBS_SIMPLE = 0x0001, CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003,
                       CBS_OWNERDRAWFIXED = 0x0010, CBS_OWNERDRAWVARIABLE = 0x0020, CBS_AUTOHSCROLL = 0x0040,
                       CBS_SORT = 0x0100, CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
                      CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
                      CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A,
                      CB_RESETCONTENT = 0x014B, CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D,
                      CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_FINDSTRINGEXACT = 0x0158,
                      CB_GETDROPPEDSTATE = 0x0157, CB_SETHORIZONTALEXTENT = 0x015E,
                      CB_GETHORIZONTALEXTENT = 0x015D, CB_GETDROPPEDCONTROLRECT = 0x0152;
inline constexpr LRESULT CB_ERR = -1, CB_ERRSPACE = -2;
inline constexpr WORD CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
                      CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9,
                      CBN_SELENDCANCEL = 10;

// Owner drawing (WM_DRAWITEM); itemData and the handles widen to pointer size.
inline constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 1, ODS_GRAYED = 2, ODS_DISABLED = 4, ODS_CHECKED = 8, ODS_FOCUS = 16;
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};

// ---------------------------------------------------------------------------
// List box (single selection)
// ---------------------------------------------------------------------------
inline constexpr DWORD LBS_NOTIFY = 0x0001, LBS_SORT = 0x0002;
inline constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
                      LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187, LB_GETCURSEL = 0x0188,
                      LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C,
                      LB_GETTOPINDEX = 0x018E, LB_FINDSTRING = 0x018F, LB_SETTOPINDEX = 0x0197,
                      LB_GETITEMRECT = 0x0198, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A,
                      LB_GETITEMHEIGHT = 0x01A1, LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;

// ---------------------------------------------------------------------------
// Edit control (single line)
// ---------------------------------------------------------------------------
inline constexpr DWORD ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_PASSWORD = 0x0020,
                       ES_AUTOHSCROLL = 0x0080, ES_READONLY = 0x0800;
inline constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5,
                      EM_REPLACESEL = 0x00C2;
inline constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400;

// ---------------------------------------------------------------------------
// Static text and buttons
// ---------------------------------------------------------------------------
// A static child window draws its text on the button face (wrapped, left,
// centred or right); a top-level one is a host's bare frame and draws only
// its background.  A button draws by its type: a raised push button with its
// caption centred, a square check box or a round option button with its mark
// centred on the height of the control and its caption beside it, or a group
// box.  A click (mouse release inside, BM_CLICK, or the space key) toggles
// an automatic check box, checks an automatic option button and clears the
// automatic option buttons of its group (up to the next WS_GROUP sibling),
// then sends BN_CLICKED to the parent.
inline constexpr DWORD SS_LEFT = 0x0000, SS_CENTER = 0x0001, SS_RIGHT = 0x0002, SS_TYPEMASK = 0x001F,
                      SS_NOPREFIX = 0x0080;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000, BS_DEFPUSHBUTTON = 0x0001, BS_CHECKBOX = 0x0002,
                       BS_AUTOCHECKBOX = 0x0003, BS_RADIOBUTTON = 0x0004, BS_GROUPBOX = 0x0007,
                       BS_AUTORADIOBUTTON = 0x0009, BS_TYPEMASK = 0x000F;
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
                      BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1;
inline constexpr LRESULT BST_PUSHED = 0x0004, BST_FOCUS = 0x0008;
inline constexpr WORD BN_CLICKED = 0;
// Side of the square of a check box and of the circle of an option button.
inline constexpr int kButtonMarkSize = 13;

// ---------------------------------------------------------------------------
// Progress bar
// ---------------------------------------------------------------------------
// Range 0 to 100 and step 10 at first; PBM_STEPIT past the upper end starts
// again at the lower one.  The bar fills the part of its sunken frame given
// by the position within the range in COLOR_HIGHLIGHT.
inline constexpr UINT PBM_SETRANGE = 0x0401, PBM_SETPOS = 0x0402, PBM_DELTAPOS = 0x0403, PBM_SETSTEP = 0x0404,
                      PBM_STEPIT = 0x0405, PBM_SETRANGE32 = 0x0406, PBM_GETRANGE = 0x0407, PBM_GETPOS = 0x0408;
struct PBRANGE {
    int iLow;
    int iHigh;
};

// ---------------------------------------------------------------------------
// Tab control
// ---------------------------------------------------------------------------
inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMA = TCM_FIRST + 5, TCM_SETITEMA = TCM_FIRST + 6,
                      TCM_INSERTITEMA = TCM_FIRST + 7, TCM_DELETEITEM = TCM_FIRST + 8,
                      TCM_DELETEALLITEMS = TCM_FIRST + 9, TCM_GETITEMRECT = TCM_FIRST + 10,
                      TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12, TCM_HITTEST = TCM_FIRST + 13,
                      TCM_ADJUSTRECT = TCM_FIRST + 40, TCM_GETCURFOCUS = TCM_FIRST + 47,
                      TCM_SETCURFOCUS = TCM_FIRST + 48;
inline constexpr UINT TCM_INSERTITEM = TCM_INSERTITEMA, TCM_GETITEM = TCM_GETITEMA, TCM_SETITEM = TCM_SETITEMA;
inline constexpr UINT TCIF_TEXT = 0x0001, TCIF_IMAGE = 0x0002, TCIF_PARAM = 0x0008;
// In-memory record: the text pointer and lParam are pointer-sized.
struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using TCITEM = TCITEMA;
inline constexpr UINT TCN_FIRST = UINT(-550);
inline constexpr UINT TCN_KEYDOWN = TCN_FIRST - 0, TCN_SELCHANGE = TCN_FIRST - 1, TCN_SELCHANGING = TCN_FIRST - 2;
struct NMTCKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
// Height of the tab strip of the stand-in (above the display area).
inline constexpr int kTabStripHeight = 22;

// ---------------------------------------------------------------------------
// Tree view
// ---------------------------------------------------------------------------
inline constexpr DWORD TVS_HASBUTTONS = 0x0001, TVS_HASLINES = 0x0002, TVS_LINESATROOT = 0x0004,
                       TVS_SHOWSELALWAYS = 0x0020;
inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0, TVM_DELETEITEM = TV_FIRST + 1, TVM_EXPAND = TV_FIRST + 2,
                      TVM_GETCOUNT = TV_FIRST + 5, TVM_GETINDENT = TV_FIRST + 6, TVM_SETINDENT = TV_FIRST + 7,
                      TVM_GETNEXTITEM = TV_FIRST + 10, TVM_SELECTITEM = TV_FIRST + 11,
                      TVM_GETITEMA = TV_FIRST + 12, TVM_SETITEMA = TV_FIRST + 13;
inline constexpr UINT TVM_INSERTITEM = TVM_INSERTITEMA, TVM_GETITEM = TVM_GETITEMA, TVM_SETITEM = TVM_SETITEMA;
using HTREEITEM = ULONG_PTR;
inline constexpr HTREEITEM TVI_ROOT = HTREEITEM(-0x10000), TVI_FIRST = HTREEITEM(-0x0FFFF),
                           TVI_LAST = HTREEITEM(-0x0FFFE);
inline constexpr UINT TVIF_TEXT = 0x0001, TVIF_PARAM = 0x0004, TVIF_STATE = 0x0008, TVIF_HANDLE = 0x0010,
                      TVIF_CHILDREN = 0x0040;
inline constexpr UINT TVGN_ROOT = 0x0000, TVGN_NEXT = 0x0001, TVGN_PREVIOUS = 0x0002, TVGN_PARENT = 0x0003,
                      TVGN_CHILD = 0x0004, TVGN_CARET = 0x0009;
inline constexpr UINT TVE_COLLAPSE = 0x0001, TVE_EXPAND = 0x0002, TVE_TOGGLE = 0x0003;
inline constexpr UINT TVIS_SELECTED = 0x0002, TVIS_EXPANDED = 0x0020;
// In-memory record: the handle, text pointer and lParam are pointer-sized.
struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
using TVITEM = TVITEMA;
struct TVINSERTSTRUCTA {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMA item;
};
using TVINSERTSTRUCT = TVINSERTSTRUCTA;
inline constexpr UINT TVN_FIRST = UINT(-400);
inline constexpr UINT TVN_SELCHANGEDA = TVN_FIRST - 2, TVN_ITEMEXPANDEDA = TVN_FIRST - 6;
struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};

// Common notification codes.
inline constexpr UINT NM_FIRST = 0;
inline constexpr UINT NM_CLICK = NM_FIRST - 2, NM_DBLCLK = NM_FIRST - 3, NM_RETURN = NM_FIRST - 4,
                      NM_SETFOCUS = NM_FIRST - 7, NM_KILLFOCUS = NM_FIRST - 8, NM_KEYDOWN = NM_FIRST - 15;
struct NMKEY {
    NMHDR hdr;
    UINT nVKey;
    UINT uFlags;
};
