// The toolkit palette and its drawing helpers.  Fills go through
// ExtTextOut(ETO_OPAQUE) so they need no brush; frames are four one-pixel
// fills.  Every helper leaves the device context as it found it.
#include "toolkit/palette.h"

namespace toolkit {
namespace {

// Copy kept apart from ToolkitPalette so ResetToolkitPalette can restore the starting values after
// SetToolkitColors changes them.
constexpr COLORREF kInitialPalette[kPaletteSize] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x808000, 0x800080, 0xC0C0C0, 0x808080, 0x0000FF,
    0x00FF00, 0x00FFFF, 0xFF0000, 0xFFFF00, 0xFF00FF, 0xFFFFFF, 0x000000, 0x808080, 0xA4A0A0, 0xF0FBFF,
};

}  // namespace

// Mutable table read by all the indexed helpers below; it starts equal to kInitialPalette.
COLORREF ToolkitPalette[kPaletteSize] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x808000, 0x800080, 0xC0C0C0, 0x808080, 0x0000FF,
    0x00FF00, 0x00FFFF, 0xFF0000, 0xFFFF00, 0xFF00FF, 0xFFFFFF, 0x000000, 0x808080, 0xA4A0A0, 0xF0FBFF,
};

// Copies every entry back, undoing any SetToolkitColors calls.
void ResetToolkitPalette() {
    for (int i = 0; i < kPaletteSize; ++i) ToolkitPalette[i] = kInitialPalette[i];
}

// Out-of-range indices give 0, which callers cannot tell apart from a stored entry equal to 0.
COLORREF GetToolkitColor(int index) { return IsPaletteIndex(index) ? ToolkitPalette[index] : 0; }

// Replaces the whole palette from a one-dimensional SAFEARRAY of exactly kPaletteSize 4-byte
// values, indexed from 0; any failure leaves the palette unchanged.
HRESULT SetToolkitColors(const VARIANT& colors) {
    // Accepts the array either directly or by reference; any variant without VT_ARRAY is rejected.
    if ((colors.vt & VT_ARRAY) == 0) return E_INVALIDARG;
    SAFEARRAY* array = nullptr;
    if (colors.vt & VT_BYREF) {
        if (colors.pparray == nullptr) return E_INVALIDARG;
        array = *colors.pparray;
    } else {
        array = colors.parray;
    }
    // Only the element size is checked, not the element type, so each 4-byte value is copied as it
    // stands.
    if (array == nullptr || array->cDims != 1 || array->cbElements != 4 ||
        array->rgsabound[0].cElements != ULONG(kPaletteSize) || array->rgsabound[0].lLbound != 0) {
        return E_INVALIDARG;
    }
    // The lock keeps pvData valid while it is read and must be paired with the unlock below.
    if (FAILED(SafeArrayLock(array))) return E_INVALIDARG;
    const auto* values = static_cast<const DWORD*>(array->pvData);
    if (values != nullptr) {
        // Entries are copied in order with no conversion.
        for (int i = 0; i < kPaletteSize; ++i) ToolkitPalette[i] = values[i];
    }
    SafeArrayUnlock(array);
    // The unlock has run before this point on both outcomes.
    return values != nullptr ? S_OK : E_INVALIDARG;
}

