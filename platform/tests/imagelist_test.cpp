// Image lists: adding strips, masks from a colour, drawing with and without the mask.
#include <gtest/gtest.h>

#include "platform/commctrl.h"

namespace {

TEST(ImageList, MaskedImagesDrawOnlyTheirOpaquePixels) {
    const COLORREF magenta = RGB(255, 0, 255), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    HDC mem = CreateCompatibleDC(0);
    // Two 4x4 images lie side by side: image 0 covers x 0–3 and image 1 covers x 4–7.
    HBITMAP strip = CreateBitmap(8, 4, 1, 32, nullptr);  // two 4x4 images
    HGDIOBJ old = SelectObject(mem, strip);
    RECT all{0, 0, 8, 4}, left{0, 0, 4, 4}, dot{5, 1, 7, 3};
    HBRUSH mb = CreateSolidBrush(magenta), rb = CreateSolidBrush(red), bb = CreateSolidBrush(blue);
    // The order matters: magenta everywhere, then image 0 all red, then a blue dot at strip x 5–6,
    // y 1–2, which is x 1–2 of image 1.
    FillRect(mem, &all, mb);
    FillRect(mem, &left, rb);
    FillRect(mem, &dot, bb);  // image 1: a blue 2x2 dot on the mask colour
    SelectObject(mem, old);

    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 1, 1);
    ASSERT_NE(list, 0u);
    // Returns the index of the first image added. The 8-pixel-wide strip splits into two images of
    // the list's width.
    EXPECT_EQ(ImageList_AddMasked(list, strip, magenta), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    IMAGEINFO info{};
    ASSERT_TRUE(ImageList_GetImageInfo(list, 1, &info));
    EXPECT_EQ(info.rcImage.left, 4);
    EXPECT_EQ(info.rcImage.right, 8);
    EXPECT_FALSE(ImageList_GetImageInfo(list, 2, &info));

    HBITMAP canvas = CreateBitmap(6, 6, 1, 32, nullptr);
    old = SelectObject(mem, canvas);
    RECT c{0, 0, 6, 6};
    FillRect(mem, &c, HBRUSH(GetStockObject(WHITE_BRUSH)));
    // Image 1 drawn at (1,1) puts its pixel (0,0), which is magenta and so masked, on canvas
    // (1,1). Its dot at (1..2,1..2) lands on canvas (2..3,2..3).
    ASSERT_TRUE(ImageList_Draw(list, 1, mem, 1, 1, ILD_NORMAL));
    EXPECT_EQ(GetPixel(mem, 1, 1), RGB(255, 255, 255));  // masked: the canvas shows
    EXPECT_EQ(GetPixel(mem, 2, 2), blue);
    EXPECT_EQ(GetPixel(mem, 3, 3), blue);
    // Image 0 has no mask-coloured pixels, so it covers canvas (0..3,0..3), including the blue at
    // (3,3).
    ImageList_Draw(list, 0, mem, 0, 0, ILD_NORMAL);
    EXPECT_EQ(GetPixel(mem, 3, 3), red);
    EXPECT_FALSE(ImageList_Draw(list, 5, mem, 0, 0, ILD_NORMAL));
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    EXPECT_TRUE(ImageList_Destroy(list));
    // Once destroyed, the handle reports no images.
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    SelectObject(mem, old);
    for (HGDIOBJ o : {HGDIOBJ(strip), HGDIOBJ(canvas), HGDIOBJ(mb), HGDIOBJ(rb), HGDIOBJ(bb)}) DeleteObject(o);
    DeleteDC(mem);
}

}  // namespace
