// Common-control pieces the toolkit draws with: image lists.
//
// An image list holds images of one size side by side in a colour bitmap,
// with an optional monochrome mask (1 = transparent) when made with
// ILC_MASK.  Handles are 32-bit ids in the kernel handle table.
#pragma once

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

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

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
