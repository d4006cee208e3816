// PictureBitmap and the TIFF loader of the object picture view.
//
// A PictureBitmap is one loaded picture: a 32-bit device-independent
// bitmap (rows padded to a multiple of 4 pixels, bottom row first) held
// selected in a memory device context, a copy of its unshaded pixels (taken
// when a shading is first applied: until then the bitmap is unshaded), and
// the shading currently applied to the bitmap.
//
// LoadTiffPicture reads a TIFF file through libtiff.  libtiff's error and
// warning handlers are process-wide, so every load of the process runs under
// one lock for the time the handlers are swapped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace chartinfo {

// Pictures larger than this many pixels are refused before any memory is
// taken (E_OUTOFMEMORY): a picture of a chart object is a few hundred
// pixels across, and a damaged size field must not claim gigabytes.
inline constexpr std::uint64_t kMaxPicturePixels = 16ull * 1024 * 1024;

class PictureBitmap {
public:
    PictureBitmap() = default;
    ~PictureBitmap();
    PictureBitmap(const PictureBitmap&) = delete;
    PictureBitmap& operator=(const PictureBitmap&) = delete;

    // Makes the bitmap (black) for width x height pixels; false when it cannot be had.
    bool Create(LONG width, LONG height);
    // Copies libtiff's RGBA raster (bottom row first, R in the lowest byte)
    // into the bitmap, red and blue changing places for the bitmap's BGRX
    // order.  The raster may be the bitmap's own pixels (RasterInPlace).
    void SetFromRaster(const std::uint32_t* raster);
    // The bitmap's pixels as libtiff's raster when its rows need no padding
    // (width a multiple of 4), so the image is read straight into it; null otherwise.
    std::uint32_t* RasterInPlace() const;
    // Recomputes the bitmap from the unshaded pixels for a shading of
    // -100 (white) .. 100 (black) unless it is applied already.
    void ApplyShading(int shading);

    LONG width() const { return width_; }
    LONG height() const { return height_; }
    LONG paddedWidth() const { return paddedWidth_; }
    int appliedShading() const { return applied_; }
    HDC dc() const { return dc_; }
    // Pixel (x, y from the top) of the bitmap as a COLORREF.
    COLORREF Pixel(LONG x, LONG y) const;

private:
    LONG width_ = 0;
    LONG height_ = 0;
    LONG paddedWidth_ = 0;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ oldBitmap_ = 0;
    std::uint8_t* bits_ = nullptr;  // owned by the bitmap
    std::vector<std::uint8_t> unshaded_;
    int applied_ = 0;
};

// Reads the TIFF file at a native path into `picture` (which must be new
// and empty).  S_OK also when the image has no size or a layout that
// libtiff's RGBA reader does not take (the picture then stays blank);
// E_FAIL when libtiff cannot open the file or cannot read every strip or
// tile of the image (cut off by the end of the file, or undecodable);
// E_OUTOFMEMORY when the raster or bitmap cannot be had or the picture is
// larger than kMaxPicturePixels.
HRESULT LoadTiffPicture(const std::string& nativePath, PictureBitmap* picture);

// The last message libtiff reported during a load of this process (never
// shown to the user; kept for diagnostics).
std::string LastTiffMessage();

}  // namespace chartinfo
