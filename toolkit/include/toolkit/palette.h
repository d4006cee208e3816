// The toolkit palette and the palette drawing helpers.
//
// ToolkitPalette is the module-wide table of 20 colours by which toolkit
// components paint; the host replaces it with its own scheme.  The drawing
// helpers are the small GDI routines that paint with palette or explicit
// colours.  Every helper does nothing for a null device context, and every
// palette index is checked: an index outside 0..19 draws nothing.
#pragma once

#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/windows.h"

namespace toolkit {

inline constexpr int kPaletteSize = 20;

// The module's palette (0x00BBGGRR values).  Reset by ResetToolkitPalette.
extern COLORREF ToolkitPalette[kPaletteSize];

// Puts back the initial colours: the 16 basic colours, then black, grey,
// medium grey and cream.
void ResetToolkitPalette();

// True for an index that addresses the palette (0..19).
constexpr bool IsPaletteIndex(int index) { return index >= 0 && index < kPaletteSize; }

// Palette value at `index`; black (0) for an index outside 0..19.
COLORREF GetToolkitColor(int index);

// Copies 20 colours from a VARIANT holding a one-dimensional SAFEARRAY of
// 20 four-byte elements with lower bound 0 (VT_ARRAY, optionally VT_BYREF).
// E_INVALIDARG and nothing changed for anything else.  Nothing is repainted.
HRESULT SetToolkitColors(const VARIANT& colors);

// Fills: ExtTextOut with ETO_OPAQUE and no text, the background colour
// restored afterwards.
void FillSolidRect(HDC hdc, const RECT& rect, COLORREF colour);
void FillRectIndexed(HDC hdc, const RECT& rect, int index);
void FillBox(HDC hdc, int x, int y, int width, int height, COLORREF colour);
void FillBoxIndexed(HDC hdc, int x, int y, int width, int height, int index);

// One-pixel frame: top row (width - 1) and left column (height - 1) in
// topLeft; right column and bottom row (full length) in bottomRight.
void Frame3DBox(HDC hdc, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight);
void Frame3D(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
int FrameBox(HDC hdc, int x, int y, int width, int height, COLORREF colour);
void FrameBoxIndexed(HDC hdc, int x, int y, int width, int height, int index);
void FrameRectIndexed(HDC hdc, const RECT& rect, int index);

// Panel box styles (bits): 1 sunken frame, 2 raised frame, 4 black frame,
// 8 no fill.
void DrawPanelBoxColors(HDC hdc, const RECT& rect, COLORREF fill, COLORREF dark, COLORREF light, int style);
void DrawPanelBox(HDC hdc, int left, int top, int right, int bottom, int fillIndex, int darkIndex, int lightIndex,
                  int style);

// Text vertically centred in `rect` (word-wrapped), with the font and colours
// given; `length` 0 draws the whole text.  Restores the device context's font,
// background mode and colours.
void DrawTextBlock(HDC hdc, HFONT font, UINT format, const char* text, const RECT& rect, COLORREF background,
                   COLORREF textColour, int backgroundMode, int length);
void DrawTextIndexed(HDC hdc, HFONT font, UINT format, const char* text, int left, int top, int right, int bottom,
                     int backgroundIndex, int textIndex, int backgroundMode, int length);

// Draws an image of a list centred in `rect`; nothing for a null list or an
// unknown image.
void DrawImageCentred(HIMAGELIST imageList, int index, HDC hdc, const RECT& rect);
// Size of an image of a list; false for a null list or an unknown image.
bool ImageListImageSize(HIMAGELIST imageList, int index, SIZE* size);

}  // namespace toolkit