// A null device context draws nothing.
void FillSolidRect(HDC hdc, const RECT& rect, COLORREF colour) {
    if (hdc == 0) return;
    // ETO_OPAQUE fills the rectangle with the background colour, so setting it here picks the fill
    // colour; the old colour is restored right after.
    const COLORREF previous = SetBkColor(hdc, colour);
    ExtTextOutA(hdc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(hdc, previous);
}

// Bad indices draw nothing rather than falling back to a colour.
void FillRectIndexed(HDC hdc, const RECT& rect, int index) {
    if (IsPaletteIndex(index)) FillSolidRect(hdc, rect, ToolkitPalette[index]);
}

// Converts a width and height into the right and bottom edges.
void FillBox(HDC hdc, int x, int y, int width, int height, COLORREF colour) {
    FillSolidRect(hdc, RECT{x, y, x + width, y + height}, colour);
}

void FillBoxIndexed(HDC hdc, int x, int y, int width, int height, int index) {
    if (IsPaletteIndex(index)) FillBox(hdc, x, y, width, height, ToolkitPalette[index]);
}

// Draws four one-pixel edges; the top and left edges stop one pixel short, so bottomRight owns the
// top-right and bottom-left corners.
void Frame3DBox(HDC hdc, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    if (hdc == 0) return;
    FillBox(hdc, x, y, width - 1, 1, topLeft);
    FillBox(hdc, x, y, 1, height - 1, topLeft);
    // With x 0, y 0, width 10 and height 4 the top edge covers x 0..8, the left edge y 0..2, the
    // right edge x 9 for y 0..3 and the bottom edge y 3 for x 0..9.
    FillBox(hdc, x + width - 1, y, 1, height, bottomRight);
    FillBox(hdc, x, y + height - 1, width, 1, bottomRight);
}

void Frame3D(HDC hdc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
    Frame3DBox(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, topLeft, bottomRight);
}

// Same colour on all four edges; the return value is always 1.
int FrameBox(HDC hdc, int x, int y, int width, int height, COLORREF colour) {
    Frame3DBox(hdc, x, y, width, height, colour, colour);
    return 1;
}

void FrameBoxIndexed(HDC hdc, int x, int y, int width, int height, int index) {
    if (IsPaletteIndex(index)) FrameBox(hdc, x, y, width, height, ToolkitPalette[index]);
}

// Converts the rectangle to a width and height for FrameBoxIndexed.
void FrameRectIndexed(HDC hdc, const RECT& rect, int index) {
    FrameBoxIndexed(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, index);
}

// style bits: 8 skips the fill, 4 adds an outer frame in palette entry 0, 2 adds a frame with
// light on the top and left, and 1 adds an inner frame with dark on the top and left.
void DrawPanelBoxColors(HDC hdc, const RECT& rect, COLORREF fill, COLORREF dark, COLORREF light, int style) {
    if (hdc == 0) return;
    RECT r = rect;
    if ((style & 8) == 0) FillSolidRect(hdc, r, fill);
    // Style 0 is a plain fill with no frame.
    if (style == 0) return;
    if (style & 4) {
        FrameRectIndexed(hdc, r, 0);
        // The later frames are drawn one pixel inside the outer frame.
        InflateRect(&r, -1, -1);
    }
    if (style & 2) {
        Frame3D(hdc, r, light, dark);
        // Shrinks by two while the frame is one pixel wide, so a one-pixel ring of fill shows
        // between the two frames.
        InflateRect(&r, -2, -2);
    }
    if (style & 1) Frame3D(hdc, r, dark, light);
}

void DrawPanelBox(HDC hdc, int left, int top, int right, int bottom, int fillIndex, int darkIndex, int lightIndex,
                  int style) {
    // All three indices must be valid, or nothing is drawn.
    if (!IsPaletteIndex(fillIndex) || !IsPaletteIndex(darkIndex) || !IsPaletteIndex(lightIndex)) return;
    DrawPanelBoxColors(hdc, RECT{left, top, right, bottom}, ToolkitPalette[fillIndex], ToolkitPalette[darkIndex],
                       ToolkitPalette[lightIndex], style);
}

// Word-wraps text inside rect and centres the wrapped block vertically; the font, background mode
// and both colours are restored before returning.
void DrawTextBlock(HDC hdc, HFONT font, UINT format, const char* text, const RECT& rect, COLORREF background,
                   COLORREF textColour, int backgroundMode, int length) {
    // Null or empty text draws nothing and leaves the device context untouched.
    if (hdc == 0 || font == 0 || text == nullptr || text[0] == 0) return;
    const HGDIOBJ oldFont = SelectObject(hdc, font);
    const int oldMode = SetBkMode(hdc, backgroundMode);
    const COLORREF oldText = SetTextColor(hdc, textColour);
    const COLORREF oldBack = SetBkColor(hdc, background);
    // A length of 0 becomes -1, which DrawText reads as a null-terminated string.
    const int count = length == 0 ? -1 : length;

    // Height 0 with the rectangle's width lets DT_CALCRECT report the height the wrapped text
    // needs at that width.
    RECT measure{0, 0, rect.right - rect.left, 0};
    DrawTextA(hdc, text, count, &measure, format | DT_WORDBREAK | DT_CALCRECT);
    RECT target = rect;
    // The top moves down by half the spare height: a block of 40 in a rectangle of 100 starts 30
    // lower, and a block of 140 starts 20 higher.
    target.top += ((rect.bottom - rect.top) - (measure.bottom - measure.top)) / 2;
    // The second call draws with the same format, so it wraps exactly as the measuring call did.
    DrawTextA(hdc, text, count, &target, format | DT_WORDBREAK);

    // Restored in the reverse order of the changes above.
    SetBkColor(hdc, oldBack);
    SetTextColor(hdc, oldText);
    SetBkMode(hdc, oldMode);
    SelectObject(hdc, oldFont);
}

void DrawTextIndexed(HDC hdc, HFONT font, UINT format, const char* text, int left, int top, int right, int bottom,
                     int backgroundIndex, int textIndex, int backgroundMode, int length) {
    if (!IsPaletteIndex(backgroundIndex) || !IsPaletteIndex(textIndex)) return;
    DrawTextBlock(hdc, font, format, text, RECT{left, top, right, bottom}, ToolkitPalette[backgroundIndex],
                  ToolkitPalette[textIndex], backgroundMode, length);
}

// Returns false without writing size when the list or the pointer is null or the index has no
// image.
bool ImageListImageSize(HIMAGELIST imageList, int index, SIZE* size) {
    IMAGEINFO info{};
    if (imageList == 0 || size == nullptr || !ImageList_GetImageInfo(imageList, index, &info)) return false;
    *size = SIZE{info.rcImage.right - info.rcImage.left, info.rcImage.bottom - info.rcImage.top};
    return true;
}

// Centres by truncating division; an image larger than rect is drawn starting above and left of
// the rectangle.
void DrawImageCentred(HIMAGELIST imageList, int index, HDC hdc, const RECT& rect) {
    SIZE image{};
    if (hdc == 0 || !ImageListImageSize(imageList, index, &image)) return;
    ImageList_Draw(imageList, index, hdc, rect.left + (rect.right - rect.left - image.cx) / 2,
                   rect.top + (rect.bottom - rect.top - image.cy) / 2, ILD_NORMAL);
}

}  // namespace toolkit
