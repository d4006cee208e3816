// Image lists: a strip of images in one colour bitmap plus a monochrome mask
// strip.  Drawing a masked image copies only the pixels whose mask bit is 0,
// as the SRCAND/SRCPAINT pair does on Windows, in one pass.
#include <mutex>
#include <vector>

#include "platform/commctrl.h"
#include "platform/handles.h"

namespace {

// The destructor runs when the last shared reference is released, after RemoveHandle and after any
// caller of Find lets go. It deletes both strips.
struct ImageList : zl::KernelObject {
    ~ImageList() override {
        if (image) DeleteObject(image);
        if (mask) DeleteObject(mask);
    }
    std::mutex lock;
    // count is the number of images in use and capacity the number of slots in the strips. Image i
    // occupies columns i*cx to (i+1)*cx of both strips.
    int cx = 0, cy = 0, count = 0, capacity = 0;
    bool masked = false;
    HBITMAP image = 0;  // 32 bpp, capacity * cx wide
    HBITMAP mask = 0;   // 1 bpp
};

std::shared_ptr<ImageList> Find(HIMAGELIST h) { return zl::LookupHandleAs<ImageList>(h); }

// Grows the strips to hold `need` images, keeping their contents.
void Reserve(ImageList& l, int need) {
    if (need <= l.capacity) return;
    // Growth at least doubles: capacity 4 needing 5 becomes 8, while needing 20 becomes 20.
    int cap = std::max(need, l.capacity * 2);
    HDC src = CreateCompatibleDC(0), dst = CreateCompatibleDC(0);
    auto grow = [&](HBITMAP& bmp, UINT bpp) {
        HBITMAP bigger = CreateBitmap(cap * l.cx, l.cy, 1, bpp, nullptr);
        if (bmp) {
            HGDIOBJ a = SelectObject(src, bmp), b = SelectObject(dst, bigger);
            BitBlt(dst, 0, 0, l.capacity * l.cx, l.cy, src, 0, 0, SRCCOPY);
            // The DCs' original bitmaps are put back before the old strip is deleted, so the strip
            // is not deleted while selected.
            SelectObject(src, a);
            SelectObject(dst, b);
            DeleteObject(bmp);
        }
        bmp = bigger;
    };
    grow(l.image, 32);
    if (l.masked) grow(l.mask, 1);
    DeleteDC(src);
    DeleteDC(dst);
    l.capacity = cap;
}

// The source is cut into bmWidth / cx images, and leftover columns are ignored: width 50 with cx
// 16 adds 3 images. Returns the index of the first one added, or -1.
int AddImages(HIMAGELIST list, HBITMAP image, HBITMAP mask, bool byColor, COLORREF maskColor) {
    auto l = Find(list);
    if (!l || !image) return -1;
    BITMAP bm{};
    if (!GetObjectA(image, sizeof bm, &bm) || bm.bmWidth < l->cx || bm.bmHeight < 1) return -1;
    std::lock_guard g(l->lock);
    int n = bm.bmWidth / l->cx;
    int first = l->count;
    // Reserve may replace l->image and l->mask, so the strips are selected only after it.
    Reserve(*l, l->count + n);
    HDC src = CreateCompatibleDC(0), dst = CreateCompatibleDC(0);
    HGDIOBJ a = SelectObject(src, image), b = SelectObject(dst, l->image);
    BitBlt(dst, first * l->cx, 0, n * l->cx, l->cy, src, 0, 0, SRCCOPY);
    if (l->masked) {
        SelectObject(dst, l->mask);
        if (byColor) {
            // Mask bit 1 (white) where the source pixel equals maskColor and 0 elsewhere. The
            // colour strip keeps those pixels, and drawing blackens them through the mask.
            for (int y = 0; y < l->cy; ++y)
                for (int x = 0; x < n * l->cx; ++x)
                    SetPixelV(dst, first * l->cx + x, y,
                              GetPixel(src, x, y) == maskColor ? RGB(255, 255, 255) : RGB(0, 0, 0));
        } else if (mask) {
            SelectObject(src, mask);
            BitBlt(dst, first * l->cx, 0, n * l->cx, l->cy, src, 0, 0, SRCCOPY);
        } else {
            // With no mask given, every mask bit is 0, so the whole image is drawn.
            RECT r{first * l->cx, 0, (first + n) * l->cx, l->cy};
            FillRect(dst, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        }
    }
    SelectObject(src, a);
    SelectObject(dst, b);
    DeleteDC(src);
    DeleteDC(dst);
    l->count += n;
    return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    (void)grow;
    // initial below 1 still reserves one slot, so both strips exist from creation on.
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0) return 0;
    auto l = std::make_shared<ImageList>();
    l->cx = cx;
    l->cy = cy;
    l->masked = (flags & ILC_MASK) != 0;
    Reserve(*l, std::max(initial, 1));
    return zl::InsertHandle(l);
}

// Find first, so a handle to a different kind of kernel object is refused rather than closed.
BOOL ImageList_Destroy(HIMAGELIST list) { return Find(list) && zl::RemoveHandle(list) ? TRUE : FALSE; }

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddImages(list, image, mask, false, 0); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
    return AddImages(list, image, 0, true, maskColor);
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    auto l = Find(list);
    if (!l) return FALSE;
    std::lock_guard g(l->lock);
    // -1 empties the list but keeps the strips and their capacity.
    if (index == -1) {
        l->count = 0;
        return TRUE;
    }
    if (index < 0 || index >= l->count) return FALSE;
    HDC dc = CreateCompatibleDC(0);
    for (HBITMAP strip : {l->image, l->mask}) {
        if (!strip) continue;
        HGDIOBJ old = SelectObject(dc, strip);
        // Later images slide one slot left in place: with count 5 and index 1, images 2..4 move to
        // slots 1..3. Removing the last image copies width 0.
        BitBlt(dc, index * l->cx, 0, (l->count - index - 1) * l->cx, l->cy, dc, (index + 1) * l->cx, 0, SRCCOPY);
        SelectObject(dc, old);
    }
    DeleteDC(dc);
    --l->count;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    auto l = Find(list);
    return l ? l->count : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto l = Find(list);
    // cx and cy are written only by ImageList_Create, so they are read here without the list's
    // lock.
    if (!l || !cx || !cy) return FALSE;
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
    auto l = Find(list);
    if (!l || !info) return FALSE;
    std::lock_guard g(l->lock);
    if (index < 0 || index >= l->count) return FALSE;
    *info = IMAGEINFO{l->image, l->mask, 0, 0, {index * l->cx, 0, (index + 1) * l->cx, l->cy}};
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
    auto l = Find(list);
    if (!l) return FALSE;
    std::lock_guard g(l->lock);
    if (index < 0 || index >= l->count) return FALSE;
    HDC src = CreateCompatibleDC(0);
    HGDIOBJ old;
    if (style & ILD_MASK) {
        // ILD_MASK draws the mask slot, or the image itself when the list has no mask.
        old = SelectObject(src, l->mask ? l->mask : l->image);
        BitBlt(hdc, x, y, l->cx, l->cy, src, index * l->cx, 0, SRCCOPY);
    } else if (l->masked) {
        // keep the destination where the mask is 1, take the image where it is 0
        COLORREF text = SetTextColor(hdc, RGB(0, 0, 0)), bk = SetBkColor(hdc, RGB(255, 255, 255));
        // Blitting monochrome to colour maps 0 bits to the text colour and 1 bits to the
        // background. Here mask 0 becomes black and clears the destination under SRCAND, and mask
        // 1 becomes white and keeps it.
        old = SelectObject(src, l->mask);
        BitBlt(hdc, x, y, l->cx, l->cy, src, index * l->cx, 0, SRCAND);
        SetTextColor(hdc, text);
        SetBkColor(hdc, bk);
        // the image's masked-out pixels must not add colour: black them through the mask first
        HDC tmp = CreateCompatibleDC(0);
        // A one-image scratch bitmap, so the strip itself is never altered while drawing.
        HBITMAP part = CreateBitmap(l->cx, l->cy, 1, 32, nullptr);
        HGDIOBJ told = SelectObject(tmp, part);
        SelectObject(src, l->image);
        BitBlt(tmp, 0, 0, l->cx, l->cy, src, index * l->cx, 0, SRCCOPY);
        SelectObject(src, l->mask);
        // The colours are reversed from the first pass: mask 0 keeps the image pixel and mask 1
        // turns it black. The SRCPAINT OR then fills only the cleared hole; where the mask is 1,
        // the destination is OR-ed with black and stays as it was.
        SetTextColor(tmp, RGB(255, 255, 255));
        SetBkColor(tmp, RGB(0, 0, 0));
        BitBlt(tmp, 0, 0, l->cx, l->cy, src, index * l->cx, 0, SRCAND);
        BitBlt(hdc, x, y, l->cx, l->cy, tmp, 0, 0, SRCPAINT);
        SelectObject(tmp, told);
        DeleteObject(part);
        DeleteDC(tmp);
    } else {
        old = SelectObject(src, l->image);
        BitBlt(hdc, x, y, l->cx, l->cy, src, index * l->cx, 0, SRCCOPY);
    }
    // old is the bitmap the source DC held before the first SelectObject, in every branch.
    SelectObject(src, old);
    DeleteDC(src);
    return TRUE;
}
